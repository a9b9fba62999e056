"""One whole request of a realistic app form, and each of its parts, against the same answers built in Python.

The form: 2 tabs of 5 sections of 19 fields of six kinds (number, integer, text, toggle, option, date),
in every section 3 fields visible through `IsEqual(Lookup(...), ...)` and 3 through a Python callback, and
per tab a 5-field `DynamicArray` whose parameter set holds 40 rows. One request, as the platform makes it:
the parameter set's JSON text parsed, `_deserialize_params` with the form's types, `_generate` of the form
for that set, a data view of 30 `DataItem`s made from the set, a table view of the 80 rows x 5 of the two
arrays, and the answer written by `json.dumps`.

The anchor gives the very same answer (checked equal first), in Python written for this form:
- the set: `json.loads`, then a tuned `Munch` build (`Munch.__new__` + `dict.update`, the dates through
  `date.fromisoformat`);
- the state: a function whose body is the state's Python literal, in which the "visible" entry of each
  field with a constraint or a callback is the comparison or the callback's call, with the keywords that the
  kit passes;
- the views: their JSON written by hand from the same values (what the views show is taken from the set by
  the same app code on both sides; the parts time the views alone).
`_generate` has a second anchor: the form's own members written in plain Python (form_members_anchor.py), run
on a mirror of the same form.

Kit and anchor run in alternating rounds of one process; the parts are timed the same way. Targets (kit /
anchor): the request 1.0x, `_generate` 2.0x (1.0x against the members in Python), the data view 1.5x, the
table view 1.0x.
Usage: python bench/bench_request.py [rounds]
       python bench/bench_request.py --only PART CALLS   (PART: request, deserialize, generate, data, table, each
       with "-anchor" for the anchor's, and generate-members; runs CALLS calls and nothing else, for
       instruction counts: run it with 0 and with CALLS calls under `valgrind --tool=callgrind` or `perf stat -e
       instructions` and divide the difference by CALLS)
"""

import datetime
import hashlib
import json
import sys
import warnings

from munch import Munch

from quenyx import parametrization as p
from quenyx.views import DataGroup, DataItem, DataResult, TableResult

from form_members_anchor import mirror
from timing import alternate, peak_kib, summary

TABS, SECTIONS, FIELDS, ROWS = 2, 5, 19, 40
CONSTRAINED, CALLED = (1, 7, 13), (4, 10, 16)
CONTEXT = dict(entity_id=1, entity_name="Bench", workspace_id=1)
KINDS = ("number", "integer", "text", "toggle", "option", "date")
DATE = datetime.date(2024, 3, 5)
VALUES = {0: 1.5, 1: 2, 2: "abc", 3: True, 4: "b", 5: DATE.isoformat()}
ROW_KINDS = {"depth": "number", "count": "integer", "label": "text", "active": "toggle", "placed": "date"}


def shown(params, **kwargs):
    return params.tab_0.section_0.field_0 > 2


def make_field(f, s):
    kind = f % 6
    visible = True
    if f in CONSTRAINED:
        visible = p.IsEqual(p.Lookup(f"tab_0.section_{s}.field_0"), 1.5)
    elif f in CALLED:
        visible = shown
    if kind == 0:
        return p.NumberField(f"Number {f}", suffix="m", min=0, max=100, visible=visible)
    if kind == 1:
        return p.IntegerField(f"Integer {f}", min=1, visible=visible)
    if kind == 2:
        return p.TextField(f"Text {f}", default="abc", visible=visible)
    if kind == 3:
        return p.BooleanField(f"Toggle {f}", visible=visible)
    if kind == 4:
        return p.OptionField(f"Option {f}", ["a", "b", "c"], default="a", visible=visible)
    return p.DateField(f"Date {f}", visible=visible)


def make_form():
    namespace = {}
    for t in range(TABS):
        tab = p.Tab(f"Tab {t}")
        for s in range(SECTIONS):
            section = p.Section(f"Section {s}")
            for f in range(FIELDS):
                setattr(section, f"field_{f}", make_field(f, s))
            setattr(tab, f"section_{s}", section)
        rows = p.DynamicArray("Layers")
        rows.depth = p.NumberField("Depth", suffix="m")
        rows.count = p.IntegerField("Count")
        rows.label = p.TextField("Label")
        rows.active = p.BooleanField("Active")
        rows.placed = p.DateField("Placed")
        tab.layers = rows
        namespace[f"tab_{t}"] = tab
    return p._OrderedClass("RequestForm", (p.Parametrization,), namespace)()


def param_types():
    """The type of each field by dotted key, as the platform sends it beside a parameter set."""
    types = {}
    for t in range(TABS):
        for s in range(SECTIONS):
            for f in range(FIELDS):
                types[f"tab_{t}.section_{s}.field_{f}"] = {"type": KINDS[f % 6]}
        types[f"tab_{t}.layers"] = {"type": "DynamicArray",
                                    "sub_types": {k: {"type": v} for k, v in ROW_KINDS.items()}}
    return types


def wire_text():
    """The parameter set as the platform sends it."""
    wire = {}
    for t in range(TABS):
        tab = {f"section_{s}": {f"field_{f}": VALUES[f % 6] for f in range(FIELDS)} for s in range(SECTIONS)}
        tab["layers"] = [{"depth": 0.5 * i + t, "count": i, "label": f"layer {i}", "active": i % 3 == 0,
                          "placed": (DATE + datetime.timedelta(days=i)).isoformat()} for i in range(ROWS)]
        wire[f"tab_{t}"] = tab
    return json.dumps(wire)


# ---- the app's views, as an app writes them -----------------------------------------------------


def data_values(params):
    """What the data view shows: the same app code for kit and anchor."""
    return [params[f"tab_{i % 2}"][f"section_{i % 5}"].field_0 * (i + 1) for i in range(30)]


def table_rows(params):
    """What the table view shows: the same app code for kit and anchor."""
    return [[r.depth, r.label, r.active, r.count, None if r.count % 7 == 0 else r.depth * 2]
            for t in range(TABS) for r in params[f"tab_{t}"].layers]


def data_view(values):
    return DataResult(DataGroup(*[DataItem(f"Item {i}", value, suffix="m", number_of_decimals=2)
                                  for i, value in enumerate(values)]))


def table_view(rows):
    return TableResult(rows, column_headers=["Depth", "Label", "Active", "Count", "Twice"])


def request_kit(form, types, text):
    params = p._deserialize_params(types, json.loads(text))
    state = form._generate(params, **CONTEXT)
    data = data_view(data_values(params))._serialize()
    table = table_view(table_rows(params))._serialize()
    return json.dumps({"state": state, "data": data, "table": table})


# ---- the anchor -----------------------------------------------------------------------------------


def munch(d):
    m = Munch.__new__(Munch)
    dict.update(m, d)
    return m


def params_anchor(wire):
    fromisoformat = datetime.date.fromisoformat
    out = Munch.__new__(Munch)
    for t, tab in wire.items():
        tab_m = Munch.__new__(Munch)
        for name, value in tab.items():
            if name == "layers":
                rows = []
                for row in value:
                    row = munch(row)
                    row["placed"] = fromisoformat(row["placed"])
                    rows.append(row)
                tab_m["layers"] = rows
            else:
                section = munch(value)
                for f in range(5, FIELDS, 6):
                    key = f"field_{f}"
                    if section[key] is not None:
                        section[key] = fromisoformat(section[key])
                tab_m[name] = section
        out[t] = tab_m
    return out


class Expression:
    """Stands in a literal for the expression that gives a field's visibility."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


CALL = "shown(params=params, entity_id=entity_id, entity_name=entity_name, workspace_id=workspace_id)"


def with_expressions(document):
    """`document` with the "visible" entry of each constrained or called field replaced by its expression."""
    if isinstance(document, list):
        return [with_expressions(item) for item in document]
    if isinstance(document, tuple):
        return tuple(with_expressions(item) for item in document)
    if not isinstance(document, dict):
        return document
    out = {key: with_expressions(value) for key, value in document.items()}
    path = document.get("parametrization_path", "")
    parts = path.split(".")
    if len(parts) == 3 and parts[2].startswith("field_"):
        f = int(parts[2][len("field_"):])
        if f in CONSTRAINED:
            out["visible"] = Expression(f"params.tab_0.{parts[1]}.field_0 == 1.5")
        elif f in CALLED:
            out["visible"] = Expression(CALL)
    return out


def state_builder(state):
    code = compile(f"def build(params, entity_id, entity_name, workspace_id):\n    return {with_expressions(state)!r}\n",
                   "<literal>", "exec")
    namespace = {"shown": shown, "datetime": datetime}
    exec(code, namespace)
    return namespace["build"]


def display(value):
    return f"{value:.2f}"


def data_anchor(values):
    data = []
    for i, value in enumerate(values):
        data.append({"label": f"Item {i}", "value": value, "display_value": display(value), "prefix": "",
                     "suffix": "m", "children": [], "status": "info", "status_message": "",
                     "explanation_label": "", "key": f"pos{i}"})
    return {"data": data}


TABLE_TITLES = ["Depth", "Label", "Active", "Count", "Twice"]
TABLE_KINDS = ["number", "string", "boolean", "number", "number"]


def table_anchor(rows):
    data = [[{"value": v} for v in row] for row in rows]
    headers = [{"data_type": kind, "id": hashlib.md5(f"{i}{title}".encode()).hexdigest(), "title": title}
               for i, (title, kind) in enumerate(zip(TABLE_TITLES, TABLE_KINDS))]
    return {"table": {"data": data, "column_headers": headers, "row_headers": [{"data_type": "mixed"} for _ in data],
                      "enable_sorting_and_filtering": True}}


def request_anchor(build, text):
    params = params_anchor(json.loads(text))
    state = build(params, **CONTEXT)
    return json.dumps({"state": state, "data": data_anchor(data_values(params)),
                       "table": table_anchor(table_rows(params))})


def report(label, kit, anchor, rounds, target, number):
    times = alternate(kit, anchor, rounds=rounds, number=number)
    print(summary(label, times, target))
    print(f"    peak: kit {peak_kib(kit):.0f} KiB, anchor {peak_kib(anchor):.0f} KiB")


def only(part, calls):
    """`calls` calls of one part (kit or anchor), after the same setup as the timed run."""
    form, types, text = make_form(), param_types(), wire_text()
    params = p._deserialize_params(types, json.loads(text))
    build = state_builder(form._generate(params, **CONTEXT))
    values, rows = data_values(params), table_rows(params)
    parts = {
        "request": lambda: request_kit(form, types, text),
        "request-anchor": lambda: request_anchor(build, text),
        "deserialize": lambda: p._deserialize_params(types, json.loads(text)),
        "deserialize-anchor": lambda: params_anchor(json.loads(text)),
        "generate": lambda: form._generate(params, **CONTEXT),
        "generate-anchor": lambda: build(params, **CONTEXT),
        "generate-members": lambda members=mirror(form): members._generate(params, **CONTEXT),
        "data": lambda: data_view(values)._serialize(),
        "data-anchor": lambda: data_anchor(values),
        "table": lambda: table_view(rows)._serialize(),
        "table-anchor": lambda: table_anchor(rows),
    }
    run = parts[part]
    for _ in range(calls):
        run()


def main():
    warnings.simplefilter("ignore")
    if len(sys.argv) > 1 and sys.argv[1] == "--only":
        only(sys.argv[2], int(sys.argv[3]))
        return
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    form, types, text = make_form(), param_types(), wire_text()

    params = p._deserialize_params(types, json.loads(text))
    assert params == params_anchor(json.loads(text))
    assert isinstance(params.tab_1.layers[3].placed, datetime.date)
    state = form._generate(params, **CONTEXT)
    build = state_builder(state)
    assert build(params, **CONTEXT) == state
    members = mirror(form)
    assert json.dumps(members._generate(params, **CONTEXT)) == json.dumps(state)
    visible = [m["visible"] for tab in state[0] for sec in tab["content"] if sec["type"] == "section"
               for m in sec["content"]]
    assert visible.count(False) == TABS * SECTIONS * len(CALLED)  # shown() is False for these values
    values, rows = data_values(params), table_rows(params)
    assert data_view(values)._serialize() == data_anchor(values)
    assert table_view(rows)._serialize() == table_anchor(rows)
    assert request_kit(form, types, text) == request_anchor(build, text)

    print(f"{TABS * SECTIONS * FIELDS + TABS * 5} fields, {TABS * ROWS} array rows, {rounds} alternating rounds")
    report("whole request vs the same in Python", lambda: request_kit(form, types, text),
           lambda: request_anchor(build, text), rounds, 1.0, 20)
    report("_deserialize_params vs the tuned Munch build", lambda: p._deserialize_params(types, json.loads(text)),
           lambda: params_anchor(json.loads(text)), rounds, None, 50)
    report("_generate vs its literal with the callbacks", lambda: form._generate(params, **CONTEXT),
           lambda: build(params, **CONTEXT), rounds, 2.0, 50)
    report("_generate vs the form's members in Python", lambda: form._generate(params, **CONTEXT),
           lambda: members._generate(params, **CONTEXT), rounds, 1.0, 50)
    report("data view, 30 items, made and serialized", lambda: data_view(values)._serialize(),
           lambda: data_anchor(values), rounds, 1.5, 200)
    report("table view, 80 x 5, made and serialized", lambda: table_view(rows)._serialize(),
           lambda: table_anchor(rows), rounds, 1.0, 200)


if __name__ == "__main__":
    main()
