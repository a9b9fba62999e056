"""Materials, thermal state and concrete-dependent parameters."""

import inspect

import pytest

from quenyx.external.olvinder.objects import (
    BarSurface, ConcAggregateType, ConcCementClass, ConcDependentParams, ConcDiagramType, MatConcrete,
    MatConcreteEc2, MatReinforcement, MatReinforcementEc2, ReinfClass, ReinfDiagramType, ReinfFabrication,
    ReinfType, ThermalState, ThermalStateType, _Material,
)

from .encoding import encode

MATERIAL_KEYS = ["id", "name", "e_modulus", "g_modulus", "poisson", "unit_mass", "specific_heat",
                 "thermal_expansion", "thermal_conductivity", "is_default", "order_in_code", "thermal_state"]


def material_args(id_=1, thermal_state=None):
    return [id_, "C30/37", 33e9, 13.75e9, 0.2, 2500, 0.6, 1e-5, 45, False, 0, thermal_state or ThermalState()]


def concrete(dep_params=None, thermal_state=None, **kw):
    args = material_args(thermal_state=thermal_state) + [
        30e6, 0.016, ConcCementClass.R, ConcAggregateType.QUARTZITE, ConcDiagramType.PARABOLIC, False, True]
    if dep_params is not None:
        args.append(dep_params)
    return MatConcreteEc2(*args, **kw)


def reinforcement(thermal_state=None):
    return MatReinforcementEc2(*material_args(2, thermal_state), BarSurface.RIBBED, 500e6, 1.08, 0.05, 540e6,
                               ReinfClass.B, ReinfType.BARS, ReinfFabrication.HOT_ROLLED,
                               ReinfDiagramType.BILINEAR_INCLINED)


def test_concrete_dictionary():
    state = ThermalState()
    mat = concrete(thermal_state=state)
    d = mat._serialize()
    assert list(d) == MATERIAL_KEYS + ["fck", "stone_diameter", "cement_class", "aggregate_type", "diagram_type",
                                       "silica_fume", "plain_concrete_diagram", "dep_params"]
    assert d["id"] == 1 and mat.id == 1
    assert d["thermal_state"] is state
    assert d["cement_class"] is ConcCementClass.R
    assert d["dep_params"] is None
    doc = encode(mat)
    assert doc["thermal_state"] == {"expansion": 0, "conductivity": 0, "specific_heat": 0, "stress_strain": 0,
                                    "strain": 0}
    assert (doc["cement_class"], doc["aggregate_type"], doc["diagram_type"]) == (1, 0, 1)
    assert doc["e_modulus"] == 33e9 and doc["unit_mass"] == 2500 and doc["plain_concrete_diagram"] is True


def test_concrete_with_dependent_parameters():
    params = ConcDependentParams(*[float(i) for i in range(1, 13)])
    mat = concrete(dep_params=params)
    assert mat._serialize()["dep_params"] is params
    assert list(encode(mat)["dep_params"].items()) == [
        ("Ecm", 1.0), ("Epsc1", 2.0), ("Epsc2", 3.0), ("Epsc3", 4.0), ("Epscu1", 5.0), ("Epscu2", 6.0),
        ("Epscu3", 7.0), ("Fctm", 8.0), ("Fctk_0_05", 9.0), ("Fctk_0_95", 10.0), ("NFactor", 11.0), ("Fcm", 12.0)]


def test_dependent_parameters_by_keyword_and_unscaled():
    params = ConcDependentParams(E_cm=33000, eps_c1=0.002, eps_c2=0.002, eps_c3=0.00175, eps_cu1=0.0035,
                                 eps_cu2=0.0035, eps_cu3=0.0035, F_ctm=2.9, F_ctk_0_05=2.0, F_ctk_0_95=3.8,
                                 n_factor=2, F_cm=38)
    d = params._serialize()
    assert d["Ecm"] == 33000 and type(d["Ecm"]) is int and d["NFactor"] == 2
    first, second = params._serialize(), params._serialize()
    assert first == second and first is not second


@pytest.mark.parametrize("count", [11, 13])
def test_dependent_parameters_take_exactly_twelve(count):
    with pytest.raises(TypeError):
        ConcDependentParams(*range(count))


def test_reinforcement_dictionary_writes_class_and_type():
    mat = reinforcement()
    d = mat._serialize()
    assert list(d) == MATERIAL_KEYS + ["bar_surface", "fyk", "ftk_by_fyk", "epsuk", "ftk", "class", "type",
                                       "fabrication", "diagram_type"]
    assert "class_" not in d and "type_" not in d
    assert d["class"] is ReinfClass.B and d["type"] is ReinfType.BARS
    doc = encode(mat)
    assert (doc["bar_surface"], doc["class"], doc["type"], doc["fabrication"], doc["diagram_type"]) == (1, 1, 0, 0, 0)
    assert doc["id"] == 2


def test_reinforcement_by_keyword():
    kwargs = dict(zip(list(inspect.signature(MatReinforcementEc2).parameters), material_args()))
    mat = MatReinforcementEc2(**kwargs, bar_surface=BarSurface.SMOOTH, fyk=1, ftk_by_fyk=2, epsuk=3, ftk=4,
                              class_=ReinfClass.C, type_=ReinfType.LATTICE_GIRDERS,
                              fabrication=ReinfFabrication.COLD_WORKED, diagram_type=ReinfDiagramType.USER)
    assert encode(mat)["class"] == 2 and encode(mat)["type"] == 3 and encode(mat)["diagram_type"] == 2


@pytest.mark.parametrize("cls", [_Material, MatConcrete, MatReinforcement])
def test_abstract_materials(cls):
    with pytest.raises(TypeError, match="abstract"):
        cls(*material_args(), BarSurface.SMOOTH) if cls is MatReinforcement else cls(*material_args())


def test_material_chain_runs_every_constructor():
    class Concrete(MatConcrete):
        def __init__(self, *args):
            super().__init__(*args)

    mat = Concrete(*material_args(5))
    assert mat.id == 5
    assert list(mat._serialize()) == MATERIAL_KEYS
    assert isinstance(concrete(), (MatConcrete, _Material))


@pytest.mark.parametrize("make", [lambda: concrete(None, None, extra=1), lambda: MatConcreteEc2(*range(21)),
                                  lambda: MatConcreteEc2(*range(18)), lambda: MatReinforcementEc2(*range(20))])
def test_material_argument_errors(make):
    with pytest.raises(TypeError):
        make()


def test_shared_thermal_state_is_written_in_each_material():
    state = ThermalState(stress_strain=ThermalStateType.USER)
    first, second = concrete(thermal_state=state), reinforcement(thermal_state=state)
    assert first._serialize()["thermal_state"] is second._serialize()["thermal_state"] is state
    assert encode(first)["thermal_state"] == encode(second)["thermal_state"] == {
        "expansion": 0, "conductivity": 0, "specific_heat": 0, "stress_strain": 5, "strain": 0}


def test_thermal_state_defaults_are_one_member():
    assert ThermalState.__init__.__defaults__ == (ThermalStateType.NONE,) * 5
    assert all(d is ThermalStateType.NONE for d in ThermalState.__init__.__defaults__)
    assert ThermalState.__init__.__kwdefaults__ is None
    d = ThermalState()._serialize()
    assert list(d) == ["expansion", "conductivity", "specific_heat", "stress_strain", "strain"]
    assert all(v is ThermalStateType.NONE for v in d.values())


def test_thermal_state_positional_sets_expansion():
    assert encode(ThermalState(ThermalStateType.CODE)) == {"expansion": 1, "conductivity": 0, "specific_heat": 0,
                                                           "stress_strain": 0, "strain": 0}
    with pytest.raises(TypeError):
        ThermalState(*[ThermalStateType.NONE] * 6)


def test_values_are_not_checked():
    mat = concrete()
    weird = MatConcreteEc2("x", None, "a", [], {}, -1, "s", None, 0, "no", 1.5, None, "fck", 1, 2, 3, 4, 5, 6, 7)
    assert weird._serialize()["id"] == "x" and weird._serialize()["dep_params"] == 7
    assert mat._serialize() == mat._serialize()
