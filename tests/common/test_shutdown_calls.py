"""A kit call made first inside a finalizer at shutdown finds the modules that the kit's C++ looks
up (the table `later_imports` of qx.h), as Python code finds the modules that it imports at the
top of its module: in each phase of shutdown where a finalizer runs, while the import system
refuses every module. Also the table's rule for each kit module's import, and shutdown's order for
a module that no kit module looks up.

Each child interpreter runs the app's code, then keeps one object per case where shutdown frees it
in one phase (`SHAPES`), and the object's finalizer makes the case's call. Each extension module
has its own import cache: within one, each case's call is the first to look up a module of its
own."""

import os
import pathlib
import re
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

from quenyx import _layercheck

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"

# Code that runs before the app's first kit import, the app's code (the body of a function, whose
# locals the calls use), then its cases: the call, made first inside a finalizer at shutdown, and
# the line that it writes (by phase, where they differ).
OK = "ok"
AS_PLAIN_IMPORT = "the error of `import numpy` inside a finalizer at shutdown"
# An atexit function registered before the first kit import runs after the kit's own: it walks
# sys.modules as app code may, when every kit module has kept its modules.
WALKER = """
import atexit

def walk(write=os.write):
    try:
        [(m.__name__, m.__dict__) for m in sys.modules.values() if m is not None]
        outcome = "ok"
    except Exception as e:
        outcome = f"{type(e).__name__}: {e}"
    write(1, f"sys.modules walked in an atexit function: {outcome}\\n".encode())

atexit.register(walk)
"""
# Keys of sys.modules with the hashes of modules that the kit looks up but nothing loaded, met by
# each lookup of those names there. From the first atexit function on (`meddle`, which the app calls
# after its kit imports) until the last (registered before them), each meeting grows and shrinks
# sys.modules and collects: the kit keeps its modules in between.
CRAFTED_KEYS = """
import atexit, gc

class Crafted(str):
    def __hash__(self):
        return hash(str(self))

    def __eq__(self, other, gc=gc, sys=sys):
        global met
        if meddling:
            met += 1
            for i in range(64):
                sys.modules[f"crafted {i}"] = None
            for i in range(64):
                del sys.modules[f"crafted {i}"]
            gc.collect()
        return False

meddling, met = False, 0

def meddle():
    for name in ("numpy", "pandas", "trimesh"):
        sys.modules[Crafted(name)] = None
    atexit.register(globals().update, meddling=True)

def done(write=os.write):
    global meddling
    meddling = False
    write(1, f"crafted keys met at shutdown: {met > 0}\\n".encode())

atexit.register(done)
"""
CHILDREN = {
    "kit": (
        WALKER,
        """
        import datetime
        from io import StringIO
        import json
        from quenyx.core import File
        from quenyx.views import DataGroup, DataItem, TableResult, _PlotlySubResult
        from quenyx.external.dynamo import DynamoFile
        from quenyx.external.farwork import _StreamedDict
        from quenyx.external.generic import GenericAnalysis
        from quenyx.external.korvath.korvath import Model
        from quenyx.external.olvinder.olvinder import OlvinderAnalysis
        from quenyx.external.pellamor import OutputFileParser
        from quenyx.external.robot import RobotAnalysis
        from quenyx.external.spreadsheet import SpreadsheetTemplate
        from quenyx.external.tovrel import CalculationModel, ConsolidationModel, Model1D
        import quenyx.parametrization as p

        class Form(p.Parametrization):
            length = p.NumberField("Length", min=1, max=10)

        graph = File.from_data(b'{"Inputs": []}')
        generic = GenericAnalysis([], "key", ["out.txt"])
        robot = RobotAnalysis(File.from_data(b"robot model"))
        olvinder = OlvinderAnalysis(File.from_data(b"olvinder model"))
        day = datetime.date(2024, 5, 1)
        # weakref.finalize, which a File() uses, imports atexit on its first use, which fails at
        # shutdown in plain Python too.
        File()
        import numpy  # after the kit: parametrization's np is bound at its first read
        """,
        {
            "views re": ('DataGroup(b=DataItem("b", 2))', OK),
            "views collections.abc": ("TableResult([[1, 2]])", OK),
            "views json": ('_PlotlySubResult({"data": []})._serialize()', OK),
            "dynamo json": ("DynamoFile(graph)", OK),
            "farwork quenyx.core": ("generic._get_job_content(timeout=1)", OK),
            "farwork json": ('_StreamedDict.from_dict({"a": 1})', OK),
            "korvath json": ("Model()._serialize()", OK),
            "parametrization numbers": ("Form()._generate_entity_type()", OK),
            "parametrization datetime": ('p.DateField("Day")._deserialize_param("2024-05-01")', OK),
            "parametrization munch": ('p._deserialize_params({"a": {"type": "number"}}, {"a": 1})', OK),
            "parametrization numpy": ("p.np", OK),
            "pellamor builtins": (
                'OutputFileParser(StringIO("no version"))',
                "ParsingError: Could not extract version number ([VERSION EXTERNALS]) from the output file.",
            ),
            # The builtins restored before the last collection have no `open` (plain Python's
            # `open(...)` there: NameError).
            "spreadsheet builtins": (
                "SpreadsheetTemplate.from_path(json.__file__, [])",
                {"entries set to None": OK, "last collection": "AttributeError: module 'builtins' has no attribute 'open'"},
            ),
            "robot base64": ("robot._generate_job_content()", OK),
            "olvinder io": ("olvinder._generate_job_content()", OK),
            "tovrel collections": ("Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI)", OK),
            "views date cell": ("TableResult([[day]])._serialize()", OK),
            "parametrization date value": ('p._serialize_params({"d": day})', OK),
        },
    ),
    "app imports munch": (
        CRAFTED_KEYS,
        """
        import datetime
        import munch
        from quenyx.core import Color
        from quenyx.views import DataGroup, DataItem
        import quenyx.parametrization as p

        DataGroup(b=DataItem("b", 2))

        def import_numpy():
            import numpy

        # No value can be one of numpy's while numpy is not loaded: the serializer does not load it.
        assert p._serialize_params({"c": Color(1, 2, 3), "l": [1.5]}) == {"c": {"r": 1, "g": 2, "b": 3}, "l": [1.5]}
        assert "numpy" not in sys.modules
        meddle()
        """,
        {
            "control (a call made before)": ('DataGroup(b=DataItem("b", 2))', OK),
            "parametrization date value (numpy never loaded)": (
                'p._serialize_params({"d": datetime.date(2024, 5, 1)})', OK),
            "parametrization munch (the app's)": ('p._deserialize_params({"a": {"type": "number"}}, {"a": 1})', OK),
            "parametrization numpy (never loaded)": ("p.np", AS_PLAIN_IMPORT),
            "import numpy": ("import_numpy()", None),  # what the case above compares with
        },
    ),
    # The modules that tovrel's and dynamo's imports do not load (numbers, and the parse error of
    # dynamo's XML reader) are imported when shutdown begins.
    "tovrel and dynamo alone": (
        "",
        """
        from io import BytesIO
        from quenyx.external.dynamo import get_dynamo_result
        from quenyx.external.tovrel import CalculationModel, ConsolidationModel, Model2D

        model = Model2D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI, [(0.0, 0.0), (100.0, 0.0)])
        top = [model.create_point(0.0, 5.0), model.create_point(100.0, 5.0)]
        assert "numbers" not in sys.modules and "xml.etree.ElementTree" not in sys.modules
        """,
        {
            "tovrel numbers": ('model.create_layer(top, "Sand", 0, 0)', OK),
            "dynamo xml.etree.ElementTree": (
                'get_dynamo_result(BytesIO(b"<a>"), id_="x")',
                "ParseError: no element found: line 1, column 3",
            ),
        },
    ),
}


# Where each case's object is kept: the phase of shutdown in which it is freed.
SHAPES = {
    # A module of its own, made last: freed when its entry of sys.modules is set to None.
    "entry set to None": """
for name, call in cases().items():
    sys.modules["holder of " + name] = holder = types.ModuleType("holder of " + name)
    holder.keep = finalized(name, call)
del holder
""",
    # The main script's namespace (in a cycle: the script defines functions), freed by the
    # collection after sys.modules is emptied.
    "main script's global": """
kept = [finalized(name, call) for name, call in cases().items()]
""",
    # The same for an app module that defines a function.
    "app module's global": """
sys.modules["app"] = app = types.ModuleType("app")
exec("def helper():\\n    return helper", vars(app))
app.kept = [finalized(name, call) for name, call in cases().items()]
del app
""",
}
PHASES = {"entry set to None": "entries set to None", "main script's global": "last collection",
          "app module's global": "last collection"}

CHILD = """
import os, sys, types
{before}

def cases():
{app}
    return {{
{calls}
    }}

def finalized(name, call, write=os.write, modules=sys.modules):
    class Case:
        def __del__(self):
            try:
                call()
                outcome = "ok"
            except Exception as e:
                outcome = f"{{type(e).__name__}}: {{e}}"
            phase = "entries set to None" if modules else "last collection"
            write(1, f"{{name}}: {{phase}}: {{outcome}}\\n".encode())
    return Case()
{keep}
"""


def run(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def child_code(before, app, cases, keep):
    calls = "".join(f"        {name!r}: lambda: {call},\n" for name, (call, _) in cases.items())
    return CHILD.format(before=before, app=textwrap.indent(textwrap.dedent(app), "    "), calls=calls, keep=keep)


@pytest.fixture(scope="module")
def outcomes():
    """Each shape's lines by case, from one run of each child in each shape."""
    runs = [(shape, child_code(*child, keep)) for shape, keep in SHAPES.items() for child in CHILDREN.values()]
    with ThreadPoolExecutor(max_workers=4) as pool:
        outputs = list(pool.map(run, [code for _, code in runs]))
    found = {shape: {} for shape in SHAPES}
    for (shape, _), output in zip(runs, outputs):
        found[shape].update(line.split(": ", 1) for line in output.splitlines())
    return found


CASES = [
    pytest.param(shape, name, expected, id=f"{shape}: {name}")
    for shape in SHAPES for _, _, cases in CHILDREN.values() for name, (_, expected) in cases.items()
    if expected is not None
]


@pytest.mark.parametrize("shape, name, expected", CASES)
def test_first_call_inside_a_finalizer_at_shutdown(outcomes, shape, name, expected):
    lines = outcomes[shape]
    if isinstance(expected, dict):
        expected = expected[PHASES[shape]]
    if expected == AS_PLAIN_IMPORT:
        expected = lines["import numpy"].split(": ", 1)[1]
        assert expected.startswith("ImportError: ")
    assert lines[name] == f"{PHASES[shape]}: {expected}"


@pytest.mark.parametrize("shape", SHAPES)
def test_nothing_of_the_kit_is_in_sys_modules(outcomes, shape):
    assert outcomes[shape]["sys.modules walked in an atexit function"] == "ok"


@pytest.mark.parametrize("shape", SHAPES)
def test_keys_of_sys_modules_that_run_app_code(outcomes, shape):
    assert outcomes[shape]["crafted keys met at shutdown"] == "True"


# ---- the table's rule, for each kit module ---------------------------------------------------------

KIT_MODULES = {
    "quenyx." + ".".join(folder.relative_to(SRC).parts): folder
    for folder in sorted(body.parent for body in SRC.rglob("module.cpp"))
    if not folder.name.startswith("_layercheck") and folder != SRC / "external" / "example"
}
# A lookup names its module as a template argument (`qx::lookup<"json">("dumps")`); a template of the
# module's that forwards its own `ModuleName M` is called with a literal in its turn.
LOOKUP = re.compile(r"\b(?:qx::)?(?:import|import_if_loaded|lookup)<([^>]*)>")
LITERAL = re.compile(r'\b\w+<"([^"]+)">')
LAZY_IMPORTS = re.compile(r"qx::lazy_imports\(\s*\w+\s*,\s*\{(.*?)\}\s*,\s*(?:true|false)\s*\)", re.S)
LAZY_ROW = re.compile(r'\{\s*"\w+"\s*,\s*"([^"]+)"')

# A bare interpreter that forks once per kit module: the fork imports it alone and sends back
# sys.modules (the parent imports nothing that the forks would inherit).
FORKS = """
import os, sys
for name in sys.argv[1:]:
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            __import__(name)
            text = " ".join(sorted(sys.modules))
        except BaseException as e:
            text = "! " + type(e).__name__ + ": " + str(e)
        with os.fdopen(w, "w") as out:
            out.write(text)
        os._exit(0)
    os.close(w)
    with os.fdopen(r) as got:
        print(name, got.read())
    os.waitpid(pid, 0)
"""


def looked_up(folder):
    """The modules that the C++ of the module's folder names in its lookups."""
    text = "".join(path.read_text() for pattern in ("*.cpp", "*.h") for path in sorted(folder.glob(pattern)))
    names = LITERAL.findall(text)
    forwarded = {argument for argument in LOOKUP.findall(text) if not argument.startswith('"')}
    assert forwarded <= {"M"}, f"a lookup of {folder} that the expressions miss: {forwarded}"
    for rows in LAZY_IMPORTS.findall(text):
        lazy = LAZY_ROW.findall(rows)
        assert lazy, f"a lazy_imports call of {folder} without rows that the expression reads"
        names += lazy
    assert len(LAZY_IMPORTS.findall(text)) == text.count("qx::lazy_imports("), folder
    return set(names)


@pytest.fixture(scope="module")
def loaded_by_import():
    """Each kit module: the modules in sys.modules after its import alone."""
    done = subprocess.run([sys.executable, "-c", FORKS, *KIT_MODULES], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    return dict(line.split(" ", 1) for line in done.stdout.splitlines())


@pytest.mark.parametrize("kit_module", KIT_MODULES)
def test_a_kit_modules_import_loads_the_modules_that_its_cpp_looks_up(loaded_by_import, kit_module):
    table = {name: (on_use, imported_for) for name, on_use, imported_for in _layercheck.later_imports()}
    names = looked_up(KIT_MODULES[kit_module])
    assert names <= table.keys()
    loaded = loaded_by_import[kit_module]
    assert not loaded.startswith("! "), loaded
    loaded = set(loaded.split())
    missing = {name for name in names - loaded if not table[name][0] and table[name][1] != kit_module}
    assert not missing
    # A module named for this kit module is one that its import does not load.
    assert not {name for name, (_, imported_for) in table.items() if imported_for == kit_module} & loaded


def test_the_expressions_find_the_lookups():
    assert looked_up(SRC / "views") >= {"re", "collections.abc", "json"}
    assert looked_up(SRC / "geo") >= {"numpy", "pandas", "matplotlib.pyplot", "matplotlib.patches"}
    # The modules imported when shutdown begins, each with its case above.
    assert {(name, imported_for) for name, _, imported_for in _layercheck.later_imports() if imported_for} == {
        ("numbers", "quenyx.external.tovrel"), ("xml.etree.ElementTree", "quenyx.external.dynamo")}


# ---- shutdown's order ------------------------------------------------------------------------------

# An object that the app keeps in a module that no loaded kit module looks up (gzip, beside
# quenyx.views) is finalized where it is without the kit: gzip is freed when its entry of
# sys.modules is set to None, the object in the collection after sys.modules is emptied.
ORDER = """
import os, sys, weakref
{kit}

class Report:
    def __del__(self, write=os.write, modules=sys.modules, sys=sys):
        gone = sys.gzip_ref() is None
        write(1, f"kept object finalized: sys.modules empty {{not modules}}, gzip freed {{gone}}\\n".encode())

def freed(ref, write=os.write, modules=sys.modules):
    write(1, f"gzip freed: sys.modules empty {{not modules}}\\n".encode())

def keep():  # leaves no reference to gzip in __main__
    import gzip
    gzip.keep = Report()
    sys.gzip_ref = weakref.ref(gzip, freed)  # sys outlives the modules' dicts

keep()
"""


def test_a_module_that_no_kit_module_looks_up_is_freed_as_without_the_kit():
    assert run(ORDER.format(kit="import quenyx.views")) == run(ORDER.format(kit="")) == (
        "gzip freed: sys.modules empty False\n"
        "kept object finalized: sys.modules empty True, gzip freed True\n"
    )
