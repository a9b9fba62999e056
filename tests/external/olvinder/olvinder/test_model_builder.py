"""Section prototypes, member handles and the Model builder."""

import inspect

import pytest

from quenyx.external.olvinder.objects import (
    CalculationSetup, ConcreteMaterial, CrossSectionComponent, CrossSectionType, ExposureClassEc2Carbonation,
    ExposureClassesDataEc2, LoadingSLS, MemberType, ReinforcementMaterial, ResultOfInternalForces, ThermalState,
    TwoWaySlabType,
)
from quenyx.external.olvinder.olvinder import (
    Beam, CompressionMember, GeneralShape, Member, Model, OneWaySlab, RectSection, SectionPrototype1D,
    _SectionPrototype, _SectionPrototype2D,
)

TRIANGLE = [(0, 0), (1, 0), (1, 1)]


def test_rect_section():
    rect = RectSection(0.5, 1.0)
    assert rect._type is CrossSectionType.RECT and rect._type.value == 27
    assert list(rect._parameters.items()) == [("Width", 0.5), ("Height", 1.0)]
    assert rect._parameters is not rect._parameters
    rect._parameters["Width"] = 9
    assert RectSection(height=0, width=-1)._parameters == {"Width": -1, "Height": 0}
    assert rect._parameters["Width"] == 0.5


def test_general_shape():
    shape = GeneralShape(TRIANGLE)
    assert shape._type is CrossSectionType.GENERAL and shape._type.value == 38
    assert shape._parameters == {} and shape._openings is None and shape._outline is TRIANGLE
    GeneralShape(TRIANGLE[:2])
    with pytest.raises(TypeError):
        GeneralShape(TRIANGLE, [])


@pytest.mark.parametrize("cls,args", [(_SectionPrototype, ()), (SectionPrototype1D, ()), (_SectionPrototype2D, (1,))])
def test_prototype_bases_are_abstract(cls, args):
    with pytest.raises(TypeError, match="abstract"):
        cls(*args)
    assert {"__init__", "_type", "_parameters"} == set(cls.__abstractmethods__)


def test_abstract_bodies_raise_not_implemented():
    class Half(SectionPrototype1D):
        _type = CrossSectionType.O
        _parameters = {}

    with pytest.raises(TypeError, match="abstract"):
        Half()

    class Full(SectionPrototype1D):
        def __init__(self):
            super().__init__()

        _type = CrossSectionType.O
        _parameters = {}

    with pytest.raises(NotImplementedError) as caught:
        Full()
    assert caught.value.args == ()
    with pytest.raises(NotImplementedError):
        SectionPrototype1D._type.fget(None)


def test_prototype_class_tree():
    assert SectionPrototype1D.__bases__[0] is _SectionPrototype and SectionPrototype1D.__bases__[1].__name__ == "ABC"
    assert _SectionPrototype2D.__bases__[0] is _SectionPrototype
    assert RectSection.__bases__ == (SectionPrototype1D,) and GeneralShape.__bases__ == (SectionPrototype1D,)
    for cls in (Beam, CompressionMember, OneWaySlab):
        assert cls.__bases__ == (Member,)
    assert Beam.__doc__ == "Do not use this __init__ directly, but create the object by :meth:`Model.create_beam`."
    assert Member.__doc__ == "Base class of all member types."


def beam_model():
    model = Model()
    concrete = model.create_concrete_material(ConcreteMaterial.C30_37)
    steel = model.create_reinforcement_material(ReinforcementMaterial.B_500B)
    return model, concrete, steel


def test_create_beam_makes_five_linked_objects():
    model, concrete, _ = beam_model()
    beam = model.create_beam(RectSection(0.5, 1.0), concrete)
    assert type(beam) is Beam and beam.bars == [] and beam.stirrups == [] and beam.extremes == []
    doc = model._serialize()
    assert doc["cross_section_list"] == [["CrossSectionParameter", {
        "id": 1, "name": "", "cross_section_type": 27, "material": {"type_name": "MatConcrete", "id": 1},
        "parameters": {"Width": 0.5, "Height": 1.0}}]]
    assert doc["reinforced_cross_section_list"] == [["ReinforcedCrossSection", {
        "id": 1, "name": "R1", "cross_section": {"type_name": "CrossSection", "id": 1}}]]
    assert doc["check_member_list"] == [["CheckMember1D", {"id": 1, "name": "M 1"}]]
    assert doc["check_section_list"] == [["StandardCheckSection", {
        "id": 1, "description": "S1", "check_member": {"type_name": "CheckMember", "id": 1},
        "reinf_section": {"type_name": "ReinforcedCrossSection", "id": 1}}]]
    assert doc["attribute_list"] == [["ConcreteMemberDataEc2", {
        "element": {"type_name": "CheckMember", "id": 1}, "member_type": 1, "two_way_slab_type": 0,
        "calculation_setup": {}, "exposure_class_data": {}}]]
    assert beam._rcs is model._reinforced_cross_section_list[0] and beam._check_section is model._check_section_list[0]


@pytest.mark.parametrize("factory,cls,member_type", [
    ("create_beam", Beam, 1), ("create_compression_member", CompressionMember, 2),
    ("create_one_way_slab", OneWaySlab, 4)])
def test_member_factories(factory, cls, member_type):
    model, concrete, _ = beam_model()
    model.create_beam(RectSection(1, 1), concrete)
    member = getattr(model, factory)(GeneralShape(TRIANGLE, openings=[[(0.1, 0.1), (0.2, 0.1), (0.2, 0.2)]]),
                                     concrete, name="Sec", rcs_name="", design_member_name=None)
    assert type(member) is cls
    doc = model._serialize()
    assert doc["attribute_list"][1][1]["member_type"] == member_type
    assert doc["attribute_list"][1][1]["two_way_slab_type"] == 0
    [name, css] = doc["cross_section_list"][1]
    assert name == "CrossSectionComponent" and css["id"] == 2 and css["name"] == ""
    assert [c["id"] for c in css["components"]] == [1]
    assert css["components"][0]["openings"] == [[[0.1, 0.1], [0.2, 0.1], [0.2, 0.2]]]
    assert doc["reinforced_cross_section_list"][1][1]["name"] == "R2"
    assert doc["check_member_list"][1][1]["name"] == "M 2"
    assert doc["check_section_list"][1][1]["description"] == "Sec"
    member.create_extreme()
    assert member.extremes[0].description == "Sec - E 1"


def test_member_factory_options_reach_the_member_data():
    model, concrete, _ = beam_model()
    setup, exposure = CalculationSetup(uls_shear=False), ExposureClassesDataEc2(carbonation=ExposureClassEc2Carbonation.XC2)
    model.create_beam(RectSection(1, 1), concrete, calculation_control=setup, exposure_classes=exposure, coeff_kx=1.1,
                      creep_coefficient=2.0, relative_humidity=50, design_member_name="Girder")
    [[_, data]] = model._serialize()["attribute_list"]
    assert data == {"element": {"type_name": "CheckMember", "id": 1}, "member_type": 1, "two_way_slab_type": 0,
                    "calculation_setup": {"uls_shear": False}, "exposure_class_data": {"carbonation": 2},
                    "coeff_kx_for_wmax": 1.1, "creep_coefficient": 2.0, "relative_humidity": 50}
    assert model._serialize()["check_member_list"][0][1]["name"] == "Girder"


def test_member_factory_signatures():
    params = inspect.signature(Model.create_beam).parameters
    assert [p for p, v in params.items() if v.kind is inspect.Parameter.KEYWORD_ONLY] == [
        "calculation_control", "name", "rcs_name", "design_member_name", "exposure_classes", "coeff_kx",
        "creep_coefficient", "relative_humidity"]
    model, concrete, _ = beam_model()
    with pytest.raises(TypeError):
        model.create_beam(RectSection(1, 1), concrete, None)
    inner = inspect.signature(Model._create_1d_section).parameters
    assert inner["design_member_name"].kind is inspect.Parameter.KEYWORD_ONLY
    assert list(inner)[:4] == ["self", "member_type", "cs", "material"]
    assert Model.create_beam.__doc__.startswith("Create a beam section.")


def model_lists(model):
    return [list(getattr(model, name)) for name in (
        "_cross_section_list", "_reinforced_cross_section_list", "_check_member_list", "_check_section_list",
        "_attribute_list")]


@pytest.mark.parametrize("cs,error", [
    ((0.5, 1.0), AttributeError),
    (GeneralShape(TRIANGLE[:2]), ValueError),
    (GeneralShape(TRIANGLE, openings=[TRIANGLE, [(0, 0)]]), ValueError),
])
def test_failed_member_factory_leaves_the_model_as_it_was(cs, error):
    model, concrete, _ = beam_model()
    model.create_beam(RectSection(1, 1), concrete)
    before = model_lists(model)
    with pytest.raises(error):
        model.create_beam(cs, concrete)
    assert model_lists(model) == before
    model.create_compression_member(RectSection(1, 1), concrete)
    assert model._serialize()["check_section_list"][1][1]["description"] == "S2"


def test_failure_in_the_last_step_rolls_back_every_list():
    failure = RuntimeError("no data")

    class Failing(Model):
        def _add_member_data_ec2(self, *args, **kwargs):
            raise failure

    model = Failing()
    concrete = model.create_concrete_material(ConcreteMaterial.C12_15)
    with pytest.raises(RuntimeError) as caught:
        model.create_one_way_slab(GeneralShape(TRIANGLE), concrete)
    assert caught.value is failure
    assert model_lists(model) == [[], [], [], [], []]
    assert len(model._mat_concrete_list) == 1


def test_member_handle_forwards():
    model, concrete, steel = beam_model()
    beam = model.create_beam(RectSection(0.5, 1.0), concrete)
    twin = Beam(beam._rcs, beam._check_section)
    assert beam.create_bar((0, 0), 0.016, steel) is None
    assert beam.create_bar(coordinates=(0.1, 0), diameter=0.02, material=steel) is None
    bars = beam.bars
    bars.clear()
    assert [b.coordinates for b in beam.bars] == [(0, 0), (0.1, 0)]
    assert beam.create_bar_layer(origin=(0, 0.4), diameter=0.01, material=steel, number_of_bars=3, delta_y=0.2) is None
    assert [b.coordinates for b in twin.bars][2:] == [(0.0, 0.4), (0.1, 0.4), (0.2, 0.4)]
    with pytest.raises(TypeError):
        beam.create_bar_layer((0, 0), diameter=0.01, material=steel, number_of_bars=3, delta_y=0.2)
    with pytest.raises(TypeError):
        beam.create_bar_layer(origin=(0, 0), diameter=0.01, material=steel)
    with pytest.raises(ValueError, match="'number_of_bars' should be > 1"):
        beam.create_bar_layer(origin=(0, 0), diameter=0.01, material=steel, number_of_bars=1, delta_y=1)
    assert beam.create_stirrup([(0, 0), (1, 0)], 0.008, steel, 0.2) is None
    [stirrup] = twin.stirrups
    assert (stirrup.shear_check, stirrup.torsion_check, stirrup.mandrel_diameter_factor, stirrup.anchorage_length) == (
        False, False, 1.0, 0.0)
    assert beam.create_extreme() is None
    assert beam.create_extreme(frequent=LoadingSLS(ResultOfInternalForces(N=1))) is None
    assert [e.description for e in twin.extremes] == ["S1 - E 1", "S1 - E 2"]
    with pytest.raises(TypeError):
        beam.create_extreme("x")
    doc = model._serialize()["reinforced_cross_section_list"][0][1]
    assert len(doc["bars"]) == 5 and len(doc["stirrups"]) == 1


def test_concrete_material_factory():
    model = Model()
    mat = model.create_concrete_material(ConcreteMaterial.C12_15)
    d = mat._serialize()
    assert (d["id"], d["name"], d["fck"], d["e_modulus"], d["g_modulus"], d["unit_mass"], d["stone_diameter"]) == (
        1, "C12/15", 12.0 * 1e6, 32800 * 1e6, 13667 * 1e6, 2500, 0.016)
    assert type(d["unit_mass"]) is int and d["dep_params"] is None and isinstance(d["thermal_state"], ThermalState)
    own = model.create_concrete_material(ConcreteMaterial.C30_37, "Mine", fck=35)._serialize()
    assert (own["id"], own["name"], own["fck"]) == (2, "Mine", 35 * 1e6)
    with pytest.raises(TypeError):
        model.create_concrete_material(ConcreteMaterial.C30_37, thermal_state=ThermalState())
    with pytest.raises(TypeError):
        model.create_concrete_material(ConcreteMaterial.C30_37, "x", 2500)


@pytest.mark.parametrize("kwargs,expected", [
    ({}, ("B 400A", 400 * 1e6, 1.05, (400 * 1.05) * 1e6, 250 * 1e-4)),
    ({"ftk_by_fyk": 1.1}, ("B 400A", 400 * 1e6, 1.1, (400 * 1.1) * 1e6, 250 * 1e-4)),
    ({"fyk": 450, "epsuk": 300}, ("B 400A", 450 * 1e6, 1.05, (450 * 1.05) * 1e6, 300 * 1e-4)),
])
def test_reinforcement_material_factory(kwargs, expected):
    model = Model()
    d = model.create_reinforcement_material(ReinforcementMaterial.B_400A, **kwargs)._serialize()
    assert (d["name"], d["fyk"], d["ftk_by_fyk"], d["ftk"], d["epsuk"]) == expected
    assert (d["g_modulus"], d["unit_mass"], d["class"].name) == (83333 * 1e6, 7850, "B")


def test_reinforcement_material_factory_failures_and_numbering():
    model = Model()
    with pytest.raises(KeyError, match="fyk"):
        model.create_reinforcement_material(ConcreteMaterial.C30_37)
    with pytest.raises(TypeError):
        model.create_reinforcement_material(ReinforcementMaterial.B_500B, fyk="500")
    with pytest.raises(TypeError):
        model.create_reinforcement_material(ReinforcementMaterial.B_500B, None, 7850)
    assert model._mat_reinforcement_list == []
    c1 = model.create_concrete_material(ConcreteMaterial.C12_15)
    r1 = model.create_reinforcement_material(ReinforcementMaterial.B_500B, fyk=450)
    c2 = model.create_concrete_material(ConcreteMaterial.C12_15)
    assert (c1.id, r1.id, c2.id) == (1, 1, 2)
    assert r1._serialize()["ftk"] == (450 * 1.08) * 1e6
