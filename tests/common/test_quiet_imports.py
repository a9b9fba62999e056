"""The warning filters around the kit's quiet imports (`geo`'s first reads of `np`, `pd`, `plt` and
`Rectangle`) that overlap in several threads: afterwards the filters are those in force before the first
began, with the changes that the app made meanwhile and none of the imported libraries'. A child
interpreter with stand-in libraries whose imports wait for each other, so that the imports surely overlap
and end in the order the test sets (the first in the first out, where catch_warnings put back the second's
copy), and with `-W error`, so that every warning that is not ignored raises. The stand-in pyplot fails,
so that each read of `plt` imports it anew, playing a case of its own each time: the app binds a list of
its own meanwhile; the import ends inside the app's catch_warnings; a trace function reads the filters
at every line that runs after the library's own, the end's included, as another thread that the
interpreter switches to there would; the library warns under a filter of its own while it loads, and again
when called afterwards; the library resets the filters after the app put an entry in front, and code that the
end runs for that entry empties the window's record of the removed entries: a planted key of the added ones,
and (the app having bound a class of its own as `re.Pattern` before the kit's import) that class's
`pattern`."""

import ast
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import quenyx

PACKAGE_ROOT = os.path.dirname(os.path.dirname(quenyx.__file__))

LIBRARIES = {
    # Each stand-in warns and adds a filter of its own while it loads (numpy adds four), both of which
    # the kit discards.
    "sync.py": """
        import threading
        events = {name: threading.Event() for name in
                  ["numpy in", "pandas in", "app's turn", "app done", "numpy out", "pyplot in", "patches out",
                   "pyplot resets", "app rebinds", "pyplot ignores", "app catches", "app_pattern in",
                   "app_pattern added", "emptied_removed in", "emptied_removed added"]}
        case = "overlapping"  # what the next import of pyplot plays
        def wait(other):
            assert events[other].wait(60), other
        def meet(mine, other):
            events[mine].set()
            wait(other)
    """,
    "numpy/__init__.py": """
        import warnings, sync
        warnings.filterwarnings("always", message="numpy's own")
        sync.meet("numpy in", "pandas in")
        warnings.warn("numpy warns", FutureWarning)
        sync.meet("app's turn", "app done")  # the app changes the filters while both imports run
    """,
    "pandas/__init__.py": """
        import warnings, sync
        sync.meet("pandas in", "numpy in")
        warnings.warn("pandas warns")
        warnings.simplefilter("default", DeprecationWarning)
        sync.wait("numpy out")  # the first in is out first
    """,
    "matplotlib/__init__.py": "",
    "matplotlib/pyplot.py": """
        import warnings, sync
        if sync.case == "overlapping":
            sync.meet("pyplot in", "patches out")  # the last one out fails
            warnings.resetwarnings()
            raise RuntimeError("pyplot breaks")
        if sync.case == "rebinding":
            warnings.resetwarnings()
            warnings.simplefilter("ignore")
            sync.meet("pyplot resets", "app rebinds")
            raise RuntimeError("pyplot breaks")
        if sync.case == "spanning_catch_warnings":
            warnings.simplefilter("ignore", UserWarning)
            sync.meet("pyplot ignores", "app catches")
            raise RuntimeError("pyplot breaks")
        if sync.case in ("app_pattern", "emptied_removed"):
            sync.meet(sync.case + " in", sync.case + " added")
            warnings.resetwarnings()
            raise RuntimeError("pyplot breaks")
        if sync.case == "traced_end":
            import sys
            warnings.simplefilter("ignore", UserWarning)  # a change, so the end tells the warnings module
            sys.settrace(sync.trace)  # until the app's read returns
            raise RuntimeError("pyplot breaks")
        assert sync.case == "own_filter", sync.case
        warnings.simplefilter("default", UserWarning)
        def warn():
            warnings.warn("pyplot warns")
        warn()  # shown once, under its own filter
    """,
    "matplotlib/patches.py": """
        import warnings, sync
        sync.wait("pyplot in")
        warnings.filterwarnings("ignore", category=UserWarning)
        Rectangle = "a rectangle"
    """,
}

APP = """
    import copy, pickle, re, sys, threading, warnings

    class AppPattern:
        # What the app binds as re.Pattern before it imports the kit: a message that matches no text,
        # whose `pattern` runs the app's code (a step, then the collection, as PlantedKey's comparison).
        step = None
        read = False
        def match(self, text):
            return None
        @property
        def pattern(self):
            AppPattern.read = True
            step, AppPattern.step = AppPattern.step, None
            if step:
                step()
                gc.collect()
            return "the app's"

    real_pattern, re.Pattern = re.Pattern, AppPattern
    import quenyx.geo as g
    import sync
    from sync import events

    sys.setswitchinterval(1e-5)
    warnings.filterwarnings("ignore", message="the app removes this")
    removed = warnings.filters[0]
    found = warnings.filters
    before = list(found)

    def copies(filters):
        # What pickle (each protocol), copy.copy and copy.deepcopy make of warnings.filters.
        pickled = [pickle.loads(pickle.dumps(filters, protocol)) for protocol in range(pickle.HIGHEST_PROTOCOL + 1)]
        return pickled + [copy.copy(filters), copy.deepcopy(filters)]

    def read(name, then=None):
        try:
            getattr(g, name)
        except RuntimeError as e:
            errors.append(str(e))
        if then:
            events[then].set()

    def emptied_at_the_end(message, arm):
        # pyplot resets the filters after the app put an entry in front: the window's record of the
        # removed entries alone holds that entry then. What the end runs for it (`arm` sets it up, and
        # gives what tells that it ran) empties the record; the entry goes back all the same, last (the
        # entry that followed it was the window's own).
        before = list(found)
        t = threading.Thread(target=read, args=("plt",))
        t.start()
        assert events[sync.case + " in"].wait(60)
        warnings.filters.insert(0, ("ignore", message, Warning, None, 0))
        ran = arm(warnings.filters)
        events[sync.case + " added"].set()
        t.join()
        assert ran() and warnings.filters is found, warnings.filters
        assert found[:-1] == before and found[-1] == ("ignore", message, Warning, None, 0), found
        del found[-1]

    def app_pattern():
        # The kit tells the end's entry by the type of a compiled pattern: the app's class is none of its
        # business, and its `pattern`, which would empty the record, is never read.
        def arm(filters):
            AppPattern.step = filters.removed.clear
            return lambda: not AppPattern.read
        emptied_at_the_end(AppPattern(), arm)

    def emptied_removed():
        # A key of the window's `added` whose hash is the id of the app's entry: the end compares it
        # when it asks whether an importing thread added that entry.
        def arm(filters):
            key = PlantedKey(id(filters[0]))
            filters.added[key] = None
            key.step = filters.removed.clear
            return lambda: "step" not in vars(key)
        emptied_at_the_end(re.compile("".join(["the app's ", "entry"])), arm)

    def run(case):
        sync.case = case.__name__
        try:
            case()
            print(case.__name__ + ": as the app set")
        except Exception as e:
            print(f"{case.__name__}: {type(e).__name__}: {e}")
        warnings.filters = found  # for the next case, whatever this one left

    errors = []
    run(app_pattern)  # the first window of the kit's since the app bound its class as re.Pattern
    re.Pattern, sync.case = real_pattern, "overlapping"
    errors.clear()
    threads = [threading.Thread(target=read, args=("np", "numpy out")), threading.Thread(target=read, args=("pd",))]
    for t in threads:
        t.start()
    assert events["app's turn"].wait(60)
    warnings.filterwarnings("error", message="the app adds this")
    added = warnings.filters[0]
    warnings.filters.remove(removed)
    events["app done"].set()
    for t in threads:
        t.join()
    assert warnings.filters is found, warnings.filters
    assert warnings.filters == [added] + before[1:] and added[1].pattern == "the app adds this", warnings.filters
    print("numpy and pandas:", g.np.__name__, g.pd.__name__)

    before = list(found)
    threads = [threading.Thread(target=read, args=("plt",)), threading.Thread(target=read, args=("Rectangle", "patches out"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert warnings.filters is found and warnings.filters == before, warnings.filters
    print("pyplot and patches:", errors, g.Rectangle)

    def rebinding():
        # pyplot resets the filters and ignores every warning, then the app binds a list of its own.
        t = threading.Thread(target=read, args=("plt",))
        t.start()
        assert events["pyplot resets"].wait(60)
        mine = ("error", None, RuntimeWarning, None, 0)
        warnings.filters = rebound = [mine] + list(warnings.filters)
        events["app rebinds"].set()
        t.join()
        assert warnings.filters is rebound and rebound == [mine] + before, rebound
        assert found == before, found

    def spanning_catch_warnings():
        # The last import ends inside the app's catch_warnings, which then puts the noting list back.
        t = threading.Thread(target=read, args=("plt",))
        t.start()
        assert events["pyplot ignores"].wait(60)
        with warnings.catch_warnings():
            events["app catches"].set()
            t.join()
        filters = warnings.filters
        assert type(filters).__name__ == "QuietFilters" and filters == before, filters
        for copied in copies(filters):
            assert type(copied) is list and copied == before, copied

    def traced_end():
        # At every event of the lines that run after pyplot's last one (the import's way out, then the
        # end's, which calls the warnings module), whatever warnings.filters is pickles and copies as a
        # plain list of its entries; where it is the app's list again, an entry that it did not hold
        # before is the end's.
        failures, ends = [], []
        def trace(frame, event, arg):
            filters = warnings.filters
            try:
                entries = list(filters)
                for copied in copies(filters):
                    assert type(copied) is list and copied == entries, copied
            except Exception as e:
                failures.append(f"{frame.f_code.co_name}, line {frame.f_lineno}: {type(e).__name__}: {e}")
            if filters is found:
                ends.extend(entry for entry in filters if entry not in before)
            return trace
        sync.trace = trace
        try:
            g.plt
        except RuntimeError as e:
            assert str(e) == "pyplot breaks", e
        finally:
            sys.settrace(None)
        assert not failures, failures
        assert ends, "no event saw the end's entry"
        assert warnings.filters is found and found == before, found

    def own_filter():
        # pyplot warns under a filter of its own while it loads; its next warning meets the app's error.
        g.plt
        assert warnings.filters is found and found == before, found
        try:
            g.plt.warn()
        except UserWarning as e:
            assert str(e) == "pyplot warns", e
        else:
            raise AssertionError("pyplot's warning was not raised")

    for case in rebinding, spanning_catch_warnings, traced_end, emptied_removed, own_filter:
        run(case)

    try:
        warnings.warn("the app's warning")
    except UserWarning as e:
        print("raised:", e)
"""


def test_overlapping_quiet_imports_leave_the_filters_as_the_app_left_them(tmp_path, planted_key):
    for name, text in LIBRARIES.items():
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_text(textwrap.dedent(text))
    # The class's text from its file: inspect finds a class by its module's name, and another
    # folder's conftest may hold that name in sys.modules.
    conftest = (Path(__file__).resolve().parents[1] / "conftest.py").read_text()
    (node,) = [n for n in ast.parse(conftest).body if isinstance(n, ast.ClassDef) and n.name == planted_key.__name__]
    program = "import gc\n" + ast.get_source_segment(conftest, node) + "\n" + textwrap.dedent(APP)
    result = subprocess.run([sys.executable, "-W", "error", "-c", program], capture_output=True,
                            text=True, timeout=120,
                            env={**os.environ, "PYTHONPATH": f"{tmp_path}{os.pathsep}{PACKAGE_ROOT}"})
    assert result.stdout.splitlines() == [
        "app_pattern: as the app set",
        "numpy and pandas: numpy pandas",
        "pyplot and patches: ['pyplot breaks'] a rectangle",
        "rebinding: as the app set",
        "spanning_catch_warnings: as the app set",
        "traced_end: as the app set",
        "emptied_removed: as the app set",
        "own_filter: as the app set",
        "raised: the app's warning",
    ], result.stderr
