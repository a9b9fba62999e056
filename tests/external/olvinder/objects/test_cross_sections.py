"""Parametric and component cross-sections."""

import pytest

from quenyx.external.olvinder.objects import (
    CrossSection, CrossSectionComponent, CrossSectionParameter, CrossSectionType, _CssComponent, _ReferenceElement,
)

from .encoding import encode, to_json

SQUARE = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
OUTLINE_MESSAGE = "'outline' of subcomponent of CrossSectionComponent should have at least three points"
OPENINGS_MESSAGE = "'openings' of subcomponent of CrossSectionComponent should have at least three points"


class Concrete:
    """A concrete material as the model builder makes it: only its id is read."""

    def __init__(self, id_):
        self.id = id_


def test_parametric_cross_section():
    material = _ReferenceElement(1, "MatConcrete")
    css = CrossSectionParameter(2, "R 30x50", CrossSectionType.RECT, material, Width=0.3, Height=0.5)
    d = css._serialize()
    assert list(d) == ["id", "name", "cross_section_type", "material", "parameters"]
    assert d["material"] is material and d["cross_section_type"] is CrossSectionType.RECT
    assert list(d["parameters"].items()) == [("Width", 0.3), ("Height", 0.5)]
    assert to_json(css) == {"id": 2, "name": "R 30x50", "cross_section_type": 27,
                            "material": {"type_name": "MatConcrete", "id": 1},
                            "parameters": {"Width": 0.3, "Height": 0.5}}


def test_parameters_empty_and_own_arguments_never_reach_them():
    css = CrossSectionParameter(id_=1, name="", cross_section_type=CrossSectionType.O, material=None)
    assert encode(css)["parameters"] == {}
    other = CrossSectionParameter(1, "", CrossSectionType.O, None, Height=1, Width=2)
    assert list(other._serialize()["parameters"]) == ["Height", "Width"]
    with pytest.raises(TypeError, match="multiple values"):
        CrossSectionParameter(1, "", CrossSectionType.O, None, name="x")


def test_parameters_are_a_new_mapping_per_construction():
    params = {"Width": 0.3}
    css = CrossSectionParameter(1, "", CrossSectionType.RECT, None, **params)
    params["Width"] = 9
    assert css._serialize()["parameters"] == {"Width": 0.3}


def test_cross_section_is_abstract():
    with pytest.raises(TypeError, match="abstract"):
        CrossSection(1, "x")


def test_new_component_cross_section_has_an_empty_component_list():
    css = CrossSectionComponent(3, "G")
    assert to_json(css) == {"id": 3, "name": "G", "components": []}


def test_components_are_numbered_and_refer_to_their_material():
    css = CrossSectionComponent(1, "G")
    material = Concrete(4)
    assert css.create_component(SQUARE, material) is None
    css.create_component(outline=SQUARE[:3], material=material, openings=[[(0.1, 0.1), (0.2, 0.1), (0.2, 0.2)]])
    first, second = css._serialize()["components"]
    assert isinstance(first, _CssComponent)
    assert (first.id, second.id) == (1, 2)
    assert first._serialize()["material"] is not second._serialize()["material"]
    assert to_json(css)["components"] == [
        {"id": 1, "material": {"type_name": "MatConcrete", "id": 4}, "outline": [list(p) for p in SQUARE],
         "openings": None},
        {"id": 2, "material": {"type_name": "MatConcrete", "id": 4}, "outline": [list(p) for p in SQUARE[:3]],
         "openings": [[[0.1, 0.1], [0.2, 0.1], [0.2, 0.2]]]},
    ]


@pytest.mark.parametrize("outline,openings,message", [
    (SQUARE[:2], None, OUTLINE_MESSAGE),
    ([], None, OUTLINE_MESSAGE),
    (SQUARE[:2], [[(0, 0)]], OUTLINE_MESSAGE),  # the outline is checked first
    (SQUARE, [SQUARE, SQUARE[:2]], OPENINGS_MESSAGE),
    (SQUARE, [[]], OPENINGS_MESSAGE),
])
def test_refused_components_change_nothing(outline, openings, message):
    css = CrossSectionComponent(1, "G")
    css.create_component(SQUARE, Concrete(1))
    with pytest.raises(ValueError) as caught:
        css.create_component(outline, Concrete(1), openings=openings)
    assert str(caught.value) == message
    assert len(css._serialize()["components"]) == 1
    css.create_component(SQUARE, Concrete(1))
    assert [c.id for c in css._serialize()["components"]] == [1, 2]


def test_material_without_id_adds_nothing():
    css = CrossSectionComponent(1, "G")
    with pytest.raises(AttributeError):
        css.create_component(SQUARE, object())
    assert css._serialize()["components"] == []


def test_outline_without_length():
    with pytest.raises(TypeError):
        CrossSectionComponent(1, "G").create_component(iter(SQUARE), Concrete(1))


def test_openings_none_and_empty_are_kept_as_given():
    css = CrossSectionComponent(1, "G")
    empty = []
    css.create_component(SQUARE, Concrete(1))
    css.create_component(SQUARE, Concrete(1), openings=empty)
    first, second = css._serialize()["components"]
    assert first._serialize()["openings"] is None
    assert second._serialize()["openings"] is empty
    assert to_json(second)["openings"] == []


def test_outline_is_kept_by_reference_and_not_closed():
    outline = [(0, 0), (1, 0), (1, 1), (0, 0)]
    css = CrossSectionComponent(1, "G")
    css.create_component(outline, Concrete(1))
    outline.append((5, 5))
    assert encode(css)["components"][0]["outline"] == [[0, 0], [1, 0], [1, 1], [0, 0], [5, 5]]


def test_component_cross_sections_number_independently():
    a, b = CrossSectionComponent(1, "A"), CrossSectionComponent(2, "B")
    for css in (a, b, a):
        css.create_component(SQUARE, Concrete(1))
    assert [c.id for c in a._serialize()["components"]] == [1, 2]
    assert [c.id for c in b._serialize()["components"]] == [1]


def test_create_component_signature():
    css = CrossSectionComponent(1, "G")
    with pytest.raises(TypeError):
        css.create_component(SQUARE, Concrete(1), None)
    with pytest.raises(TypeError):
        css.create_component(SQUARE)
    assert css.create_component.__doc__.startswith("Create a component to build up the cross-section.")


def test_css_component_by_itself():
    ref = _ReferenceElement(1, "MatConcrete")
    comp = _CssComponent(5, ref, SQUARE, None)
    assert list(comp._serialize().items()) == [("id", 5), ("material", ref), ("outline", SQUARE), ("openings", None)]
    with pytest.raises(ValueError, match="'outline'"):
        _CssComponent(1, ref, SQUARE[:2], None)
    with pytest.raises(TypeError):
        _CssComponent(1, ref, SQUARE)
