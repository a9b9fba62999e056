"""Writes the parameter structs' fields of one extension module from its signatures.

Usage: qx_signatures.py OUTPUT SOURCE...

Every `QX_SIGNATURE(Struct, "(self, a: int, *, default: str = None) -> None")` of the sources is
read with Python's own parser; OUTPUT gets, per struct, the names that qx.h's QX_SIGNATURE expands:

    #define QX_NAMES_Struct "self, a, default_"
    #define QX_FIELDS_Struct ::pybind11::handle self, a, default_;

A signature that does not parse, a struct name given twice in the module or a parameter name that
C++ cannot take fails the build, naming file and line. OUTPUT is rewritten only when it changes, so
that an edit elsewhere recompiles nothing more.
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


def read(path: str, shown: str, found: dict[str, tuple[str, list[str]]], errors: list[str]) -> None:
    with open(path, encoding="utf-8") as f:
        text = blank_comments(f.read())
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


def main(argv: list[str]) -> int:
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    output, sources = argv[0], argv[1:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found: dict[str, tuple[str, list[str]]] = {}
    errors: list[str] = []
    for path in sorted(sources):
        shown = os.path.relpath(path, root)
        read(path, shown if not shown.startswith("..") else path, found, errors)
    if errors:
        print("\n".join(errors), file=sys.stderr)
        return 1
    lines = ["// Written by scripts/qx_signatures.py from the module's QX_SIGNATURE declarations.", "#pragma once"]
    # No places in the output: a line moved in a source rebuilds nothing.
    for name, (_, fields) in found.items():
        lines.append(f'#define QX_NAMES_{name} "{", ".join(fields)}"')
        lines.append(f"#define QX_FIELDS_{name}" + (f" ::pybind11::handle {', '.join(fields)};" if fields else ""))
    content = "\n".join(lines) + "\n"
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == content:
                return 0
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(tmp, output)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
