"""Each module's import needs the libraries it names: where one cannot be imported, the module's
import fails with the import system's own error for it, and the warning filters are as before."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

# (module, the library as the module imports it); in the module's import order.
NEEDS = [
    ("quenyx.external.pellamor", "pandas"),
    ("quenyx.geo", "numpy"),
    ("quenyx.geo", "pandas"),
    ("quenyx.geo", "matplotlib.pyplot"),
    ("quenyx.geo", "matplotlib.patches"),
    ("quenyx.geo", "munch"),
    ("quenyx.parametrization", "numpy"),
    ("quenyx.parametrization", "munch"),
    ("quenyx.views", "munch"),
    ("quenyx.corvane", "munch"),
]

ATTEMPT = """
    import importlib, sys, warnings
    def error_of(name):
        try:
            importlib.import_module(name)
        except ImportError as exc:
            return exc
        sys.exit(f"{{name}} imports")
    {block}
    warnings.simplefilter("error")
    warnings.filterwarnings("ignore", message="marker")
    before, shown = list(warnings.filters), warnings.showwarning
    kit = error_of({module!r})
    assert warnings.filters == before and warnings.showwarning is shown, warnings.filters
    assert {module!r} not in sys.modules
    own = error_of({library!r})
    print(type(kit) is type(own), str(kit) == str(own), kit.name == own.name)
    print(str(kit))
"""


def attempt(module, library, block, *options, env=None):
    code = textwrap.dedent(ATTEMPT).format(module=module, library=library, block=block)
    result = subprocess.run([sys.executable, *options, "-c", code], capture_output=True, text=True, env=env,
                            timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    same, message = result.stdout.splitlines()
    assert same == "True True True", message
    return message


@pytest.mark.parametrize("module, library", NEEDS)
def test_a_library_blocked_in_sys_modules_fails_the_import(module, library):
    message = attempt(module, library, f"sys.modules[{library!r}] = None")
    assert message == f"import of {library} halted; None in sys.modules"


def test_a_blocked_package_fails_the_import_of_its_module():
    message = attempt("quenyx.geo", "matplotlib.pyplot", "sys.modules['matplotlib'] = None")
    assert message == "No module named 'matplotlib.pyplot'; 'matplotlib' is not a package"


def site_without(folder, hidden):
    """A folder of links to the installed packages, those of every site folder on the path (a .pth
    file's folders included), without the distribution `hidden`."""
    folder.mkdir()
    for packages in sys.path:
        if Path(packages).name not in ("site-packages", "dist-packages") or not Path(packages).is_dir():
            continue
        for entry in Path(packages).iterdir():
            name = entry.name.split("-")[0].split(".")[0]
            if name != hidden and entry.suffix != ".pth" and not (folder / entry.name).exists():
                (folder / entry.name).symlink_to(entry)
    return folder


@pytest.mark.parametrize("module, library", [(m, lib) for m, lib in NEEDS if lib != "matplotlib.patches"])
def test_a_library_that_is_not_installed_fails_the_import(module, library, tmp_path):
    top = library.split(".")[0]
    folder = site_without(tmp_path / "site", top)
    # No site-packages of the interpreter's own: only the links, and the kit where the tests find it.
    message = attempt(module, library, f"sys.path.append({str(folder)!r})", "-S")
    assert message == f"No module named '{top}'"


# A munch with `Munch` alone: enough for corvane, which parametrization imports first.
MUNCH_WITHOUT_MUNCHIFY = "import types; sys.modules['munch'] = types.ModuleType('munch'); sys.modules['munch'].Munch = dict"


@pytest.mark.parametrize("module, library, later", [
    ("quenyx.geo", "pandas", "sys.modules['matplotlib.patches'] = None"),
    ("quenyx.parametrization", "numpy", MUNCH_WITHOUT_MUNCHIFY),
], ids=["geo", "parametrization"])
def test_the_first_library_missing_in_import_order_is_the_one_named(module, library, later):
    message = attempt(module, library, f"sys.modules[{library!r}] = None; {later}")
    assert message == f"import of {library} halted; None in sys.modules"


def run(code):
    result = subprocess.run([sys.executable, "-W", "error", "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.split()


def test_libraries_found_wait_for_their_first_read():
    assert run("""
        import sys, quenyx.geo, quenyx.external.pellamor, quenyx.parametrization
        print(*[name for name in ("numpy", "pandas", "matplotlib") if name in sys.modules] or ["none"])
    """) == ["none"]


def test_a_library_already_loaded_is_bound_with_the_import():
    assert run("""
        import numpy, pandas, matplotlib.pyplot, matplotlib.patches
        import quenyx.geo as g, quenyx.external.pellamor as p, quenyx.parametrization as qp
        names = vars(g)
        print(names["np"] is numpy, names["pd"] is pandas is vars(p)["pd"], names["plt"] is matplotlib.pyplot,
              names["Rectangle"] is matplotlib.patches.Rectangle, vars(qp)["np"] is numpy)
    """) == ["True"] * 5


def test_a_library_found_that_fails_as_it_loads_fails_its_first_read(tmp_path):
    # Found by the import system, so the import waits; its own error comes at the first read.
    (tmp_path / "pandas.py").write_text("import warnings\nwarnings.warn('x')\nraise ImportError('broken pandas')\n")
    result = subprocess.run(
        [sys.executable, "-W", "error", "-c", textwrap.dedent("""
            import warnings, quenyx.external.pellamor as p
            before = list(warnings.filters)
            try:
                p.pd
            except ImportError as exc:
                print(exc, warnings.filters == before)
        """)],
        capture_output=True, text=True, timeout=120,
        env={**os.environ, "PYTHONPATH": os.pathsep.join([str(tmp_path), *sys.path])})
    assert result.stdout.strip() == "broken pandas True", result.stderr
