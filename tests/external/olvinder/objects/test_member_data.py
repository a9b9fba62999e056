"""Member data, calculation setup and exposure classes."""

import inspect

import pytest

from quenyx.external.olvinder.objects import (
    CalculationSetup, ConcreteMemberData, ConcreteMemberDataEc2, ExposureClassEc2Carbonation,
    ExposureClassEc2ChemicalAttack, ExposureClassEc2ChloridesFromSea, ExposureClassEc2FreezeAttack,
    ExposureClassesDataEc2, MemberType, TwoWaySlabType, _ReferenceElement,
)

from .encoding import encode, to_json

SETUP_KEYS = ["uls_response", "uls_diagram", "uls_shear", "uls_torsion", "uls_interaction", "sls_crack",
              "sls_stress_limitation", "sls_stiffnesses", "detailing", "m_n_kappa_diagram", "fatigue",
              "cross_section_characteristics"]


def member_data(**kwargs):
    return ConcreteMemberDataEc2(_ReferenceElement(1, "CheckMember"), MemberType.BEAM, TwoWaySlabType.SLAB, **kwargs)


def test_minimal_member_data():
    data = member_data()
    d = data._serialize()
    assert list(d) == ["element", "member_type", "two_way_slab_type", "calculation_setup", "exposure_class_data"]
    assert isinstance(d["calculation_setup"], CalculationSetup)
    assert isinstance(d["exposure_class_data"], ExposureClassesDataEc2)
    assert to_json(data) == {"element": {"type_name": "CheckMember", "id": 1}, "member_type": 1,
                             "two_way_slab_type": 0, "calculation_setup": {}, "exposure_class_data": {}}


def test_each_member_data_gets_its_own_default_setup():
    assert member_data()._serialize()["calculation_setup"] is not member_data()._serialize()["calculation_setup"]


@pytest.mark.parametrize("key", ["coeff_kx_for_wmax", "creep_coefficient", "relative_humidity"])
def test_optional_numbers_written_unless_none(key):
    assert encode(member_data(**{key: 0.0}))[key] == 0.0
    assert key not in member_data(**{key: None})._serialize()


def test_member_data_in_full():
    setup = CalculationSetup(uls_shear=False)
    exposure = ExposureClassesDataEc2(carbonation=ExposureClassEc2Carbonation.XC3)
    data = ConcreteMemberDataEc2(_ReferenceElement(4, "CheckMember"), MemberType.WALL, TwoWaySlabType.DEEP_BEAM, setup,
                                 1.2, exposure, 2.5, 80)
    d = data._serialize()
    assert d["calculation_setup"] is setup and d["exposure_class_data"] is exposure
    assert list(encode(data).items()) == [
        ("element", {"type_name": "CheckMember", "id": 4}), ("member_type", 64), ("two_way_slab_type", 2),
        ("calculation_setup", {"uls_shear": False}), ("exposure_class_data", {"carbonation": 3}),
        ("coeff_kx_for_wmax", 1.2), ("creep_coefficient", 2.5), ("relative_humidity", 80)]


def test_shared_setup_and_exposure_are_kept_not_copied():
    setup, exposure = CalculationSetup(), ExposureClassesDataEc2()
    first = member_data(calculation_setup=setup, exposure_class_data=exposure)
    second = member_data(calculation_setup=setup, exposure_class_data=exposure)
    assert first._serialize()["calculation_setup"] is second._serialize()["calculation_setup"] is setup
    assert first._serialize()["exposure_class_data"] is exposure


def test_false_setup_is_replaced_true_kept_whatever_its_type():
    assert isinstance(member_data(calculation_setup=0)._serialize()["calculation_setup"], CalculationSetup)
    assert member_data(calculation_setup="mine")._serialize()["calculation_setup"] == "mine"
    assert isinstance(member_data(exposure_class_data="")._serialize()["exposure_class_data"], ExposureClassesDataEc2)


def test_member_type_values_and_null_slab_type():
    data = ConcreteMemberDataEc2(None, MemberType.UNDEFINED, None)
    assert encode(data)["member_type"] == 0
    assert "two_way_slab_type" in data._serialize() and to_json(data)["two_way_slab_type"] is None


def test_member_data_base_is_abstract():
    with pytest.raises(TypeError, match="abstract"):
        ConcreteMemberData(None, MemberType.BEAM, TwoWaySlabType.SLAB)
    with pytest.raises(TypeError):
        ConcreteMemberDataEc2(None, MemberType.BEAM)
    assert list(inspect.signature(ConcreteMemberDataEc2).parameters) == [
        "element", "member_type", "two_way_slab_type", "calculation_setup", "coeff_kx_for_wmax",
        "exposure_class_data", "creep_coefficient", "relative_humidity"]


def test_calculation_setup():
    assert CalculationSetup()._serialize() == {}
    assert CalculationSetup(uls_response=False)._serialize() == {"uls_response": False}
    assert list(CalculationSetup(**{k: False for k in reversed(SETUP_KEYS)})._serialize().items()) == [
        (k, False) for k in SETUP_KEYS]
    assert to_json(CalculationSetup(fatigue=False, uls_torsion=False)) == {"uls_torsion": False, "fatigue": False}
    assert list(inspect.signature(CalculationSetup).parameters) == SETUP_KEYS


def test_exposure_classes():
    assert ExposureClassesDataEc2()._serialize() == {}
    only = ExposureClassesDataEc2(chlorides_from_sea=ExposureClassEc2ChloridesFromSea.XS2)
    assert only._serialize() == {"chlorides_from_sea": ExposureClassEc2ChloridesFromSea.XS2}
    assert to_json(only) == {"chlorides_from_sea": 2}
    both = ExposureClassesDataEc2(freeze_attack=ExposureClassEc2FreezeAttack.XF1,
                                  carbonation=ExposureClassEc2Carbonation.XC3,
                                  chemical_attack=ExposureClassEc2ChemicalAttack.XA3)
    assert list(encode(both).items()) == [("carbonation", 3), ("freeze_attack", 1), ("chemical_attack", 3)]
    assert ExposureClassesDataEc2(chlorides=0, carbonation="")._serialize() == {}


@pytest.mark.parametrize("cls", [CalculationSetup, ExposureClassesDataEc2])
def test_settings_refuse_positional_arguments(cls):
    with pytest.raises(TypeError):
        cls(True)
