"""Writes the wire reference (tests/wire_reference.json) from the built package.

What the kit puts on the wire, row by row, so that a changed row shows as a reviewed diff:

- fields: per form class with a `_type` (fields, buttons, groups, the view interaction): an
  instance made with its defaults (EXAMPLES for the classes that need more than a ui name),
  its `_type` and its static description, `_generate_entity_type(NAME)` (the interaction's
  `_serialize()`), in the kit's key order;
- codecs: per class of `_FIELD_TYPE_MAPPING`: a sample value (`samples()`), its serialized form
  (`_serialize_params`, then JSON) and what `_deserialize_params` makes of that, with the
  samples of every type in one set; where the value decoded alone, or in a dynamic array's
  row, differs from that, the row says so too; a step that raises gives its error as the row's
  "... raises" member;
- workers: per analysis class of quenyx.external (a Farwork subclass), executed against the
  loopback platform of quenyx.testing: the queue that its job request names, and the version
  and member names of the job content that it uploads.

    PYTHONPATH=python python scripts/make_wire_reference.py   # writes tests/wire_reference.json

tests/test_wire_reference.py regenerates it and compares.
"""

import argparse
import contextlib
import datetime
import difflib
import importlib
import json
import pkgutil
import re
import sys
import time
import warnings
from pathlib import Path

PATH = Path(__file__).resolve().parent.parent / "tests" / "wire_reference.json"

# ---- fields --------------------------------------------------------------------------------------

NAME = "tab.field"  # the name that every description is made for
UI_NAME = "Field"
# The classes that `Class(UI_NAME)` does not make, as they are made instead (evaluated in the
# module's namespace).
EXAMPLES = {
    "ActionButton": "ActionButton('Field', 'run')",
    "AutocompleteField": "AutocompleteField('Field', ['a', 'b'])",
    "Chat": "Chat('Field', 'chat')",
    "ChildEntityManager": "ChildEntityManager('Beam')",
    "DownloadButton": "DownloadButton('Field', 'download')",
    "EntityMultiSelectField": "EntityMultiSelectField('Field', ['Bridge'])",
    "EntityOptionField": "EntityOptionField('Field', ['Bridge'])",
    "HexmoorFileField": "HexmoorFileField('Field', 'vendor')",
    "Image": "Image('sketch.png')",
    "LineBreak": "LineBreak()",
    "MapSelectInteraction": "MapSelectInteraction('map')",
    "MultiSelectField": "MultiSelectField('Field', ['a', 'b'])",
    "OptimizationButton": "OptimizationButton('Field', 'optimise')",
    "OptionField": "OptionField('Field', ['a', 'b'])",
    "SetParamsButton": "SetParamsButton('Field', 'set_params')",
    "Text": "Text('Some text')",
}


def form_classes(module):
    """The classes that the module binds (under any name) whose `_type` is a text, by class name."""
    found = {}
    for value in vars(module).values():
        if isinstance(value, type) and isinstance(getattr(value, "_type", None), str):
            found.setdefault(value.__name__, value)
    return dict(sorted(found.items()))


def field_rows():
    from quenyx import parametrization

    classes = form_classes(parametrization)
    unused = sorted(set(EXAMPLES) - set(classes))
    if unused:
        raise LookupError(f"EXAMPLES names classes that are not form classes: {', '.join(unused)}")
    rows = {}
    for name, cls in classes.items():
        made_as = EXAMPLES.get(name, f"{name}({UI_NAME!r})")
        try:
            field = eval(made_as, vars(parametrization))
        except Exception as e:
            raise RuntimeError(f"{made_as} fails ({type(e).__name__}: {e}): give {name} an example in EXAMPLES") from e
        row = {"made as": made_as, "_type": cls._type}
        if hasattr(field, "_generate_entity_type"):
            put(row, "description", outcome(field._generate_entity_type, NAME))
        else:
            put(row, "serialized", outcome(field._serialize))
        rows[name] = row
    return rows


# ---- codecs --------------------------------------------------------------------------------------


def samples():
    """A value per field class of `_FIELD_TYPE_MAPPING`, as an app's parameter set holds it."""
    from quenyx.core import Color
    from quenyx.corvane import API, ChatConversation, FileResource
    from quenyx.external.hexmoor import HexmoorFile
    from quenyx.geometry import GeoPoint, GeoPolygon, GeoPolyline

    api = API(environment="https://platform.test/api/", token="token")
    a, b, c = GeoPoint(52.0, 4.0), GeoPoint(52.5, 4.5), GeoPoint(53.0, 4.25)
    return api, {
        "GeoPointField": a,
        "GeoPolylineField": GeoPolyline(a, b),
        "GeoPolygonField": GeoPolygon(a, b, c),
        "_GeoMultiPointField": [a, c],
        "_GeoMultiPolylineField": [GeoPolyline(a, c)],
        "_GeoMultiPolygonField": [GeoPolygon(c, b, a)],
        "ColorField": Color(1, 2, 3),
        "DateField": datetime.date(2024, 3, 5),
        "EntityOptionField": api.get_entity(7, workspace_id=3),
        "ChildEntityOptionField": api.get_entity(8, workspace_id=3),
        "SiblingEntityOptionField": api.get_entity(9, workspace_id=3),
        "EntityMultiSelectField": [api.get_entity(10, workspace_id=3), api.get_entity(11, workspace_id=3)],
        "ChildEntityMultiSelectField": [api.get_entity(12, workspace_id=3)],
        "SiblingEntityMultiSelectField": [api.get_entity(13, workspace_id=3)],
        "FileField": FileResource(3, 42),
        "MultiFileField": [FileResource(3, 43), FileResource(3, 44)],
        "Chat": ChatConversation(api=None, workspace_id=3, entity_id=5, latest_exchange_id=17),
        "HexmoorFileField": HexmoorFile("https://vendor.test/files/abc"),
    }


# What `shown` writes of an object of these classes (by class name): its class name and these
# attributes, or its ISO text (dates).
SHOWN_ATTRIBUTES = {
    "GeoPoint": ("lat", "lon"),
    "GeoPolyline": ("points",),
    "GeoPolygon": ("points",),
    "Color": ("r", "g", "b"),
    "Entity": ("id",),
    "FileResource": ("_workspace_id", "_source_id"),
    "ChatConversation": ("_workspace_id", "_entity_id", "_latest_exchange_id"),
    "HexmoorFile": ("url",),
}


def shown(value):
    """A JSON value that names what `value` is: JSON values as they are (mappings and lists
    item by item), other objects as `described` gives them."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, dict):
        return {str(k): shown(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [shown(v) for v in value]
    return described(value)


def described(value):
    """A text of an object: its class name and the state that SHOWN_ATTRIBUTES names (a date's
    ISO text), objects within it written so too; JSON values as JSON."""
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(described(v) for v in value) + "]"
    name = type(value).__name__
    if isinstance(value, datetime.date):
        return f"{name}({value.isoformat()})"
    if name in SHOWN_ATTRIBUTES:
        return f"{name}(" + ", ".join(f"{a}={described(getattr(value, a))}" for a in SHOWN_ATTRIBUTES[name]) + ")"
    try:
        return json.dumps(value, allow_nan=False)
    except (TypeError, ValueError):
        return f"{name}(...)"


def codec_rows():
    from quenyx import parametrization as p

    api, values = samples()
    mapping = dict(p._FIELD_TYPE_MAPPING)
    classes = {cls.__name__: type_ for type_, cls in mapping.items()}
    missing = sorted(set(classes) - set(values))
    if missing:
        raise LookupError(f"no sample value for {', '.join(missing)}: add one to samples()")
    unused = sorted(set(values) - set(classes))
    if unused:
        raise LookupError(f"samples() names classes that _FIELD_TYPE_MAPPING does not hold: {', '.join(unused)}")
    keywords = dict(workspace_id=3, entity_id=5, api=api)

    def wire_of(name):
        return json.loads(json.dumps(p._serialize_params({name: values[name]}), allow_nan=False))[name]

    def decoded(wires, in_a_row=False):
        """The values of `wires` decoded as one set (as the cells of a dynamic array's row), shown."""
        types_ = {name: {"type": classes[name]} for name in wires}
        if in_a_row:
            back = p._deserialize_params({"rows": {"type": "DynamicArray", "sub_types": types_}}, {"rows": [wires]},
                                         **keywords)["rows"][0]
        else:
            back = p._deserialize_params(types_, wires, **keywords)
        return {name: shown(back[name]) for name in wires}

    # A row whose sample does not serialize, or whose value does not decode alone, is left out of
    # the sets, so that an error names its row.
    names = sorted(classes)
    wires = {name: outcome(wire_of, name) for name in names}
    sent = {name: wire for name, wire in wires.items() if not isinstance(wire, Raised)}
    alone = {name: outcome(lambda name: decoded({name: sent[name]})[name], name) for name in sent}
    fine = {name: sent[name] for name in sent if not isinstance(alone[name], Raised)}
    together, in_a_row = outcome(decoded, fine), outcome(decoded, fine, True)
    rows = {}
    for name in names:
        row = {"type": classes[name], "sample": shown(values[name])}
        put(row, "wire", wires[name])
        if name not in sent:
            rows[name] = row
            continue
        back = alone[name] if name not in fine else together if isinstance(together, Raised) else together[name]
        put(row, "back", back)
        if alone[name] != back:
            put(row, "back alone", alone[name])
        if name in fine:
            cell = in_a_row if isinstance(in_a_row, Raised) else in_a_row[name]
            if cell != back:
                put(row, "back in a row", cell)
        rows[name] = row
    return rows


class Raised(str):
    """The text of an exception that a step raised: "Type: message"."""


def outcome(action, *args):
    """What `action(*args)` gives, or the Raised text of the exception it raises."""
    try:
        return action(*args)
    except Exception as e:
        return Raised(f"{type(e).__name__}: {e}")


def put(row, member, value):
    """`value` as the row's `member`, or its text as "<member> raises" when a step raised."""
    if isinstance(value, Raised):
        row[f"{member} raises"] = str(value)
    else:
        row[member] = value


# ---- workers -------------------------------------------------------------------------------------


def korvath_input():
    from quenyx.external.korvath.korvath import OutputFileParser

    return f'<project xmlns="{OutputFileParser._NS["korvath"]}"><def uri="model.def"/></project>'.encode()


# How each analysis is made (evaluated with `File`, `f` (a File of its argument's bytes) and the
# analysis's module); a class not named here is made with `Class(f(b"input"))`.
ANALYSES = {
    "quenyx.external.brennix.BrennixAnalysis": "BrennixAnalysis(Model())",
    "quenyx.external.calvod.CalvodAnalysis": "CalvodAnalysis(script_key='k')",
    "quenyx.external.dasquel.DasquelAnalysis": "DasquelAnalysis(f(b'rfx'), [])",
    "quenyx.external.dynamo.DynamoAnalysis": "DynamoAnalysis(files=[('a.dyn', f(b'dyn'))])",
    "quenyx.external.excel.Excel": "Excel(f(b'xlsx'))",
    "quenyx.external.generic.GenericAnalysis": "GenericAnalysis(files=[('a.txt', f(b'a'))], executable_key='k')",
    "quenyx.external.grasshopper.GrasshopperAnalysis": "GrasshopperAnalysis(script=f(b'gh'))",
    "quenyx.external.gurmost.GurmostAnalysis": "GurmostAnalysis(script_key='k')",
    "quenyx.external.korvath.korvath.KorvathAnalysis": "KorvathAnalysis(f(korvath_input()), f(b'DEF'), f(b'ESA'))",
    "quenyx.external.lintra.LintraAnalysis": "LintraAnalysis(script_key='k')",
    "quenyx.external.nemvor.NemvorAnalysis": "NemvorAnalysis(script_key='k')",
    "quenyx.external.python.PythonAnalysis": "PythonAnalysis(script_key='k', files=[('a.txt', f(b'a'))])",
    "quenyx.external.tamrisk.TamriskAnalysis": "TamriskAnalysis(files=[('a.txt', f(b'a'))])",
    "quenyx.external.yorbel.YorbelAnalysis": "YorbelAnalysis(script_key='k')",
}


def analysis_classes():
    """The Farwork subclasses that the modules of quenyx.external define, by dotted name."""
    import quenyx.external
    from quenyx.external.farwork import Farwork

    found = {}
    for info in pkgutil.walk_packages(quenyx.external.__path__, "quenyx.external."):
        module = importlib.import_module(info.name)
        for value in vars(module).values():
            if (isinstance(value, type) and issubclass(value, Farwork) and value is not Farwork
                    and value.__module__ == module.__name__):
                found[f"{module.__name__}.{value.__qualname__}"] = value
    return dict(sorted(found.items()))


@contextlib.contextmanager
def no_waits():
    """`time.sleep` returns at once (the kit looks it up at each call)."""
    sleep = time.sleep
    time.sleep = lambda seconds: None
    try:
        yield
    finally:
        time.sleep = sleep


def job_queue(platform, since):
    """The queue that the first job request after log entry `since` names."""
    from urllib.parse import unquote

    for request, _ in platform.server.log[since:]:
        job = re.fullmatch(r"/api/jobs/([^/]+)/", request.path)
        if request.method == "POST" and job:
            return unquote(job[1])
    raise LookupError("the analysis sent no job request")


def worker_rows():
    from quenyx.core import File
    from quenyx.testing import Platform

    classes = analysis_classes()
    unused = sorted(set(ANALYSES) - set(classes))
    if unused:
        raise LookupError(f"ANALYSES names classes that are no analyses: {', '.join(unused)}")
    rows = {}
    with Platform() as platform, no_waits():
        for name, cls in classes.items():
            made_as = ANALYSES.get(name, f"{cls.__qualname__}(f(b'input'))")
            names = {**vars(sys.modules[cls.__module__]), "File": File, "f": File.from_data,
                     "korvath_input": korvath_input}
            job = outcome(job_of, platform, lambda: eval(made_as, names))
            rows[name] = {"made as": made_as, **({"raises": str(job)} if isinstance(job, Raised) else job)}
    return rows


def job_of(platform, make):
    """The queue, version and job-content member names of the job of the analysis `make()`."""
    # The job request of a queue that the platform does not serve tells the queue; the run
    # against that queue gives the upload.
    since = len(platform.server.log)
    with contextlib.suppress(ConnectionError):
        make().execute(timeout=30)
    queue = platform.worker(job_queue(platform, since)).succeed().install()
    with contextlib.suppress(Exception):  # what the analysis makes of the empty result
        make().execute(timeout=30)
    if not queue.uploads:
        raise LookupError(f"no job content was uploaded to the queue {queue.queue!r}")
    content = json.loads(queue.uploads[-1])
    return {"queue": queue.queue, "version": content.get("version"), "job content": list(content)}


# ---- the file ------------------------------------------------------------------------------------


def reference():
    # The warnings of the examples (a table without columns, an analysis's old worker) are no rows.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return {"fields": field_rows(), "codecs": codec_rows(), "workers": worker_rows()}


def compact(value):
    return json.dumps(value, ensure_ascii=False, allow_nan=False)


def text(ref):
    """The file's text: a section per kind, a line per row's member (its value on that line)."""
    lines = ["{"]
    for i, (section, rows) in enumerate(ref.items()):
        lines.append(f"  {compact(section)}: {{")
        for j, (row, members) in enumerate(rows.items()):
            lines.append(f"    {compact(row)}: {{")
            items = [f"      {compact(k)}: {compact(v)}" for k, v in members.items()]
            lines.append(",\n".join(items))
            lines.append("    }" + ("," if j < len(rows) - 1 else ""))
        lines.append("  }" + ("," if i < len(ref) - 1 else ""))
    lines.append("}")
    return "\n".join(lines) + "\n"


def changed_rows(expected, actual):
    """'section.row: change' per change of a row's members (a row added or dropped as a whole)."""
    out = []
    for section in sorted(expected.keys() | actual.keys()):
        old, new = expected.get(section, {}), actual.get(section, {})
        for row in sorted(old.keys() | new.keys()):
            if row not in old:
                out.append(f"{section}.{row}: new row")
            elif row not in new:
                out.append(f"{section}.{row}: row gone")
            else:
                out += [f"{section}.{row}: {change}" for change in changes(old[row], new[row])]
    return out


def changes(old, new, prefix=""):
    """'key old -> new' per key of two mappings whose values differ, keys of mappings within
    them named by their dotted path ('key order [...] -> [...]' when the keys of both change order)."""
    out = []
    for key in [*old, *(k for k in new if k not in old)]:
        a, b = old.get(key), new.get(key)
        if isinstance(a, dict) and isinstance(b, dict):
            out += changes(a, b, f"{prefix}{key}.")
            kept = [k for k in a if k in b], [k for k in b if k in a]
            if kept[0] != kept[1]:
                out.append(f"{prefix}{key} order {compact(kept[0])} -> {compact(kept[1])}")
        elif a != b or (key in old) != (key in new):
            shown_a = compact(a) if key in old else "(none)"
            shown_b = compact(b) if key in new else "(none)"
            out.append(f"{prefix}{key} {shown_a} -> {shown_b}")
    return out


def difference(committed, made):
    """A readable account of how `made` differs from the `committed` text; empty when equal."""
    if committed == made:
        return ""
    try:
        rows = changed_rows(json.loads(committed), json.loads(made))
    except ValueError:
        rows = ["the committed file is no JSON"]
    diff = difflib.unified_diff(committed.splitlines(), made.splitlines(), "committed", "built", lineterm="")
    return "\n".join(rows + [""] + list(diff))


def main(argv=None):
    argparse.ArgumentParser(description=__doc__.split("\n")[0]).parse_args(argv)
    PATH.write_text(text(reference()), encoding="utf-8")
    print(f"make_wire_reference: wrote {PATH}")


if __name__ == "__main__":
    main()
