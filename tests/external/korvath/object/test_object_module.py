"""The body of module `korvath.object`: public names, class tree, abstract classes, enumerations and
the declared signatures."""

import abc
import enum
import inspect
import subprocess
import sys
from pathlib import Path

import pytest

from quenyx.external.korvath import object as ko

PYTHON_DIR = Path(ko.__file__).resolve().parents[3]


def test_public_names_are_the_classes_in_alphabetical_order():
    assert ko.__all__ == sorted(ko.__all__)
    assert ko.__all__[0] == "ArbitraryProfile" and ko.__all__[-1] == "VariableLoadCase"
    assert len(ko.__all__) == 63
    classes = {name for name, value in vars(ko).items() if inspect.isclass(value) and value.__module__ == ko.__name__}
    assert set(ko.__all__) == classes
    for imported in ("ABC", "abstractmethod", "Enum", "Dict", "Tuple", "List", "Union", "Any", "Optional", "Sequence"):
        assert hasattr(ko, imported) and imported not in ko.__all__


def test_star_import_gives_the_public_names():
    code = "from quenyx.external.korvath.object import *; print(' '.join(sorted(n for n in dir() if n[0].isupper())))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                         env={"PYTHONPATH": str(PYTHON_DIR)})
    assert out.stdout.split() == ko.__all__


@pytest.mark.parametrize("name", ["Material", "GeneralCrossSectionElement", "ArbitraryProfileSpan"])
def test_values_are_plain_classes(name):
    cls = getattr(ko, name)
    assert cls.__bases__ == (object,)
    assert not issubclass(cls, ko.KorvathObject)


def test_every_other_class_is_a_model_object():
    plain = {"Material", "GeneralCrossSectionElement", "ArbitraryProfileSpan"}
    for name in ko.__all__:
        if name not in plain:
            assert issubclass(getattr(ko, name), ko.KorvathObject), name
    assert ko.KorvathObject.__bases__ == (abc.ABC,)
    assert type(ko.Node) is abc.ABCMeta


@pytest.mark.parametrize("cls, base", [
    ("CircularComposedCrossSection", "ComposedCrossSection"), ("ComposedCrossSection", "CrossSection"),
    ("GeneralCrossSection", "CrossSection"), ("Layer", "KorvathObject"), ("Plane", "KorvathObject"),
])
def test_bases(cls, base):
    assert getattr(ko, cls).__bases__ == (getattr(ko, base),)


@pytest.mark.parametrize("cls, args", [
    ("KorvathObject", (1, "a")),
    ("CrossSection", (1, "a", ko.Material(1, "m"))),
    ("ComposedCrossSection", (1, "a", ko.Material(1, "m"), ko.Material(2, "n"))),
])
def test_abstract_classes_refuse_instantiation(cls, args):
    with pytest.raises(TypeError, match=f"Can't instantiate abstract class {cls}"):
        getattr(ko, cls)(*args)


def test_subclass_without_the_hook_is_abstract_and_the_base_hook_raises():
    class Bare(ko.KorvathObject):
        pass

    with pytest.raises(TypeError, match="abstract"):
        Bare(1, "a")

    class Own(ko.KorvathObject):
        def _serialize_properties(self):
            return super()._serialize_properties()

    with pytest.raises(NotImplementedError) as info:
        Own(1, "a")._serialize()
    assert info.value.args == ()


def test_app_subclass_extends_a_record_through_super():
    class Marked(ko.Node):
        def _serialize_properties(self):
            return {**super()._serialize_properties(), "mark": True}

    node = Marked(4, "n4", 1.0, 2.0, 3.0)
    assert node._serialize() == {"Marked": {"object_id": 4, "name": "n4", "x": 1.0, "y": 2.0, "z": 3.0, "mark": True}}
    assert isinstance(node, ko.Node) and node.object_id == 4 and node.name == "n4"


def test_record_hook_that_is_no_mapping_fails_like_dict_unpacking():
    class Odd(ko.KorvathObject):
        def _serialize_properties(self):
            return 5

    with pytest.raises(TypeError, match="'int' object is not a mapping"):
        Odd(1, "a")._serialize()


def test_identity_properties_are_read_only_and_documented():
    node = ko.Node(3, "n", 0, 0, 0)
    with pytest.raises(AttributeError):
        node.object_id = 4
    assert ko.KorvathObject.object_id.__doc__ == "ID of the object in KORVATH."
    assert ko.KorvathObject.name.__doc__ == "Name of the object in KORVATH."
    assert ko.KorvathObject.object_id.fget.__annotations__ == {"return": "int"}


# ---- enumerations --------------------------------------------------------------------------

def test_enumeration_form():
    t = ko.NonLinearFunction.Type
    assert issubclass(t, enum.Enum) and not issubclass(t, int)
    assert t.__qualname__ == "NonLinearFunction.Type" and t.__module__ == ko.__name__
    assert t.__annotations__ == {"TRANSLATION": "'NonLinearFunction.Type'", "ROTATION": "'NonLinearFunction.Type'",
                                 "NONLINEAR_SUBSOIL": "'NonLinearFunction.Type'"}
    assert list(t.__annotations__) == ["TRANSLATION", "ROTATION", "NONLINEAR_SUBSOIL"]
    assert t(2) is t.NONLINEAR_SUBSOIL
    with pytest.raises(ValueError, match="3 is not a valid NonLinearFunction.Type"):
        t(3)
    assert str(ko.HingeOnBeam.Freedom.FLEXIBLE) == "Freedom.FLEXIBLE"


@pytest.mark.parametrize("enumeration, values", [
    (ko.LibraryCrossSection.Section, list(range(1, 8)) + [11, 101, 102] + list(range(110, 131))
     + list(range(150, 157)) + [160, 1002]),
    (ko.Orthotropy._Type, [3]),
    (ko.NonLinearFunction.Support, [0, 1, 2]),
    (ko.ArbitraryProfileSpan.Alignment, list(range(10))),
])
def test_enumeration_codes(enumeration, values):
    assert [member.value for member in enumeration] == values
    assert len(enumeration.__members__) == len(values)  # no aliases


@pytest.mark.parametrize("path, value", [
    ("LibraryCrossSection.Section.FULL_CIRCULAR", 11), ("LibraryCrossSection.Section.MINUS_L", 1002),
    ("NonLinearFunction.Support.RIGID", 0), ("Subsoil.C1z.NONLINEAR_FUNCTION", 1),
    ("GeneralCrossSectionElement.Type.OPENING", 1), ("ArbitraryProfileSpan.Alignment.BOTTOM_RIGHT", 9),
    ("Plane.Type.SHELL", 2), ("HingeOnBeam.Position.BOTH", 2), ("HingeOnPlane.Origin.FROM_END", 1),
])
def test_member_values(path, value):
    member = ko
    for part in path.split("."):
        member = getattr(member, part)
    assert member.value == value
    assert member != value


def test_like_named_enumerations_are_distinct():
    assert ko.HingeOnBeam.Freedom is not ko.HingeOnPlane.Freedom
    assert ko.HingeOnBeam.Freedom.FREE != ko.HingeOnPlane.Freedom.FREE
    assert ko.ArbitraryProfile.CDef.ABSOLUTE != ko.HingeOnPlane.CDef.ABSOLUTE
    assert ko.NonLinearFunction.Type.TRANSLATION != ko.GeneralCrossSectionElement.Type.POLYGON
    assert ko.HingeOnBeam.Freedom.FREE not in ko.HingeOnPlane.Freedom


@pytest.mark.parametrize("lookup", [lambda: ko.Orthotropy._Type(0), lambda: ko.LibraryCrossSection.Section(8),
                                    lambda: ko.LibraryCrossSection.Section(161)])
def test_values_without_member(lookup):
    with pytest.raises(ValueError):
        lookup()


# ---- signatures ----------------------------------------------------------------------------

def test_annotations_are_texts_in_parameter_order():
    assert ko.Layer.__init__.__annotations__ == {"object_id": "int", "name": "str", "comment": "str",
                                                 "structural_model_only": "bool", "current_used_activity": "bool"}
    assert ko.Subsoil.nonlinear_function.fget.__annotations__ == {"return": "Optional[NonLinearFunction]"}
    assert ko.HingeOnPlane.__init__.__annotations__["edge"] == "Union[Tuple['Plane', int], 'InternalEdge']"
    assert ko.Plane.__init__.__annotations__["orthotropy"] == "'Orthotropy'"
    assert ko.HingeOnBeam.freedom.fget.__annotations__["return"] == (
        "Tuple['HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom', "
        "'HingeOnBeam.Freedom', 'HingeOnBeam.Freedom']")
    numerical = list(ko.NumericalCrossSection.__init__.__annotations__.items())
    assert numerical[:3] == [("object_id", "int"), ("name", "str"), ("material", "Material")]
    assert [n for n, _ in numerical[3:]] == [
        "A", "Ay", "Az", "AL", "AD", "cYUCS", "cZUCS", "alpha", "Iy", "Iz", "Wely", "Welz", "Wply", "Wplz",
        "Mply_plus", "Mply_min", "Mplz_plus", "Mplz_min", "dy", "dz", "It", "Iw", "beta_y", "beta_z"]
    assert {t for _, t in numerical[3:]} == {"float"}


def test_hinge_defaults_are_one_member_and_integer_zeros():
    free = ko.HingeOnBeam.Freedom.FREE
    defaults = ko.HingeOnBeam.__init__.__defaults__
    assert defaults[:6] == (free,) * 6 and all(d is free for d in defaults[:6])
    assert defaults[6:] == (0,) * 6 and all(type(d) is int for d in defaults[6:])
    assert ko.HingeOnPlane.__init__.__defaults__ == (None,) * 12


def test_keyword_only_parameters():
    mat = ko.Material(1, "m")
    assert ko.Plane.__init__.__kwdefaults__ == dict.fromkeys(
        ["plane_type", "layer", "corner_nodes", "internal_nodes", "swap_orientation", "lcs_rotation", "fem_model",
         "orthotropy", "center_node", "vertex_node", "axis"])
    with pytest.raises(TypeError, match="takes 5 positional arguments but 6 were given"):
        ko.Plane(1, "p", 0.2, mat, ko.Plane.Type.PLATE)
    with pytest.raises(TypeError):
        ko.NumericalCrossSection(1, "n", mat, 0.1)
    with pytest.raises(TypeError):
        ko.GeneralCrossSectionElement("e", ko.GeneralCrossSectionElement.Type.POLYGON, [], mat)


@pytest.mark.parametrize("call", [
    lambda: ko.Node(1, "n", 0, 0),
    lambda: ko.CrossLink(1, "c", None),
    lambda: ko.ArbitraryProfile(1, "a", None, None, None),
    lambda: ko.Subsoil(1, "s"),
    lambda: ko.NonLinearFunction(1, "f", None, None, None),
])
def test_missing_arguments_are_type_errors(call):
    with pytest.raises(TypeError, match="missing"):
        call()


def test_constructor_documentation_names_the_factory():
    assert ko.Beam.__init__.__doc__ == (
        "Do not use this __init__ directly, but create the object by :meth:`~.korvath.Model.create_beam`")
    assert inspect.signature(ko.Beam).parameters["ez"].default is None
