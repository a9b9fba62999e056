"""The package's own names: lazy re-exports of the compiled modules' public classes."""

import subprocess
import sys
from pathlib import Path

import pytest

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"


def run(code):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout.split()


def test_reexports_are_the_modules_own_objects():
    import quenyx
    from quenyx import corvane, parametrization

    assert quenyx.API is corvane.API
    for name in parametrization.__all__:
        assert getattr(quenyx, name) is getattr(parametrization, name)
    assert {"API", "Parametrization", "NumberField"} <= set(dir(quenyx))


def test_importing_one_module_loads_no_other():
    assert run("import sys, quenyx.corvane; print('quenyx.parametrization' in sys.modules)") == ["False"]
    assert run("import sys, quenyx; quenyx.API; print('quenyx.parametrization' in sys.modules)") == ["False"]


@pytest.mark.parametrize("name", ["Nope", "errors_", "_API"])
def test_unknown_names(name):
    import quenyx

    with pytest.raises(AttributeError, match=f"module 'quenyx' has no attribute '{name}'"):
        getattr(quenyx, name)


HEAVY = ("numpy", "pandas", "matplotlib", "requests")


def test_the_apps_modules_load_no_heavy_library():
    code = ("import sys, quenyx.parametrization, quenyx.views, quenyx.corvane\n"
            f"print(*[m for m in {HEAVY} if m in sys.modules])")
    assert run(code) == []


def test_the_whole_kit_loads_heavy_libraries_when_first_used():
    code = ("import importlib, pkgutil, sys, quenyx\n"
            "for info in pkgutil.walk_packages(quenyx.__path__, 'quenyx.'):\n"
            "    importlib.import_module(info.name)\n"
            f"print(*[m for m in {HEAVY} if m in sys.modules])\n"
            "import quenyx.geo as g, quenyx.external.pellamor as p\n"
            "import matplotlib.patches, matplotlib.pyplot, numpy, pandas\n"
            "print(g.np is numpy, g.pd is pandas is p.pd, g.plt is matplotlib.pyplot,"
            " g.Rectangle is matplotlib.patches.Rectangle, 'np' in vars(g))\n")
    assert run(code) == ["True"] * 5


@pytest.mark.parametrize("module", ["quenyx.geo", "quenyx.parametrization", "quenyx.external.pellamor"])
def test_unknown_names_of_modules_with_names_bound_when_first_read(module):
    import importlib

    with pytest.raises(AttributeError, match=f"^module '{module}' has no attribute 'nothing'$"):
        importlib.import_module(module).nothing


def development_mode(*args):
    """Runs the interpreter in development mode with every warning an error; (exit code, stderr)."""
    result = subprocess.run([sys.executable, "-X", "dev", "-W", "error", *args], capture_output=True, text=True,
                            timeout=600)
    return result.returncode, result.stderr


def test_every_module_imports_in_development_mode():
    code = ("import importlib, pkgutil, quenyx\n"
            "for info in pkgutil.walk_packages(quenyx.__path__, 'quenyx.'):\n"
            "    importlib.import_module(info.name)\n")
    # The exit code also shows a crash at interpreter shutdown.
    assert development_mode("-c", code) == (0, "")


def test_demo_runs_in_development_mode():
    assert development_mode(str(EXAMPLES / "demo.py")) == (0, "")
