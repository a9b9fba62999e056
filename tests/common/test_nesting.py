"""Forms, parameter sets, data groups and plotly figures nested without end raise RecursionError: at Python's
recursion limit, and at any recursion limit before the thread's stack runs out (3.11 counts C levels against
the limit that an app may raise; the C limits of 3.12 and 3.13 are sized for the interpreter's own frames).
Each case runs in a child interpreter, so that a crash fails the case."""

import subprocess
import sys
import textwrap

import pytest

# Members that hold themselves: the kit's, an app's whose hooks call the kit's, a row of an array.
SELF_HOLDING_FORMS = """
    from quenyx.parametrization import DynamicArray, Parametrization, Section, Tab

    class OwnTab(Tab):
        def _generate_entity_type(self, *args, **kwargs):
            return super()._generate_entity_type(*args, **kwargs)

        def _generate(self, *args, **kwargs):
            return super()._generate(*args, **kwargs)

    class Form(Parametrization):
        tab = Tab("Tab")

    class OwnForm(Parametrization):
        tab = OwnTab("Tab")

    class ArrayForm(Parametrization):
        section = Section("Section")
        section.rows = DynamicArray("Rows")

    Form.tab.again = Form.tab
    OwnForm.tab.again = OwnForm.tab
    ArrayForm.section.rows.again = ArrayForm.section.rows
"""

DEEP = """
    deep = []
    for _ in range(200_000):
        deep = [deep]
    deeper = {}
    for _ in range(200_000):
        deeper = {"a": deeper}
"""

# Items in their own subgroups: the kit's group, and an app's whose `_serialize` calls the kit's.
SELF_HOLDING_ITEMS = """
    class OwnGroup(v.DataGroup):
        def _serialize(self):
            return super()._serialize()

    item, own_item = v.DataItem("a"), v.DataItem("a")
    item._subgroup = v.DataGroup(item)
    own_item._subgroup = OwnGroup(own_item)
"""

CASES = {
    **{
        f"{form}-{part}": (SELF_HOLDING_FORMS, f"{cls}(){call}")
        for form, cls in [("form", "Form"), ("app-hooks", "OwnForm"), ("array", "ArrayForm")]
        for part, call in [
            ("description", "._generate_entity_type()"),
            ("state", "._generate(Munch(), entity_id=1, entity_name='e', workspace_id=1)"),
        ]
    },
    "serialized-set": (DEEP, "p._serialize_params({'a': deep})"),
    "serialized-mappings": (DEEP, "p._serialize_params(deeper)"),
    "decoded-set": (DEEP, "p._deserialize_params({}, deeper)"),
    "munchified-set": (DEEP, "p._deserialize_params(None, deeper)"),
    "data-item-in-its-own-subgroup": (SELF_HOLDING_ITEMS, "item._serialize()"),
    "data-item-in-an-app-group": (SELF_HOLDING_ITEMS, "own_item._serialize()"),
    # json refuses the NaN at once; the copy that replaces it walks the depth.
    "plotly-figure": (DEEP, "v.PlotlyResult({'x': float('nan'), 'deep': deeper})._serialize()"),
}

# Runs the statement on the main thread or on a new thread of the given stack, and prints the
# RecursionError's message or "no error".
RUNNER = """
    import sys, threading
    from munch import Munch
    from quenyx import parametrization as p
    from quenyx import views as v

    def attempt():
        try:
            {statement}
        except RecursionError as error:
            print(error, flush=True)
        else:
            print("no error", flush=True)

    def on_thread(kib):
        threading.stack_size(kib << 10)
        thread = threading.Thread(target=attempt)
        thread.start()
        thread.join()
"""


def run(setup, statement, steps):
    code = textwrap.dedent(RUNNER).format(statement=statement) + textwrap.dedent(setup) + textwrap.dedent(steps)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, (done.stdout, done.stderr[-2000:])
    return done.stdout.splitlines()


@pytest.mark.parametrize("setup, statement", CASES.values(), ids=CASES.keys())
def test_endless_nesting_raises_at_any_recursion_limit(setup, statement):
    # A thread of a small stack at a low limit; then limits that neither the main thread's stack
    # nor the small one can hold.
    lines = run(setup, statement, """
        sys.setrecursionlimit(50)
        on_thread(256)
        for limit in (100_000, 10**6):
            sys.setrecursionlimit(limit)
            attempt()
            on_thread(256)
    """)
    assert len(lines) == 5, lines
    assert all(line.startswith("maximum recursion depth exceeded") for line in lines), lines


DEPTH = 1_000  # below 3.12's own C limit (1,500)

NESTED = f"""
    deep = []
    for _ in range({DEPTH}):
        deep = [deep]
    group = v.DataGroup()
    for _ in range({DEPTH}):
        group = v.DataGroup(v.DataItem("a", subgroup=group))

    def levels(value, step):
        count = 0
        while value:
            value, count = step(value), count + 1
        return count
"""


@pytest.mark.parametrize(
    "statement",
    [
        "assert levels(p._serialize_params({'a': deep})['a'], lambda x: x[0]) == DEPTH",
        "assert levels(p._deserialize_params(None, {'a': deep}).a, lambda x: x[0]) == DEPTH",
        "assert levels(group._serialize(), lambda rows: rows[0]['children']) == DEPTH",
    ],
    ids=["serialized-set", "munchified-set", "data-groups"],
)
def test_deep_nesting_that_the_stack_holds_goes_through(statement):
    lines = run(NESTED, f"DEPTH = {DEPTH}; {statement}", """
        sys.setrecursionlimit(10**6)
        attempt()
        on_thread(8 << 10)
    """)
    assert lines == ["no error"] * 2
