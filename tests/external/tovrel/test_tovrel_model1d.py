"""The 1D settlement model: vocabulary, drains, materials, loads, validation and the model dictionary."""

import inspect

import pytest

from quenyx.core import Color
from quenyx.errors import ModelError
from quenyx.external import tovrel
from quenyx.external.tovrel import (
    CalculationModel,
    ConsolidationModel,
    DrainageSimpleMode,
    DrainGrid,
    DrainType,
    Model1D,
    VerticalDrain,
)

DEFAULT_NAMES = ["Dense Sand", "Gravel", "Loam", "Loose Sand", "Medium Clay", "Muck", "Peat", "Sand",
                 "Soft Clay", "Stiff Clay", "Undetermined"]


def model(**kwargs):
    return Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI, **kwargs)


def strip(**kwargs):
    args = dict(thickness=0.003, grid=DrainGrid.TRIANGULAR, start_of_drainage=0.0, phreatic_level_in_drain=0.0)
    args.update(kwargs)
    args.setdefault("width_diameter", 0.1)
    return VerticalDrain(DrainType.STRIP, 0.0, 100.0, -5.0, 1.0, **args)


def test_module_names_and_enumerations():
    assert tovrel.__all__ == ["CalculationModel", "ConsolidationModel", "DrainGrid", "DrainType",
                              "DrainageSimpleMode", "Metadata", "Model1D", "Model2D", "OutputFileParser",
                              "TovrelAnalysis", "VerticalDrain"]
    assert [(m.name, m.value) for m in CalculationModel] == [("NEN_KOPPEJAN", 0), ("NEN_BJERRUM", 1), ("ISOTACHE", 2)]
    assert [m.name for m in DrainGrid] == ["TRIANGULAR", "RECTANGULAR", "UNDETERMINED"]
    assert ConsolidationModel.TERZAGHI.value == 1 and DrainType.SAND_WALL.value == 2
    assert CalculationModel.ISOTACHE != 2 and str(DrainType.STRIP) == "DrainType.STRIP"
    assert (Model1D._SOIL_VERSION, Model1D._GEOMETRY_VERSION, Model1D._TOVREL_VERSION) == (1005, 1000, 1007)


@pytest.mark.parametrize("cls", ["_Model", "_Load", "_OtherLoad"])
def test_abstract_classes_cannot_be_instantiated(cls):
    with pytest.raises(TypeError):
        getattr(tovrel, cls)(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.DARCY) if cls == "_Model" \
            else getattr(tovrel, cls)()


def test_new_model_state_and_dictionary():
    m = model()
    assert list(m.materials) == DEFAULT_NAMES
    assert (m.bottom_level, m.top_level, m.layers, m.phreatic_level) == (-10.0, 0.0, [(0.0, "Undetermined")], None)
    assert (m._min_vertical_drains, m._max_vertical_drains) == (-10.0, 0.0)
    assert m._vertical_drain is model()._vertical_drain is Model1D._DEFAULT_VERTICAL_DRAIN
    d = m._serialize()
    assert list(d) == ["calculation_model", "consolidation_model", "strain_type", "maintain_profile", "profile_time",
                       "profile_unit_weight_above_phreatic_level", "profile_unit_weight_below_phreatic_level",
                       "end_of_settlement_calculation", "verticals_discretization", "verticals_z_coordinate",
                       "stress_distribution_loads", "has_vertical_drains", "soils", "verticals",
                       "non_uniform_loads", "other_loads", "residual_times", "vertical_drain", "model_type",
                       "geometry"]
    assert d["calculation_model"] == 0 and d["consolidation_model"] == 1 and d["strain_type"] == "Linear"
    assert d["has_vertical_drains"] is False and d["verticals"] == [{"x": 0.0}]
    assert d["model_type"] == 0
    assert d["geometry"] == {"layers": [(0.0, "Undetermined")], "bottom_level": -10.0, "phreatic_level": None}
    undetermined = d["soils"][-1]
    assert (undetermined["name"], undetermined["gam_dry"], undetermined["gam_wet"], undetermined["color"]) == \
        ("Undetermined", 0.01, 0.02, 16777215)
    assert d["vertical_drain"]["thickness"] == 0.003 and d["vertical_drain"]["detailed_schedule"] == [(0.0, 40.0, 0.0)]


@pytest.mark.parametrize("calc, flag, stored", [
    (CalculationModel.NEN_BJERRUM, True, False),
    (CalculationModel.ISOTACHE, False, True),
    (CalculationModel.NEN_KOPPEJAN, True, True),
    (CalculationModel.NEN_KOPPEJAN, False, False),
])
def test_natural_strain_follows_the_calculation_model(calc, flag, stored):
    m = Model1D(calc, ConsolidationModel.DARCY, natural_strain=flag)
    assert m._natural_strain is stored
    assert m._serialize()["strain_type"] == ("Natural" if stored else "Linear")


def test_unknown_calculation_model_is_a_key_error():
    with pytest.raises(KeyError):
        Model1D(0, ConsolidationModel.DARCY)


# Two faults at once: the constructor's steps decide which one is reported.
@pytest.mark.parametrize("calculation_model, kwargs, error, message", [
    (7, dict(verticals_discretization=1), KeyError, "7"),
    (7, dict(end_of_settlement_calculation=-1), KeyError, "7"),
    (CalculationModel.ISOTACHE, dict(verticals_discretization=501, end_of_settlement_calculation=-1), ModelError,
     "verticals_discretization must be between 5 and 500"),
])
def test_constructor_check_order(calculation_model, kwargs, error, message):
    with pytest.raises(error) as e:
        Model1D(calculation_model, ConsolidationModel.DARCY, **kwargs)
    assert str(e.value) == message


def test_settings_are_stored_in_order_with_the_strain_type_third():
    m = Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.DARCY, natural_strain=True)
    assert list(vars(m))[:23] == [
        "_calculation_model", "_consolidation_model", "_natural_strain", "_reliability_analysis",
        "_fit_for_settlement_plate", "_horizontal_displacements", "_limits", "_water_unit_weight",
        "_verticals_discretization", "_verticals_z_coordinate", "_maintain_profile", "_profile_time",
        "_profile_unit_weight_above_phreatic_level", "_profile_unit_weight_below_phreatic_level",
        "_end_of_settlement_calculation", "_stress_distribution_loads", "_has_vertical_drains", "_vertical_drain",
        "_materials", "_verticals", "_non_uniform_loads", "_other_loads", "_calculation_times"]


@pytest.mark.parametrize("kwargs, message", [
    (dict(verticals_discretization=4), "verticals_discretization must be between 5 and 500"),
    (dict(verticals_discretization=501), "verticals_discretization must be between 5 and 500"),
    (dict(end_of_settlement_calculation=-1), "profile_time must be between 0 and 100000 and <= end_of_settlement_calculation"),
])
def test_constructor_checks(kwargs, message):
    with pytest.raises(ModelError) as e:
        model(**kwargs)
    assert str(e.value) == message


def test_create_material_signature_and_dictionary(monkeypatch):
    params = inspect.signature(Model1D.create_material).parameters
    assert len(params) == 111 and list(params)[1:5] == ["name", "gam_dry", "gam_wet", "color"]
    assert params["permeability_strain_modulus"].default == 1e15 and params["dist_pop"].default == 2
    assert all(p.kind == p.KEYWORD_ONLY for p in list(params.values())[5:])
    drawn = []
    monkeypatch.setattr(Color, "random", classmethod(lambda cls: drawn.append(1) or Color(1, 2, 3)))
    m = model(create_default_materials=False)
    m.create_material("my_mat", 21.0, 19.0, pop=5.0, std_pop=0.3, drained=True)
    (d,) = m._serialize()["soils"]
    assert len(d) == 110 and list(d)[:5] == ["name", "color", "gam_dry", "gam_wet", "initial_void_ratio"]
    assert d["pop_"] == 5.0 and "pop" not in d and d["std_pop"] == 0.3 and d["drained"] is True
    assert d["color"] == Color(1, 2, 3).rizoruvi and d["dist_cv"] == 2 and d["cv"] == 10.0
    assert m._serialize()["soils"][0]["color"] == d["color"] and len(drawn) == 1


@pytest.mark.parametrize("name, message", [
    ("Sand", "Material with name 'Sand' already exists"),
    ("x" * 26, "Name can be max. 25 characters long"),
])
def test_create_material_refusals_leave_the_registry(name, message):
    m = model()
    before = m.materials
    with pytest.raises(ModelError) as e:
        m.create_material(name, 1.0, 2.0)
    assert str(e.value) == message and m.materials == before


def test_materials_sorted_by_code_point_and_copies():
    m = model(create_default_materials=False)
    for name in ("Sand", "Clay", "peat", "é" * 25, ""):
        m.create_material(name, 1.0, 1.0, Color(0, 0, 0))
    assert [s["name"] for s in m._serialize()["soils"]] == ["", "Clay", "Sand", "peat", "é" * 25]
    copy = m.materials
    del copy["Sand"]
    assert "Sand" in m.materials and m.verticals is not m.verticals


@pytest.mark.parametrize("kwargs, message", [
    (dict(thickness=0), "'thickness' must be set for vertical drain of type 'DrainType.STRIP'"),
    (dict(thickness=1000.5), "'thickness' must be between 0.001 and 1000 (1000.5)"),
    (dict(grid=None), "'grid' must be set for vertical drain of type 'DrainType.STRIP'"),
    (dict(start_of_drainage=None), "'start_of_drainage' and 'phreatic_level_in_drain' must be set if drainage "
                                   "schedule is not of type 'List' (detailed input)"),
    (dict(start_of_drainage=-0.5), "'start_of_drainage' must be between 0 and 100000 (-0.5)"),
    (dict(schedule=DrainageSimpleMode(0, 100001, 0, 0)), "'schedule.end_time' must be between 0 and 100000 (100001)"),
    (dict(schedule=[(0, 200000, 0), (-1, 0, 0)]), "First entry (time) of all entries in 'schedule' must be between 0 and 100000"),
    (dict(schedule=[(0, 0, -100001)]), "Third entry (water head) of all entries in 'schedule' must be between -100000 and 100000"),
    (dict(schedule=[(0, -1, 0)], width_diameter=None), "Second entry (underpressure) of all entries in 'schedule' must be between 0 and 100000"),
])
def test_strip_drain_checks(kwargs, message):
    with pytest.raises(ModelError) as e:
        strip(**kwargs)
    assert str(e.value) == message


def test_drain_dimensions_checked_in_order():
    with pytest.raises(ModelError, match=r"^'center_to_center' must be between 0.001 and 1000 \(0\)$"):
        VerticalDrain(DrainType.COLUMN, 0, 1, 0, 0, 0, grid=DrainGrid.RECTANGULAR, start_of_drainage=0,
                      phreatic_level_in_drain=0)
    with pytest.raises(ModelError, match=r"^'width_diameter' must be between 0.001 and 1000 \(2000\)$"):
        VerticalDrain(DrainType.COLUMN, 0, 1, 0, 1, 2000, grid=DrainGrid.RECTANGULAR, start_of_drainage=0,
                      phreatic_level_in_drain=0)


def test_sand_wall_drain():
    with pytest.raises(ModelError, match="'position_drain' must be set for vertical drain of type "
                                         "'DrainType.SAND_WALL' with schedule"):
        VerticalDrain(DrainType.SAND_WALL, 0, 1, 0, 1, 1, start_of_drainage=0, phreatic_level_in_drain=0,
                      schedule=DrainageSimpleMode(0, 1, 0, 0))
    with pytest.raises(ModelError, match=r"between -10000 and 10000 \(50000\)$"):
        VerticalDrain(DrainType.SAND_WALL, 0, 1, 0, 1, 1, position_drain=-1, start_of_drainage=0,
                      phreatic_level_in_drain=0, schedule=DrainageSimpleMode(0, 1, 0, 50000))
    schedule = []
    drain = VerticalDrain(DrainType.SAND_WALL, 0, 1, 0, 1, 1, schedule=schedule)
    d = drain._serialize()
    assert drain.position_drain is None
    assert (d["grid"], d["thickness"], d["position_drain"], d["schedule_type"], d["start_of_drainage"]) == (0, 0.001, 0.0, 2, 0.0)
    assert d["detailed_schedule"] is schedule and len(d) == 17


def test_simple_schedule_dictionary():
    d = strip(schedule=DrainageSimpleMode(1, 0.5, 2, 3))._serialize()
    assert list(d.items())[8:17] == [("grid", 0), ("schedule_type", 1), ("start_of_drainage", 0.0),
                                     ("phreatic_level", 0.0), ("begin_time", 1), ("end_time", 0.5),
                                     ("underpressure", 2), ("dewatering_head_or_pressure", 3),
                                     ("detailed_schedule", [(0.0, 40.0, 0.0)])]


def test_drain_validation_against_the_model():
    m = model(vertical_drain=strip())
    m._validate()
    assert m._serialize()["has_vertical_drains"] is True
    cases = [
        (VerticalDrain(DrainType.STRIP, 200, 100.5, -5, 1, 0.1, thickness=0.1, grid=DrainGrid.TRIANGULAR,
                       start_of_drainage=0, phreatic_level_in_drain=0),
         "Vertical drains 'range_to' (100.5) must be between model limits (0.0 - 100.0)"),
        (strip(position_drain=5), "Vertical drains 'position_drain' (5) must be between top and bottom limits (-10.0 - 0.0)"),
    ]
    for drain, message in cases:
        with pytest.raises(ModelError) as e:
            model(vertical_drain=drain)._validate()
        assert str(e.value) == message
    low = VerticalDrain(DrainType.STRIP, 0, 1, -10.5, 1, 0.1, thickness=0.1, grid=DrainGrid.TRIANGULAR,
                        start_of_drainage=0, phreatic_level_in_drain=0)
    with pytest.raises(ModelError, match=r"'bottom_position' \(-10.5\) must be between top and bottom limits \(-10.0 - 0.0\)"):
        model(vertical_drain=low)._validate()


def test_update_geometry():
    m = model()
    m.update_geometry(-1, [(1.0, "Loam"), (0.0, "Sand")], phreatic_level=-3)
    assert (m.top_level, m.bottom_level, m.phreatic_level) == (1.0, -1, -3)
    assert (m._min_vertical_drains, m._max_vertical_drains) == (-1, 1.0)
    m.layers.append((5, "Sand"))
    assert len(m.layers) == 2


@pytest.mark.parametrize("bottom, layers, message", [
    (-1, [(1.0, "Loam"), (1.0, "Sand")], "Each layer should have a top level lower than the layer above it (layer 2)"),
    (-5, [(1.0, "Loam"), (0.0, "Sand"), (0.5, "Peat")], "Each layer should have a top level lower than the layer above it (layer 3)"),
    (1.0, [(1.0, "Loam")], "Each layer should have a top level above the bottom level"),
    (-1, [], "Provide at least 1 layer"),
    (-1, [(1.0, "Loam"), (2.0, "sand")], "Material with name 'sand' does not exist (layer 2)"),
])
def test_update_geometry_refusals_keep_the_column(bottom, layers, message):
    m = model()
    with pytest.raises(ModelError) as e:
        m.update_geometry(bottom, layers)
    assert str(e.value) == message
    assert (m.bottom_level, m.top_level, m.layers, m.phreatic_level) == (-10.0, 0.0, [(0.0, "Undetermined")], None)


def test_calculation_times():
    m = model()
    m.set_calculation_times(1, 4, 2, 5)
    assert m._serialize()["residual_times"] == [1, 4, 2, 5]
    for times, message in [((2, 2.0), "All times must be unique"), ((-1, -1), "All times must be unique"),
                           ((0, 10001), "All times must be >= 0 and <= end of settlement calculation (10000)")]:
        with pytest.raises(ModelError) as e:
            m.set_calculation_times(*times)
        assert str(e.value) == message
    assert m._calculation_times == [1, 4, 2, 5]
    m.set_calculation_times()
    assert m._calculation_times == []


def test_uniform_loads():
    m = model()
    assert m.create_uniform_load("B", 0, 0.001, 0.0, 0.0) is None
    m.create_uniform_load("A", -1, 1, 2, 3)
    with pytest.raises(ModelError, match="^Load with name 'B' already exists$"):
        m.create_uniform_load("B", 5, 5, 5, 5)
    assert m._serialize()["other_loads"] == [
        {"name": "B", "type": 3, "time": 0, "unit_weight": 0.001, "height": 0.0, "y_application": 0.0},
        {"name": "A", "type": 3, "time": -1, "unit_weight": 1, "height": 2, "y_application": 3}]


@pytest.mark.parametrize("kwargs, message", [
    (dict(time=5, end_time=3), "time (5) cannot exceed end_time (3)."),
    (dict(time=10), "time (10) cannot exceed end_time (0)."),
    (dict(points=[(0, 0), (5, 1), (3, 1)]), "Points not monotonic ascending for x-coordinate: [(0, 0), (5, 1), (3, 1)]"),
    (dict(time=1, points=[(5, 1), (3, 1)]), "time (1) cannot exceed end_time (0)."),
])
def test_non_uniform_load_checks(kwargs, message):
    args = dict(points=[(25, 10.0), (50.0, 12.0), (75, 10.0)])
    args.update(kwargs)
    with pytest.raises(ModelError) as e:
        tovrel._NonUniformLoad("load1", **args)
    assert str(e.value) == message


def test_non_uniform_load_dictionary():
    load = tovrel._NonUniformLoad("load1", [(0, 0), (0, 1), (5, 1)], time=5, end_time=5)
    assert load._serialize("load1") == {"name": "load1", "points": [(0, 0), (0, 1), (5, 1)], "time": 5,
                                        "end_time": 5, "gamma_dry": 10.0, "gamma_wet": 10.0, "temporary": False}
    tovrel._NonUniformLoad("empty", [])


def test_default_material_colours_are_shared_and_column_drain_needs_no_thickness():
    a, b = model(), model()
    assert a.materials["Peat"].color is b.materials["Peat"].color is Model1D._DEFAULT_MATERIALS["Peat"][2]
    assert Model1D._DEFAULT_MATERIALS["Gravel"][:2] == (18.0, 20.0)
    column = VerticalDrain(DrainType.COLUMN, 0, 1, 0, 1, 1, grid=DrainGrid.UNDETERMINED, start_of_drainage=0,
                           phreatic_level_in_drain=0, schedule=DrainageSimpleMode(0, 1, 0, 50000))
    d = column._serialize()
    assert (d["type"], d["thickness"], d["grid"], d["dewatering_head_or_pressure"]) == (1, 0.001, 2, 50000)


@pytest.mark.parametrize("owner, name, annotation", [
    (VerticalDrain, "position_drain", "Optional[float]"),
    (Model1D, "materials", "Dict[str, _Material]"),
    (Model1D, "phreatic_level", "Optional[float]"),
    (tovrel._Model, "_min_vertical_drains", "float"),
])
def test_read_only_properties_and_their_annotations(owner, name, annotation):
    prop = getattr(owner, name)
    assert prop.fset is None and inspect.signature(prop.fget).return_annotation == annotation
    with pytest.raises(AttributeError):
        setattr(model(), name, None) if owner is not VerticalDrain else setattr(strip(), name, 1.0)


@pytest.mark.parametrize("create, message", [
    (lambda m, name: m.create_material(name, 1.0, 2.0), "Material with name 'a\udcff' already exists"),
    (lambda m, name: m.create_uniform_load(name, 0, 1, 2, 3), "Load with name 'a\udcff' already exists"),
])
def test_a_name_with_a_lone_surrogate_reaches_the_error_text_unchanged(create, message):
    m = model()
    create(m, "a\udcff")
    with pytest.raises(ModelError) as e:
        create(m, "a\udcff")
    assert str(e.value) == message
