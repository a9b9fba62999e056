"""Every compiled module reaches its thread-locals through __tls_get_addr: scripts/check_tls.py, which the
build runs on each module it links, finds no TLS descriptor and no initial-exec access in the modules
imported here, and refuses a shared object built with either, naming it."""

import importlib.util
import os
import platform
import shutil
import subprocess
import zipfile
from pathlib import Path

import pytest

import quenyx

ROOT = Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("check_tls", ROOT / "scripts" / "check_tls.py")
check_tls = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_tls)

COMPILER = shutil.which(os.environ.get("CXX", "c++"))
X86_64 = platform.machine() in ("x86_64", "AMD64")

SOURCE = """
thread_local int depth = 0;
extern "C" int enter() { return ++depth; }
"""


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    """build(name, *flags): a shared object of SOURCE compiled with the flags."""
    if not COMPILER:
        pytest.skip("no C++ compiler")
    folder = tmp_path_factory.mktemp("tls")
    (folder / "plant.cpp").write_text(SOURCE)

    def build(name, *flags):
        out = folder / name
        subprocess.run([COMPILER, "-O2", "-fPIC", "-shared", *flags, str(folder / "plant.cpp"), "-o", str(out)],
                       check=True, capture_output=True)
        return out

    return build


def test_the_kit_modules_have_no_descriptor_and_no_initial_exec_access():
    problems = {m: check_tls.problems(data) for root in quenyx.__path__ for m, data in check_tls.modules(root)}
    assert any(Path(m).name.startswith("parametrization.") for m in problems)
    assert {m: p for m, p in problems.items() if p} == {}


@pytest.mark.skipif(not X86_64, reason="the dialects of x86-64")
@pytest.mark.parametrize("flags, problem", [
    (["-mtls-dialect=gnu2"], "1 relocation R_X86_64_TLSDESC (TLS descriptors: -mtls-dialect=gnu2)"),
    (["-ftls-model=initial-exec"], "the STATIC_TLS flag (the initial-exec TLS model)"),
])
def test_a_planted_module_is_refused_naming_it(built, flags, problem, capsys):
    plant = built("plant.so", *flags)
    assert problem in check_tls.problems(plant.read_bytes())
    assert check_tls.main([str(plant.parent)]) == 1
    assert f"{plant}: {problem}" in capsys.readouterr().err.splitlines()


def test_the_default_model_passes_in_a_folder_and_a_wheel(built, tmp_path, capsys):
    plant = built("plain.so", *(["-mtls-dialect=gnu"] if X86_64 else []))
    wheel = tmp_path / "plant-1-py3-none-any.whl"
    with zipfile.ZipFile(wheel, "w") as z:
        z.write(plant, "plant/plain.so")
    assert check_tls.main([str(plant), str(wheel)]) == 0
    assert capsys.readouterr().err == ""
    # The same object planted with a descriptor into the wheel is named by its member.
    if X86_64:
        bad = built("bad.so", "-mtls-dialect=gnu2")
        with zipfile.ZipFile(wheel, "a") as z:
            z.write(bad, "plant/bad.so")
        assert check_tls.main([str(wheel)]) == 1
        assert capsys.readouterr().err.startswith(f"{wheel}:plant/bad.so: 1 relocation R_X86_64_TLSDESC")
