"""An app's typed tests (typed/) check clean against quenyx.testing's stubs: mypy --strict and
basedpyright, run as an app author runs them on a project that imports the kit."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import quenyx

ROOT = Path(__file__).resolve().parents[2]
TYPED = Path(__file__).parent / "typed"

pytestmark = pytest.mark.skipif(bool(os.environ.get("QUENYX_SANITIZER")), reason="type tools under the sanitizers")


def run(args):
    # The kit is found where this process finds it, as an installed package (its own stubs' findings
    # are not the app's).
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(quenyx.__path__[0]).parent), str(TYPED)]))
    done = subprocess.run(args, cwd=ROOT, env=env, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def test_mypy_strict():
    pytest.importorskip("mypy")
    cache = ROOT / "build" / f"mypy-testing-{sys.version_info[0]}.{sys.version_info[1]}"
    assert "Success: no issues found in 2 source files" in run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(cache), str(TYPED)])


def test_basedpyright():
    tool = shutil.which("basedpyright", path=os.pathsep.join([str(Path(sys.executable).parent), os.environ["PATH"]]))
    if tool is None:
        pytest.skip("basedpyright is not installed")
    assert "0 errors" in run([tool, "--pythonpath", sys.executable, str(TYPED)])
