"""A kit call made first inside a finalizer at shutdown, when the import system refuses every
module, finds the modules that the kit's C++ looks up (the table `later_imports` of qx.h, which the
kit holds from the start of shutdown until sys.modules is emptied), as Python code with its imports
at the top of its module does. Also the table's rule for each kit module's import, and the end of
the hold.

Each child interpreter keeps one object per case in a module of its own, made last: shutdown sets
that module's entry of sys.modules to None after the others, and the object's finalizer makes the
case's call. Each extension module has its own import cache: within one, each case's call is the
first to look up a module of its own."""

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

# The app's code (the body of a function, whose locals the calls use), then its cases: the call,
# made first inside a finalizer at shutdown, and the line that it writes.
OK = "ok"
AS_PLAIN_IMPORT = "the error of `import numpy` inside a finalizer at shutdown"
CHILDREN = {
    "kit": (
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
            "spreadsheet builtins": ("SpreadsheetTemplate.from_path(json.__file__, [])", OK),
            "robot base64": ("robot._generate_job_content()", OK),
            "olvinder io": ("olvinder._generate_job_content()", OK),
            "tovrel collections": ("Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI)", OK),
            "views date cell": ("TableResult([[day]])._serialize()", OK),
            "parametrization date value": ('p._serialize_params({"d": day})', OK),
        },
    ),
    "app imports munch": (
        """
        import munch
        from quenyx.views import DataGroup, DataItem
        import quenyx.parametrization as p

        DataGroup(b=DataItem("b", 2))

        def import_numpy():
            import numpy

        assert "numpy" not in sys.modules
        """,
        {
            "control (a call made before)": ('DataGroup(b=DataItem("b", 2))', OK),
            "parametrization munch (the app's)": ('p._deserialize_params({"a": {"type": "number"}}, {"a": 1})', OK),
            "parametrization numpy (never loaded)": ("p.np", AS_PLAIN_IMPORT),
            "import numpy": ("import_numpy()", None),  # what the case above compares with
        },
    ),
    # The modules that tovrel's and dynamo's imports do not load (numbers, and the parse error of
    # dynamo's XML reader) are imported when shutdown begins.
    "tovrel and dynamo alone": (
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

CHILD = """
import os, sys, types

def cases():
{app}
    return {{
{calls}
    }}

def finalized(name, call, write=os.write):
    class Case:
        def __del__(self):
            try:
                call()
                outcome = "ok"
            except Exception as e:
                outcome = f"{{type(e).__name__}}: {{e}}"
            write(1, f"{{name}}: {{outcome}}\\n".encode())
    return Case()

for name, call in cases().items():
    sys.modules["holder of " + name] = holder = types.ModuleType("holder of " + name)
    holder.keep = finalized(name, call)
del holder
"""


def run(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def child_code(app, cases):
    calls = "".join(f"        {name!r}: lambda: {call},\n" for name, (call, _) in cases.items())
    return CHILD.format(app=textwrap.indent(textwrap.dedent(app), "    "), calls=calls)


@pytest.fixture(scope="module")
def outcomes():
    """Each case's line, from one run of each child."""
    with ThreadPoolExecutor(max_workers=len(CHILDREN)) as pool:
        outputs = list(pool.map(run, [child_code(*child) for child in CHILDREN.values()]))
    return dict(line.split(": ", 1) for output in outputs for line in output.splitlines())


CASES = [
    pytest.param(name, expected, id=name)
    for _, cases in CHILDREN.values() for name, (_, expected) in cases.items() if expected is not None
]


@pytest.mark.parametrize("name, expected", CASES)
def test_first_call_inside_a_finalizer_at_shutdown(outcomes, name, expected):
    if expected == AS_PLAIN_IMPORT:
        expected = outcomes["import numpy"]
        assert expected.startswith("ImportError: ")
    assert outcomes[name] == expected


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
