"""Bases, references, project data and code settings."""

import datetime
import inspect
import math

import pytest

from quenyx.external.olvinder.objects import (
    CodeSettings, EvaluationInteractionDiagram, NationalAnnex, NoResistanceConcreteTension1d, ProjectData,
    TypeSLSCalculation, _OpenElementId, _OpenObject, _ReferenceElement,
)

from .encoding import encode, to_json


def test_reference_writes_type_name_then_id():
    ref = _ReferenceElement(3, "MatConcrete")
    d = ref._serialize()
    assert list(d.items()) == [("type_name", "MatConcrete"), ("id", 3)]
    assert ref.id == 3
    assert not hasattr(ref, "type_name")
    with pytest.raises(AttributeError):
        ref.id = 4


@pytest.mark.parametrize("number", [0, -2, "x"])
def test_numbers_are_not_checked(number):
    assert _OpenElementId(number).id == number
    assert _ReferenceElement(number, "CheckMember")._serialize()["id"] == number


def test_references_compare_by_identity():
    assert _ReferenceElement(1, "CheckMember") != _ReferenceElement(1, "CheckMember")


def test_open_object_serialize_returns_a_new_empty_dictionary():
    class Leaf(_OpenObject):
        def __init__(self):
            super().__init__()

        def _serialize(self):
            return super()._serialize()

    leaf = Leaf()
    first = leaf._serialize()
    assert first == {}
    first["x"] = 1
    assert leaf._serialize() == {}


def test_open_object_subclass_must_override_both():
    class OnlyInit(_OpenObject):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match="abstract"):
        OnlyInit()


def test_numbered_subclass_writes_id_first():
    class Named(_OpenElementId):
        def __init__(self, id_, name):
            super().__init__(id_)
            self.name = name

        def _serialize(self):
            d = super()._serialize()
            d["name"] = self.name
            return d

    assert list(Named(1, "a")._serialize()) == ["id", "name"]


def test_reference_constructor_arguments():
    with pytest.raises(TypeError):
        _ReferenceElement(1)
    assert _ReferenceElement(id_=2, type_name="CrossSection")._serialize() == {"type_name": "CrossSection", "id": 2}


def test_project_data_defaults():
    assert ProjectData()._serialize() == {"fatigue_check": False}
    assert ProjectData(fatigue_check=None)._serialize() == {}


def test_project_data_in_full_writes_its_own_order():
    data = ProjectData(design_working_life=75, national_annex=NationalAnnex.DUTCH, date=datetime.date(2024, 3, 5),
                       author="A", description="D", number="N", name="P1", fatigue_check=True)
    d = data._serialize()
    assert list(d) == ["name", "number", "description", "author", "date", "national_annex", "fatigue_check",
                       "design_working_life"]
    assert d["national_annex"] is NationalAnnex.DUTCH
    assert to_json(data) == {"name": "P1", "number": "N", "description": "D", "author": "A", "date": "2024-03-05",
                             "national_annex": "Dutch", "fatigue_check": True, "design_working_life": 75}


@pytest.mark.parametrize("kwargs,expected", [
    ({"name": "P1", "date": datetime.date(2024, 3, 5), "national_annex": NationalAnnex.DUTCH,
      "design_working_life": 75},
     [("name", "P1"), ("date", "2024-03-05"), ("national_annex", "Dutch"), ("fatigue_check", False),
      ("design_working_life", 75)]),
    ({"date": datetime.date(2024, 1, 5)}, [("date", "2024-01-05"), ("fatigue_check", False)]),
    ({"name": "", "design_working_life": 60}, [("name", ""), ("fatigue_check", False), ("design_working_life", 60)]),
    ({"author": 0, "fatigue_check": 0}, [("author", 0), ("fatigue_check", 0)]),
])
def test_project_data_documents(kwargs, expected):
    assert list(to_json(ProjectData(**kwargs)).items()) == expected


def test_project_data_fields_are_public_and_read_when_serialized():
    data = ProjectData(name="first")
    assert (data.name, data.fatigue_check, data.date) == ("first", False, None)
    data.name = "second"
    data.fatigue_check = None
    assert data._serialize() == {"name": "second"}


def test_project_data_date_without_strftime():
    data = ProjectData(date="2024-03-05")
    with pytest.raises(AttributeError, match="strftime"):
        data._serialize()


@pytest.mark.parametrize("cls", [ProjectData, CodeSettings])
def test_settings_take_keywords_only(cls):
    with pytest.raises(TypeError, match="positional"):
        cls(None)
    with pytest.raises(TypeError, match="unexpected keyword"):
        cls(nope=1)
    params = list(inspect.signature(cls).parameters.values())
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in params)


def test_settings_signatures():
    assert list(inspect.signature(ProjectData).parameters) == [
        "national_annex", "fatigue_check", "name", "number", "description", "author", "date", "design_working_life"]
    assert list(inspect.signature(CodeSettings).parameters) == [
        "evaluation_interaction_diagram", "theta", "theta_min", "theta_max", "n_cycles_fatigue",
        "no_resistance_concrete_tension_1d", "type_sls_calculation"]
    assert all(p.default is None for p in inspect.signature(CodeSettings).parameters.values())
    assert ProjectData.__init__.__doc__.startswith("Project data.")
    assert CodeSettings.__init__.__doc__.startswith("Code and calculation settings.")


def test_code_settings_defaults_to_an_empty_dictionary():
    assert CodeSettings()._serialize() == {}


def test_code_settings_theta_in_radians():
    assert CodeSettings(theta=45)._serialize() == {"theta": 0.7853981633974483}
    zero = CodeSettings(theta=0)._serialize()["theta"]
    assert zero == 0.0 and type(zero) is float
    assert CodeSettings(theta_max=90)._serialize() == {"theta_max": math.pi / 2}


def test_code_settings_in_full():
    settings = CodeSettings(type_sls_calculation=TypeSLSCalculation.LONG_TERM, n_cycles_fatigue=2,
                            theta_max=50, theta_min=20.0, theta=45,
                            no_resistance_concrete_tension_1d=NoResistanceConcreteTension1d.SECTION,
                            evaluation_interaction_diagram=EvaluationInteractionDiagram.N_MU_MU)
    d = settings._serialize()
    assert d["type_sls_calculation"] is TypeSLSCalculation.LONG_TERM
    assert list(encode(settings).items()) == [
        ("evaluation_interaction_diagram", 2), ("theta", math.radians(45)), ("theta_min", math.radians(20.0)),
        ("theta_max", math.radians(50)), ("n_cycles_fatigue", 2), ("no_resistance_concrete_tension_1d", 1),
        ("type_sls_calculation", 2)]
    assert settings.theta == 45  # the field stays in degrees
    settings.theta = None
    assert "theta" not in settings._serialize()


def test_code_settings_non_numeric_angle():
    with pytest.raises(TypeError):
        CodeSettings(theta_min="45")._serialize()
