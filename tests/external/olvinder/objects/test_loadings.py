"""Internal forces, loadings, extremes, check members and check sections."""

import inspect

import pytest

import quenyx.external.olvinder.objects as objects
from quenyx.external.olvinder.objects import (
    CheckMember1D, CheckSectionExtreme, FatigueLoading, LoadingSLS, LoadingULS, ResultOfInternalForces,
    StandardCheckSection, StandardCheckSectionExtreme, _ReferenceElement,
)

from .encoding import encode, to_json

FORCES = ["N", "Qy", "Qz", "Mx", "My", "Mz"]
LOADINGS = ["accidental", "fatigue", "frequent", "fundamental", "characteristic", "quasi_permanent"]


def test_internal_forces_default_to_zero():
    d = ResultOfInternalForces()._serialize()
    assert list(d.items()) == [(k, 0.0) for k in FORCES]
    assert all(type(v) is float for v in d.values())


def test_internal_forces_keep_integers():
    d = ResultOfInternalForces(1, Mz=-2)._serialize()
    assert d == {"N": 1, "Qy": 0.0, "Qz": 0.0, "Mx": 0.0, "My": 0.0, "Mz": -2} and type(d["N"]) is int
    with pytest.raises(TypeError):
        ResultOfInternalForces(*range(7))


def test_uls_and_sls_loadings():
    forces = ResultOfInternalForces(N=-100)
    uls = LoadingULS(forces)
    assert list(uls._serialize().items()) == [
        ("internal_forces", forces), ("internal_forces_second_order", None), ("internal_forces_begin", None),
        ("internal_forces_end", None), ("internal_forces_imperfection", None)]
    sls = LoadingSLS(forces, internal_forces_imperfection=forces)
    assert list(sls._serialize()) == ["internal_forces", "internal_forces_imperfection"]
    assert LoadingSLS(forces)._serialize()["internal_forces_imperfection"] is None
    with pytest.raises(TypeError):
        LoadingULS()
    with pytest.raises(TypeError):
        LoadingSLS(forces, forces, forces)


def test_fatigue_loading_needs_both_and_repeats_shared_forces():
    shared = ResultOfInternalForces(My=5)
    high, low = LoadingULS(shared), LoadingULS(shared, internal_forces_end=shared)
    with pytest.raises(TypeError):
        FatigueLoading(high)
    fatigue = FatigueLoading(high, low)
    doc = to_json(fatigue)
    assert list(doc) == ["max_loading", "min_loading"]
    assert doc["max_loading"]["internal_forces"] == doc["min_loading"]["internal_forces_end"] == encode(shared)


def test_extreme_with_a_description_only():
    extreme = StandardCheckSectionExtreme(description="E")
    assert list(extreme._serialize().items()) == [("description", "E")] + [(k, None) for k in LOADINGS]
    extreme.description = "F"
    assert extreme._serialize()["description"] == "F"


def test_extreme_keeps_each_loading_in_its_slot():
    loads = {name: LoadingSLS(ResultOfInternalForces(N=i)) for i, name in enumerate(LOADINGS)}
    extreme = StandardCheckSectionExtreme(description="E", **loads)
    d = extreme._serialize()
    assert all(d[name] is loads[name] for name in LOADINGS)


@pytest.mark.parametrize("call", [lambda: StandardCheckSectionExtreme(),
                                  lambda: StandardCheckSectionExtreme(None, description="E")])
def test_extreme_arguments(call):
    with pytest.raises(TypeError):
        call()


def test_extreme_signatures():
    params = inspect.signature(StandardCheckSectionExtreme).parameters
    assert list(params) == ["accidental", "frequent", "fundamental", "characteristic", "quasi_permanent", "fatigue",
                            "description"]
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in params.values())
    base = inspect.signature(CheckSectionExtreme.__init__).parameters
    assert list(base)[1:] == LOADINGS + ["description"]
    assert base["description"].kind is inspect.Parameter.KEYWORD_ONLY
    assert base["description"].default is inspect.Parameter.empty
    with pytest.raises(TypeError, match="abstract"):
        CheckSectionExtreme(description="E")


def test_check_member():
    member = CheckMember1D(3, "M 3")
    assert list(member._serialize().items()) == [("id", 3), ("name", "M 3")]
    member.name = "renamed"
    assert member._serialize() == {"id": 3, "name": "renamed"}
    with pytest.raises(TypeError):
        CheckMember1D(3)


def check_section(description="S1", extremes=None):
    return StandardCheckSection(1, description, _ReferenceElement(1, "CheckMember"),
                                _ReferenceElement(2, "ReinforcedCrossSection"), extremes)


def test_check_section_without_extremes():
    section = check_section()
    d = section._serialize()
    assert list(d) == ["id", "description", "check_member", "reinf_section"]
    assert isinstance(d["check_member"], _ReferenceElement)
    assert to_json(section) == {"id": 1, "description": "S1", "check_member": {"type_name": "CheckMember", "id": 1},
                                "reinf_section": {"type_name": "ReinforcedCrossSection", "id": 2}}


@pytest.mark.parametrize("extremes", [None, [], ()])
def test_empty_extremes_give_an_own_empty_list(extremes):
    section = check_section(extremes=extremes)
    assert section.extremes == []
    assert "extremes" not in section._serialize()


def test_check_section_with_extremes_writes_class_name_pairs():
    first = StandardCheckSectionExtreme(description="a")
    given = [first]
    section = check_section(extremes=given)
    given.append(first)
    section.create_extreme(fundamental=LoadingULS(ResultOfInternalForces(N=1)))
    pairs = section._serialize()["extremes"]
    assert [name for name, _ in pairs] == ["StandardCheckSectionExtreme"] * 2
    assert pairs[0][1] is first and pairs[1][1] is section.extremes[1]
    doc = to_json(section)["extremes"]
    assert doc[1][0] == "StandardCheckSectionExtreme"
    assert doc[1][1]["description"] == "S1 - E 2"
    assert doc[1][1]["fundamental"]["internal_forces"]["N"] == 1


def test_extremes_of_a_subclass_carry_their_own_class_name():
    class Special(StandardCheckSectionExtreme):
        pass

    section = check_section(extremes=[Special(description="x")])
    assert section._serialize()["extremes"][0][0] == "Special"


def test_extremes_property_returns_new_lists():
    section = check_section()
    section.create_extreme()
    first, second = section.extremes, section.extremes
    assert first == second and first is not second
    first.append("x")
    section.create_extreme()
    assert len(section.extremes) == 2
    assert section.extremes[1].description == "S1 - E 2"


def test_create_extreme_defaults():
    section = check_section()
    assert section.create_extreme() is None
    [extreme] = section.extremes
    assert isinstance(extreme, StandardCheckSectionExtreme)
    assert extreme._serialize() == {"description": "S1 - E 1", **{k: None for k in LOADINGS}}


def test_create_extreme_descriptions_count_every_extreme():
    section = check_section("S2")
    section.create_extreme(description="own")
    section.create_extreme(description="")
    section.create_extreme(description=None)
    assert [e.description for e in section.extremes] == ["own", "S2 - E 2", "S2 - E 3"]
    other = check_section(7)
    other.create_extreme()
    assert other.extremes[0].description == "7 - E 1"


def test_create_extreme_passes_each_loading_to_its_slot():
    loads = {name: LoadingULS(ResultOfInternalForces(N=i)) for i, name in enumerate(LOADINGS)}
    section = check_section()
    section.create_extreme(description="E", **loads)
    d = section.extremes[0]._serialize()
    assert all(d[name] is loads[name] for name in LOADINGS)
    with pytest.raises(TypeError):
        section.create_extreme("E")


def test_create_extreme_looks_the_extreme_class_up_at_each_call(monkeypatch):
    made = []

    class Recording(StandardCheckSectionExtreme):
        def __init__(self, **kwargs):
            made.append(kwargs)
            super().__init__(**kwargs)

    monkeypatch.setattr(objects, "StandardCheckSectionExtreme", Recording)
    section = check_section()
    section.create_extreme()
    assert made == [{"accidental": None, "frequent": None, "fundamental": None, "characteristic": None,
                     "quasi_permanent": None, "fatigue": None, "description": "S1 - E 1"}]
    assert section._serialize()["extremes"][0][0] == "Recording"


def test_failed_create_extreme_leaves_the_section_unchanged(monkeypatch):
    def refuse(**kwargs):
        raise RuntimeError("no")

    section = check_section()
    monkeypatch.setattr(objects, "StandardCheckSectionExtreme", refuse)
    with pytest.raises(RuntimeError):
        section.create_extreme()
    assert section.extremes == []


def test_create_extreme_documentation():
    doc = StandardCheckSection.create_extreme.__doc__
    assert doc.startswith("Create an extreme case with corresponding internal forces on the section for checking.")
    assert "::version(v14.6.0)" in doc
