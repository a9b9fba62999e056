"""Material references, layers, non-linear functions, subsoils, orthotropy, selections and
cross-sections: what they store, check and write."""

import pytest

from korvath_object_wire import own, wire
from quenyx.external.korvath import object as ko

CONCRETE = ko.Material(7, "C30/37")
STEEL = ko.Material(2, "S235")


def test_material_is_written_inside_its_holders():
    assert CONCRETE._serialize() == {"id": 7, "name": "C30/37"}
    first = ko.CircularCrossSection(1, "c1", CONCRETE, 0.3)
    second = ko.RectangularCrossSection(2, "r1", CONCRETE, 0.2, 0.4)
    assert wire(first) == {"CircularCrossSection": {"object_id": 1, "name": "c1",
                                                    "material": {"id": 7, "name": "C30/37"}, "diameter": 0.3}}
    assert own(second)["material"] == {"id": 7, "name": "C30/37"}
    changed = ko.Material(1, "a")
    section = ko.CircularCrossSection(3, "c3", changed, 0.3)
    changed.name = "b"
    assert own(section)["material"] == {"id": 1, "name": "b"}


@pytest.mark.parametrize("kwargs, expected", [
    ({}, {}),
    ({"comment": "", "structural_model_only": False}, {"comment": "", "structural_model_only": False}),
    ({"current_used_activity": True}, {"current_used_activity": True}),
])
def test_layer_writes_what_is_set(kwargs, expected):
    layer = ko.Layer(2, "L2", **kwargs)
    assert wire(layer) == {"Layer": {"object_id": 2, "name": "L2", **expected}}


def test_nonlinear_function_and_its_impulse_copy():
    pairs = [(0.0, 0.0), (0.01, 1000.0)]
    f = ko.NonLinearFunction(1, "f1", ko.NonLinearFunction.Type.NONLINEAR_SUBSOIL,
                             ko.NonLinearFunction.Support.RIGID, ko.NonLinearFunction.Support.FLEXIBLE, pairs)
    first = f.impulse
    first.append((1.0, 1.0))
    assert f.impulse == pairs and f.impulse is not f.impulse and f.impulse[0] is pairs[0]
    assert own(f) == {"function_type": 2, "positive_end": 0, "negative_end": 2,
                      "impulse": [[0.0, 0.0], [0.01, 1000.0]]}
    empty = ko.NonLinearFunction(2, "f2", ko.NonLinearFunction.Type.ROTATION,
                                 ko.NonLinearFunction.Support.FREE, ko.NonLinearFunction.Support.FREE, [])
    assert own(empty)["impulse"] == []


def function():
    t, s = ko.NonLinearFunction.Type, ko.NonLinearFunction.Support
    return ko.NonLinearFunction(4, "f4", t.NONLINEAR_SUBSOIL, s.RIGID, s.RIGID, [])


@pytest.mark.parametrize("kwargs, expected", [
    ({}, {"stiffness": 5e7}),
    ({"is_drained": False, "water_air_in_clay_subgrade": False, "fi": 0.0},
     {"stiffness": 5e7, "is_drained": False, "water_air_in_clay_subgrade": False, "fi": 0.0}),
    ({"c1z": ko.Subsoil.C1z.NONLINEAR_FUNCTION, "nonlinear_function": function()},
     {"stiffness": 5e7, "c1z": 1, "nonlinear_function": 4}),
    ({"c1z": ko.Subsoil.C1z.FLEXIBLE, "nonlinear_function": function()},
     {"stiffness": 5e7, "c1z": 0, "nonlinear_function": 4}),
    ({"nonlinear_function": function(), "cu": 1.5, "c1x": 1}, {"stiffness": 5e7, "c1x": 1, "nonlinear_function": 4,
                                                                "cu": 1.5}),
])
def test_subsoil_record(kwargs, expected):
    assert own(ko.Subsoil(1, "s", 5e7, **kwargs)) == expected


def test_subsoil_needs_its_function_before_anything_else():
    with pytest.raises(ValueError, match="^nonlinear_function must be set with c1z = NONLINEAR_FUNCTION$"):
        ko.Subsoil(1, "s", 5e7, c1z=ko.Subsoil.C1z.NONLINEAR_FUNCTION)
    # a plain integer is no member: accepted, and writing it fails
    odd = ko.Subsoil(1, "s", 5e7, c1z=1)
    with pytest.raises(AttributeError, match="'int' object has no attribute 'value'"):
        odd._serialize()


def test_orthotropy_record():
    o = ko.Orthotropy(3, "o", CONCRETE, 0.25, D11=0.0, d11=5.0)
    assert wire(o) == {"Orthotropy": {"object_id": 3, "name": "o", "type": 3, "material": {"id": 7, "name": "C30/37"},
                                      "thickness": 0.25, "D11": 0.0, "d11": 5.0}}
    assert own(ko.Orthotropy(1, "p", CONCRETE, 0.1)) == {"type": 3, "material": {"id": 7, "name": "C30/37"},
                                                          "thickness": 0.1}


def test_selection():
    entry = {"id": 1, "name": "B1", "type": "Beam"}
    assert own(ko.Selection(1, "sel", [entry])) == {"objects": [entry]}
    with pytest.raises(ValueError, match="^Selection must have at least 1 object$"):
        ko.Selection(1, "sel", [])
    with pytest.raises(TypeError):
        ko.Selection(1, "sel", 5)


# ---- cross-sections ------------------------------------------------------------------------

def test_numerical_cross_section_writes_set_values_in_fixed_order():
    section = ko.NumericalCrossSection(1, "n", STEEL, beta_z=3.0, A=0.0, Iy=-1.0)
    assert list(own(section)) == ["material", "A", "Iy", "beta_z"]
    assert own(section)["A"] == 0.0
    section.A = None
    section.It = 2.5
    assert own(section) == {"material": {"id": 2, "name": "S235"}, "Iy": -1.0, "It": 2.5, "beta_z": 3.0}
    assert own(ko.NumericalCrossSection(2, "m", STEEL)) == {"material": {"id": 2, "name": "S235"}}


@pytest.mark.parametrize("section, expected", [
    (ko.CircularHollowCrossSection(1, "h", STEEL, 0.3, 0.01), {"diameter": 0.3, "thickness": 0.01}),
    (ko.RectangularCrossSection(1, "r", STEEL, -0.2, 0.3), {"width": -0.2, "height": 0.3}),
    (ko.LibraryCrossSection(1, "l", STEEL, ko.LibraryCrossSection.Section.MINUS_L, "SHS30/30/2.0"),
     {"section": 1002, "profile": "SHS30/30/2.0"}),
    (ko.LibraryCrossSection(1, "l", STEEL, ko.LibraryCrossSection.Section.I, "IPE200"), {"section": 1, "profile": "IPE200"}),
])
def test_cross_section_records(section, expected):
    assert own(section) == {"material": {"id": 2, "name": "S235"}, **expected}


def test_composed_cross_section_writes_outer_then_inner_material():
    section = ko.CircularComposedCrossSection(4, "cc", STEEL, CONCRETE, 0.5, 0.02)
    assert isinstance(section, ko.CrossSection) and isinstance(section, ko.ComposedCrossSection)
    assert wire(section) == {"CircularComposedCrossSection": {
        "object_id": 4, "name": "cc", "material": {"id": 2, "name": "S235"},
        "material_2": {"id": 7, "name": "C30/37"}, "diameter": 0.5, "thickness": 0.02}}


def test_general_cross_section_with_elements():
    kind = ko.GeneralCrossSectionElement.Type
    outline = ko.GeneralCrossSectionElement("outline", kind.POLYGON, [(0, 0), (1, 0), (1, 1)], material=CONCRETE)
    hole = ko.GeneralCrossSectionElement("hole", kind.OPENING, ((0.2, 0.2), (0.4, 0.2), (0.4, 0.4)))
    assert outline._element_type is kind.POLYGON and outline._material is CONCRETE and hole._material is None
    section = ko.GeneralCrossSection(5, "g", CONCRETE, (outline, hole))
    assert wire(section) == {"GeneralCrossSection": {
        "object_id": 5, "name": "g", "material": {"id": 7, "name": "C30/37"},
        "elements": [
            {"name": "outline", "element_type": 0, "points": [[0, 0], [1, 0], [1, 1]],
             "material": {"id": 7, "name": "C30/37"}},
            {"name": "hole", "element_type": 1, "points": [[0.2, 0.2], [0.4, 0.2], [0.4, 0.4]], "material": None},
        ]}}
    assert own(ko.GeneralCrossSection(6, "e", None, []))["elements"] == [] and own(section)


@pytest.mark.parametrize("kind, material, message", [
    ("POLYGON", None, "GeneralCrossSectionElement of type Polygon should be assigned a material"),
    ("OPENING", CONCRETE, "GeneralCrossSectionElement of type Opening cannot have a material assigned"),
])
def test_general_cross_section_element_rules(kind, material, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        ko.GeneralCrossSectionElement("e", getattr(ko.GeneralCrossSectionElement.Type, kind), [], material=material)


def test_wrong_kind_fails_only_when_written():
    section = ko.LibraryCrossSection(1, "l", STEEL, 1, "IPE200")
    with pytest.raises(AttributeError):
        section._serialize()
