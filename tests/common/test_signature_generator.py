"""The build step that makes a module's QX_SIGNATURE structs from their signature texts
(scripts/qx_signatures.py): the fields it writes, the header of each source, and the build
failures it reports."""

import os
import subprocess
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "scripts", "qx_signatures.py")


def generate(tmp_path, *sources):
    paths = []
    for i, text in enumerate(sources):
        path = tmp_path / f"part{i}.cpp"
        path.write_text(text, encoding="utf-8")
        paths.append(str(path))
    out = tmp_path / "gen" / "qx_signatures.h"
    run = subprocess.run([sys.executable, SCRIPT, str(out), *paths], capture_output=True, text=True)
    return run, out


def defines(out):
    lines = out.read_text(encoding="utf-8").splitlines()
    return {line.split()[1]: line.split(None, 2)[2] if len(line.split()) > 2 else "" for line in lines
            if line.startswith("#define")}


@pytest.mark.parametrize("declaration, names", [
    ('QX_SIGNATURE(W, "(self, name: str, size: int = 0, *, default: str = None) -> None");',
     "self, name, size, default_"),
    ('QX_SIGNATURE(W, "(a, /, b, *args: int, c, **kwargs) -> dict");', "a, b, args, c, kwargs"),
    ('QX_SIGNATURE(W, "(self, name, __)");', "self, name, __"),
    # adjacent literals across lines, a comma and a parenthesis inside a default, escapes
    ('QX_SIGNATURE(W, "(template: \'x\\"y\', "\n                "b=\\"),\\", *, class_=1)");', "template_, b, class_"),
    ('QX_SIGNATURE(W, R"((self, text: str = "a\\b"))");', "self, text"),
    ('QX_SIGNATURE(W, "(self, x) -> Tuple[int, str]"); // QX_SIGNATURE(V, "(y)")', "self, x"),
])
def test_fields_follow_the_signature(tmp_path, declaration, names):
    run, out = generate(tmp_path, declaration)
    assert run.returncode == 0, run.stderr
    got = defines(out)
    assert got["QX_NAMES_W"] == f'"{names}"'
    assert got["QX_FIELDS_W"] == f"::pybind11::handle {names};"
    assert "QX_NAMES_V" not in got


def test_no_parameters_give_an_empty_struct(tmp_path):
    run, out = generate(tmp_path, 'QX_SIGNATURE(None0, "() -> int");')
    assert run.returncode == 0, run.stderr
    assert defines(out) == {"QX_NAMES_None0": '""', "QX_FIELDS_None0": ""}


def test_unchanged_output_is_not_rewritten(tmp_path):
    run, out = generate(tmp_path, 'QX_SIGNATURE(W, "(self)");')
    assert run.returncode == 0
    os.utime(out, (1, 1))
    run, _ = generate(tmp_path, '\n\nQX_SIGNATURE(W, "(self)");')  # moved, not changed
    assert run.returncode == 0 and out.stat().st_mtime == 1
    run, _ = generate(tmp_path, 'QX_SIGNATURE(W, "(self, x)");')
    assert run.returncode == 0 and out.stat().st_mtime != 1


@pytest.mark.parametrize("sources, message", [
    (['\nQX_SIGNATURE(W, "(self, x");'], "part0.cpp:2: error: W: the signature '(self, x' does not parse"),
    (['QX_SIGNATURE(W, kSignature);'], "part0.cpp:1: error: W: the signature must be string literals"),
    (['QX_SIGNATURE(W, "(self) -> int" + suffix);'], "part0.cpp:1: error: W: the signature must be string literals"),
    (['QX_SIGNATURE(W, "(self, xor)");'], "part0.cpp:1: error: W: the parameter 'xor' cannot be a C++ name"),
    (['QX_SIGNATURE(W, "(self): pass\\ndef g(x)");'], "part0.cpp:1: error: W: the signature"),
    (['QX_SIGNATURE("(self)");'], "part0.cpp:1: error: QX_SIGNATURE needs a struct name and a signature"),
    (['QX_SIGNATURE(W, "(self)");', '\n\nQX_SIGNATURE(W, "(self, x)");'],
     "part1.cpp:3: error: W is declared twice in the module (first at "),
])
def test_bad_declarations_fail_naming_file_and_line(tmp_path, sources, message):
    run, out = generate(tmp_path, *sources)
    assert run.returncode == 1
    assert message in run.stderr
    assert not out.exists()


def generate_per_source(tmp_path, files):
    for name, text in files.items():
        (tmp_path / name).write_text(text, encoding="utf-8")
    out = tmp_path / "gen"
    run = subprocess.run([sys.executable, SCRIPT, "--per-source", str(out), *(str(tmp_path / n) for n in files)],
                         capture_output=True, text=True)
    return run, out


# a.cpp reads its own struct and those of base.h (through parts.h); b.cpp its own and parts.h's;
# c.cpp declares none. other.h is included by nobody.
MODULE = {
    "base.h": 'QX_SIGNATURE(Base, "(self)");',
    "parts.h": '#include "base.h"\n#include "qx_signatures.h"\nQX_SIGNATURE(Part, "(self, x)");',
    "other.h": 'QX_SIGNATURE(Other, "(y)");',
    "a.cpp": '#include "qx.h"\n # include "parts.h"\n// #include "other.h"\nQX_SIGNATURE(A, "(self, a)");',
    "b.cpp": '#include "qx.h"\n#include "parts.h"\n#include "qx_signatures.h"\nQX_SIGNATURE(B, "(b)");',
    "c.cpp": '#include "qx.h"\n#include "../parts.h"\n',
}


def test_each_source_gets_the_structs_it_reads(tmp_path):
    run, out = generate_per_source(tmp_path, MODULE)
    assert run.returncode == 0, run.stderr
    assert sorted(p.name for p in out.iterdir()) == ["a.cpp", "b.cpp", "c.cpp"]
    names = {source: [n[len("QX_NAMES_"):] for n in defines(out / source / "qx_signatures.h") if n.startswith("QX_NAMES_")]
             for source in ("a.cpp", "b.cpp", "c.cpp")}
    assert names == {"a.cpp": ["A", "Part", "Base"], "b.cpp": ["B", "Part", "Base"], "c.cpp": []}
    assert defines(out / "a.cpp" / "qx_signatures.h")["QX_FIELDS_Part"] == "::pybind11::handle self, x;"


def test_an_edit_rewrites_only_the_headers_that_read_it(tmp_path):
    run, out = generate_per_source(tmp_path, MODULE)
    assert run.returncode == 0, run.stderr
    headers = {source: out / source / "qx_signatures.h" for source in ("a.cpp", "b.cpp", "c.cpp")}
    for path in headers.values():
        os.utime(path, (1, 1))

    def rewritten(**edits):
        run, _ = generate_per_source(tmp_path, {**MODULE, **edits})
        assert run.returncode == 0, run.stderr
        changed = sorted(source for source, path in headers.items() if path.stat().st_mtime != 1)
        for path in headers.values():
            os.utime(path, (1, 1))
        return changed

    assert rewritten(**{"a.cpp": MODULE["a.cpp"].replace("(self, a)", "(self, a, b)")}) == ["a.cpp"]
    assert rewritten() == ["a.cpp"]  # and back
    assert rewritten(**{"a.cpp": "\n" + MODULE["a.cpp"].replace("(self, a)", "(self, a: int)")}) == []
    assert rewritten(**{"base.h": 'QX_SIGNATURE(Base, "(cls)");'}) == ["a.cpp", "b.cpp"]


def test_names_stay_unique_across_the_module_per_source(tmp_path):
    run, out = generate_per_source(tmp_path, {**MODULE, "c.cpp": 'QX_SIGNATURE(Other, "(z)");'})
    assert run.returncode == 1
    assert "other.h:1: error: Other is declared twice in the module (first at " in run.stderr
    assert "c.cpp:1)" in run.stderr
    assert not out.exists()
