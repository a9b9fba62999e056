"""Every function of the kit's compiled modules is the function that the compiler makes of its
signature text: the layer's functions as made by default, and as made with QUENYX_LAYER_COMPILE=1
(each compiled from its whole text), dumped in two fresh interpreters, are the same.

Run as a script (`python test_layer_compile.py OUT.json`), the file writes the dump."""

import importlib
import importlib.machinery
import inspect
import json
import os
import re
import subprocess
import sys
import types

FLAG_BITS = inspect.CO_VARARGS | inspect.CO_VARKEYWORDS | inspect.CO_GENERATOR
CODE_ATTRS = ("co_name", "co_qualname", "co_filename", "co_argcount", "co_posonlyargcount", "co_kwonlyargcount",
              "co_varnames", "co_firstlineno")
UNKNOWN = "_qx_no_such_"


def compiled_modules(package):
    """The names of the extension modules in the package's folders, in a fixed order."""
    names = []
    suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)
    for root in package.__path__:
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            parts = os.path.relpath(folder, root).split(os.sep)
            prefix = ".".join([package.__name__] + [p for p in parts if p != "."])
            for f in sorted(files):
                suffix = next((s for s in suffixes if f.endswith(s)), None)
                # A stem with a dot is another interpreter's build ("views.cpython-313-...so").
                if suffix and "." not in f[:-len(suffix)]:
                    names.append(prefix + "." + f[:-len(suffix)])
    return names


def members(cls):
    """(name, function) of a class's functions: methods, static and class methods, property accessors."""
    for name, value in vars(cls).items():
        if isinstance(value, (staticmethod, classmethod)):
            yield name, value.__func__
        elif isinstance(value, property):
            for accessor in ("fget", "fset", "fdel"):
                if getattr(value, accessor) is not None:
                    yield f"{name}.{accessor}", getattr(value, accessor)
        else:
            yield name, value


def functions(module):
    """(path, function) of every function that the module defines, at module level and in its
    classes, nested ones included, and the functions they wrap; each object once."""
    seen = set()

    def walk(prefix, items):
        for name, value in items:
            if id(value) in seen:
                continue
            if isinstance(value, types.FunctionType) and value.__module__ == module.__name__:
                seen.add(id(value))
                yield prefix + name, value
                # A decorator's wrapper (functools.wraps) and the function it wraps.
                if hasattr(value, "__wrapped__"):
                    yield from walk(f"{prefix}{name}.", [("__wrapped__", value.__wrapped__)])
            elif isinstance(value, type) and value.__module__ == module.__name__:
                seen.add(id(value))
                yield from walk(f"{prefix}{name}.", members(value))

    yield from walk("", list(vars(module).items()))


ADDRESS = re.compile(r" at 0x[0-9a-fA-F]+")


def text(value):
    return ADDRESS.sub(" at 0x?", repr(value))


def values(items):
    return None if items is None else [[text(v), type(v).__module__ + "." + type(v).__qualname__] for v in items]


def bad_calls(f):
    """The TypeError texts of calls that fail in binding; the others are not made (no body runs)."""
    code = f.__code__
    keywords = code.co_varnames[:code.co_argcount + code.co_kwonlyargcount]
    calls = {
        "no arguments": ((), {}),
        "one too many positional": ((None,) * (code.co_argcount + 1), {}),
        "all positional": ((None,) * code.co_argcount, {}),
        "all by keyword": ((), dict.fromkeys(keywords)),
        "an unknown keyword": ((None,) * code.co_argcount, {UNKNOWN: None}),
    }
    signature = inspect.signature(f, follow_wrapped=False)
    out = {}
    for what, (args, kwargs) in calls.items():
        try:
            signature.bind(*args, **kwargs)
            continue
        except TypeError:
            pass
        try:
            f(*args, **kwargs)
        except TypeError as e:
            out[what] = str(e)
        else:
            raise AssertionError(f"{f.__qualname__}: {what}: inspect refuses, the call does not")
    return out


def describe(f):
    code = f.__code__
    d = {attr: getattr(f, attr) for attr in ("__name__", "__qualname__", "__module__", "__doc__")}
    d["__defaults__"] = values(f.__defaults__)
    kw = f.__kwdefaults__
    d["__kwdefaults__"] = None if kw is None else [[k, *v] for k, v in zip(kw, values(kw.values()))]
    d["__annotations__"] = [[k, text(v)] for k, v in f.__annotations__.items()]
    d["signature"] = ADDRESS.sub(" at 0x?", str(inspect.signature(f)))
    d.update({attr: getattr(code, attr) for attr in CODE_ATTRS})
    d["co_flags"] = code.co_flags & FLAG_BITS
    d["__dict__"] = [[k, text(v)] for k, v in vars(f).items()]
    d["calls"] = bad_calls(f)
    return d


def dump():
    import quenyx

    described, positions = {}, {}
    for name in compiled_modules(quenyx):
        module = importlib.import_module(name)
        for path, f in functions(module):
            described[f"{name}:{path}"] = describe(f)
            # Not compared: the columns of the compiled call name the parameters, a template's its own.
            positions[f"{name}:{path}"] = list(f.__code__.co_positions())
    return {"functions": described, "positions": positions}


def dumps(tmp_path):
    """The dumps of the layer's own way and of the compiler's, made at once in two interpreters."""
    import quenyx

    runs = {}
    for compile_all in (False, True):
        env = {k: v for k, v in os.environ.items() if k != "QUENYX_LAYER_COMPILE"}
        if compile_all:
            env["QUENYX_LAYER_COMPILE"] = "1"
        paths = [os.path.dirname(os.path.dirname(quenyx.__file__)), env.get("PYTHONPATH")]
        env["PYTHONPATH"] = os.pathsep.join(p for p in paths if p)
        out = tmp_path / f"dump{int(compile_all)}.json"
        process = subprocess.Popen([sys.executable, __file__, str(out)], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        runs[compile_all] = process, out
    result = []
    for process, out in runs.values():
        output, _ = process.communicate(timeout=300)
        assert process.returncode == 0, output
        result.append(json.loads(out.read_text()))
    return result


def test_every_function_is_made_as_the_compiler_makes_it(tmp_path):
    read, compiled = dumps(tmp_path)
    made, expected = read["functions"], compiled["functions"]
    assert made.keys() == expected.keys(), sorted(made.keys() ^ expected.keys())[:20]
    differences = [f"{key}: {attr}: {value!r} != {expected[key][attr]!r}"
                   for key, d in made.items() for attr, value in d.items() if value != expected[key][attr]]
    assert not differences, f"{len(differences)} differences:\n" + "\n".join(differences[:50])
    # The switch took effect: code compiled per function, where the layer took its template's.
    assert read["positions"] != compiled["positions"]
    # Every kind of member was reached.
    keys = "\n".join(made)
    for pattern in (r"\.fget$", r"\.fset$", r"^quenyx\.external\.\w+:\w+\.\w+\.\w+$"):
        assert re.search(pattern, keys, re.M), pattern


if __name__ == "__main__":
    with open(sys.argv[1], "w") as f:
        json.dump(dump(), f)
