"""Every name that the form, the parameter codecs and the views call through, replaced the ways app
code may replace it: on the kit's class, on a kit object, rebound in the kit's module. The operation
must call what it finds there at the moment it runs.

Each row names the owner and the name, the ways that apply to it and a scenario: a function that
builds what the operation needs and returns (run, target), `run` performing the operation and
`target` the kit object through which the operation reaches the name (None where it goes through a
class or a module). The replacement passes every call on to what it replaced and counts it."""

import datetime
import inspect
from collections import namedtuple

import pandas as pd
import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx import views as v
from quenyx.core import Color, File, _OrderedClass
from quenyx.corvane import API, ChatConversation, FileResource
from quenyx.external.hexmoor import HexmoorFile
from quenyx.geometry import GeoPoint, GeoPolygon, GeoPolyline, Point

CTX = dict(entity_id=4, entity_name="Bridge", workspace_id=2)
API_OFFLINE = dict(environment="https://platform.test/api/", token="token")

# A row of the inventory. `ways` holds "class", "object" and "module"; `calls` the number of calls
# that the operation makes through the name (None: at least one).
Row = namedtuple("Row", "owner name ways scenario calls", defaults=(None,))


def form_of(**members):
    return _OrderedClass("Form", (p.Parametrization,), members)()


def in_section(field, key="field"):
    section = p.Section("Section")
    setattr(section, key, field)
    return section


def state_of(field, params=None):
    """(run, target): the evaluated state of a form whose section holds `field`."""
    form = form_of(section=in_section(field))
    values = Munch(section=Munch(field=None, a=True, n=1.5)) if params is None else params
    return (lambda: form._generate(values, **CTX)), field


def nested_state(field):
    """The state of a form whose tab holds a section holding `field`: the field's own description,
    then the section's, then the tab's."""
    tab = p.Tab("Tab")
    tab.section = in_section(field)
    form = form_of(tab=tab)
    params = Munch(tab=Munch(section=Munch(field=None)))
    return (lambda: form._generate(params, **CTX)), field


def visible(operand):
    return state_of(p.TextField("Name", visible=operand))


def evaluated(operand, params=None):
    params = Munch(a=True, b=1, n=2.0, rows=[Munch(a=True), Munch(a=False)]) if params is None else params
    return (lambda: operand._evaluate(params)), operand


def in_array(field, rows=2):
    array = p.DynamicArray("Rows")
    array.field = field
    form = form_of(rows=array)
    params = Munch(rows=[Munch(field=1, a=True) for _ in range(rows)], a=True)
    return (lambda: form._generate(params, **CTX)), field


def array_limits():
    array = p.DynamicArray("Rows", min=p.Lookup("n"))
    array.field = p.TextField("Field")
    form = form_of(rows=array)
    params = Munch(rows=[], n=1)
    return (lambda: form._generate(params, **CTX)), None


def step_enabled(operand):
    step = p.Step("Step", enabled=operand)
    step.field = p.TextField("Field")
    form = form_of(step=step)
    return (lambda: form._generate(Munch(step=Munch(field=None), a=True), **CTX)), operand


def described(field):
    form = form_of(section=in_section(field))
    return (lambda: form._generate_entity_type(view_methods={})), field


def pages():
    page = p.Page("Page")
    page.tab = p.Tab("Tab")
    page.tab.section = in_section(p.TextField("Name"))
    form = form_of(page=page)
    return (lambda: form._generate_entity_type(view_methods={})), None


def whole_form():
    form = form_of(section=in_section(p.TextField("Name")))
    return form._generate_entity_type, form


def options_state(options, make=p.OptionField):
    return state_of(make("Pick", options))


def element_state(**kwargs):
    element = p.OptionListElement("a", "A", **kwargs)
    return state_of(p.OptionField("Pick", [element]))[0], element


def option_alone():
    element = p.OptionListElement("a", visible=p.Lookup("a"))
    return (lambda: element._serialize({"a": True})), None


def per_row_options():
    array = p.DynamicArray("Rows")
    array.field = p.OptionField("Pick", lambda **kwargs: [["a"], ["b"]])
    form = form_of(rows=array)
    params = Munch(rows=[Munch(field="a"), Munch(field="b")])
    return (lambda: form._generate(params, **CTX)), None


def output(value, in_rows=False):
    field = p.OutputField("Out", value=value)
    return in_array(field) if in_rows else state_of(field)


def table_state():
    table = p.Table("Planets")
    table.name = p.TextField("Name")
    form = form_of(section=in_section(table))
    return (lambda: form._generate(Munch(section=Munch(field=[{"name": "Earth"}])), **CTX)), table


# ---- parameter codecs

ENTITY = API(**API_OFFLINE).get_entity(7, workspace_id=3)
FILE = FileResource(3, 42, None)
CHAT = ChatConversation(api=None, workspace_id=3, entity_id=5, latest_exchange_id=17)
HEXMOOR = HexmoorFile("https://vendor.test/files/abc")
POINTS = [GeoPoint(52.0, 4.0), GeoPoint(52.1, 4.1), GeoPoint(52.2, 4.3)]

# A value of each registered type, as the platform sends it.
RECEIVED = {
    "geo_point": {"lat": 52.0, "lon": 4.0},
    "geo_polyline": [{"lat": 52.0, "lon": 4.0}, {"lat": 52.1, "lon": 4.1}],
    "geo_polygon": [{"lat": 52.0, "lon": 4.0}, {"lat": 52.1, "lon": 4.1}, {"lat": 52.2, "lon": 4.3},
                    {"lat": 52.0, "lon": 4.0}],
    "geo_multi_point": [{"lat": 52.0, "lon": 4.0}],
    "geo_multi_polyline": [[{"lat": 52.0, "lon": 4.0}, {"lat": 52.1, "lon": 4.1}]],
    "geo_multi_polygon": [[{"lat": 52.0, "lon": 4.0}, {"lat": 52.1, "lon": 4.1}, {"lat": 52.2, "lon": 4.3},
                           {"lat": 52.0, "lon": 4.0}]],
    "color": {"r": 1, "g": 2, "b": 3},
    "date": "2024-05-01",
    "generic_entity": 7, "child_entity": 7, "sibling_entity": 7,
    "multi_generic_entity": [7], "multi_child_entity": [7], "multi_sibling_entity": [7],
    "file": 42, "multi_file": [42],
    "chat-button": 17,
    "hexmoor_file": "https://vendor.test/files/abc",
}


def decoded(type_name, placements=("top", "section", "row")):
    """(run, None): `_deserialize_params` of one value of the type, at the top level, in a section
    and in the rows of a dynamic array."""
    value = RECEIVED[type_name]
    types, params = {}, {}
    if "top" in placements:
        types["v"] = {"type": type_name}
        params["v"] = value
    if "section" in placements:
        types["s.v"] = {"type": type_name}
        params["s"] = {"v": value}
    if "row" in placements:
        types["rows"] = {"type": "DynamicArray", "sub_types": {"v": {"type": type_name}}}
        params["rows"] = [{"v": value}]
    api = API(**API_OFFLINE)
    return (lambda: p._deserialize_params(types, params, workspace_id=3, entity_id=5, api=api)), None


def dates_decoded():
    """The set of plain texts and dates that the decoding takes without running app code."""
    types = {"s.d": {"type": "date"}, "s.n": {"type": "number"}, "rows": {"type": "DynamicArray",
                                                                          "sub_types": {"d": {"type": "date"}}}}
    params = {"s": {"d": "2024-05-01", "n": 1.5}, "rows": [{"d": "2024-05-02"}]}
    return (lambda: p._deserialize_params(types, params)), None


def serialized(value):
    return (lambda: p._serialize_params({"v": value})), None


def encoded(cls, value):
    return (lambda: getattr(p, cls)._serialize_param(value)), None


def decoded_by(cls, value, **kwargs):
    return (lambda: getattr(p, cls)._deserialize_param(value, **kwargs)), None


def described_default(field):
    return state_of(field)


# ---- views

def data_group():
    return v.DataGroup(v.DataItem("Length", 5, v.DataGroup(v.DataItem("Inner", 1)), suffix="m"),
                       width=v.DataItem("Width", 2.5, number_of_decimals=1))


def data_result(target=None):
    group = data_group()
    result = v.DataResult(group)
    return result._serialize, target(group) if target else None


def item_checked(target=lambda group: group["width"]):
    group = data_group()
    summary = v.Summary(width=v.SummaryItem("Width", float, "view", "width"))
    result = v.DataResult(group)
    return (lambda: result._validate(summary, "view")), target(group)


def summary_of(method):
    item = v.SummaryItem("Width", float, "parametrization", "section.width")
    summary = v.Summary(width=item)
    run = (lambda: summary._validate({"view": 1})) if method == "_validate" else summary._serialize
    return run, item


def made_item():
    return (lambda: v.DataItem("Width", 2.5, number_of_decimals=1)), None


def tabled(target=None):
    cell = v.TableCell(1)
    header = v.TableHeader("A")
    result = v.TableResult([[cell, "x"]], column_headers=[header, v.TableHeader("B")])
    return result._serialize, {"cell": cell, "header": header}.get(target)


def styled():
    frame = pd.DataFrame({"a": [1, 2]})
    styler = frame.style.map(lambda value: "color: red")
    return (lambda: v.TableResult(styler)), None


def map_point(**kwargs):
    return v.MapPoint(52.0, 4.4, entity_links=[v.MapEntityLink("Beam", 12)], **kwargs)


def mapped(target=None):
    link = v.MapEntityLink("Beam", 12)
    point = v.MapPoint(52.0, 4.4, entity_links=[link])
    label, legend = v.MapLabel(52.0, 4.4, "a", 1), v.MapLegend([(Color(1, 2, 3), "red")])
    run = lambda: v.MapResult([point], labels=[label], legend=legend)._serialize()  # noqa: E731
    return run, {"link": link, "point": point, "label": label, "legend": legend}.get(target)


def map_built():
    point = map_point()
    return (lambda: v.MapResult([point])), None


def map_read_back():
    stored = v.MapResult([map_point()], labels=[v.MapLabel(52.0, 4.4, "a", 1)],
                         legend=v.MapLegend([(Color(1, 2, 3), "red")]))._serialize()["geojson"]
    return (lambda: v._GeoJSONSubResult._deserialize(dict(stored), api=None, workspace_id=1)), None


PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def imaged():
    result = v.ImageResult(File.from_data(PNG))
    return result._serialize, None


def geometry_read_back():
    stored = {"geometry": "https://storage.test/g", "geometry_type": "gltf",
              "labels": [v.Label(Point(1, 2, 3), "a").serialize()]}
    return (lambda: v._GeometrySubResult._deserialize(dict(stored), api=None, workspace_id=1)), None


INVENTORY = {
    # ---- the form root and the containers
    "form-validate-field-name": Row(p.Parametrization, "_validate_field_name", "class object", whole_form),
    "page-validate": Row(p.Page, "_validate", "class", pages),
    "tab-validate": Row(p.Tab, "_validate", "class", pages),
    "section-validate": Row(p.Section, "_validate", "class", pages),
    "group-describe": Row(p._Group, "_generate_entity_type", "class", pages),
    "section-describe": Row(p.Section, "_generate_entity_type", "class", lambda: state_of(p.TextField("Name"))),
    "group-generate": Row(p._Group, "_generate", "class", lambda: state_of(p.TextField("Name"))),
    "step-handle-enabled": Row(p.Step, "_handle_step_enabled_constraint", "class module", lambda: step_enabled(True)),
    "step-get-enabled": Row(p.Step, "_get_step_enabled", "class", lambda: step_enabled(True)),
    "step-enabled-evaluate": Row(p.Lookup, "_evaluate", "class object", lambda: step_enabled(p.Lookup("a"))),
    # ---- the field base
    "handle-visible": Row(p.Field, "_handle_visible_constraint", "class object", lambda: visible(True)),
    "get-visibility": Row(p.Field, "_get_visibility", "class", lambda: visible(True)),
    "valid-visible": Row(p.Field, "_get_valid_visible_evaluation", "class", lambda: visible(True)),
    "default-generate": Row(p.Field, "_default_generate", "class object", lambda: visible(True)),
    "text-describe": Row(p.TextField, "_generate_entity_type", "class object", lambda: visible(True)),
    "text-generate": Row(p.TextField, "_generate", "class object", lambda: visible(True)),
    "container-visibility": Row(p.Field, "_handle_visible_constraint", "class module",
                                lambda: (lambda form: ((lambda: form._generate(Munch(), **CTX)), None))(form_of(section=p.Section("S")))),
    "number-validate": Row(p.NumberField, "_validate_parameters", "class object",
                           lambda: state_of(p.NumberField("N", min=1))),
    "number-min": Row(p.NumberField, "_handle_min_constraint", "class object",
                      lambda: state_of(p.NumberField("N", min=1))),
    "number-max": Row(p.NumberField, "_handle_max_constraint", "class object",
                      lambda: state_of(p.NumberField("N", max=1))),
    "number-min-max": Row(p.NumberField, "_handle_min_max_constraint", "class object",
                          lambda: state_of(p.NumberField("N", min=1))),
    "number-get-min-max": Row(p.Field, "_get_min_max", "class object", lambda: state_of(p.NumberField("N", min=1))),
    "number-valid-min-max": Row(p.Field, "_get_valid_min_max_evaluation", "class",
                                lambda: state_of(p.NumberField("N", min=p.Lookup("section.n")))),
    "number-limit-evaluate": Row(p.Lookup, "_evaluate", "class object",
                                 lambda: (state_of(p.NumberField("N", min=(lk := p.Lookup("section.n"))))[0], lk)),
    "date-default": Row(p.DateField, "_serialize_param", "class object",
                        lambda: nested_state(p.DateField("Day", default=datetime.date(2024, 5, 1))), calls=3),
    "color-default": Row(p.ColorField, "_serialize_param", "class object",
                         lambda: nested_state(p.ColorField("Colour", default=Color(1, 2, 3))), calls=3),
    "geo-default": Row(p.GeoPointField, "_serialize_param", "class object",
                       lambda: nested_state(p.GeoPointField("Point", default=POINTS[0])), calls=3),
    "number-default-validate": Row(p.NumberField, "_validate_parameters", "class object",
                                   lambda: nested_state(p.NumberField("N", min=1)), calls=3),
    "output-handle-value": Row(p.OutputField, "_handle_value", "class object", lambda: output(1)),
    "output-evaluate": Row(p.Lookup, "_evaluate", "class object",
                           lambda: (output(lk := p.Lookup("section.a"))[0], lk)),
    "output-rows-key": Row(p, "_get_key_recursive", "module", lambda: output(1, in_rows=True)),
    "button-visibility": Row(p.Field, "_handle_visible_constraint", "class module",
                             lambda: state_of(p.ActionButton("Go", "go"))),
    "button-interaction": Row(p.MapSelectInteraction, "_serialize", "class object",
                              lambda: (nested_state(p.ActionButton("Go", "go", interaction=(
                                  i := p.MapSelectInteraction("map"))))[0], i), calls=3),
    # ---- the constraints
    "lookup-evaluate": Row(p.Lookup, "_evaluate", "class object",
                           lambda: (visible(lk := p.Lookup("section.a"))[0], lk)),
    "row-lookup-evaluate": Row(p.RowLookup, "_evaluate", "class object",
                               lambda: (in_array(p.TextField("F", visible=(lk := p.RowLookup("a"))))[0], lk)),
    "function-lookup-evaluate": Row(p.FunctionLookup, "_evaluate", "class object",
                                    lambda: (visible(fl := p.FunctionLookup(lambda a: a, True))[0], fl)),
    "and-evaluate": Row(p.And, "_evaluate", "class object", lambda: (visible(op := p.And(True))[0], op)),
    "or-evaluate": Row(p.Or, "_evaluate", "class object", lambda: (visible(op := p.Or(True))[0], op)),
    "not-evaluate": Row(p.Not, "_evaluate", "class object", lambda: (visible(op := p.Not(False))[0], op)),
    "is-equal-evaluate": Row(p.IsEqual, "_evaluate", "class object",
                             lambda: (visible(op := p.IsEqual(1, 1))[0], op)),
    "is-true-evaluate": Row(p.IsTrue, "_evaluate", "class object", lambda: (visible(op := p.IsTrue(True))[0], op)),
    "is-not-equal-evaluate": Row(p.IsNotEqual, "_evaluate", "class object",
                                 lambda: (visible(op := p.IsNotEqual(1, 2))[0], op)),
    "is-not-equal-base": Row(p.IsEqual, "_evaluate", "class", lambda: evaluated(p.IsNotEqual(1, 2))),
    "is-not-none-base": Row(p.IsEqual, "_evaluate", "class", lambda: evaluated(p.IsNotNone(1))),
    "array-constraint-evaluate": Row(p.DynamicArrayConstraint, "_evaluate", "class object",
                                     lambda: (in_array(p.TextField("F", visible=(
                                         c := p.DynamicArrayConstraint("rows", p.Lookup("$row.a")))))[0], c)),
    "and-operand": Row(p.Lookup, "_evaluate", "class object", lambda: (evaluated(p.And(lk := p.Lookup("a")))[0], lk)),
    "or-operand": Row(p.Lookup, "_evaluate", "class object", lambda: (evaluated(p.Or(lk := p.Lookup("a")))[0], lk)),
    "not-operand": Row(p.Lookup, "_evaluate", "class object", lambda: (evaluated(p.Not(lk := p.Lookup("a")))[0], lk)),
    "is-equal-operand": Row(p.Lookup, "_evaluate", "class object",
                            lambda: (evaluated(p.IsEqual(lk := p.Lookup("b"), 1))[0], lk)),
    "function-lookup-argument": Row(p.Lookup, "_evaluate", "class object",
                                    lambda: (evaluated(p.FunctionLookup(lambda a: a, lk := p.Lookup("a")))[0], lk)),
    "array-constraint-operand": Row(p.Lookup, "_evaluate", "class object",
                                    lambda: (evaluated(p.DynamicArrayConstraint("rows", lk := p.Lookup("$row.a")))[0],
                                             lk)),
    "lookup-key": Row(p, "_get_key_recursive", "module", lambda: evaluated(p.Lookup("a"))),
    "row-lookup-key": Row(p, "_get_key_recursive", "module", lambda: evaluated(p.RowLookup("a"))),
    "array-constraint-key": Row(p, "_get_key_recursive", "module",
                                lambda: evaluated(p.DynamicArrayConstraint("rows", p.Lookup("$row.a")))),
    "visibility-rows-key": Row(p, "_get_key_recursive", "module", lambda: in_array(p.TextField("F"))),
    "limit-rows-key": Row(p, "_get_key_recursive", "module", lambda: in_array(p.NumberField("N", min=1))),
    "function-lookup-check": Row(p, "_check_string_in_params", "module",
                                 lambda: evaluated(p.FunctionLookup(lambda a: a, "a"))),
    "is-equal-check": Row(p, "_check_string_in_params", "module", lambda: evaluated(p.IsEqual(p.Lookup("b"), 1))),
    "string-check-key": Row(p, "_get_key_recursive", "module", lambda: evaluated(p.IsEqual("a", 1))),
    # ---- selection fields, dynamic arrays and tables
    "sanitize-declared": Row(p._SelectField, "_sanitize_and_check_options", "class",
                             lambda: ((lambda: p.OptionField("Pick", ["a"])), None)),
    "sanitize-evaluated": Row(p._SelectField, "_sanitize_and_check_options", "class object",
                              lambda: options_state(lambda **kwargs: ["a"])),
    "handle-options": Row(p._SelectField, "_handle_options_constraint", "class object",
                          lambda: options_state(["a"])),
    "option-serialize": Row(p.OptionListElement, "_serialize", "class object", element_state),
    "option-is-visible": Row(p.OptionListElement, "_is_visible", "class object", element_state),
    "option-is-visible-direct": Row(p.OptionListElement, "_is_visible", "class object",
                                    lambda: (lambda el: ((lambda: el._serialize({})), el))(p.OptionListElement("a"))),
    "option-valid-visible": Row(p.Field, "_get_valid_visible_evaluation", "class module", option_alone, calls=1),
    "option-operand": Row(p.Lookup, "_evaluate", "class object",
                          lambda: (element_state(visible=(lk := p.Lookup("section.a")))[0], lk)),
    "option-value": Row(p.OptionListElement, "value", "class",
                        lambda: ((lambda: p.OptionField("Pick", [p.OptionListElement("a")])), None)),
    "per-row-options-key": Row(p, "_get_key_recursive", "module", per_row_options),
    "array-visibility": Row(p.Field, "_handle_visible_constraint", "class module", array_limits),
    "array-limits": Row(p.Field, "_get_min_max", "class module", array_limits),
    "array-limit-evaluation": Row(p.Field, "_get_valid_min_max_evaluation", "class", array_limits),
    "array-defaults": Row(p, "_serialize_params", "module",
                          lambda: ((lambda: p.DynamicArray("Rows", default=[{"a": 1}])), None)),
    "table-column-check": Row(p.Table, "_validate_column", "class", table_state),
    "table-column-describe": Row(p.TextField, "_generate_entity_type", "class", table_state),
    "table-column-generate": Row(p.TextField, "_generate", "class", table_state),
    "table-visibility": Row(p.Field, "_handle_visible_constraint", "class", table_state),
    # ---- the parameter codecs: decoding through the registry, keys read and written by name
    **{f"decode-{name}": Row(cls, "_deserialize_param", "class", lambda name=name: decoded(name), calls=3)
       for name, cls in p._FIELD_TYPE_MAPPING.items()},
    "decode-get-key": Row(p, "_get_key_recursive", "module", lambda: decoded("date")),
    "decode-set-key": Row(p, "_set_key_recursive", "module", lambda: decoded("date")),
    "decode-dates-get-key": Row(p, "_get_key_recursive", "module", dates_decoded),
    "decode-dates-set-key": Row(p, "_set_key_recursive", "module", dates_decoded),
    "decode-dates-codec": Row(p.DateField, "_deserialize_param", "class", dates_decoded, calls=2),
    "decode-mapping": Row(p, "_FIELD_TYPE_MAPPING", "module", lambda: decoded("color")),
    "decode-munchify": Row(p, "munchify", "module", lambda: decoded("date"), calls=1),
    "decode-dates-munchify": Row(p, "munchify", "module", dates_decoded, calls=1),
    "untyped-munchify": Row(p, "munchify", "module",
                            lambda: ((lambda: p._deserialize_params(None, {"a": {"b": 1}})), None), calls=1),
    # encoding by the type of the value
    "encode-hexmoor": Row(p.HexmoorFileField, "_serialize_param", "class module", lambda: serialized(HEXMOOR)),
    "encode-chat": Row(p.Chat, "_serialize_param", "class module", lambda: serialized(CHAT)),
    "encode-color": Row(p.ColorField, "_serialize_param", "class module", lambda: serialized(Color(1, 2, 3))),
    "encode-geo-point": Row(p.GeoPointField, "_serialize_param", "class module", lambda: serialized(POINTS[0])),
    "encode-geo-polyline": Row(p.GeoPolylineField, "_serialize_param", "class module",
                               lambda: serialized(GeoPolyline(*POINTS[:2]))),
    "encode-geo-polygon": Row(p.GeoPolygonField, "_serialize_param", "class module",
                              lambda: serialized(GeoPolygon(*POINTS))),
    "encode-entity": Row(p._EntityOptionField, "_serialize_param", "class module", lambda: serialized(ENTITY)),
    "encode-file": Row(p.FileField, "_serialize_param", "class module", lambda: serialized(FILE)),
    # the codecs that hand each element to another class's codec
    "polyline-encodes-points": Row(p.GeoPointField, "_serialize_param", "class module",
                                   lambda: encoded("GeoPolylineField", GeoPolyline(*POINTS[:2])), calls=2),
    "polygon-encodes-points": Row(p.GeoPointField, "_serialize_param", "class module",
                                  lambda: encoded("GeoPolygonField", GeoPolygon(*POINTS)), calls=4),
    "multi-point-encodes-points": Row(p.GeoPointField, "_serialize_param", "class module",
                                      lambda: encoded("_GeoMultiPointField", POINTS[:2]), calls=2),
    "multi-polyline-encodes": Row(p.GeoPolylineField, "_serialize_param", "class module",
                                  lambda: encoded("_GeoMultiPolylineField", [GeoPolyline(*POINTS[:2])]), calls=1),
    "multi-polygon-encodes": Row(p.GeoPolygonField, "_serialize_param", "class module",
                                 lambda: encoded("_GeoMultiPolygonField", [GeoPolygon(*POINTS)]), calls=1),
    "polyline-decodes-points": Row(p.GeoPointField, "_deserialize_param", "class module",
                                   lambda: decoded_by("GeoPolylineField", RECEIVED["geo_polyline"]), calls=2),
    "polygon-decodes-points": Row(p.GeoPointField, "_deserialize_param", "class module",
                                  lambda: decoded_by("GeoPolygonField", RECEIVED["geo_polygon"]), calls=3),
    "multi-point-decodes-points": Row(p.GeoPointField, "_deserialize_param", "class module",
                                      lambda: decoded_by("_GeoMultiPointField", RECEIVED["geo_multi_point"]), calls=1),
    "multi-polyline-decodes": Row(p.GeoPolylineField, "_deserialize_param", "class module",
                                  lambda: decoded_by("_GeoMultiPolylineField", RECEIVED["geo_multi_polyline"]),
                                  calls=1),
    "multi-polygon-decodes": Row(p.GeoPolygonField, "_deserialize_param", "class module",
                                 lambda: decoded_by("_GeoMultiPolygonField", RECEIVED["geo_multi_polygon"]), calls=1),
    "multi-file-encodes": Row(p.FileField, "_serialize_param", "class module",
                              lambda: encoded("MultiFileField", [FILE, FILE]), calls=2),
    "multi-entity-encodes": Row(p._EntitySelectField, "_serialize_param", "class module",
                                lambda: encoded("_EntityMultiField", [ENTITY]), calls=1),
    "multi-file-decodes": Row(p.FileField, "_deserialize_param", "class module",
                              lambda: decoded_by("MultiFileField", [42, 43], workspace_id=3), calls=2),
    "multi-entity-decodes": Row(p._EntitySelectField, "_deserialize_param", "class module",
                                lambda: decoded_by("_EntityMultiField", [7], workspace_id=3, api=API(**API_OFFLINE)), calls=1),
    # ---- the views
    "result-sub-results": Row(v.DataResult, "_sub_results", "class", data_result),
    "result-validates-parts": Row(v._DataSubResult, "_validate", "class", item_checked),
    "result-serializes-parts": Row(v._DataSubResult, "_serialize", "class", data_result),
    "data-depth": Row(v._DataSubResult, "_get_maximum_data_depth", "class", data_result),
    "data-group-serialize": Row(v.DataGroup, "_serialize", "class object", lambda: data_result(lambda g: g)),
    "data-subgroup-serialize": Row(v.DataGroup, "_serialize", "object",
                                   lambda: data_result(lambda g: g["pos0"].subgroup)),
    "data-item-serialize": Row(v.DataItem, "_serialize", "class object", lambda: data_result(lambda g: g["width"])),
    "data-item-display": Row(v.DataItem, "_construct_display_value", "class", made_item),
    "data-item-validate": Row(v.DataItem, "_validate", "class object", item_checked),
    "summary-item-validate": Row(v.SummaryItem, "_validate", "class object", lambda: summary_of("_validate")),
    "summary-item-serialize": Row(v.SummaryItem, "_serialize", "class object", lambda: summary_of("_serialize")),
    "table-cell-type": Row(v.TableCell, "_get_inferred_type", "class", tabled),
    "table-cell-own-type": Row(v.TableCell, "_get_inferred_type", "object", lambda: tabled("cell"), calls=2),
    "table-cell-serialize": Row(v.TableCell, "_serialize", "class object", lambda: tabled("cell")),
    "table-plain-cells": Row(v.TableCell, "_serialize", "class", tabled, calls=2),
    "table-header-serialize": Row(v.TableHeader, "_serialize", "class object", lambda: tabled("header")),
    "table-styler": Row(v.TableResult, "_convert_from_pandas_styler", "class", styled),
    "map-feature-geojson": Row(v.MapPoint, "_geojson", "class", mapped),
    "map-properties": Row(v.MapPoint, "_geojson_properties", "class", mapped),
    "map-geometry": Row(v.MapPoint, "_geojson_geometry", "class", mapped),
    "map-entity-link": Row(v.MapEntityLink, "_serialize", "class object", lambda: mapped("link")),
    "map-features-to-geojson": Row(v.MapResult, "_features_to_geojson", "class", map_built),
    "map-label-serialize": Row(v.MapLabel, "_serialize", "class object", lambda: mapped("label")),
    "map-legend-serialize": Row(v.MapLegend, "_serialize", "class object", lambda: mapped("legend")),
    "map-label-read-back": Row(v.MapLabel, "_from_data", "class", map_read_back),
    "map-legend-read-back": Row(v.MapLegend, "_from_data", "class", map_read_back),
    "image-type": Row(v._ImageSubResult, "_validate_type", "class", imaged),
    "geometry-label-read-back": Row(v.Label, "_deserialize", "class", geometry_read_back),
}


def counting(original, calls):
    def replacement(*args, **kwargs):
        calls.append(args)
        return original(*args, **kwargs)
    return replacement


def replace_on_class(monkeypatch, cls, name, calls):
    found = inspect.getattr_static(cls, name)
    if isinstance(found, staticmethod):
        made = staticmethod(counting(found.__func__, calls))
    elif isinstance(found, classmethod):
        made = classmethod(counting(found.__func__, calls))
    elif isinstance(found, property):
        made = property(counting(found.fget, calls))
    else:
        made = counting(found, calls)
    monkeypatch.setattr(cls, name, made)


def replace_in_module(monkeypatch, owner, name, calls):
    """The module's name rebound: a module function to a counting one, a class to a subclass whose
    member of the row's name counts, data to an equal copy that counts its reads."""
    module = inspect.getmodule(owner) if inspect.isclass(owner) else owner
    if inspect.isclass(owner):
        subclass = type(owner.__name__, (owner,), {})
        replace_on_class(monkeypatch, subclass, name, calls)
        monkeypatch.setattr(module, owner.__name__, subclass)
        return
    found = getattr(module, name)
    if callable(found):
        monkeypatch.setattr(module, name, counting(found, calls))
    elif isinstance(found, dict):
        class Counted(dict):
            def __getitem__(self, key):
                calls.append(key)
                return dict.__getitem__(self, key)

        monkeypatch.setattr(module, name, Counted(found))
    else:
        raise AssertionError(f"no way to rebind {name}")


def set_on_object(target, name, calls):
    setattr(target, name, counting(getattr(target, name), calls))


WAYS = {"class": lambda mp, row, target, calls: replace_on_class(mp, row.owner, row.name, calls),
        "object": lambda mp, row, target, calls: set_on_object(target, row.name, calls),
        "module": lambda mp, row, target, calls: replace_in_module(mp, row.owner, row.name, calls)}

CASES = [pytest.param(key, way, id=f"{key}-{way}") for key, row in INVENTORY.items() for way in row.ways.split()]


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("key, way", CASES)
def test_the_operation_calls_what_the_name_resolves_to(monkeypatch, key, way):
    row = INVENTORY[key]
    run, target = row.scenario()
    run()  # once before: what the kit learns of the classes on the way must not hide the change
    calls = []
    WAYS[way](monkeypatch, row, target, calls)
    run()
    if row.calls is None:
        assert calls, f"{row.name} replaced ({way}) was not called"
    else:
        assert len(calls) == row.calls, f"{row.name} replaced ({way}): {len(calls)} calls, not {row.calls}"
