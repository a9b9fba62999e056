"""Writes the function maker's templates (src/common/function.cpp), compiled and marshalled by
the interpreter that the modules are built for, as a C++ source: a module then loads a template
instead of compiling it at import. Usage: python make_templates.py OUT.cpp

The source of a template is the one that `template_source` in function.cpp writes; the key is the
one that `template_key` there computes."""

import __future__
import importlib.util
import marshal
import os
import sys

# The shapes written, unbound and bound: every count of parameters up to MAX_COUNT in declaration
# order (up to MAX_GENERATOR for generators), and those where *args precedes keyword-only ones (the
# call's order differs) up to MAX_REORDERED positional and keyword-only ones. Any other shape is
# compiled at import.
MAX_COUNT = 32
MAX_REORDERED = 3
MAX_GENERATOR = 8


def source(n, positional, keyword_only, var_keyword, generator, bound):
    """The maker of n parameters a0, a1, ... in the order of co_varnames; `keyword_only` counts the
    keyword-only ones that follow *args (the call passes *args, a{positional + keyword_only}, before
    them), 0 where the call keeps that order."""
    names = [f"a{i}" for i in range(n)]
    passed = names[:positional]
    if keyword_only:
        passed += [names[positional + keyword_only]] + names[positional:positional + keyword_only]
    else:
        passed = list(names)
    if keyword_only and var_keyword:
        passed.append(names[n - 1])
    if bound:
        passed.insert(0, "_qx_bound_")
    outer = "_qx_body_, _qx_bound_" if bound else "_qx_body_"
    return (f"def _qx_make_({outer}):\n def _qx_f_({', '.join(names)}):\n  "
            f"{'yield from' if generator else 'return'} _qx_body_({', '.join(passed)})\n return _qx_f_\n")


def shapes():
    for generator in (False, True):
        for bound in (False, True):
            suffix = (" g" if generator else "") + (" b" if bound else "")
            for n in range(MAX_GENERATOR + 1 if generator else MAX_COUNT + 1):
                yield f"{n}{suffix}", source(n, n, 0, False, generator, bound)
            for positional in range(0 if generator else MAX_REORDERED + 1):
                for keyword_only in range(1, MAX_REORDERED + 1):
                    for var_keyword in (False, True):
                        n = positional + keyword_only + 1 + var_keyword
                        key = f"{n}{suffix} {positional},{keyword_only}"
                        yield key, source(n, positional, keyword_only, var_keyword, generator, bound)


def code_of(src):
    outer = compile(src, "<>", "exec", __future__.annotations.compiler_flag, True)
    maker = next(c for c in outer.co_consts if hasattr(c, "co_code"))
    return next(c for c in maker.co_consts if hasattr(c, "co_code"))


def literal(data):
    return '"' + "".join(f"\\{b:03o}" for b in data) + '"'


def main():
    rows = []
    for key, src in shapes():
        data = marshal.dumps(code_of(src))
        rows.append(f"    {{{literal(key.encode())}, {literal(data)}, {len(data)}}},")
    magic = int.from_bytes(importlib.util.MAGIC_NUMBER, "little")  # as PyImport_GetMagicNumber gives it
    text = "\n".join([
        "// Written by src/common/make_templates.py: the function maker's templates, marshalled.",
        '#include "layer_templates.h"',
        "",
        "namespace qx::layer_templates {",
        f"extern const long magic = {magic};",
        f"extern const int version = 0x{sys.version_info[0]:02X}{sys.version_info[1]:02X};",
        "extern const Entry entries[] = {",
        *rows,
        "};",
        f"extern const int count = {len(rows)};",
        "}  // namespace qx::layer_templates",
        "",
    ])
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
