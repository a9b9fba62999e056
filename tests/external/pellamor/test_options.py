"""Calculation options and metadata."""

import datetime

import pytest

from quenyx.errors import ModelError
from quenyx.external.pellamor import (
    BearingPilesCalculationOptions as Bearing,
    CalculationType as CT,
    Metadata,
    TensionPilesCalculationOptions as Tension,
    _CalculationOptions,
    _MainCalculationType,
)


def test_bearing_defaults_and_positional_order():
    options = Bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, 1, 2, 3, 4)
    s = options._serialize()
    assert list(s)[:9] == ["main_calculation_type", "calculation_type", "rigid", "unit_weight_water", "surcharge",
                           "max_allowed_settlement_str_geo", "max_allowed_relative_rotation_str_geo",
                           "max_allowed_settlement_sls", "max_allowed_relative_rotation_sls"]
    assert len(s) == 30
    assert (s["max_allowed_settlement_str_geo"], s["max_allowed_settlement_sls"],
            s["max_allowed_relative_rotation_str_geo"], s["max_allowed_relative_rotation_sls"]) == (1, 2, 3, 4)
    assert s["unit_weight_water"] == 9.81 and s["surcharge"] == 0.0 and s["use_compaction"] is False
    assert s["overrule_excess_pore_pressure"] is True and s["net_bearing_capacity"] == 0
    with pytest.raises(TypeError):
        Bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, 1, 2, 3, 4, 5)
    with pytest.raises(TypeError):
        Bearing(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, unit_weight_water=1.0)


def test_tension_defaults():
    s = Tension(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, False)._serialize()
    assert [s[k] for k in ("unit_weight_water", "surcharge", "max_allowed_settlement_str_geo",
                           "max_allowed_relative_rotation_str_geo", "max_allowed_settlement_sls",
                           "max_allowed_relative_rotation_sls", "net_bearing_capacity", "cpt_test_level",
                           "use_pile_group")] == [9.81, 0.0, 150, 100, 150, 300, 0, None, True]
    with pytest.raises(TypeError):
        Tension(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, False, 1.0, 0.0, 5)
    with pytest.raises(TypeError):
        Tension(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, False, cpt_test_level=1.0)


@pytest.mark.parametrize("kwargs, message", [
    (dict(calculation_type=CT.DESIGN_CALCULATION, cpt_test_level=1.0),
     "'trajectory_begin_end_interval' must be set for calculation type CalculationType.DESIGN_CALCULATION"),
    (dict(calculation_type=CT.DESIGN_CALCULATION, trajectory_begin_end_interval=(0, -5, 0.5)),
     "'cpt_test_level' must be set for calculation type CalculationType.DESIGN_CALCULATION"),
    (dict(calculation_type=CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY),
     "'trajectory_begin_end_interval' must be set for calculation type "
     "CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"),
    (dict(calculation_type=CT.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY, trajectory_begin_end_interval=(0, -5, 1)),
     "'net_bearing_capacity' must be set for calculation type CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY"),
    (dict(calculation_type=CT.COMPLETE_CALCULATION),
     "'cpt_test_level' must be set for calculation type CalculationType.COMPLETE_CALCULATION"),
    (dict(calculation_type=CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, trajectory_begin_end_interval=(0.0, -75.5, 0.5)),
     "The number of iterations to be performed with the given trajectory is too large (max. 151). "
     "Please increase the interval"),
])
def test_checks(kwargs, message):
    with pytest.raises(ModelError) as info:
        Bearing(rigid=True, **kwargs)
    assert str(info.value) == message


def test_trajectory_edges():
    options = Bearing(CT.INDICATION_BEARING_CAPACITY, True, trajectory_begin_end_interval=[0.0, -75.0, 0.5])
    assert options._serialize()["trajectory_begin_end_interval"] == [0.0, -75.0, 0.5]
    with pytest.raises(ValueError, match="not enough values to unpack"):
        Bearing(CT.INDICATION_BEARING_CAPACITY, True, trajectory_begin_end_interval=(0.0, 1.0))
    with pytest.raises(ZeroDivisionError):
        Bearing(CT.INDICATION_BEARING_CAPACITY, True, trajectory_begin_end_interval=(0.0, 1.0, 0))


@pytest.mark.parametrize("ct, main", [(CT.DESIGN_CALCULATION, 1), (CT.COMPLETE_CALCULATION, 1),
                                      (CT.INDICATION_BEARING_CAPACITY, 0)])
def test_main_calculation_type(ct, main):
    options = Bearing(ct, True, trajectory_begin_end_interval=(0, -1, 1), cpt_test_level=0.0)
    assert options._main_calculation_type is _MainCalculationType(main)
    assert options.calculation_type is ct
    assert options._serialize()["main_calculation_type"] == main


def test_tension_rejects_verification_and_integers():
    with pytest.raises(ModelError) as info:
        Tension(CT.COMPLETE_CALCULATION, True)
    assert str(info.value) == (
        "Calculation type for Tension Piles (EC7-NL) model must be one of (<CalculationType.INDICATION_BEARING_CAPACITY: "
        "2>, <CalculationType.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL: 3>, "
        "<CalculationType.PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY: 4>) (current: CalculationType.COMPLETE_CALCULATION)")
    with pytest.raises(ModelError):
        Tension(2, True)
    bearing = Bearing(2, True)
    assert bearing._main_calculation_type is _MainCalculationType.PRELIMINARY_DESIGN
    with pytest.raises(AttributeError):
        bearing._serialize()


def test_explicit_zeros_are_kept():
    s = Tension(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, 9.81, 0.0, net_bearing_capacity=0)._serialize()
    assert s["net_bearing_capacity"] == 0 and s["xi3"] is None
    with pytest.raises(TypeError):
        _CalculationOptions(CT.BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL, True, 1.0)


def test_metadata_defaults_and_limits():
    assert Metadata()._serialize() == {
        "date": "01/01/1900", "time": "00:00:00", "file_name": "-", "company": "-", "title_1": "-", "title_2": "-",
        "project_id": "", "geotechnical_consultant": "", "design_engineer": "", "principal": "", "location": ""}
    assert list(Metadata()._serialize())[6] == "project_id"
    Metadata(title_1="x" * 50, project_id="y" * 20)
    for kwargs, message in [
        (dict(title_1="x" * 51), "Maximum amount of characters for title is 50 (51)."),
        (dict(title_1="x" * 60, title_2="x" * 70), "Maximum amount of characters for title is 50 (60)."),
        (dict(project_id="y" * 21), "Maximum amount of characters for project_id is 20 (21)."),
        (dict(title_2="x" * 51, project_id="y" * 30), "Maximum amount of characters for title is 50 (51)."),
    ]:
        with pytest.raises(ModelError) as info:
            Metadata(**kwargs)
        assert str(info.value) == message
    with pytest.raises(TypeError):
        Metadata(title_1=None)
    assert Metadata(company=None)._serialize()["company"] is None


def test_metadata_stamps_at_serialization():
    today = datetime.datetime.now()
    s = Metadata(current_date=True)._serialize()
    assert s["date"] in {today.strftime("%d/%m/%Y"), datetime.datetime.now().strftime("%d/%m/%Y")}
    assert s["time"] == "00:00:00"
    s = Metadata(current_time=True)._serialize()
    assert s["date"] == "01/01/1900"
    stamp = datetime.datetime.strptime(s["time"], "%H:%M:%S")
    assert abs((datetime.datetime.combine(today.date(), stamp.time()) - today).total_seconds()) < 5 or today.hour == 23
