"""Annotations as stub text: a runtime annotation (a text, or an object in the pure-Python
modules) resolved against its module and the class it is written in, with a bare generic class's
implicit `Any` arguments written out; the type of a value."""

import ast
import builtins
import collections
import collections.abc
import inspect
import os
import sys
import types
import typing

from .names import MISSING
from .tables import FOREIGN

# Classes generic at run time without type parameters of their own to read.
GENERIC_ARITY = {
    dict: 2, list: 1, set: 1, frozenset: 1, collections.OrderedDict: 2, collections.defaultdict: 2,
    collections.deque: 1, os.PathLike: 1, collections.abc.Sequence: 1, collections.abc.Iterator: 1,
    collections.abc.Iterable: 1, collections.abc.Mapping: 2, collections.abc.MutableMapping: 2,
    collections.abc.Generator: 3,
}


def subscript_args(node):
    """The arguments of a subscript (stub AST): `X[A, B]` gives [A, B], `X[A]` [A]."""
    return node.slice.elts if isinstance(node.slice, ast.Tuple) else [node.slice]


class Annotations:
    """The part of ModuleWriter (stubs.module) that writes annotations."""

    def annotation(self, text, owner=None, optional=False, typing_names=False):
        """Stub text of a runtime annotation (a text, or an object in the pure-Python modules);
        with `typing_names`, of a text that may name `typing`'s names without importing them."""
        if text is inspect.Parameter.empty:
            return None
        self.typing_names = typing_names
        try:
            if isinstance(text, str):
                out = ast.unparse(self.resolve(ast.parse(text, mode="eval").body, owner))
            else:
                out = self.format_object(text, owner)
        finally:
            self.typing_names = False
        if optional and not self.allows_none(ast.parse(out, mode="eval").body):
            out = f"{out} | None"
        return out

    def format_object(self, obj, owner=None):
        """An annotation given as an object (the pure-Python modules, aliases such as
        `MinMaxType`) as stub text."""
        if isinstance(obj, str):
            return self.annotation(obj, owner)
        if isinstance(obj, typing.ForwardRef):
            return self.annotation(obj.__forward_arg__, owner)
        origin = typing.get_origin(obj)
        if origin is not None:
            args = typing.get_args(obj)
            if origin is typing.Literal:
                return f"{self.typing_name('Literal')}[{', '.join(repr(a) for a in args)}]"
            if origin is typing.Union:
                head = self.typing_name("Union")
            elif isinstance(obj, types.GenericAlias):
                head = self.stubs.ref(origin, self)
            else:
                name = repr(obj).split("[")[0]
                if not name.startswith("typing."):
                    raise ValueError(f"cannot name {obj!r}")
                head = self.typing_name(name[len("typing."):])
            if not args:
                return self.with_arguments(head, self.arity_of(obj))
            parts = []
            for a in args:
                if isinstance(a, list):
                    parts.append("[" + ", ".join(self.format_object(x, owner) for x in a) + "]")
                elif a is Ellipsis:
                    parts.append("...")
                else:
                    parts.append(self.format_object(a, owner))
            return f"{head}[{', '.join(parts)}]"
        if repr(obj).startswith("typing.") and "[" not in repr(obj):
            return self.with_arguments(self.typing_name(repr(obj)[len("typing."):]), self.arity_of(obj))
        return self.with_arguments(self.stubs.ref(obj, self), self.arity_of(obj))

    def allows_none(self, node):
        if isinstance(node, ast.Constant) and node.value is None:
            return True
        text = ast.unparse(node)
        if text in ("Any", "object") or text.endswith(".Any"):
            return True
        if isinstance(node, ast.Subscript):
            head = ast.unparse(node.value)
            if head.endswith("Optional"):
                return True
            if head.endswith("Union"):
                return any(self.allows_none(e) for e in subscript_args(node))
        if isinstance(node, ast.BinOp):
            return self.allows_none(node.left) or self.allows_none(node.right)
        return False

    def resolve(self, node, owner, literal=False):
        """`node` with every name resolved for the stub; a bare generic class (`dict`,
        `List`) gets its implicit `Any` arguments written out."""
        resolved = self.resolve_names(node, owner, literal)
        if isinstance(node, (ast.Name, ast.Attribute)) and not literal:
            arity = self.generic_arity(node, owner)
            if arity is not None:
                return ast.parse(self.with_arguments(ast.unparse(resolved), arity), mode="eval").body
        return resolved

    def generic_arity(self, node, owner):
        """The number of type arguments of the generic class that a bare name denotes, else None."""
        parts = ast.unparse(node).split(".")
        obj = self.lookup(parts[0], owner)
        for attr in parts[1:]:
            obj = getattr(obj, attr, MISSING)
        return None if obj is MISSING else self.arity_of(obj)

    def with_arguments(self, text, arity):
        if arity is None:
            return text
        any_ = self.typing_name("Any")
        return f"{text}[{ {'tuple': f'{any_}, ...', 'callable': f'..., {any_}'}.get(arity) or ', '.join([any_] * arity)}]"

    @staticmethod
    def arity_of(obj):
        origin = typing.get_origin(obj) or obj
        if origin is tuple:
            return "tuple"
        if origin is collections.abc.Callable:
            return "callable"
        if typing.get_origin(obj) is not None and typing.get_args(obj):
            return None  # already subscripted (an alias such as MinMaxType)
        if obj is typing.Type or origin is type and obj is not type:
            return 1
        if obj is type:
            return None
        params = getattr(obj, "__parameters__", None)
        if inspect.isclass(origin) and (GENERIC_ARITY.get(origin) or params):
            return GENERIC_ARITY.get(origin) or len(params)
        return None

    def resolve_names(self, node, owner, literal=False):
        if isinstance(node, ast.Constant):
            if isinstance(node.value, str) and not literal:
                return self.resolve(ast.parse(node.value, mode="eval").body, owner)
            return node
        if isinstance(node, ast.Subscript):
            # `Type[X]` in a class with a nested `Type` is typing's: an enumeration takes no arguments.
            value = self.resolve_names(node.value, owner if not self.subscripts_global(node.value) else None)
            is_literal = ast.unparse(value).split(".")[-1] == "Literal"
            return ast.Subscript(value=value, slice=self.resolve(node.slice, owner, is_literal), ctx=ast.Load())
        if isinstance(node, (ast.Tuple, ast.List)):
            return type(node)(elts=[self.resolve(e, owner, literal) for e in node.elts], ctx=ast.Load())
        if isinstance(node, ast.BinOp):
            return ast.BinOp(left=self.resolve(node.left, owner), op=node.op, right=self.resolve(node.right, owner))
        if isinstance(node, (ast.Name, ast.Attribute)):
            parts = []
            n = node
            while isinstance(n, ast.Attribute):
                parts.append(n.attr)
                n = n.value
            if not isinstance(n, ast.Name):
                raise ValueError(f"{self.module_name}: cannot resolve {ast.unparse(node)!r}")
            parts.append(n.id)
            parts.reverse()
            return ast.parse(self.resolve_dotted(parts, owner), mode="eval").body
        if isinstance(node, ast.Constant) or node is None:
            return node
        raise ValueError(f"{self.module_name}: cannot resolve {ast.unparse(node)!r}")

    def subscripts_global(self, node):
        return isinstance(node, ast.Name) and typing.get_origin(self.namespace.get(node.id)) is not None

    def resolve_dotted(self, parts, owner):
        head, rest = parts[0], parts[1:]
        obj = self.lookup(head, owner)
        foreign = FOREIGN.get(self.module_name, {})
        if obj is MISSING:
            if head in foreign:
                module, name = foreign[head]
                base = self.import_module_as(module, head) if name is None else self.from_import(module, name)
                return ".".join([base] + rest)
            raise ValueError(f"{self.module_name}: {'.'.join(parts)!r} names nothing the module binds")
        if isinstance(obj, types.ModuleType) and rest:
            # `pd.DataFrame`, `os.PathLike`: the module under the name the text gives it.
            return ".".join([self.import_module_as(obj.__name__, head)] + rest)
        # Follow attributes through classes, then name the final object.
        for i, attr in enumerate(rest):
            if isinstance(obj, types.ModuleType) or inspect.isclass(obj):
                try:
                    nxt = getattr(obj, attr)
                except AttributeError:
                    if isinstance(obj, types.ModuleType):
                        # A submodule not yet imported, or a name of a foreign module.
                        return ".".join([self.stubs.ref(obj, self)] + rest)
                    raise ValueError(f"{self.module_name}: {'.'.join(parts)!r}: no attribute {attr!r}")
                if inspect.isclass(nxt) or isinstance(nxt, types.ModuleType):
                    obj = nxt
                    continue
            # Not a class or module (a typing construct reached through a module, say).
            return ".".join([self.stubs.ref(obj, self)] + rest[i:])
        if isinstance(obj, types.ModuleType) or inspect.isclass(obj) or obj is None:
            return self.stubs.ref(obj, self)
        if not rest and getattr(typing, head, None) is obj:
            return self.typing_name(head)
        if repr(obj).startswith("typing.") and getattr(typing, repr(obj)[len("typing."):], None) is obj:
            return self.typing_name(repr(obj)[len("typing."):])
        if typing.get_origin(obj) is not None or isinstance(obj, typing.TypeVar):
            # A type alias that the module binds (MinMaxType): named as the module binds it.
            return self.alias_ref(head, obj)
        raise ValueError(f"{self.module_name}: {'.'.join(parts)!r} is {obj!r}, not a type")

    def alias_ref(self, name, obj):
        for module_name, module in self.stubs.modules.items():
            if vars(module).get(name) is obj and module_name != self.module_name and name in getattr(module, "__all__", ()):
                return self.from_import(module_name, name)
        if self.namespace.get(name) is obj and name not in self.public_names():
            self.stubs.want(self.module_name, name)
        return self.local_name(name)


    def lookup(self, name, owner):
        """What `name` means in an annotation of a member of class `owner`: a class nested in
        it (or in an enclosing class), else the module's global, else a builtin."""
        cls = owner
        while cls is not None:
            value = vars(cls).get(name, MISSING)
            if value is MISSING:
                value = getattr(cls, name, MISSING)
            if inspect.isclass(value) and "." in value.__qualname__:
                return value
            cls = self.enclosing(cls)
        if name in self.namespace:
            return self.namespace[name]
        if "__getattr__" in self.namespace:  # a name the module binds when first read (numpy as np)
            value = getattr(self.module, name, MISSING)
            if value is not MISSING:
                return value
        if hasattr(builtins, name):
            return getattr(builtins, name)
        if self.typing_names and name in typing.__all__:
            return getattr(typing, name)
        return MISSING

    def enclosing(self, cls):
        head, _, _ = cls.__qualname__.rpartition(".")
        if not head:
            return None
        obj = sys.modules[cls.__module__]
        for part in head.split("."):
            obj = getattr(obj, part, None)
        return obj if inspect.isclass(obj) else None

    def value_type(self, value, owner=None):
        if value is None:
            return self.typing_name("Any")  # set later: its type is not known here
        t = type(value)
        if t in (int, float, str, bool, bytes):
            return self.builtin_name(t.__name__)
        if t in (tuple, list, dict, set, frozenset):
            return self.with_arguments(self.builtin_name(t.__name__), self.arity_of(t))
        return self.with_arguments(self.stubs.ref(t, self), self.arity_of(t))
