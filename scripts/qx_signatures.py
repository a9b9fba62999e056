"""Writes the parameter structs' fields of one extension module from its signatures.

Usage: qx_signatures.py OUTPUT FILE...
       qx_signatures.py --per-source DIR FILE...

Every `QX_SIGNATURE(Struct, "(self, a: int, *, default: str = None) -> None")` of the module's files
(its sources and headers) is read with Python's own parser; a header gets, per struct, the names
that qx.h's QX_SIGNATURE expands:

    #define QX_NAMES_Struct "self, a, default_"
    #define QX_FIELDS_Struct ::pybind11::handle self, a, default_;

OUTPUT holds every struct of the module (a unity build compiles the module as one unit). With
--per-source, DIR/<source>/qx_signatures.h holds those of each source (a .cpp file) and of the
module's headers that it includes, directly or through one another, so that a signature edit
recompiles only the sources that read it.

A signature that does not parse, a struct name given twice in the module or a parameter name that
C++ cannot take fails the build, naming file and line. A header is rewritten only when it changes,
so that an edit elsewhere recompiles nothing more.
"""

from __future__ import annotations

import ast
import os
import re
import sys

# The C++ keywords that Python allows as names: a body reads them with a trailing underscore (the
# layer's python_name in src/common/function.cpp maps them back).
RENAMED = frozenset(
    "alignas alignof asm auto bool case catch char const constexpr decltype default delete do double "
    "enum explicit export extern float friend goto inline int long mutable namespace new noexcept "
    "operator private protected public register short signed sizeof static struct switch template "
    "this throw typedef typeid typename union unsigned using virtual void volatile wchar_t".split()
)
# Reserved in C++ but unknown to the layer's mapping: a parameter of this name cannot be a field.
REFUSED = frozenset(
    "and_eq bitand bitor compl not_eq or_eq xor xor_eq char8_t char16_t char32_t concept consteval "
    "constinit co_await co_return co_yield const_cast dynamic_cast reinterpret_cast static_cast "
    "static_assert thread_local nullptr requires true false".split()
)

MACRO = re.compile(r"\bQX_SIGNATURE\s*\(")
STRUCT = re.compile(r"\s*([A-Za-z_]\w*)\s*,")
LITERAL = re.compile(r'\s*(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"', re.S)
RAW = re.compile(r'\s*(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', re.S)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.M)
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?"}


class Failure(Exception):
    pass


def blank_comments(text: str) -> str:
    """The text with comments replaced by spaces (newlines kept), string literals left as they are."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == '"' or c == "'":
            raw = RAW.match(text, i - 1) if c == '"' and i and text[i - 1] == "R" else None
            if raw:
                end = text.find(")" + raw.group(1) + '"', i)
                j = n if end < 0 else end + len(raw.group(1)) + 2
            else:
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                j += 1
            out.append(text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def unescape(body: str) -> str:
    def one(m: re.Match) -> str:
        e = m.group(1)
        if e in ESCAPES:
            return ESCAPES[e]
        raise Failure(f"an escape that the generator does not read: \\{e}")

    return re.sub(r"\\(.)", one, body, flags=re.S)


def signature_text(text: str, pos: int) -> tuple[str, int]:
    """The string literals from `pos` up to the macro's closing parenthesis, joined."""
    parts = []
    while True:
        raw = RAW.match(text, pos)
        if raw:
            start = raw.end()
            end = text.find(")" + raw.group(1) + '"', start)
            if end < 0:
                raise Failure("an unterminated raw string")
            parts.append(text[start:end])
            pos = end + len(raw.group(1)) + 2
            continue
        m = LITERAL.match(text, pos)
        if not m:
            break
        parts.append(unescape(m.group(1)))
        pos = m.end()
    close = re.compile(r"\s*\)").match(text, pos)
    if not parts or not close:
        raise Failure("the signature must be string literals (no names or expressions)")
    return "".join(parts), close.end()


def parameters(signature: str) -> list[str]:
    try:
        tree = ast.parse(f"def _{signature}: pass", mode="exec")
    except SyntaxError as e:
        raise Failure(f"the signature {signature!r} does not parse: {e.msg}") from None
    if len(tree.body) != 1 or not isinstance(tree.body[0], ast.FunctionDef) or tree.body[0].decorator_list:
        raise Failure(f"the signature {signature!r} is not one parameter list")
    a = tree.body[0].args
    names = [p.arg for p in a.posonlyargs + a.args]
    names += [a.vararg.arg] if a.vararg else []
    names += [p.arg for p in a.kwonlyargs]
    names += [a.kwarg.arg] if a.kwarg else []
    fields = []
    for name in names:
        if name in REFUSED:
            raise Failure(f"the parameter {name!r} cannot be a C++ name")
        fields.append(name + "_" if name in RENAMED else name)
    return fields


def read(
    path: str, shown: str, found: dict[str, tuple[str, list[str]]], errors: list[str]
) -> tuple[list[str], list[str]]:
    """Reads one file's declarations into `found`: the struct names it declares, and what it includes."""
    with open(path, encoding="utf-8") as f:
        text = blank_comments(f.read())
    declared = []
    for m in MACRO.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        where = f"{shown}:{line}"
        s = STRUCT.match(text, m.end())
        if not s:
            if not re.match(r"\s*Struct\s*,\s*text\s*\)", text[m.end() :]):  # the macro's own definition
                errors.append(f"{where}: error: QX_SIGNATURE needs a struct name and a signature")
            continue
        name = s.group(1)
        try:
            signature, _ = signature_text(text, s.end())
            fields = parameters(signature)
        except Failure as e:
            errors.append(f"{where}: error: {name}: {e}")
            continue
        if name in found:
            errors.append(f"{where}: error: {name} is declared twice in the module (first at {found[name][0]})")
            continue
        found[name] = (where, fields)
        declared.append(name)
    return declared, INCLUDE.findall(text)


def header(names: list[str], found: dict[str, tuple[str, list[str]]]) -> str:
    lines = ["// Written by scripts/qx_signatures.py from the module's QX_SIGNATURE declarations.", "#pragma once"]
    # No places in the output: a line moved in a source rebuilds nothing.
    for name in names:
        fields = found[name][1]
        lines.append(f'#define QX_NAMES_{name} "{", ".join(fields)}"')
        lines.append(f"#define QX_FIELDS_{name}" + (f" ::pybind11::handle {', '.join(fields)};" if fields else ""))
    return "\n".join(lines) + "\n"


def write(output: str, content: str) -> None:
    """Writes `output` unless it holds `content` already (its time then stays, and so do the objects)."""
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, output)


def main(argv: list[str]) -> int:
    per_source = argv[:1] == ["--per-source"]
    if per_source:
        argv = argv[1:]
    if len(argv) < 2:
        print("\n".join(__doc__.strip().splitlines()[2:4]), file=sys.stderr)
        return 2
    output, files = argv[0], sorted(os.path.abspath(path) for path in argv[1:])
    known = set(files)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found: dict[str, tuple[str, list[str]]] = {}
    declared: dict[str, list[str]] = {}
    includes: dict[str, list[str]] = {}
    errors: list[str] = []
    for path in files:
        shown = os.path.relpath(path, root)
        names, included = read(path, shown if not shown.startswith("..") else path, found, errors)
        declared[path] = names
        # The module's own files that it includes (a quoted include resolves beside the includer first).
        includes[path] = [p for p in (os.path.normpath(os.path.join(os.path.dirname(path), i)) for i in included)
                          if p in known]
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    if not per_source:
        write(output, header(list(found), found))
        return 0
    sources = [path for path in files if path.endswith(".cpp")]
    folders = [os.path.basename(path) for path in sources]
    if len(set(folders)) != len(folders):
        print("qx_signatures.py: --per-source takes sources of distinct file names", file=sys.stderr)
        return 2
    for path, folder in zip(sources, folders):
        names, seen, todo = [], set(), [path]
        while todo:  # the source first, then its headers as they are reached
            file = todo.pop(0)
            if file in seen:
                continue
            seen.add(file)
            names += declared[file]
            todo += includes[file]
        write(os.path.join(output, folder, "qx_signatures.h"), header(names, found))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
