"""The metaclass of forms, the removed-argument decorator and the small bases."""

import inspect
import warnings

import pytest

from quenyx.core import (
    _EntityTypeSettings,
    _OrderedClass,
    _removed_argument_deprecation,
    _Result,
    _SerializableObject,
)


class Member:
    """Stands for a form field."""


def test_fields_in_declaration_order():
    class Form(metaclass=_OrderedClass):
        """A form."""

        width = Member()
        _hidden = Member()
        height = Member()
        count = 3

        def method(self):
            pass

        @staticmethod
        def helper():
            pass

        @classmethod
        def build(cls):
            pass

        @property
        def area(self):
            return 0

        class Nested:
            pass

        depth = Member()

    assert Form.__fields__ == ("width", "_hidden", "height", "count", "depth")


def test_fields_of_a_class_built_by_calling_the_metaclass():
    namespace = {"__module__": __name__, "__qualname__": "Built", "b": Member(), "a": Member(), "__doc__": "x"}
    built = _OrderedClass("Built", (), namespace)
    assert built.__fields__ == ("b", "a")
    assert isinstance(built, type)


def test_inherited_fields_come_first_without_repeats():
    class Base(metaclass=_OrderedClass):
        a = Member()
        b = Member()

    class Other(metaclass=_OrderedClass):
        c = Member()

    class Form(Base, Other):
        d = Member()
        a = Member()

    assert Base.__fields__ == ("a", "b")
    assert Form.__fields__ == ("a", "b", "c", "d")
    assert type(Form) is _OrderedClass


def test_subclasses_pass_class_keywords_on():
    class Base(metaclass=_OrderedClass):
        def __init_subclass__(cls, tag=None, **kwargs):
            super().__init_subclass__(**kwargs)
            cls.tag = tag

    class Tagged(Base, tag="t"):
        x = Member()

    assert Tagged.tag == "t"
    assert Tagged.__fields__ == ("x",)


def constructor(self, ui_name, name=None, *, default=None, always_available=False, description=None):
    """Build the field."""
    self.args = (ui_name, name, default, always_available, description)


class Field:
    __init__ = _removed_argument_deprecation("always_available", argument_index=4, upgrade_id=88)(constructor)


class Button:
    @_removed_argument_deprecation("always_available", argument_index=3, upgrade_id=88)
    def __init__(self, ui_name, method, always_available=False, flex=None):
        self.args = (ui_name, method, always_available, flex)


@pytest.mark.parametrize(
    "make, args",
    [
        (lambda: Field("Width", always_available=True), ("Width", None, None, True, None)),
        (lambda: Button("Run", "run", always_available=True), ("Run", "run", True, None)),
        (lambda: Button("Run", "run", True), ("Run", "run", True, None)),
        (lambda: Button("Run", "run", False, 50), ("Run", "run", False, 50)),
    ],
)
def test_warns_when_the_removed_argument_is_passed(make, args):
    with pytest.warns(DeprecationWarning) as caught:
        obj = make()
    assert obj.args == args
    (warning,) = caught
    assert "always_available" in str(warning.message)
    assert "88" in str(warning.message)
    assert warning.filename == __file__


@pytest.mark.parametrize(
    "make, args",
    [
        (lambda: Field("Width", "width", default=2, description="d"), ("Width", "width", 2, False, "d")),
        (lambda: Button("Run", "run"), ("Run", "run", False, None)),
        (lambda: Button("Run", method="run", flex=20), ("Run", "run", False, 20)),
    ],
)
def test_silent_without_the_removed_argument(make, args):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert make().args == args


@pytest.mark.core_standin
def test_argument_errors_are_the_constructors_own():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(TypeError, match="positional"):
            Field("Width", "width", 2, True, "d")
        with pytest.raises(TypeError, match="unexpected keyword"):
            Field("Width", colour="red")


def test_wrapper_keeps_signature_and_documentation():
    wrapped = Field.__init__
    assert inspect.signature(wrapped) == inspect.signature(constructor)
    assert wrapped.__doc__ == "Build the field."
    assert wrapped.__name__ == "constructor"
    assert wrapped.__wrapped__ is constructor
    wrapped.__doc__ = "Changed."
    assert Field.__init__.__doc__ == "Changed."


def test_small_bases_and_settings():
    settings = _EntityTypeSettings()
    assert settings.section_expansion_setting is None
    assert settings
    settings.section_expansion_setting = "local-per-section"
    assert settings.section_expansion_setting == "local-per-section"

    import abc

    class SubResult(_Result, abc.ABC):
        @abc.abstractmethod
        def _serialize(self):
            ...

    class JobContent(_SerializableObject):
        pass

    with pytest.raises(TypeError):
        SubResult()
    assert isinstance(JobContent(), _SerializableObject)
