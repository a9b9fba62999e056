"""Text inputs, the output field, static text, image and hidden field, as an app declares them and the form
shows them."""

import enum
import inspect
import logging
import warnings

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.errors import UserError

from .documents import reference_description, same_document

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)


def text_field(path, ui_name, *, failures=(), **members):
    return reference_description("TextField", path, ui_name, callback_exceptions=list(failures), **members)


def output_field(path, ui_name, *, value=None, visible=None, failures=()):
    return {
        "name": path, "description": None, "parametrization_path": path, "type": "output", "value": value,
        "ui_name": ui_name, "prefix": None, "suffix": None, "flex": None, "visible": visible,
        "callback_exceptions": list(failures),
    }


# ---- declarations --------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "cls, type_string",
    [(p.TextField, "text"), (p.OutputField, "output"), (p.TextAreaField, "textarea"), (p.Text, "text_output"),
     (p.Image, "image_output"), (p.HiddenField, "hidden")],
)
def test_type_strings(cls, type_string):
    assert cls._type == type_string


def test_class_tree_and_aliases():
    assert all(issubclass(cls, p.Field) for cls in (p.TextField, p.TextAreaField, p.Text, p.Image))
    assert p.OutputField.__bases__ == (object,) and p.HiddenField.__bases__ == (object,)
    assert not isinstance(p.OutputField("O"), p._Field) and not isinstance(p.HiddenField("H"), p.Field)
    assert p.TextAreaInput is p.TextAreaField and p.TextAreaInput("A")._type == "textarea"
    assert "TextAreaInput" not in p.__all__


@pytest.mark.parametrize(
    "function, text",
    [
        (p.TextField.__init__,
         "(self, ui_name: 'str', name: 'str' = None, prefix: 'str' = None, *, suffix: 'str' = None, "
         "default: 'str' = None, visible: 'VisibleType' = True, flex: 'int' = None, description: 'str' = None)"),
        (p.OutputField.__init__,
         "(self, ui_name: 'str', *, value: 'ValueType' = None, prefix: 'str' = None, suffix: 'str' = None, "
         "visible: 'VisibleType' = True, flex: 'int' = None, description: 'str' = None)"),
        (p.OutputField._handle_value,
         "(self, params: 'Munch', dynamic_array_name: 'str' = None, *, entity_id: 'int', entity_name: 'str', "
         "workspace_id: 'int') -> 'Tuple[Union[list, Any], Optional[dict]]'"),
        (p.TextAreaField.__init__,
         "(self, ui_name: 'str', name: 'str' = None, default: 'str' = None, visible: 'VisibleType' = True, "
         "flex: 'int' = 100, *, description: 'str' = None)"),
        (p.Text.__init__, "(self, value: 'str', *, visible: 'VisibleType' = True, flex: 'int' = 100)"),
        (p.Text._generate_entity_type, "(self, name: 'str', **__: 'Any') -> 'Dict[str, Any]'"),
        (p.Image.__init__,
         "(self, path: 'str', *, align: \"Literal['left', 'center', 'right']\" = 'center', caption: 'str' = None, "
         "flex: 'int' = 100, max_width: 'int' = None, visible: 'VisibleType' = True)"),
        (p.HiddenField.__init__, "(self, ui_name: 'str', name: 'str' = None)"),
        (p.HiddenField._generate, "(self, name: 'str', *_: 'Any', **__: 'Any') -> 'Dict[str, Any]'"),
        (p.TextField._generate,
         "(self, name: 'str', params: 'Munch', *, entity_id: 'int', entity_name: 'str', workspace_id: 'int', "
         "dynamic_array_name: 'str' = None) -> 'Dict[str, Any]'"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


@pytest.mark.parametrize(
    "make",
    [
        lambda: p.OutputField("O", 5),
        lambda: p.Text("t", True),
        lambda: p.TextAreaField("a", "b", "c", True, 50, "description"),
        lambda: p.Image("a.png", "left"),
        lambda: p.TextField("a", "b", "c", "suffix"),
    ],
)
def test_keyword_only_arguments(make):
    with pytest.raises(TypeError, match="positional"):
        make()


# ---- text inputs ---------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "field, expected",
    [
        (p.TextField("Label"), text_field("tab.label", "Label")),
        (p.TextField("Label", "stored", "#", suffix="m", default="abc", flex=40, description="Help"),
         text_field("tab.label", "Label", name="stored", default="abc", flex=40, prefix="#", suffix="m",
                    description="Help")),
        (p.TextField("Label", ""), text_field("tab.label", "Label")),
    ],
)
def test_text_field_description(field, expected):
    assert same_document(field._generate_entity_type("tab.label", view_methods=None, settings=None), expected)


def test_text_area_description_and_defaults():
    area = p.TextAreaField("Notes", "notes_db", None, None)
    expected = {
        "name": "notes_db", "description": None, "parametrization_path": "notes", "type": "textarea",
        "ui_name": "Notes", "default": "", "flex": 100, "visible": None, "callback_exceptions": [],
    }
    assert same_document(area._generate_entity_type("notes"), expected)
    assert (area._prefix, area._suffix, area._visible) == (None, None, True)
    state = area._generate("notes", Munch(notes=""), **CTX)
    assert same_document(state, {"parametrization": {**expected, "visible": True}, "callback_exceptions": []})


def test_text_field_visibility_inside_a_dynamic_array():
    field = p.TextField("Comment", visible=p.RowLookup("show"))
    params = Munch(rows=[Munch(show=True), Munch(show=False)])
    state = field._generate("comment", params, dynamic_array_name="rows", **CTX)
    assert state == {"parametrization": text_field("comment", "Comment", visible=[True, False]),
                     "callback_exceptions": []}


@pytest.mark.parametrize(
    "value, label",
    [("x" * 20, "Text ('" + "x" * 20 + "')"), ("abcdefghijklmnopqrstu", "Text ('abcdefghijklmnopqrst...')")],
)
def test_static_text_label(value, label):
    assert p.Text(value)._ui_name == label


def test_static_text_description_holds_the_whole_text():
    text = p.Text("A long explanation of the form", flex=50)
    expected = {"type": "text_output", "flex": 50, "visible": None, "parametrization_path": "intro",
                "value": "A long explanation of the form", "callback_exceptions": []}
    assert same_document(text._generate_entity_type("intro"), expected)
    failing = p.Text("Conditions", visible=lambda params, **kwargs: params.missing)
    state = failing._generate("intro", Munch(), **CTX)
    assert state["callback_exceptions"] == [
        {"label": "Text ('Conditions')", "parametrization_path": "intro", "message": None}]


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: p.Text("y" * 1801), ValueError,
         "The 'value' in field 'Text ('" + "y" * 20 + "...')' exceeds the maximum number of characters (1801 / 1800)"),
        (lambda: p.Text(5), TypeError, "has no len()"),
        (lambda: p.TextField("T", description="d" * 201), ValueError, "(201 / 200)"),
        (lambda: p.TextAreaField("T", visible=lambda params: True), TypeError, "should be of format"),
        (lambda: p.Image("img/a.png", caption="c" * 201), ValueError,
         "The 'caption' in field 'Image ('img/a.png')' exceeds the maximum number of characters (201 / 200)"),
        (lambda: p.Image("a.png", visible=lambda **kw: True), TypeError,
         "Signature of callback function '<lambda>' in field 'Image ('a.png')' should be of format"),
    ],
)
def test_constructor_errors(make, error, message):
    with pytest.raises(error) as raised:
        make()
    assert message in str(raised.value)


def test_limits_are_inclusive():
    assert p.Text("y" * 1800)._value == "y" * 1800
    assert p.Image("a.png", caption="c" * 200)._caption == "c" * 200


# ---- image and hidden field ----------------------------------------------------------------------


def test_image_description():
    image = p.Image("../outside.png", align="justify", caption="Section A-A", max_width=400)
    expected = {"type": "image_output", "flex": 100, "visible": None, "parametrization_path": "sketch",
                "callback_exceptions": [], "path": "../outside.png", "align": "justify", "caption": "Section A-A",
                "max_width": 400}
    assert same_document(image._generate_entity_type("sketch"), expected)
    assert same_document(image._generate("sketch", Munch(), **CTX),
                         {"parametrization": {**expected, "visible": True}, "callback_exceptions": []})
    plain = p.Image("a.png")
    assert (plain._align, plain._caption, plain._flex, plain._max_width, plain._name) == (
        "center", None, 100, None, None)


@pytest.mark.parametrize("name, stored", [(None, "data"), ("", "data"), ("store", "store")])
def test_hidden_field_description_and_state(name, stored):
    hidden = p.HiddenField("Data", name)
    expected = {"name": stored, "parametrization_path": "data", "type": "hidden", "ui_name": "Data"}
    assert same_document(hidden._generate_entity_type("data", view_methods=None), expected)
    state = hidden._generate("data", Munch(), 1, 2, entity_id=1, dynamic_array_name="rows")
    assert same_document(state, {"parametrization": expected, "callback_exceptions": []})
    assert not hasattr(hidden, "_visible")


# ---- output field --------------------------------------------------------------------------------


def doubled(params, **kwargs):
    return params.length * 2


@pytest.mark.parametrize(
    "value, params, expected",
    [
        (5, Munch(), 5),
        ("fixed", Munch(), "fixed"),
        (None, Munch(), None),
        (p.Lookup("length"), Munch(length=3), 3),
        (p.Lookup("missing"), Munch(), None),
        (p.IsEqual(p.Lookup("length"), 3.0), Munch(length=3.0), True),
        (p.FunctionLookup(lambda a, b: a + b, p.Lookup("length"), 10), Munch(length=1), 11),
        (doubled, Munch(length=4), 8),
        (p.RowLookup("x"), Munch(), []),
    ],
)
def test_output_value(value, params, expected):
    field = p.OutputField("Result", value=value)
    state = field._generate("result", params, **CTX)
    assert same_document(state, {"parametrization": output_field("result", "Result", value=expected, visible=True),
                                 "callback_exceptions": []})


def test_output_value_is_described_as_none_and_not_evaluated_when_hidden():
    calls = []

    def value(params, **kwargs):
        calls.append(params)
        return 1

    field = p.OutputField("Result", value=value, visible=False)
    assert field._generate_entity_type("result")["value"] is None
    assert field._generate("result", Munch(), **CTX)["parametrization"]["value"] is None
    rows = Munch(rows=[Munch(show=False), Munch(show=False)])
    hidden_rows = p.OutputField("Result", value=value, visible=p.RowLookup("show"))
    state = hidden_rows._generate("result", rows, dynamic_array_name="rows", **CTX)["parametrization"]
    assert (state["value"], state["visible"]) == ([None, None], [False, False])
    assert calls == []


def rows(n):
    return Munch(rows=[Munch(x=i, show=True) for i in range(n)])


@pytest.mark.parametrize(
    "value, expected, warns",
    [
        (5, [5, 5, 5], False),
        (p.RowLookup("x"), [0, 1, 2], False),
        (lambda params, **kwargs: [1, 2], [None, None, None], True),
        (lambda params, **kwargs: (1, 2), [(1, 2)] * 3, False),
        (lambda params, **kwargs: ["a", "b", "c"], ["a", "b", "c"], False),
    ],
)
def test_output_value_per_row(value, expected, warns):
    field = p.OutputField("Row value", value=value, visible=p.RowLookup("show"))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        state = field._generate("value", rows(3), dynamic_array_name="rows", **CTX)["parametrization"]
    assert state["value"] == expected
    texts = [str(w.message) for w in caught]
    assert texts == (["The (evaluated) value of OutputField 'Row value' does not have the correct amount of rows "
                      "and will be ignored."] if warns else [])


@pytest.mark.parametrize("exception, message", [(UserError("Set a length"), "Set a length"), (ZeroDivisionError(), None)])
def test_failing_value_callback(exception, message, caplog):
    def value(params, **kwargs):
        raise exception

    field = p.OutputField("Result", value=value)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        state = field._generate("tab.result", Munch(), **CTX)
    assert same_document(state, {
        "parametrization": output_field("tab.result", "Result", visible=True,
                                        failures=[{"origin": "value", "message": message}]),
        "callback_exceptions": [{"label": "Result", "parametrization_path": "tab.result", "message": message}],
    })
    record, = caplog.records
    assert record.exc_info[1] is exception and "in value\n    raise exception" in record.exc_text


def test_visibility_and_value_failures_are_both_listed_and_a_missing_lookup_logs_nothing(caplog):
    def broken(params, **kwargs):
        raise UserError("no")

    field = p.OutputField("Result", value=p.Lookup("absent"), visible=broken)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        state = field._generate("result", Munch(), **CTX)["parametrization"]
    assert (state["visible"], state["value"]) == (None, None)
    assert state["callback_exceptions"] == [{"origin": "visible", "message": "no"}]
    caplog.clear()
    shown = p.OutputField("Result", value=p.Lookup("absent"))
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        assert shown._generate("result", Munch(), **CTX)["callback_exceptions"] == []
    assert caplog.records == []


class Level(enum.IntEnum):
    LOW = 1


@pytest.mark.parametrize("value", [[1, 2], {"a": 1}, Level.LOW, p.DynamicArrayConstraint("rows", p.Lookup("x"))])
def test_unsupported_value_kinds_raise_not_implemented(value):
    field = p.OutputField("Result", value=value)
    with pytest.raises(NotImplementedError):
        field._generate("result", Munch(), **CTX)


def test_not_implemented_error_of_a_callback_passes_out():
    def value(params, **kwargs):
        raise NotImplementedError("later")

    with pytest.raises(NotImplementedError, match="later"):
        p.OutputField("Result", value=value)._generate("result", Munch(), **CTX)


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(description="d" * 201), ValueError,
         "The 'description' in field 'Result' exceeds the maximum number of characters (201 / 200)"),
        (dict(value=lambda params, **kw: 1), TypeError,
         "Signature of callback function '<lambda>' in field 'Result' should be of format func(..., **kwargs)"),
        (dict(visible=lambda params: True), TypeError, "should be of format"),
    ],
)
def test_output_field_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as raised:
        p.OutputField("Result", **kwargs)
    assert message in str(raised.value)


def test_app_subclass_of_the_output_field_overrides_its_value():
    class Doubled(p.OutputField):
        def __init__(self, ui_name, **kwargs):
            super().__init__(ui_name, value=p.Lookup("length"), **kwargs)

        def _handle_value(self, params, dynamic_array_name=None, **kwargs):
            value, failure = super()._handle_value(params, dynamic_array_name, **kwargs)
            return value * 2, failure

    state = Doubled("Twice")._generate("twice", Munch(length=4), **CTX)["parametrization"]
    assert state["value"] == 8
