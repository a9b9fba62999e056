"""Forms, parameter sets and data groups nested without end raise RecursionError, bounded by Python's
recursion limit, also on a thread whose stack is too small for the interpreter's own count of C levels (1,500
on 3.12, 10,000 on 3.13)."""

import os
import subprocess
import sys
import textwrap

import pytest

SELF_HOLDING_FORM = """
    from quenyx.parametrization import Parametrization, Tab

    class Form(Parametrization):
        tab = Tab("Tab")

    Form.tab.again = Form.tab
"""

DEEP = """
    deep = []
    for _ in range(200_000):
        deep = [deep]
    deeper = {}
    for _ in range(200_000):
        deeper = {"a": deeper}
"""

SELF_HOLDING_ITEM = """
    from quenyx import views as v

    item = v.DataItem("a")
    item._subgroup = v.DataGroup(item)
"""

# The sanitizers' frames outgrow the small stack at the first levels.
SMALL_STACK = pytest.mark.skipif(bool(os.environ.get("QUENYX_SANITIZER")), reason="the sanitizers' larger frames")

CASES = {
    "form-description": (SELF_HOLDING_FORM, "Form()._generate_entity_type()"),
    "form-state": (SELF_HOLDING_FORM, "Form()._generate(Munch(), entity_id=1, entity_name='e', workspace_id=1)"),
    "serialized-set": (DEEP, "p._serialize_params({'a': deep})"),
    "decoded-set": (DEEP, "p._deserialize_params({}, deeper)"),
    "munchified-set": (DEEP, "p._deserialize_params(None, deeper)"),
    "data-item-in-its-own-subgroup": (SELF_HOLDING_ITEM, "item._serialize()"),
}


@SMALL_STACK
@pytest.mark.parametrize("setup, statement", CASES.values(), ids=CASES.keys())
def test_endless_nesting_raises_on_a_small_stack(setup, statement):
    code = textwrap.dedent(setup) + textwrap.dedent(f"""
        import sys, threading
        from munch import Munch
        from quenyx import parametrization as p

        def run():
            try:
                {statement}
            except RecursionError as error:
                print(error)

        sys.setrecursionlimit(50)
        threading.stack_size(256 << 10)
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.startswith("maximum recursion depth exceeded")
