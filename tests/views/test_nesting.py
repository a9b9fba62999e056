"""A data item in its own subgroup raises RecursionError, bounded by Python's recursion limit, also
on a thread whose stack is too small for the interpreter's own count of C levels (1,500 on 3.12,
10,000 on 3.13)."""

import os
import subprocess
import sys
import textwrap

import pytest

# The sanitizers' frames outgrow the small stack at the first levels.
SMALL_STACK = pytest.mark.skipif(bool(os.environ.get("QUENYX_SANITIZER")), reason="the sanitizers' larger frames")


@SMALL_STACK
def test_an_item_in_its_own_subgroup_raises_on_a_small_stack():
    code = textwrap.dedent("""
        import sys, threading
        from quenyx import views as v

        item = v.DataItem("a")
        item._subgroup = v.DataGroup(item)

        def run():
            try:
                item._serialize()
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
