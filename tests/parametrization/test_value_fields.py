"""Colour, date, number, integer and toggle fields and the line break, as an app declares and the form shows them."""

import datetime
import inspect
import logging
import warnings

import pytest

from quenyx import parametrization as p
from quenyx.core import Color
from quenyx.errors import UserError

CONTEXT = dict(entity_id=1, entity_name="entity", workspace_id=2)


def items(description):
    """A description as its (key, value) pairs, so that comparisons include the key order."""
    return list(description.items())


# ---- declarations --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "cls, type_string",
    [
        (p.ColorField, "color"),
        (p.DateField, "date"),
        (p.NumberField, "number"),
        (p.IntegerField, "integer"),
        (p.BooleanField, "toggle"),
        (p.LineBreak, "lineBreak"),
    ],
)
def test_type_strings_are_class_attributes(cls, type_string):
    assert cls._type == type_string


def test_class_tree():
    assert issubclass(p.IntegerField, p.NumberField) and issubclass(p.NumberField, p.Field)
    assert all(issubclass(cls, p._Field) for cls in (p.ColorField, p.DateField, p.BooleanField))
    assert not isinstance(p.LineBreak(), (p.Field, p._Field))
    assert p.ToggleButton is p.BooleanField and p.ToggleButton("On")._type == "toggle"
    assert "ToggleButton" not in p.__all__


@pytest.mark.parametrize(
    "make",
    [
        lambda: p.NumberField("a", "b", "c", "m"),  # suffix is keyword-only
        lambda: p.IntegerField("a", num_decimals=1),
        lambda: p.IntegerField("a", variant="slider"),
        lambda: p.ColorField("a", "b", Color(0, 0, 0)),
        lambda: p.DateField("a", "b", datetime.date(2024, 1, 1)),
        lambda: p.BooleanField("a", "b", True),
        lambda: p.LineBreak("label"),
    ],
)
def test_constructors_refuse_arguments_they_do_not_take(make):
    with pytest.raises(TypeError):
        make()


@pytest.mark.parametrize(
    "function, text",
    [
        (
            p.NumberField.__init__,
            "(self, ui_name: 'str', name: 'str' = None, prefix: 'str' = None, *, suffix: 'str' = None, "
            "default: 'float' = None, step: 'float' = None, min: 'MinMaxType' = None, max: 'MinMaxType' = None, "
            "num_decimals: 'int' = None, visible: 'VisibleType' = True, flex: 'int' = None, "
            "variant: 'str' = 'standard', description: 'str' = None)",
        ),
        (
            p.IntegerField.__init__,
            "(self, ui_name: 'str', name: 'str' = None, prefix: 'str' = None, *, suffix: 'str' = None, "
            "default: 'int' = None, step: 'int' = None, min: 'MinMaxType' = None, max: 'MinMaxType' = None, "
            "visible: 'VisibleType' = True, flex: 'int' = None, description: 'str' = None)",
        ),
        (
            p.DateField.__init__,
            "(self, ui_name: 'str', name: 'str' = None, *, default: 'datetime.date' = None, flex: 'int' = None, "
            "visible: 'VisibleType' = True, description: 'str' = None)",
        ),
        (
            p.BooleanField.__init__,
            "(self, ui_name: 'str', name: 'str' = None, *, default: 'bool' = None, visible: 'VisibleType' = True, "
            "flex: 'int' = None, always_available: 'bool' = False, description: 'str' = None)",
        ),
        (
            p.NumberField._handle_min_max_constraint,
            "(self, params: 'Munch', dynamic_array_name: 'str' = None, *, origin: 'str', entity_id: 'int', "
            "entity_name: 'str', workspace_id: 'int') -> 'Tuple[Optional[Union[float, list]], Optional[dict]]'",
        ),
        (
            p.ColorField.__init__,
            "(self, ui_name: 'str', name: 'str' = None, *, default: 'Color' = None, flex: 'int' = None, "
            "visible: 'VisibleType' = True, description: 'str' = None)",
        ),
        (p.ColorField._serialize_param, "(value: 'Color') -> 'Dict[str, int]'"),
        (p.DateField._serialize_param, "(value: 'datetime.date') -> 'str'"),
        (p.DateField._deserialize_param, "(value: 'Any', **__: 'Any') -> 'Optional[datetime.date]'"),
        (
            p.NumberField._generate,
            "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int', "
            "dynamic_array_name: 'str' = None) -> 'Dict[str, Union[dict, list]]'",
        ),
        (
            p.BooleanField._generate,
            "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int', "
            "dynamic_array_name: 'str' = None) -> 'Dict[str, Any]'",
        ),
        (p.LineBreak.__init__, "(self) -> 'None'"),
        (p.ColorField._deserialize_param, "(value: 'Any', **__: 'Any') -> 'Optional[Color]'"),
        (p.LineBreak._generate_entity_type, "(self, *_: 'Any', **__: 'Any') -> 'dict'"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


def test_colour_constructor_documents_its_version():
    assert p.ColorField.__init__.__doc__.startswith("::version(v14.0.0)")


def test_boolean_always_available_is_deprecated_and_unused():
    with pytest.warns(DeprecationWarning, match="always_available"):
        field = p.BooleanField("On", always_available=True)
    assert field._generate_entity_type("on")["alwaysAvailable"] is False
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        p.BooleanField("On")


# ---- static descriptions -------------------------------------------------------------------------


def test_date_field_description():
    field = p.DateField("Start", name="start_date", default=datetime.date(2024, 3, 5), flex=50, description="When")
    assert items(field._generate_entity_type("tab.start", view_methods=None, settings=None)) == [
        ("name", "start_date"),
        ("description", "When"),
        ("parametrization_path", "tab.start"),
        ("type", "date"),
        ("ui_name", "Start"),
        ("prefix", None),
        ("suffix", None),
        ("options", []),
        ("default", "2024-03-05"),
        ("flex", 50),
        ("visible", None),
        ("callback_exceptions", []),
    ]


def test_colour_field_description():
    field = p.ColorField("Colour", default=Color(255, 0, 0))
    assert items(field._generate_entity_type("colour")) == [
        ("name", "colour"),
        ("description", None),
        ("parametrization_path", "colour"),
        ("type", "color"),
        ("ui_name", "Colour"),
        ("default", {"r": 255, "g": 0, "b": 0}),
        ("flex", None),
        ("visible", None),
        ("callback_exceptions", []),
    ]


@pytest.mark.parametrize("cls", [p.DateField, p.ColorField])
def test_date_and_colour_without_default_describe_none(cls):
    field = cls("Field", name="")
    description = field._generate_entity_type("a.b")
    assert description["default"] is None and description["name"] == "a.b"


@pytest.mark.parametrize("cls, default", [(p.DateField, "2024-03-05"), (p.ColorField, (255, 0, 0))])
def test_date_and_colour_default_that_the_codec_cannot_encode(cls, default):
    with pytest.raises(AttributeError):
        cls("Field", default=default)._generate_entity_type("f")


def test_number_field_description():
    field = p.NumberField("Length", "length", "L", suffix="m", default=3, step=2.5, min=0, max=10, num_decimals=2, flex=20)
    assert items(field._generate_entity_type("geometry.length")) == [
        ("name", "length"),
        ("description", None),
        ("parametrization_path", "geometry.length"),
        ("type", "number"),
        ("ui_name", "Length"),
        ("prefix", "L"),
        ("suffix", "m"),
        ("options", {"min": 0, "max": 10}),
        ("default", 3),
        ("num_decimals", 2),
        ("flex", 20),
        ("visible", None),
        ("callback_exceptions", []),
        ("step", 2.5),
        ("variant", "standard"),
    ]


def test_integer_field_description():
    field = p.IntegerField("Count", min=p.Lookup("other"), max=100)
    assert items(field._generate_entity_type("count")) == [
        ("name", "count"),
        ("description", None),
        ("parametrization_path", "count"),
        ("type", "integer"),
        ("ui_name", "Count"),
        ("prefix", None),
        ("suffix", None),
        ("options", {"max": 100}),
        ("default", None),
        ("num_decimals", 0),
        ("flex", None),
        ("visible", None),
        ("callback_exceptions", []),
    ]


@pytest.mark.parametrize(
    "kwargs, options, tail",
    [
        ({}, {}, [("variant", "standard")]),
        ({"variant": None}, {}, []),
        ({"variant": "slider", "min": 0.5, "max": 2}, {"min": 0.5, "max": 2}, [("variant", "slider")]),
        ({"min": True, "max": 5}, {"min": True, "max": 5}, [("variant", "standard")]),
        ({"min": lambda **kwargs: 1, "step": 1}, {}, [("step", 1), ("variant", "standard")]),
    ],
)
def test_number_field_limits_step_and_variant(kwargs, options, tail):
    description = p.NumberField("N", **kwargs)._generate_entity_type("n")
    assert description["options"] == options
    assert items(description)[13:] == tail


@pytest.mark.parametrize(
    "kwargs",
    [
        {"min": 0, "max": 10, "step": 2.5},
        {"min": 0, "max": 10, "step": 5},
        {"min": 0, "max": 1, "step": 0.1},
        {"min": 0, "max": 0.3, "step": 0.1},
        {"min": 5, "max": 5, "step": 2},
        {"min": 6, "max": p.Lookup("limit"), "step": 4},
        {"min": -1, "max": 1},
    ],
)
def test_valid_limits_and_steps(kwargs):
    p.NumberField("N", **kwargs)._generate_entity_type("n")


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"min": 0, "max": 10, "step": 3}, "Provided step not valid"),
        ({"min": 0, "max": 10, "step": -3}, "Provided step not valid"),
        ({"min": 0, "max": 10, "step": 0}, "Provided step not valid"),
        ({"min": 6, "max": 5}, "min is larger than max"),
        ({"min": "1", "max": 5}, "Min or max is of type str!"),
        ({"max": "5"}, "Min or max is of type str!"),
    ],
)
def test_invalid_limits_fail_when_the_form_is_described(kwargs, message):
    field = p.NumberField("N", **kwargs)  # construction accepts them
    with pytest.raises(ValueError) as info:
        field._generate_entity_type("n")
    assert str(info.value) == message
    with pytest.raises(ValueError):
        field._generate("n", {}, **CONTEXT)


def without_kwargs(params):
    return 1


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"variant": "Slider"}, ValueError, "NumberField 'Slider' is not a valid variant."),
        ({"variant": "slider", "max": 3}, ValueError, "Both 'min' and 'max' need to be defined if variant is 'slider'"),
        ({"variant": "slider", "min": p.Lookup("a"), "max": 3}, TypeError,
         "Both 'min' and 'max' need to be static if variant is 'slider'"),
        ({"min": without_kwargs}, TypeError,
         "Signature of callback function 'without_kwargs' in field 'Length' should be of format func(..., **kwargs)"),
        ({"max": without_kwargs, "variant": "bad"}, TypeError,
         "Signature of callback function 'without_kwargs' in field 'Length' should be of format func(..., **kwargs)"),
        ({"description": "x" * 201}, ValueError,
         "The 'description' in field 'Length' exceeds the maximum number of characters (201 / 200)"),
    ],
)
def test_number_field_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        p.NumberField("Length", **kwargs)
    assert str(info.value) == message


def test_boolean_field_description():
    assert items(p.BooleanField("On", "switch", flex=10)._generate_entity_type("tab.on")) == [
        ("name", "switch"),
        ("description", None),
        ("parametrization_path", "tab.on"),
        ("type", "toggle"),
        ("ui_name", "On"),
        ("options", []),
        ("default", False),
        ("flex", 10),
        ("alwaysAvailable", False),
        ("visible", None),
        ("callback_exceptions", []),
    ]
    assert p.BooleanField("On", default=True)._generate_entity_type("on")["default"] is True


def test_line_break():
    line_break = p.LineBreak()
    assert line_break._generate_entity_type("any", 1, view_methods=None, x=2) == {"type": "lineBreak"}
    assert line_break._generate("n", {"arr": None}, dynamic_array_name="arr", **CONTEXT) == {
        "parametrization": {"type": "lineBreak"},
        "callback_exceptions": [],
    }


def test_descriptions_are_new_on_every_call():
    field = p.NumberField("N", min=0)
    first = field._generate_entity_type("n")
    first["options"]["max"] = 1
    first["callback_exceptions"].append("x")
    assert field._generate_entity_type("n") == p.NumberField("N", min=0)._generate_entity_type("n")


# ---- evaluated state -----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "field",
    [
        p.DateField("Start", default=datetime.date(2024, 1, 1)),
        p.ColorField("Colour"),
        p.BooleanField("On"),
    ],
)
def test_visible_fields_evaluate_to_their_description(field):
    state = field._generate("path.f", {}, **CONTEXT)
    expected = field._generate_entity_type("path.f")
    expected["visible"] = True
    assert state == {"parametrization": expected, "callback_exceptions": []}
    assert list(state["parametrization"]) == list(expected)


def hidden_after_failure(params, **kwargs):
    raise UserError("cannot decide")


@pytest.mark.parametrize("cls", [p.DateField, p.ColorField, p.BooleanField])
def test_visibility_failure_is_reported(cls, caplog):
    field = cls("Label", visible=hidden_after_failure)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        state = field._generate("tab.f", {}, **CONTEXT)
    assert state["parametrization"]["visible"] is None
    assert state["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "cannot decide"}]
    assert state["callback_exceptions"] == [
        {"label": "Label", "parametrization_path": "tab.f", "message": "cannot decide"}
    ]
    assert [record.exc_info[0] for record in caplog.records] == [UserError]

    in_array = field._generate("f", {"arr": [{}, {}]}, dynamic_array_name="arr", **CONTEXT)
    assert in_array["callback_exceptions"] == []
    assert in_array["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "cannot decide"}]


def test_field_in_dynamic_array_has_one_visibility_per_row():
    state = p.ColorField("C", visible=False)._generate("c", {"arr": [{}, {}, {}]}, dynamic_array_name="arr", **CONTEXT)
    assert state["parametrization"]["visible"] == [False, False, False]
