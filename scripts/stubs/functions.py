"""A function's stub lines: its parameter list and result, its decorators and docstring, or the
variants of an overloaded function."""

import ast
import inspect
import types
import typing

from .docstrings import docstring
from .tables import INCOMPATIBLE_OVERRIDES

# Result types that Python itself imposes on special methods (and the type every comparison
# takes): given where the runtime declares none.
SPECIAL_RESULTS = {"__repr__": "str", "__str__": "str", "__hash__": "int", "__len__": "int", "__bool__": "bool",
                   "__eq__": "bool", "__ne__": "bool", "__dir__": "list[str]"}
SPECIAL_OTHER = {"__eq__", "__ne__"}


class Functions:
    """The part of ModuleWriter (stubs.module) that writes functions."""

    def function(self, name, func, indent, owner=None, decorators=(), overload_of=None, documented=True):
        """The stub lines of a function, or of `overload_of`'s variant `func` (its documentation
        where `documented`)."""
        # A function with typed variants (`typing.overload`, which the compiled modules register
        # too) is described by its variants alone, as a stub writes an overloaded function; the
        # first carries the function's documentation.
        overloads = typing.get_overloads(func) if overload_of is None and isinstance(func, types.FunctionType) else []
        if overloads:
            decorators = [f"@{self.typing_name('overload')}", *decorators]
            return [line for i, each in enumerate(overloads)
                    for line in self.function(name, each, indent, owner, decorators, func, documented=i == 0)]
        try:
            signature = inspect.signature(func)
        except (TypeError, ValueError):
            return [f"{indent}def {name}(*args, **kwargs): ..."]
        # A variant's annotations serve the type checkers only (as under `if TYPE_CHECKING:`): they
        # may name typing's names (`Literal`) that the module does not import.
        variant = overload_of is not None
        params = []
        seen_kw_only = False
        previous = None
        for p in signature.parameters.values():
            if previous == inspect.Parameter.POSITIONAL_ONLY and p.kind != inspect.Parameter.POSITIONAL_ONLY:
                params.append("/")
            if p.kind == inspect.Parameter.KEYWORD_ONLY and not seen_kw_only:
                params.append("*")
            if p.kind in (inspect.Parameter.KEYWORD_ONLY, inspect.Parameter.VAR_POSITIONAL):
                seen_kw_only = True
            optional = p.default is None
            text, given = self.declared_type(owner, name, p.name, p.annotation)
            ann = self.annotation(text, owner, optional, typing_names=given or variant)
            if ann is not None and self.list_only(owner, name, p):
                ann = ast.unparse(self.lists_of_each(ast.parse(ann, mode="eval").body))
            elif ann is not None and self.only_read(owner, name, p, decorators):
                ann = ast.unparse(self.read_only(ast.parse(ann, mode="eval").body))
            if ann is None and name in SPECIAL_OTHER and p.name != "self":
                ann = self.builtin_name("object")
            if ann is None and p.kind in (inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD):
                ann = self.typing_name("Any")  # whatever further arguments the call passes
            text = {inspect.Parameter.VAR_POSITIONAL: "*", inspect.Parameter.VAR_KEYWORD: "**"}.get(p.kind, "") + p.name
            if ann is not None:
                text += f": {ann}"
            if p.default is not inspect.Parameter.empty:
                text += " = ..." if ann is not None else "=..."
            params.append(text)
            previous = p.kind
        if previous == inspect.Parameter.POSITIONAL_ONLY:
            params.append("/")
        text, given = self.declared_type(owner, name, "return", signature.return_annotation)
        ret = self.annotation(text, owner, typing_names=given or variant)
        if ret is None and (name == "__init__" or any(d.endswith((".setter", ".deleter")) for d in decorators)):
            ret = "None"  # what Python makes of the result
        if ret is None and name in SPECIAL_RESULTS:
            ret = self.annotation(SPECIAL_RESULTS[name])
        lines = [f"{indent}{d}" for d in decorators]
        head = f"{indent}def {name}({', '.join(params)})" + (f" -> {ret}" if ret else "") + ":"
        comment = ""
        if owner is not None and f"{self.module_name}.{owner.__qualname__}.{name}" in INCOMPATIBLE_OVERRIDES:
            comment = "  # type: ignore[override]"
        source = overload_of if variant else func
        doc = docstring(source.__doc__, indent + "    ") if documented and isinstance(source, types.FunctionType) else []
        if doc:
            lines += [head + comment] + doc
        else:
            lines.append(head + " ..." + comment)
        return lines
