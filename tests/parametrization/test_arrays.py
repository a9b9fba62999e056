"""Dynamic arrays and tables: declaration, static description, evaluated state per row and their rows as JSON."""

import datetime
import inspect
import json
import logging
import warnings

import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.core import Color, _OrderedClass
from quenyx.errors import UserError

from .documents import reference_description, same_document

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)


def warnings_of(action):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = action()
    return result, [str(w.message) for w in caught]


def number(path, ui_name, *, options=None, visible=None, failures=(), default=None):
    return {
        "name": path, "description": None, "parametrization_path": path, "type": "number", "ui_name": ui_name,
        "prefix": None, "suffix": None, "options": {} if options is None else options, "default": default,
        "num_decimals": None, "flex": None, "visible": visible, "callback_exceptions": list(failures),
        "variant": "standard",
    }


def text(path, ui_name, *, visible=None, failures=()):
    return reference_description("TextField", path, ui_name, visible=visible, callback_exceptions=list(failures))


def array(path, ui_name, items, *, name=None, options=None, default=(), visible=None, failures=(), row_label=None):
    return {
        "ui_name": ui_name, "name": name or path, "description": None, "row_label": row_label,
        "parametrization_path": path, "type": "DynamicArray", "dynamic": True,
        "options": {} if options is None else options, "arrayItems": list(items), "default": list(default),
        "visible": visible, "callback_exceptions": list(failures),
    }


def layers(**kwargs):
    layers = p.DynamicArray("Layers", **kwargs)
    layers.depth = p.NumberField("Depth", min=p.RowLookup("top"))
    layers.note = p.TextField("Note", visible=p.RowLookup("show"))
    return layers


# ---- dynamic array: declaration ------------------------------------------------------------------


def test_dynamic_array_declaration():
    assert p.DynamicArray.__bases__ == (p._AttrGroup,) and p.DynamicArray._type == "DynamicArray"
    plain = p.DynamicArray("Rows")
    assert plain._type == "DynamicArray" and not isinstance(plain, p._Field)
    names = list(vars(p))
    assert names.index("DynamicArray") == names.index("DynamicArrayConstraint") + 1
    assert names.index("Field") == names.index("DynamicArray") + 1
    assert str(inspect.signature(p.DynamicArray.__init__)) == (
        "(self, ui_name: 'str', min: 'Union[int, Lookup, FunctionLookup, Callable]' = None, "
        "max: 'Union[int, Lookup, FunctionLookup, Callable]' = None, copylast: 'bool' = None, "
        "visible: 'Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]' = True, "
        "default: 'List[dict]' = None, *, name: 'str' = None, description: 'str' = None, row_label: 'str' = None)")
    assert str(inspect.signature(p.DynamicArray._handle_min_max_constraint)) == (
        "(self, params: 'Munch', *, origin: 'str', entity_id: 'int', entity_name: 'str', workspace_id: 'int') "
        "-> 'Tuple[Optional[float], Optional[dict]]'")
    with pytest.raises(TypeError, match="positional"):
        p.DynamicArray("Rows", 1, 2, True, True, [], "name")


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        (dict(row_label="r" * 31), ValueError,
         "The 'row_label' in DynamicArray 'Rows' exceeds the maximum number of characters (31 / 30)"),
        (dict(description="d" * 201), ValueError,
         "The 'description' in DynamicArray 'Rows' exceeds the maximum number of characters (201 / 200)"),
        (dict(min=lambda params, **kw: 1), TypeError,
         "Signature of callback function '<lambda>' in field 'Rows' should be of format func(..., **kwargs)"),
        (dict(visible=lambda params: True), TypeError, "should be of format"),
        (dict(default=[None]), AttributeError, "items"),
    ],
)
def test_dynamic_array_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as raised:
        p.DynamicArray("Rows", **kwargs)
    assert message in str(raised.value)


def test_default_rows_are_encoded_and_copied_at_construction():
    rows = [{"when": datetime.date(2024, 3, 5), "colour": Color(1, 2, 3)}]
    array_ = p.DynamicArray("Rows", default=rows, row_label="r" * 30)
    rows[0]["when"] = None
    rows.append({"x": 1})
    assert array_._default == [{"when": "2024-03-05", "colour": {"r": 1, "g": 2, "b": 3}}]
    assert array_._generate_entity_type("rows")["default"] == array_._default


# ---- dynamic array: static description -----------------------------------------------------------


def test_dynamic_array_description():
    array_ = layers(copylast=False, name="stored", row_label="Layer", default=[{"depth": 1.0}])
    description = array_._generate_entity_type("tab.layers", view_methods=None, settings=None)
    expected = array("tab.layers", "Layers", [number("depth", "Depth"), text("note", "Note")], name="stored",
                     options={"copylast": False}, default=[{"depth": 1.0}], row_label="Layer")
    assert same_document(description, expected)
    assert same_document(p.DynamicArray("Empty")._generate_entity_type("empty"), array("empty", "Empty", []))


@pytest.mark.parametrize(
    "member, message",
    [
        (p.ActionButton("Run", "run"), "Action buttons are not allowed in a dynamic array. Please remove field 'rows.bad'."),
        (p.Chat("Chat", "chat"), "Action buttons are not allowed in a dynamic array. Please remove field 'rows.bad'."),
        (p.HiddenField("Hidden"), "A HiddenField is not allowed in a dynamic array. Please remove field 'rows.bad'."),
        (p.Text("Note"), "A Text is not allowed in a dynamic array. Please remove field 'rows.bad'."),
        (p.ChildEntityManager("Beam"),
         "A ChildEntityManager is not allowed in a dynamic array. Please remove field 'rows.bad'."),
        (p.Image("a.png"), "An Image is not allowed in a dynamic array. Please remove field 'rows.bad'."),
        (p.NumberField("N", name="a.b"),
         "Setting 'name' using dot-notation of a field within a dynamic array is not supported. Please fix field "
         "'rows.bad'."),
    ],
)
def test_refused_row_members(member, message):
    array_ = layers()
    array_.bad = member
    for action in (lambda: array_._generate_entity_type("rows"), lambda: array_._generate("rows", Munch(), **CTX)):
        with pytest.raises(ValueError) as raised:
            action()
        assert str(raised.value) == message


def test_private_keys_are_no_row_members():
    array_ = p.DynamicArray("Rows")
    array_._helper = p.ActionButton("Run", "run")
    assert array_._generate_entity_type("rows")["arrayItems"] == []


# ---- dynamic array: evaluation -------------------------------------------------------------------


def test_dynamic_array_evaluation_per_row():
    array_ = layers(min=1, max=p.Lookup("limit"), copylast=True)
    params = Munch(limit=3, layers=[Munch(top=0.5, show=True, depth=1.0), Munch(top=2.0, show=False, depth=3.0)])
    state = array_._generate("layers", params, **CTX)
    expected = array(
        "layers", "Layers",
        [number("depth", "Depth", options={"min": [0.5, 2.0]}, visible=[True, True]),
         text("note", "Note", visible=[True, False])],
        options={"copylast": True, "min": 1, "max": 3}, visible=True,
    )
    assert same_document(state, {"parametrization": expected, "callback_exceptions": []})


def test_rows_are_read_under_the_arrays_own_name():
    array_ = layers(name="stored")
    params = Munch(stored=[Munch(top=1, show=True)])
    state = array_._generate("tab.layers", params, **CTX)["parametrization"]
    assert (state["name"], state["parametrization_path"]) == ("stored", "tab.layers")
    assert state["arrayItems"][1]["visible"] == [True]


def test_failures_of_row_members_and_limits_are_reported_under_the_array(caplog):
    def failing_min(params, **kwargs):
        raise UserError("No minimum yet")

    def failing_visible(params, **kwargs):
        raise KeyError("x")

    array_ = p.DynamicArray("Layers", min=failing_min, visible=failing_visible)
    array_.note = p.TextField("Note", visible=lambda params, **kwargs: params.missing)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        state = array_._generate("tab.layers", Munch(layers=[Munch()]), **CTX)
    expected_failures = [
        {"label": "Layers", "parametrization_path": "tab.layers", "message": None},
        {"origin": "min", "message": "No minimum yet"},
        {"origin": "visible", "message": None},
    ]
    assert same_document(state["parametrization"]["callback_exceptions"], expected_failures)
    assert state["parametrization"]["arrayItems"][0]["callback_exceptions"] == [{"origin": "visible", "message": None}]
    assert same_document(state["callback_exceptions"], [
        {"label": "Layers", "parametrization_path": "tab.layers", "message": message}
        for message in (None, "No minimum yet", None)])
    assert "min" not in state["parametrization"]["options"] and state["parametrization"]["visible"] is None
    assert len(caplog.records) == 3 and all(r.exc_text for r in caplog.records)


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        (dict(min=3), ["There are not enough default values provided for dynamic array `Rows`. Default values: 2, "
                       "minimum length 3."]),
        (dict(min=2, max=2), []),
        (dict(min=2.5), ["There are not enough default values provided for dynamic array `Rows`. Default values: 2, "
                         "minimum length 2.5."]),
        (dict(max=1), ["There are too many default values provided for dynamic array `Rows`. Default values: 2, "
                       "maximum length 1."]),
    ],
)
def test_default_rows_checked_against_the_limits(kwargs, expected):
    array_ = p.DynamicArray("Rows", default=[{}, {}], **kwargs)
    _, texts = warnings_of(lambda: array_._generate("rows", Munch(rows=[]), **CTX))
    assert texts == expected


def test_no_default_rows_never_warn_about_the_minimum():
    _, texts = warnings_of(lambda: p.DynamicArray("Rows", min=10)._generate("rows", Munch(rows=[]), **CTX))
    assert texts == []
    _, texts = warnings_of(lambda: p.DynamicArray("Rows", max=0, default=[{}])._generate("rows", Munch(rows=[]), **CTX))
    assert len(texts) == 1


@pytest.mark.parametrize(
    "origin, limit, expected",
    [("min", None, (None, None)), ("max", 5, (5, None))],
)
def test_limit_handler(origin, limit, expected):
    array_ = p.DynamicArray("Rows", **{origin: limit})
    assert array_._handle_min_max_constraint(Munch(), origin=origin, **CTX) == expected


def test_limit_handler_refuses_another_origin():
    with pytest.raises(ValueError, match="'origin' should be 'min' or 'max'"):
        p.DynamicArray("Rows")._handle_min_max_constraint(Munch(), origin="Min", **CTX)


def test_row_lookup_as_the_arrays_own_limit_is_ignored_with_a_warning():
    (limit, failure), texts = warnings_of(
        lambda: p.DynamicArray("Rows", min=p.RowLookup("x"))._handle_min_constraint(Munch(), **CTX))
    assert (limit, failure) == (None, None) and len(texts) == 1


# ---- dynamic array in a form and as JSON ---------------------------------------------------------


class LayerForm(p.Parametrization):
    soil = p.Tab("Soil")
    soil.layers = p.DynamicArray("Layers", default=[{"depth": 1.0, "placed": datetime.date(2024, 1, 2)}])
    soil.layers.depth = p.NumberField("Depth")
    soil.layers.placed = p.DateField("Placed")
    soil.layers.colour = p.ColorField("Colour")


def param_types(description, types=None):
    types = {} if types is None else types
    for member in description:
        if "content" in member:
            param_types(member["content"], types)
        elif member.get("type") in ("DynamicArray", "table"):
            rows = member.get("arrayItems") or member.get("column_fields")
            types[member["parametrization_path"]] = {
                "type": member["type"], "sub_types": {row["parametrization_path"]: {"type": row["type"]} for row in rows}}
        elif "parametrization_path" in member:
            types[member["parametrization_path"]] = {"type": member["type"]}
    return types


def test_rows_travel_to_json_and_back():
    form = LayerForm()
    types = param_types(form._generate_entity_type())
    assert types["soil.layers"]["sub_types"] == {"depth": {"type": "number"}, "placed": {"type": "date"},
                                                 "colour": {"type": "color"}}
    params = Munch(soil=Munch(layers=[
        Munch(depth=1.5, placed=datetime.date(2024, 5, 6), colour=Color(10, 20, 30)),
        Munch(depth=2.5, placed=None, colour=None),
    ]))
    wire = json.loads(json.dumps(p._serialize_params(params)))
    assert wire == {"soil": {"layers": [{"depth": 1.5, "placed": "2024-05-06", "colour": {"r": 10, "g": 20, "b": 30}},
                                        {"depth": 2.5, "placed": None, "colour": None}]}}
    back = p._deserialize_params(types, wire)
    assert back.soil.layers[0].placed == datetime.date(2024, 5, 6) and isinstance(back.soil.layers[0], Munch)
    assert (back.soil.layers[0].colour.r, back.soil.layers[1].placed) == (10, None)
    assert wire["soil"]["layers"][0]["placed"] == "2024-05-06"  # the received set is not changed
    state, entries = form._generate(params, **CTX)
    assert state[0]["content"][0]["arrayItems"][1]["visible"] == [True, True] and entries == []


# ---- table ---------------------------------------------------------------------------------------


def planets(**kwargs):
    table = p.Table("Planets", **kwargs)
    table.name = p.TextField("Planet")
    table.period = p.NumberField("Period", suffix="years")
    table.kind = p.OptionField("Kind", ["rock", "gas"])
    return table


def table(path, ui_name, columns, *, name=None, default=(), visible=None, failures=()):
    return {
        "name": name or path, "description": None, "parametrization_path": path, "type": "table",
        "ui_name": ui_name, "options": [], "default": list(default), "column_fields": list(columns),
        "visible": visible, "callback_exceptions": list(failures),
    }


def option(path, ui_name, options=(), visible=None, failures=()):
    return {
        "name": path, "description": None, "parametrization_path": path, "type": "select", "ui_name": ui_name,
        "prefix": None, "suffix": None, "options": list(options), "default": None, "multiple": False, "flex": None,
        "visible": visible, "callback_exceptions": list(failures), "variant": "standard",
        "autoselect_single_option": False,
    }


def test_table_declaration():
    assert p.Table.__bases__ == (p.Field, p._AttrGroup) and p.TableInput is p.Table
    assert p.Table._SUPPORTED_FIELDS == {p.TextField, p.NumberField, p.IntegerField, p.BooleanField, p.OptionField,
                                         p.AutocompleteField}
    names = list(vars(p))
    assert names[names.index("Table"):names.index("Table") + 3] == ["Table", "TableInput", "_GeoField"]
    assert str(inspect.signature(p.Table.__init__)) == (
        "(self, ui_name: 'str', name: 'str' = None, *, default: 'List[dict]' = None, visible: 'VisibleType' = True, "
        "description: 'str' = None)")
    with pytest.raises(TypeError):
        p.Table("T", flex=50)


def test_table_description():
    rows = [{"name": "Mercury", "period": 0.24, "kind": "rock"}]
    description, texts = warnings_of(lambda: planets(name="stored", default=rows)._generate_entity_type("tab.planets"))
    expected = table("tab.planets", "Planets", [
        text("name", "Planet"), {**number("period", "Period"), "suffix": "years"}, option("kind", "Kind")],
        name="stored", default=rows)
    assert same_document(description, expected) and texts == []


def test_table_warnings_and_refusals():
    class MyText(p.TextField):
        pass

    t = p.Table("T")
    t.custom = MyText("Custom")
    t.date = p.DateField("When")
    t.count = p.IntegerField("Count", default=5, min=1, max=9, flex=10)
    t.zero = p.NumberField("Zero", default=0)
    t.flag = p.BooleanField("Flag", visible=False)
    t.level = p.OptionField("Level", [1, p.OptionListElement(2, visible=False), p.OptionListElement(3, visible=False)])
    t._private = p.DateField("Private")
    _, texts = warnings_of(lambda: t._generate_entity_type("t"))
    module = "quenyx.parametrization"
    assert texts == [
        f"Field of type '<class '{__name__}.test_table_warnings_and_refusals.<locals>.MyText'>' not allowed in a "
        "table, 'custom' will be ignored.",
        f"Field of type '<class '{module}.DateField'>' not allowed in a table, 'date' will be ignored.",
        "Setting default values of a field within a table is not supported. Default of table field 'count' will be "
        "ignored.",
        "Setting a flex value of a field within a table is not supported. Flex of table field 'count' will be ignored.",
        "Setting a minimum value of a field within a table is not supported. Min. boundary of table field 'count' "
        "will be ignored.",
        "Setting a maximum value of a field within a table is not supported. Max. boundary of table field 'count' "
        "will be ignored.",
        "Setting visibility of a field within a table is not supported. Visibility of table field 'flag' will be "
        "ignored.",
        "Consider fixing field 't.level': Using a number as an option value within a table can lead to unexpected "
        "behavior when copy-pasting data. Using a string value instead will behave most robust.",
        "Setting visibility of an OptionListElement within a table is not supported. Visibility of table field "
        "'level' options will be ignored.",
        "Setting visibility of an OptionListElement within a table is not supported. Visibility of table field "
        "'level' options will be ignored.",
    ]


@pytest.mark.parametrize(
    "column, message",
    [
        (p.TextField("T", name="a.b"),
         "Setting 'name' using dot-notation of a field within a table is not supported. Please fix field 't.bad'."),
        (p.OptionField("O", ["a"], autoselect_single_option=True),
         "Setting 'autoselect_single_option=True' for an OptionField within a table is not supported. Please fix "
         "field 't.bad'."),
    ],
)
def test_table_refusals(column, message):
    t = p.Table("T")
    t.bad = column
    with pytest.raises(ValueError) as raised:
        t._generate_entity_type("t")
    assert str(raised.value) == message


def test_table_without_columns_warns():
    description, texts = warnings_of(lambda: p.Table("T")._generate_entity_type("tab.t"))
    assert description["column_fields"] == [] and texts == ["No columns defined on table 'tab.t'!"]


def test_table_default_rows_are_encoded_and_copied():
    rows = [{"when": datetime.date(2024, 1, 2)}]
    t = p.Table("T", default=rows)
    rows.append({})
    assert t._default == [{"when": "2024-01-02"}]


def test_table_evaluation():
    def kinds(params, **kwargs):
        raise UserError("No kinds")

    t = planets(visible=lambda params, **kwargs: params.show)
    t.kind = p.OptionField("Kind", kinds)
    state = t._generate("tab.planets", Munch(show=True, planets=[]), **CTX)
    expected = table("tab.planets", "Planets", [
        text("name", "Planet", visible=True), {**number("period", "Period", visible=True), "suffix": "years"},
        option("kind", "Kind", visible=True, failures=[{"origin": "options", "message": "No kinds"}])],
        visible=True, failures=[{"label": "Planets", "parametrization_path": "tab.planets", "message": "No kinds"}])
    assert same_document(state, {"parametrization": expected, "callback_exceptions": [
        {"label": "Planets", "parametrization_path": "tab.planets", "message": "No kinds"}]})
    inside = t._generate("planets", Munch(show=True, rows=[]), dynamic_array_name="rows", **CTX)
    assert inside["callback_exceptions"] == [] and len(inside["parametrization"]["callback_exceptions"]) == 1


def test_table_visibility_failure_comes_after_the_columns():
    def broken(params, **kwargs):
        raise UserError("hidden")

    t = p.Table("T", visible=broken)
    t.a = p.TextField("A")
    state = t._generate("t", Munch(), **CTX)
    assert state["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "hidden"}]
    assert state["callback_exceptions"] == [{"label": "T", "parametrization_path": "t", "message": "hidden"}]


def test_numeric_options_from_a_callback_warn_at_evaluation():
    t = p.Table("T")
    t.level = p.AutocompleteField("Level", lambda params, **kwargs: [1, 2])
    _, texts = warnings_of(lambda: t._generate_entity_type("t"))
    assert texts == []
    _, texts = warnings_of(lambda: t._generate("t", Munch(), **CTX))
    assert texts == ["Consider fixing field 't.level': Using a number as an option value within a table can lead to "
                     "unexpected behavior when copy-pasting data. Using a string value instead will behave most robust."]


def test_table_rows_are_decoded_through_their_columns():
    form = _OrderedClass("Form", (p.Parametrization,), {"t": planets()})()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        types = param_types(form._generate_entity_type())
    assert types == {"t": {"type": "table", "sub_types": {"name": {"type": "text"}, "period": {"type": "number"},
                                                          "kind": {"type": "select"}}}}
    back = p._deserialize_params(types, {"t": [{"name": "Venus", "period": 0.62, "kind": "rock"}]})
    assert back == {"t": [{"name": "Venus", "period": 0.62, "kind": "rock"}]} and isinstance(back.t[0], Munch)
