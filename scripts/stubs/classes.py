"""A class's stub lines: its bases and metaclass, its members in their order (nested classes and
aliases, methods, properties, attributes), an enumeration's members, a dataclass's fields, and
the instance attributes its constructor stores (stubs.stored)."""

import dataclasses
import enum
import inspect
import types

from .docstrings import docstring
from .names import is_private
from .tables import STUB_BASES

FUNCTION_DUNDERS_SKIPPED = {"__init_subclass__", "__class_getitem__", "__subclasshook__"}
# What `dataclass` is given when called without arguments.
DATACLASS_DEFAULTS = {"init": True, "repr": True, "eq": True, "order": False, "unsafe_hash": False, "frozen": False,
                      "match_args": True, "kw_only": False, "slots": False, "weakref_slot": False}
# What every class has without its statement saying so.
IMPLICIT_CLASS_ATTRIBUTES = {
    "__module__", "__qualname__", "__doc__", "__dict__", "__weakref__", "__abstractmethods__", "__annotations__",
    "__annotate__", "__annotate_func__", "__annotations_cache__", "__static_attributes__", "__firstlineno__",
    "__orig_bases__", "__parameters__", "__hash__", "__slots__", "__dataclass_fields__", "__dataclass_params__",
    "_abc_impl",
}


def is_sunder(name):
    """An enumeration's own `_name_` (`_member_map_`, `_missing_`)."""
    return len(name) > 2 and name[0] == name[-1] == "_" and name[1] != "_" and name[-2] != "_"


class Classes:
    """The part of ModuleWriter (stubs.module) that writes classes."""

    def class_members(self, cls):
        """(name, kind, value) of the members the stub of `cls` describes, in their order."""
        members = []
        for name, value in vars(cls).items():
            # A compiled module's private members are hooks that the kit declares (apps override
            # `_generate_entity_type`, call `_serialize`); those of the pure-Python runtime
            # modules are their implementation.
            if (is_private(name) and not self.compiled
                    and f"{cls.__qualname__}.{name}" not in self.stubs.needed[self.module_name]):
                continue
            if name in IMPLICIT_CLASS_ATTRIBUTES or isinstance(cls, enum.EnumType) and is_sunder(name):
                continue
            if name.startswith("__"):
                # Special methods written for this class (not those that `type` or `enum` add),
                # and special attributes that the class statement itself sets.
                func = value.__func__ if isinstance(value, (staticmethod, classmethod)) else value
                if inspect.isfunction(func):
                    if name in FUNCTION_DUNDERS_SKIPPED or not func.__qualname__.startswith(cls.__qualname__ + "."):
                        continue
                elif isinstance(value, types.GetSetDescriptorType):
                    continue
            if isinstance(cls, enum.EnumType) and isinstance(value, cls):
                continue
            if inspect.isclass(value):
                kind = "class" if value.__qualname__ == f"{cls.__qualname__}.{name}" else "alias"
            elif isinstance(value, staticmethod) and name != "__new__":
                kind = "static"
            elif isinstance(value, staticmethod):
                kind, value = "method", value.__func__  # static without saying so
            elif isinstance(value, classmethod):
                kind = "classmethod"
            elif isinstance(value, property):
                kind = "property"
            elif inspect.isfunction(value):
                kind = "method"
            elif isinstance(value, (types.BuiltinFunctionType, types.MethodDescriptorType, types.WrapperDescriptorType)):
                kind = "method"
            else:
                kind = "attribute"
            members.append((name, kind, value))
        return members

    def bases(self, cls):
        parts = []
        given = STUB_BASES.get(f"{self.module_name}.{cls.__qualname__}")
        if given is not None:
            if len(cls.__bases__) != 1 or self.arity_of(cls.__bases__[0]) is None:
                raise ValueError(f"STUB_BASES: {cls.__qualname__} has no single generic base")
            return [self.annotation(given, typing_names=True)]
        for base in cls.__bases__:
            if base is object:
                continue
            parts.append(self.stubs.ref(base, self))
        meta = type(cls)
        implied = {type(b) for b in cls.__bases__}
        if meta is not type and not isinstance(cls, enum.EnumType) and not any(issubclass(m, meta) for m in implied):
            parts.append(f"metaclass={self.stubs.ref(meta, self)}")
        return parts

    def klass(self, name, cls, indent):
        bases = self.bases(cls)
        head = f"{indent}class {name}" + (f"({', '.join(bases)})" if bases else "") + ":"
        members = self.class_members(cls)
        stored = self.stubs.stored(cls)
        self.class_scope.append({m[0] for m in members} | set(stored)
                                | ({m for m in cls.__members__} if isinstance(cls, enum.EnumType) else set()))
        body = docstring(cls.__doc__ if "__doc__" in vars(cls) else None, indent + "    ")
        inner = indent + "    "
        if "__dataclass_fields__" in vars(cls):
            # A dataclass as such: a type checker makes the members that `dataclass` adds on the
            # interpreter it checks for (`__replace__` from 3.13 on).
            head = f"{indent}@{self.from_import('dataclasses', 'dataclass')}{self.dataclass_arguments(cls)}\n{head}"
            for field in dataclasses.fields(cls):
                default = field.default is not dataclasses.MISSING or field.default_factory is not dataclasses.MISSING
                body.append(f"{inner}{field.name}: {self.annotation(field.type, cls)}" + (" = ..." if default else ""))
        if isinstance(cls, enum.EnumType):
            for member_name, member in cls.__members__.items():
                value = member.value
                if type(value) in (int, str, float, bool) and not isinstance(value, enum.Enum):
                    body.append(f"{inner}{member_name} = {value!r}")
                else:
                    body.append(f"{inner}{member_name} = ...")
        # The instance attributes come after the nested classes that their types may name.
        last_class = max((i for i, m in enumerate(members) if m[1] in ("class", "alias")), default=-1)
        attributes = [f"{inner}{a}: {self.stored_type(cls, a, token)}" for a, token in stored.items()]
        if last_class < 0:
            body += attributes
        for i, (member_name, kind, value) in enumerate(members):
            if kind == "class":
                body += self.klass(member_name, value, inner)
            elif kind == "alias":
                body.append(f"{inner}{member_name} = {self.stubs.ref(value, self)}")
            elif kind in ("method", "static", "classmethod"):
                func = value.__func__ if kind != "method" else value
                decorators = {"static": ["@staticmethod"], "classmethod": ["@classmethod"]}.get(kind, [])
                if getattr(func, "__isabstractmethod__", False):
                    decorators.append(f"@{self.from_import('abc', 'abstractmethod')}")
                body += self.function(member_name, func, inner, cls, decorators)
            elif kind == "property":
                body += self.prop(member_name, value, inner, cls)
            elif member_name == "__match_args__":
                body.append(f"{inner}{member_name} = {value!r}")
            else:
                body.append(f"{inner}{member_name}: {self.value_type(value, cls)}")
            if i == last_class:
                body += attributes
        self.class_scope.pop()
        if not body:
            body = [f"{inner}..."]
        return [head] + body

    @staticmethod
    def dataclass_arguments(cls):
        params = cls.__dataclass_params__
        given = {name: getattr(params, name) for name in DATACLASS_DEFAULTS if hasattr(params, name)}
        changed = [f"{name}={value!r}" for name, value in given.items() if value != DATACLASS_DEFAULTS[name]]
        return f"({', '.join(changed)})" if changed else ""

    def prop(self, name, prop, indent, owner):
        decorators = ["@property"]
        if getattr(prop, "__isabstractmethod__", False):
            decorators.append(f"@{self.from_import('abc', 'abstractmethod')}")
        lines = []
        if prop.fget is not None:
            lines += self.function(name, prop.fget, indent, owner, decorators)
            if prop.__doc__ and prop.__doc__ != getattr(prop.fget, "__doc__", None):
                lines[-1] = lines[-1].removesuffix(" ...")
                lines += docstring(prop.__doc__, indent + "    ")
        if prop.fset is not None:
            lines += self.function(name, prop.fset, indent, owner, [f"@{name}.setter"])
        if prop.fdel is not None:
            lines += self.function(name, prop.fdel, indent, owner, [f"@{name}.deleter"])
        return lines
