"""An app's daemon threads that are inside a kit call when the main thread returns: the process ends as
plain Python's does, with exit code 0 and all that it printed. From 3.11 to 3.13 the interpreter ends such a
thread at its next attempt to take the GIL, from a body's release of the GIL as from Python code that the
body runs (a callback, an import, a stream's read). Each run is a child interpreter; several runs per
workload, since when the threads are caught differs from run to run."""

import os
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

WORKLOADS = {
    # The description and the evaluated state of a form whose callbacks are Python functions.
    "form": (
        """
        from munch import Munch
        from quenyx.parametrization import DynamicArray, Lookup, NumberField, Parametrization, Tab

        def longer(params, **kwargs):
            return params.geometry.length > 2

        class Form(Parametrization):
            geometry = Tab("Geometry")
            geometry.length = NumberField("Length", default=6)
            geometry.width = NumberField("Width", visible=longer)
            loads = Tab("Loads")
            loads.points = DynamicArray("Points", default=[{"position": 2.0}])
            loads.points.position = NumberField("Position", max=Lookup("geometry.length"), visible=longer)

        params = Munch(geometry=Munch(length=6, width=1), loads=Munch(points=[Munch(position=2.0)] * 20))
        """,
        """
        Form()._generate_entity_type()
        Form()._generate(params, entity_id=1, entity_name="e", workspace_id=1)
        """,
    ),
    # A result table read from an output document, scanned with the GIL released.
    "result-reader": (
        """
        from io import BytesIO
        from quenyx.external.korvath.korvath import OutputFileParser

        ns = OutputFileParser._NS["korvath"]
        rows = "".join(f'<k:row><k:p0 v="N{i}"/><k:p1 v="{i}.5"/></k:row>' for i in range(2000))
        document = (f'<project xmlns:k="{ns}"><container><table name="Reactions" id="1" t="x"><k:obj>'
                    f'<k:p0 h="Reactions"><k:h><k:h0 t="Node"/><k:h1 t="Rz"/></k:h>{rows}</k:p0>'
                    "</k:obj></table></container></project>").encode()
        """,
        """
        OutputFileParser.get_result(BytesIO(document), "Reactions")
        """,
    ),
    # A worker job's content: input files read from their streams and encoded.
    "job-content": (
        """
        from quenyx.core import File
        from quenyx.external.generic import GenericAnalysis

        files = [(f"in{i}.txt", File.from_data(bytes(range(256)) * 400)) for i in range(4)]
        """,
        """
        GenericAnalysis(files, "key", ["out.txt"])._get_job_content(timeout=1).getvalue()
        """,
    ),
    # A name that a module loads on first use, each time through the module's __getattr__.
    "lazy-name": (
        """
        import quenyx.external.pellamor as pellamor
        """,
        """
        pellamor.__getattr__("pd")
        """,
    ),
}

PROGRAM = """
import sys, threading, time
{setup}
def work():
{call}

def loop():
    while True:
        work()

work()
for _ in range(4):
    threading.Thread(target=loop, daemon=True).start()
time.sleep(0.2)
print("the main thread returns", *range(2000))
"""

# Fewer under the sanitizers, whose interpreters start several times slower.
RUNS = 3 if os.environ.get("QUENYX_SANITIZER") else 6


def run_once(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr[-3000:]


@pytest.mark.parametrize("workload", WORKLOADS)
def test_daemon_threads_inside_the_kit_at_exit(workload):
    setup, call = WORKLOADS[workload]
    code = PROGRAM.format(setup=textwrap.dedent(setup), call=textwrap.indent(textwrap.dedent(call), "    "))
    expected = " ".join(["the main thread returns", *map(str, range(2000))]) + "\n"
    cores = len(os.sched_getaffinity(0))  # the ones this process may run on, not the machine's
    with ThreadPoolExecutor(max_workers=max(2, min(RUNS, cores))) as pool:
        outcomes = list(pool.map(run_once, [code] * RUNS))
    for returncode, stdout, stderr in outcomes:
        assert (returncode, stdout) == (0, expected), stderr


# The pile program's scans (tables, sections, version, calculation type) read their markers, objects of
# static storage duration, with the GIL released; these texts keep them reading the markers. Two daemon
# threads per scan, and the main thread returns once every thread has finished a scan, so that each is
# back inside one while exit() destroys what has a destructor. Under the sanitizers a marker read after
# that is a heap-use-after-free, whose report (in the run's reports folder: the process often ends
# before ASan ends it) fails the run.
SCANS = """
import threading
from quenyx.external import pellamor

head = ("[VERSION EXTERNALS]\\nDAZAvivedorudEvev.dll=19.1\\n[END OF VERSION EXTERNALS]\\n"
        "[MODEL]\\n1 : Model = Tension Piles\\n[END OF MODEL]\\n")
tables = "[END OF COLUMN\\n" * 1_000_000
tension = object.__new__(pellamor._PreliminaryTensionParserV17)
tension._raw_results = "1 : Number of piles in group\\n" * 500_000

class Output:  # an output file whose text the readers get without a copy
    def __init__(self, text):
        self.text = text

    def getvalue(self):
        return self.text

versions = Output("[VERSION EXTERNALS]\\n" * 1_000_000)
types = Output(head + "[CALCULATIONTYPE]\\n" * 1_000_000)
scans = [
    lambda: pellamor._PreliminaryTensionParserV19._parse_tables(tables, False),
    lambda: tension.results(False),
    lambda: pellamor.OutputFileParser(versions),
    lambda: pellamor.OutputFileParser(types),
]

def scan(kind):
    try:
        scans[kind]()
    except pellamor.ParsingError:  # no version, no calculation type
        pass

def loop(kind, scanned):
    while True:
        scan(kind)
        scanned.set()

for kind in range(len(scans)):
    scan(kind)
events = [threading.Event() for _ in range(2 * len(scans))]
for i, scanned in enumerate(events):
    threading.Thread(target=loop, args=(i % len(scans), scanned), daemon=True).start()
for scanned in events:
    scanned.wait()
print("the main thread returns")
"""


def test_daemon_threads_inside_the_pile_scans_at_exit():
    returncode, stdout, stderr = run_once(SCANS)
    assert (returncode, stdout) == (0, "the main thread returns\n"), stderr


# A value made once, on first use, being made by a daemon thread when the main thread returns, and
# needed again during finalization by an object that a module holds and that uses the kit in its
# __del__. The making calls re.compile, which never returns in that thread, so the thread is stopped
# in the middle of the making; finalization makes its own value.
MAKINGS = {
    "a group's keyword check": (
        "from quenyx.views import DataGroup, DataItem",
        'DataGroup(a=DataItem("a", 1))',
    ),
    "an image's type": (
        "from quenyx.core import File\nfrom quenyx.views import _ImageSubResult",
        """_ImageSubResult(File.from_data(b'<svg xmlns="http://www.w3.org/2000/svg"/>'), None)._validate_type()""",
    ),
}

MAKING = """
import _thread, re, sys, threading, time, types
{setup}
making = threading.Event()

def never_in_a_thread(*args, made=re.compile, main=_thread.get_ident(), get_ident=_thread.get_ident, **kwargs):
    if get_ident() != main:
        making.set()
        time.sleep(3600)
    return made(*args, **kwargs)

re.compile = never_in_a_thread

def use():
    {call}

class UsesTheKitWhenDeleted:
    def __del__(self, use=use, print=print):
        use()
        print("made during finalization", flush=True)

holder = sys.modules["holder"] = types.ModuleType("holder")
holder.keep = UsesTheKitWhenDeleted()
del holder
threading.Thread(target=use, daemon=True).start()
making.wait()
"""


@pytest.mark.parametrize("making", MAKINGS)
def test_finalization_makes_a_value_that_a_stopped_thread_was_making(making):
    setup, call = MAKINGS[making]
    returncode, stdout, stderr = run_once(MAKING.format(setup=setup, call=call))
    assert (returncode, stdout) == (0, "made during finalization\n"), stderr
