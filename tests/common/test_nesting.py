"""Forms, parameter sets, data groups (serialized, and their depth measured), constraints (where a form
evaluates one: its callback failure) and plotly figures nested without end raise RecursionError: at Python's
recursion limit, and at any recursion limit before the thread's stack runs out (3.11 counts C levels against
the limit that an app may raise; the C limits of 3.12 and 3.13 are sized for the interpreter's own frames).
Near the limit even making an error's message fails, and nothing may recurse on that. Walks that the stack
holds go through, on the smallest stacks that Python threads run on too, and so do classes derived from one
another to any depth. Each case runs in a child interpreter, so that a crash fails the case."""

import os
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
    "data-result-depth": (SELF_HOLDING_ITEMS, "v.DataResult(v.DataGroup(item))._serialize()"),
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

    # At each recursion limit: on the main thread (None), then on threads of the smallest stack a
    # deep walk is tried on, a small one and a large one.
    LIMITS = (50, 1000, 100_000, 10**6)

    def everywhere(limits, stacks=(None, 64, 256, 8 << 10)):
        for limit in limits:
            sys.setrecursionlimit(limit)
            for kib in stacks:
                attempt() if kib is None else on_thread(kib)
        sys.setrecursionlimit(1000)
"""

REFUSED = "maximum recursion depth exceeded"


def run(setup, statement, steps):
    code = textwrap.dedent(RUNNER).format(statement=statement) + textwrap.dedent(setup) + textwrap.dedent(steps)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, (done.stdout, done.stderr[-2000:])
    return done.stdout.splitlines()


@pytest.mark.parametrize("setup, statement", CASES.values(), ids=CASES.keys())
def test_endless_nesting_raises_at_any_recursion_limit(setup, statement):
    # A low limit, the default one; then limits that no thread's stack can hold.
    lines = run(setup, statement, "everywhere(LIMITS)")
    assert len(lines) == 16, lines
    assert all(line.startswith(REFUSED) for line in lines), lines


# Each kind of constraint as its own operand, evaluated directly: the kit's, and an app's whose
# `_evaluate` calls the kit's.
ENDLESS_CONSTRAINTS = """
    class AppNot(p.Not):
        def _evaluate(self, params):
            return super()._evaluate(params)

    params = Munch(rows=[1])
    not_, app_not, and_, or_ = p.Not(True), AppNot(True), p.And(True), p.Or(False)
    equal, not_equal = p.IsEqual(1, 1), p.IsNotEqual(1, 1)
    function = p.FunctionLookup(lambda a: a, 1)
    rows = p.DynamicArrayConstraint("rows", p.Lookup("rows"))
    not_._operand, app_not._operand = not_, app_not
    and_._operands, or_._operands = (and_,), (False, or_)
    equal._operand1, not_equal._operand2 = equal, not_equal
    function._func_args = (function,)
    rows._operand = rows
    cases = [
        lambda c=c: c._evaluate(params)
        for c in (not_, app_not, and_, or_, equal, not_equal, function, rows)
    ]
"""


# Constraints take the layer's levels, which the cases above try on every stack; these try the main
# thread and the small stacks, at limits up to one that no small stack holds.
CONSTRAINT_STEPS = "everywhere((50, 1000, 100_000), stacks=(None, 64, 256))"


def test_endless_constraints_raise_at_any_recursion_limit():
    lines = run(ENDLESS_CONSTRAINTS, "case()", f"for case in cases: {CONSTRAINT_STEPS}")
    assert len(lines) == 8 * 9, lines
    assert all(line.startswith(REFUSED) for line in lines), lines


# Endless constraints where a form evaluates them: a field's visibility, limit and value, a step's
# enabling. The refusal is a callback failure of the member, logged; the form's state is made.
CONSTRAINED_FORMS = """
    import logging

    class Failures(logging.Handler):
        def emit(self, record):
            failed.append(record.exc_info[0].__name__)

    failed = []
    logger = logging.getLogger("quenyx.parametrization")
    logger.addHandler(Failures())
    logger.propagate = False

    endless = p.Not(True)
    endless._operand = endless
    number = p.FunctionLookup(lambda a: a, 1)
    number._func_args = (number,)

    class Fields(p.Parametrization):
        x = p.NumberField("x", visible=endless)
        y = p.NumberField("y", min=number)
        o = p.OutputField("o", value=number)

    class Steps(p.Parametrization):
        s = p.Step("s", enabled=endless)
        s.x = p.NumberField("x")

    def states():
        failed.clear()
        for form in (Fields, Steps):
            form()._generate(Munch(), entity_id=1, entity_name="e", workspace_id=1)
        assert failed == ["RecursionError"] * 4, failed
"""


def test_endless_constraints_of_a_form_are_its_callback_failures():
    lines = run(CONSTRAINED_FORMS, "states()", CONSTRAINT_STEPS)
    assert lines == ["no error"] * 9


# Sections of an app whose hooks call the kit's, nested `depth` deep around a number field or a
# dynamic array. The forms are made on the main thread and outlive the threads: on 3.13, dropping
# the last reference to so deep a chain on a small stack overflows it in the interpreter itself.
APP_SECTIONS = """
    class AppSection(p.Section):
        def _generate_entity_type(self, *args, **kwargs):
            return super()._generate_entity_type(*args, **kwargs)

        def _generate(self, *args, **kwargs):
            return super()._generate(*args, **kwargs)

    def app_form(depth, array):
        top = group = AppSection("s0")
        for i in range(1, depth):
            inner = AppSection(f"s{i}")
            group.inner = inner
            group = inner
        if array:
            group.rows = p.DynamicArray("Rows")
            group.rows.x = p.NumberField("x")
        else:
            group.x = p.NumberField("x")
        form = type("Form", (p.Parametrization,), {"tab": p.Tab("Tab")})
        form.tab.top = top
        return form()

    def describe():
        form._generate_entity_type()

    def evaluate():
        form._generate(Munch(), entity_id=1, entity_name="e", workspace_id=1)
"""


@pytest.mark.parametrize("array", [False, True], ids=["field", "array"])
@pytest.mark.parametrize("depth", [300, 1_000, 3_000])
def test_deep_app_sections_complete_or_raise(depth, array):
    # Where the stack and the limits hold the depth, the walk completes; else RecursionError. An
    # evaluation describes each section's subtree again: 1,000 sections or more that complete, at a
    # raised limit on a large stack, take half a million descriptions and more, so at raised limits
    # those are evaluated on the small stacks alone, where they are refused.
    large = "(None, 64, 256, 8 << 10)" if depth < 1_000 else "(64, 256)"
    lines = run(APP_SECTIONS + f"    form = app_form({depth}, {array})\n", "case()", f"""
        case = describe
        everywhere((50, 1_000, 100_000, 10**6))
        case = evaluate
        everywhere((50, 1_000))
        everywhere((100_000, 10**6), stacks={large})
    """)
    assert len(lines) == 16 + 8 + (8 if depth < 1_000 else 4), lines
    assert all(line == "no error" or line.startswith(REFUSED) for line in lines), lines
    assert lines[0].startswith(REFUSED)  # 50 levels do not hold the form


def test_app_sections_270_deep_complete_at_the_default_limit():
    lines = run(APP_SECTIONS + "    form = app_form(270, True)\n", "case()", """
        for case in (describe, evaluate):
            attempt()
    """)
    assert lines == ["no error"] * 2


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


# Constraints and data groups 100 levels deep, as plain Python walks them on the main thread at the
# default limit and on a 256 KiB thread: each constraint gives its value, the data its error.
HUNDRED_DEEP = """
    def chain(wrap, inner):
        for _ in range(100):
            inner = wrap(inner)
        return inner

    params = Munch(flag=True, x=0, rows=[1])
    flag = p.Lookup("flag")
    group = v.DataGroup()
    for _ in range(100):
        group = v.DataGroup(v.DataItem("a", 1, subgroup=group))
    operands = {
        "not": chain(p.Not, flag),
        "and": chain(p.And, flag),
        "or": chain(lambda o: p.Or(False, o), flag),
        "is-equal": chain(lambda o: p.IsEqual(o, True), flag),
        "is-not-equal": chain(lambda o: p.IsNotEqual(o, False), flag),
        "function-lookup": chain(lambda o: p.FunctionLookup(lambda a: a + 1, o), p.Lookup("x")),
        "dynamic-array": p.DynamicArrayConstraint("rows", chain(p.Not, flag)),
    }
    walks = {name: (lambda o=o: o._evaluate(params)) for name, o in operands.items()}
    walks["data"] = lambda: v.DataResult(group)._serialize()

    def outcomes():
        for name, walk in walks.items():
            try:
                print(name, repr(walk()), flush=True)
            except Exception as error:
                print(name, f"{type(error).__name__}: {error}", flush=True)
"""

HUNDRED_DEEP_OUTCOMES = [
    "not True",
    "and True",
    "or True",
    "is-equal True",
    "is-not-equal True",
    "function-lookup 100",
    "dynamic-array [True]",
    "data ValueError: Data is not allowed to have more than 3 levels of depth. Currently: 100",
]


def test_walks_that_plain_python_completes_give_their_value():
    # A data group's level takes 5.6 KiB of stack under the sanitizers.
    kib = 1 << 10 if os.environ.get("QUENYX_SANITIZER") else 256
    lines = run(HUNDRED_DEEP, "outcomes()", f"""
        attempt()
        on_thread({kib})
    """)
    assert lines == (HUNDRED_DEEP_OUTCOMES + ["no error"]) * 2


# A form's section of an app class derived from the kit's through 1,000 classes (the interpreter
# makes a class in time quadratic in its depth: a deeper chain would cost the test seconds).
DEEP_CLASSES = """
    section = p.Section
    for i in range(1_000):
        section = type(f"Section{i}", (section,), {})

    class Form(p.Parametrization):
        tab = p.Tab("Tab")
        tab.section = section("Section")
        tab.section.x = p.NumberField("x")

    def walks():
        Form()._generate_entity_type()
        Form()._generate(Munch(), entity_id=1, entity_name="e", workspace_id=1)
"""


def test_classes_derived_to_any_depth_are_walked():
    lines = run(DEEP_CLASSES, "walks()", "everywhere((1000, 100_000), stacks=(None, 64, 256))")
    assert lines == ["no error"] * 6


# Walks a few levels deep: each gives on a thread of the smallest stacks what it gives on the main
# thread (threading takes 32 KiB and up; the sanitizers' frames need 64 KiB for a form's three levels).
SHALLOW = """
    class Form(p.Parametrization):
        x = p.NumberField("x")

    class Nested(p.Parametrization):
        tab = p.Tab("Tab")
        tab.section = p.Section("Section")
        tab.section.rows = p.DynamicArray("Rows")
        tab.section.rows.x = p.NumberField("x")

    nested_params = Munch(tab=Munch(section=Munch(rows=[Munch(x=1)])))
    context = dict(entity_id=1, entity_name="e", workspace_id=1)
    walks = [
        lambda: Form()._generate_entity_type(),
        lambda: Form()._generate(Munch(), **context),
        lambda: Nested()._generate_entity_type(),
        lambda: Nested()._generate(nested_params, **context),
        lambda: p._deserialize_params(None, {"a": {"b": 1}}),
        lambda: p._serialize_params({"a": {"b": [1]}}),
        lambda: v.DataGroup(v.DataItem("a", 1, subgroup=v.DataGroup(v.DataItem("b", 2))))._serialize(),
    ]

    def outcomes(kib):
        found = []

        def walk_all():
            for walk in walks:
                try:
                    found.append(repr(walk()))
                except Exception as error:
                    found.append(f"{type(error).__name__}: {error}")

        if kib is None:
            walk_all()
        else:
            threading.stack_size(kib << 10)
            thread = threading.Thread(target=walk_all)
            thread.start()
            thread.join()
        return found
"""


def test_shallow_walks_run_on_the_smallest_stacks():
    stacks = (64, 72) if os.environ.get("QUENYX_SANITIZER") else (32, 64, 72)
    lines = run(SHALLOW, "pass", f"""
        on_main = outcomes(None)
        assert not any(line.startswith("RecursionError") for line in on_main), on_main
        for kib in {stacks}:
            print(kib, outcomes(kib) == on_main or outcomes(kib))
    """)
    assert lines == [f"{kib} True" for kib in stacks]
