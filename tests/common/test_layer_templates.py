"""The code of every function that the layer makes is the code that the compiler makes of its
template's source now, whether the template came from the build's table or was compiled at import."""

import importlib
import importlib.util
import inspect
import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from test_layer_compile import compiled_modules, functions  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]


def templates():
    spec = importlib.util.spec_from_file_location("make_templates", ROOT / "src/common/make_templates.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def layer_functions():
    import quenyx

    for name in compiled_modules(quenyx):
        for path, f in functions(importlib.import_module(name)):
            if f.__code__.co_freevars[:1] in (("_qx_body_",), ("_qx_bound_",)):
                yield f"{name}:{path}", f


def expected_code(make, f):
    code = f.__code__
    var_positional = bool(code.co_flags & inspect.CO_VARARGS)
    var_keyword = bool(code.co_flags & inspect.CO_VARKEYWORDS)
    n = code.co_argcount + code.co_kwonlyargcount + var_positional + var_keyword
    keyword_only = code.co_kwonlyargcount if var_positional else 0
    src = make.source(n, code.co_argcount, keyword_only, var_keyword, bool(code.co_flags & inspect.CO_GENERATOR),
                      len(code.co_freevars) == 2)
    template = make.code_of(src)
    return template.replace(co_argcount=code.co_argcount, co_posonlyargcount=code.co_posonlyargcount,
                            co_kwonlyargcount=code.co_kwonlyargcount, co_flags=code.co_flags, co_name=code.co_name,
                            co_qualname=code.co_qualname, co_varnames=code.co_varnames,
                            co_filename=code.co_filename)


@pytest.mark.skipif(os.environ.get("QUENYX_LAYER_COMPILE", "0") not in ("", "0"), reason="functions compiled from their text")
def test_every_function_has_its_templates_code():
    make = templates()
    made = dict(layer_functions())
    differences = []
    for key, f in made.items():
        code, expected = f.__code__, expected_code(make, f)
        attrs = ("co_code", "co_consts", "co_names", "co_freevars", "co_cellvars", "co_stacksize", "co_linetable",
                 "co_exceptiontable", "co_firstlineno")
        differences += [f"{key}: {a}" for a in attrs if getattr(code, a) != getattr(expected, a)]
        if code != expected:
            differences.append(f"{key}: code")
    assert not differences, "\n".join(differences[:50])
    # Shapes of every kind were reached: bound, generators, *args before keyword-only ones, and a
    # count beyond the build's table.
    codes = [f.__code__ for f in made.values()]
    assert any(len(c.co_freevars) == 2 for c in codes)
    assert any(c.co_flags & inspect.CO_GENERATOR for c in codes)
    assert any(c.co_flags & inspect.CO_VARARGS and c.co_kwonlyargcount for c in codes)
    assert any(len(c.co_varnames) > make.MAX_COUNT for c in codes)
