"""Option, multi-select and autocomplete fields and their options, as an app declares them and the form shows
them."""

import inspect
import logging
import warnings

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.errors import UserError

from .documents import same_document

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)


def select(path, ui_name, *, type_="select", default=None, multiple=False, options=(), visible=None, failures=(),
           option_field=True, name=None):
    description = {
        "name": name or path, "description": None, "parametrization_path": path, "type": type_, "ui_name": ui_name,
        "prefix": None, "suffix": None, "options": list(options), "default": default, "multiple": multiple,
        "flex": None, "visible": visible, "callback_exceptions": list(failures),
    }
    if option_field:
        description.update(variant="standard", autoselect_single_option=False)
    return description


def entry(value, label=None, visible=True):
    return {"label": str(value) if label is None else label, "value": value, "visible": visible}


def warnings_of(action):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = action()
    return result, [str(w.message) for w in caught]


# ---- option list elements ------------------------------------------------------------------------


@pytest.mark.parametrize(
    "args, value, label",
    [(("apple",), "apple", "apple"), ((33,), 33, "33"), (("apple", "Apple"), "apple", "Apple"), ((" ",), " ", " "),
     ((1.5,), 1.5, "1.5")],
)
def test_option_value_and_label(args, value, label):
    option = p.OptionListElement(*args)
    assert (option.value, option.label) == (value, label) and type(option.value) is type(value)


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("", ValueError, "Empty string is not allowed as value."),
        (True, TypeError, "You are using an OptionListElement value which is not one of types 'int' | 'float' | 'str'."),
        (None, TypeError, "not one of types"),
        ([1], TypeError, "not one of types"),
    ],
)
def test_option_values_refused(value, error, message):
    with pytest.raises(error) as raised:
        p.OptionListElement(value)
    assert str(raised.value) == message or message in str(raised.value)


def test_label_that_is_no_text_warns_and_is_kept():
    option, texts = warnings_of(lambda: p.OptionListElement("a", 2))
    assert texts == ["You are using a an OptionListElement label ('2') which is not of type 'str'!"]
    assert option._serialize({}) == {"label": 2, "value": "a", "visible": True}


def test_option_visibility_callback_gets_placeholder_entity_arguments():
    seen = []

    def visible(params, **kwargs):
        seen.append(kwargs)
        return params["show"]

    option = p.OptionListElement("a", "A", visible)
    serialized = option._serialize({"show": False})
    assert list(serialized.items()) == [("label", "A"), ("value", "a"), ("visible", False)]
    assert seen == [{"entity_id": 1, "entity_name": "entity", "workspace_id": 1}]
    assert p.OptionListElement("b", visible=p.Lookup("show"))._is_visible(Munch(show=True)) is True


@pytest.mark.parametrize(
    "option, other, equal",
    [
        (p.OptionListElement("t"), "t", True),
        (p.OptionListElement("t", "T"), "t", False),
        (p.OptionListElement(1), 1, False),
        (p.OptionListElement(1), p.OptionListElement(1), True),
        (p.OptionListElement(1), p.OptionListElement(1.0), False),
        (p.OptionListElement("a", "A"), p.OptionListElement("a", "A", visible=False), True),
    ],
)
def test_option_equality(option, other, equal):
    assert (option == other) is equal and (option != other) is not equal


def test_options_are_not_hashable():
    with pytest.raises(TypeError, match="unhashable"):
        {p.OptionListElement("a")}


# ---- declarations --------------------------------------------------------------------------------


def test_select_classes():
    assert p._SelectField.__bases__ == (p.Field, p.ABC)
    assert (p.OptionField._type, p.MultiSelectField._type, p.AutocompleteField._type) == (
        "select", "select", "autocomplete")
    assert isinstance(p._SelectField.__dict__["_type"], property)
    assert p.MultipleSelectField is p.MultiSelectField and "MultipleSelectField" not in p.__all__
    names = list(vars(p))
    assert names[names.index("ToggleButton") + 1:names.index("ToggleButton") + 6] == [
        "_SelectField", "OptionField", "MultiSelectField", "MultipleSelectField", "AutocompleteField"]
    with pytest.raises(TypeError, match="abstract"):
        p._SelectField(ui_name="a", name=None, prefix=None, suffix=None, options=[], default=None, flex=None,
                       visible=True)


@pytest.mark.parametrize(
    "function, text",
    [
        (p._SelectField.__init__,
         "(self, *, ui_name: 'str', name: 'Optional[str]', prefix: 'Optional[str]', suffix: 'Optional[str]', "
         "options: \"Union[List[Union[float, str, 'OptionListElement']], Callable]\", "
         "default: 'Optional[Union[List[Union[float, str]], float, str]]', flex: 'Optional[int]', "
         "visible: 'VisibleType', multiple: 'bool' = True, description: 'str' = None)"),
        (p.OptionField.__init__,
         "(self, ui_name: 'str', options: \"Union[List[Union[float, str, 'OptionListElement']], Callable]\", "
         "name: 'str' = None, prefix: 'str' = None, suffix: 'str' = None, default: 'Union[float, str]' = None, "
         "visible: 'VisibleType' = True, flex: 'int' = None, *, description: 'str' = None, "
         "variant: 'str' = 'standard', autoselect_single_option: 'bool' = False)"),
        (p.MultiSelectField.__init__,
         "(self, ui_name: 'str', options: \"Union[List[Union[float, str, 'OptionListElement']], Callable]\", "
         "name: 'str' = None, prefix: 'str' = None, suffix: 'str' = None, "
         "default: 'List[Union[float, str]]' = None, visible: 'VisibleType' = True, flex: 'int' = None, *, "
         "description: 'str' = None)"),
        (p._SelectField._sanitize_and_check_options,
         "(options: \"List[Union[float, str, 'OptionListElement']]\", field_name: 'str' = '') "
         "-> \"List['OptionListElement']\""),
        (p._SelectField._handle_options_constraint,
         "(self, params: 'Munch', dynamic_array_name: 'str' = None, *, entity_id: 'int', entity_name: 'str', "
         "workspace_id: 'int') -> 'Tuple[list, Optional[dict]]'"),
        (p.OptionListElement.__init__,
         "(self, value: 'Union[float, str]', label: 'str' = None, "
         "visible: \"Union[bool, 'BoolOperator', 'Lookup', 'FunctionLookup']\" = True)"),
        (p.OptionListElement.label.fget, "(self) -> 'str'"),
        (p.OptionListElement._serialize, "(self, params: 'Union[dict, Munch]') -> 'dict'"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


def test_positional_order_puts_visible_before_flex():
    field = p.OptionField("Pick", ["a", "b"], None, None, None, "a", True, 50)
    assert (field._visible, field._flex, field._default) == (True, 50, "a")
    with pytest.raises(TypeError, match="positional"):
        p.OptionField("Pick", ["a"], None, None, None, "a", True, 50, "description")


@pytest.mark.parametrize(
    "make, error, message",
    [
        (lambda: p.OptionField("Pick", ("a", "b")), TypeError, "Use explicit option list or function"),
        (lambda: p.OptionField("Pick", None), TypeError, "Use explicit option list or function"),
        (lambda: p.MultiSelectField("Pick", lambda params, **kw: []), TypeError,
         "Signature of callback function '<lambda>' in field 'Pick' should be of format func(..., **kwargs)"),
        (lambda: p.OptionField("Pick", ["a"], variant="Radio"), ValueError, "OptionField 'Radio' is not a valid variant."),
        (lambda: p.AutocompleteField("Pick", ["a"], description="d" * 201), ValueError, "(201 / 200)"),
    ],
)
def test_constructor_errors(make, error, message):
    with pytest.raises(error) as raised:
        make()
    assert str(raised.value) == message or message in str(raised.value)


# ---- static description --------------------------------------------------------------------------


def options_callback(params, **kwargs):
    return ["x", "y"]


@pytest.mark.parametrize(
    "field, expected",
    [
        (p.OptionField("Pick", ["a", "b"]), select("tab.pick", "Pick")),
        (p.OptionField("Pick", options_callback, name="stored", default="x", variant="radio-inline",
                       autoselect_single_option=True),
         {**select("tab.pick", "Pick", default="x", name="stored"), "variant": "radio-inline",
          "autoselect_single_option": True}),
        (p.MultiSelectField("Pick", [1, 2]), select("tab.pick", "Pick", default=[], multiple=True, option_field=False)),
        (p.MultiSelectField("Pick", [1, 2], default=[2]),
         select("tab.pick", "Pick", default=[2], multiple=True, option_field=False)),
        (p.AutocompleteField("Pick", [1, 2], name="", default=1),
         select("tab.pick", "Pick", type_="autocomplete", default=1, option_field=False)),
    ],
)
def test_static_description(field, expected):
    assert same_document(field._generate_entity_type("tab.pick", view_methods=None, settings=None), expected)


def test_callback_options_leave_the_fixed_options_empty():
    field = p.OptionField("Pick", options_callback)
    assert (field._options, field._dynamic_options) == ([], options_callback)
    fixed = p.OptionField("Pick", ["a"])
    assert fixed._dynamic_options is None and fixed._options == [p.OptionListElement("a")]


# ---- sanitising ----------------------------------------------------------------------------------


def test_duplicates_are_dropped_with_a_warning():
    two = p.OptionListElement(2)
    options, texts = warnings_of(lambda: p._SelectField._sanitize_and_check_options([1, 1.0, two], "Pick"))
    assert [o.value for o in options] == [1, 2] and options[1] is two
    assert texts == ["There is a duplicate option in selection field Pick: 1.0, only the first option is used."]


def test_mixed_kinds_warn_once_after_the_loop():
    options, texts = warnings_of(lambda: p._SelectField._sanitize_and_check_options(["a", 1, "b", 2]))
    assert [o.value for o in options] == ["a", 1, "b", 2]
    assert len(texts) == 1 and texts[0].startswith("Mixed types are used in selection field : {")
    assert "<class 'float'>" in texts[0] and "<class 'str'>" in texts[0]


@pytest.mark.parametrize(
    "element, reason",
    [("", "Empty string is not allowed as value."), (None, "'int' | 'float' | 'str'."),
     (True, "'int' | 'float' | 'str'."), ([1, 2], "'int' | 'float' | 'str'.")],
)
def test_unconvertible_options_are_dropped_with_a_warning(element, reason):
    options, texts = warnings_of(lambda: p._SelectField._sanitize_and_check_options(["a", element], "Pick"))
    assert options == [p.OptionListElement("a")]
    assert len(texts) == 1 and texts[0].startswith("Cannot convert option to `OptionListElement` (will be ignored): ")
    assert texts[0].endswith(reason)


def test_fixed_options_warn_once_at_declaration():
    field, texts = warnings_of(lambda: p.OptionField("Pick", ["a", "a"]))
    assert len(texts) == 1
    _, texts = warnings_of(lambda: field._generate("pick", Munch(), **CTX))
    assert texts == []


# ---- evaluated state -----------------------------------------------------------------------------


def test_fixed_options_with_their_own_visibility():
    options = [p.OptionListElement("steel", "Steel"), p.OptionListElement("wood", "Wood", p.Lookup("allow_wood")), 3]
    field, texts = warnings_of(lambda: p.OptionField("Material", options, default="steel"))
    assert len(texts) == 1 and texts[0].startswith("Mixed types are used in selection field Material: ")
    # The fixed options are sanitised again at every evaluation: their mixture is warned about again.
    state, texts = warnings_of(lambda: field._generate("material", Munch(allow_wood=False), **CTX))
    assert len(texts) == 1 and texts[0].startswith("Mixed types are used in selection field Material: ")
    expected = select("material", "Material", default="steel", visible=True,
                      options=[entry("steel", "Steel"), entry("wood", "Wood", False), entry(3)])
    assert same_document(state, {"parametrization": expected, "callback_exceptions": []})


def test_callback_options_are_evaluated_with_the_form_arguments():
    seen = []

    def options(params, **kwargs):
        seen.append((params, kwargs))
        return [o for o in ["a", "b", "c"] if o != params.exclude]

    field = p.MultiSelectField("Pick", options)
    params = Munch(exclude="b")
    state = field._generate("pick", params, **CTX)["parametrization"]
    assert state["options"] == [entry("a"), entry("c")]
    assert seen == [(params, CTX)]


@pytest.mark.parametrize("exception, message", [(UserError("Choose a type"), "Choose a type"), (OSError("io"), None)])
def test_failing_options_callback(exception, message, caplog):
    def options(params, **kwargs):
        raise exception

    field = p.OptionField("Pick", options)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        state = field._generate("tab.pick", Munch(), **CTX)
    assert same_document(state, {
        "parametrization": select("tab.pick", "Pick", visible=True,
                                  failures=[{"origin": "options", "message": message}]),
        "callback_exceptions": [{"label": "Pick", "parametrization_path": "tab.pick", "message": message}],
    })
    record, = caplog.records
    assert record.exc_info[1] is exception and "in options\n    raise exception" in record.exc_text


def test_options_failure_precedes_visibility_failure():
    def options(params, **kwargs):
        raise UserError("options")

    def visible(params, **kwargs):
        raise UserError("visible")

    state = p.AutocompleteField("Pick", options, visible=visible)._generate("pick", Munch(), **CTX)
    assert state["parametrization"]["callback_exceptions"] == [
        {"origin": "options", "message": "options"}, {"origin": "visible", "message": "visible"}]
    assert [e["message"] for e in state["callback_exceptions"]] == ["options", "visible"]


ROWS = Munch(rows=[Munch(kind="a"), Munch(kind="b"), Munch(kind="c")])


@pytest.mark.parametrize(
    "returned, expected, warned, failure",
    [
        ([["a"], ["b"], ["c"]], [[entry("a")], [entry("b")], [entry("c")]], False, None),
        ([["a"], ["b"]], [entry("a")], True, {"origin": "options", "message": None}),
        (["x", "y"], [entry("x"), entry("y")], False, None),
        ([], [], False, None),
    ],
)
def test_options_per_row_of_a_dynamic_array(returned, expected, warned, failure):
    def per_row(params, **kwargs):
        return returned

    field = p.OptionField("Kind", per_row)
    (options, entry_), texts = warnings_of(
        lambda: field._handle_options_constraint(ROWS, "rows", **CTX))
    assert options == expected and entry_ == failure
    assert texts == (["Callback function 'per_row' used to set the options of a selection field within a dynamic "
                      "array does not evaluate to the correct amount of rows. Options of first row will be set for "
                      "each row."] if warned else [])
    state, _ = warnings_of(lambda: field._generate("kind", ROWS, dynamic_array_name="rows", **CTX))
    assert state["callback_exceptions"] == []
    assert state["parametrization"]["callback_exceptions"] == ([failure] if failure else [])


def test_lists_of_options_outside_a_dynamic_array_are_dropped():
    def nested(params, **kwargs):
        return [["a"], ["b"]]

    (options, failure), texts = warnings_of(lambda: p.OptionField("Kind", nested)._handle_options_constraint(
        Munch(), **CTX))
    assert (options, failure) == ([], None) and len(texts) == 2


def test_a_result_that_cannot_be_iterated_propagates():
    with pytest.raises(TypeError):
        p.OptionField("Kind", lambda params, **kwargs: None)._generate("kind", Munch(), **CTX)


def test_app_subclass_of_an_option_field():
    class Materials(p.OptionField):
        def __init__(self, ui_name, **kwargs):
            super().__init__(ui_name, ["steel", "wood"], **kwargs)

        def _generate_entity_type(self, name, **kwargs):
            description = super()._generate_entity_type(name, **kwargs)
            description["variant"] = "radio"
            return description

    state = Materials("Material", default="wood")._generate("material", Munch(), **CTX)["parametrization"]
    assert (state["variant"], state["default"], [o["value"] for o in state["options"]]) == (
        "radio", "wood", ["steel", "wood"])
