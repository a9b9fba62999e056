"""The public instance attributes that a class's constructor stores: recorded by the layer for the
constructors made from declaration rows, read from a pure-Python `__init__`, given in STORED for
the hand-written ones; and the type each is declared with."""

import ast
import builtins
import importlib.machinery
import inspect
import sys
import textwrap

from .tables import PACKAGE, STORED

# Set before the kit is imported: the layer then records, per module, what the constructors made
# from declaration rows store (`__qx_stores__`, "attribute=value" in store-token form).
RECORD_STORES = "QUENYX_STUB_ATTRIBUTES"


class StoredAttributes:
    """The part of Stubs (stubs.package) that finds the stored attributes of a class."""

    def stored(self, cls):
        """{attribute: token} of the public attributes that the constructor of `cls` stores and
        that neither the class nor a base describes already, in store order."""
        if cls in self.stored_cache:
            return self.stored_cache[cls]
        key = f"{cls.__module__}.{cls.__qualname__}"
        found = {}
        module = sys.modules.get(cls.__module__)
        loader = getattr(module, "__loader__", None)
        if isinstance(loader, importlib.machinery.ExtensionFileLoader):
            for entry in vars(module).get("__qx_stores__", {}).get(cls.__qualname__, ()):
                attribute, _, token = entry.partition("=")
                found[attribute] = token
        elif cls.__module__.split(".")[0] == PACKAGE:
            found.update(self.python_stores(cls))
        for entry in STORED.get(key, ()):
            attribute, colon, given = entry.partition(":")
            attribute, _, token = attribute.strip().partition("=")
            found[attribute] = f"{token}:{given}" if colon else token or attribute
        self.used_stored.add(key)
        out = {}
        for attribute, token in found.items():
            if attribute.startswith("_") or any(attribute in vars(c) for c in cls.__mro__):
                continue
            if any(attribute in self.stored(base) for base in cls.__mro__[1:]):
                continue
            out[attribute] = token
        self.stored_cache[cls] = out
        return out

    def kept(self, cls):
        """The parameters of the constructor of `cls` (or of a base) that a public attribute keeps."""
        names = set()
        for c in cls.__mro__:
            for token in self.stored(c).values():
                param = token.partition(":")[0].partition("|")[0]
                if param.isidentifier():
                    names.add(param)
        return names

    @staticmethod
    def python_stores(cls):
        """{attribute: token} of what a pure-Python class declares of its instances: the names
        that its body annotates, then what its `__init__` stores on `self`: the parameter it
        keeps, the annotation it gives, the type of a literal or of a class it calls, else "?"."""
        found = {name: f": {text}" for name, text in vars(cls).get("__annotations__", {}).items()
                 if isinstance(text, str) and name not in vars(cls)}
        init = vars(cls).get("__init__")
        if not inspect.isfunction(init) or "__dataclass_fields__" in vars(cls):
            return found  # a dataclass's `__init__` stores its fields, which its body annotates
        parameters = set(inspect.signature(init).parameters)
        namespace = vars(sys.modules[cls.__module__])

        def token(value):
            if isinstance(value, ast.Name) and value.id in parameters:
                return value.id
            if isinstance(value, ast.Constant) and type(value.value) in (int, float, str, bool, bytes):
                return f": {type(value.value).__name__}"
            if isinstance(value, ast.JoinedStr):
                return ": str"
            if isinstance(value, (ast.List, ast.Dict, ast.Set, ast.Tuple)):
                return {ast.List: ": List[Any]", ast.Dict: ": Dict[Any, Any]", ast.Set: ": Set[Any]",
                        ast.Tuple: ": Tuple[Any, ...]"}[type(value)]
            if isinstance(value, ast.Call) and isinstance(value.func, ast.Name):
                called = namespace.get(value.func.id, getattr(builtins, value.func.id, None))
                if inspect.isclass(called) and called.__module__ in ("builtins", cls.__module__):
                    return f": {value.func.id}"
            return "?"

        for node in ast.walk(ast.parse(textwrap.dedent(inspect.getsource(init)))):
            if isinstance(node, ast.AnnAssign):
                pairs = [(node.target, None)]
            elif isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Tuple) \
                    and isinstance(node.value, ast.Tuple) and len(node.targets[0].elts) == len(node.value.elts):
                pairs = list(zip(node.targets[0].elts, node.value.elts))  # a, b = x, y
            elif isinstance(node, ast.Assign):
                pairs = [(target, node.value) for target in node.targets]
            else:
                continue
            for target, value in pairs:
                if not (isinstance(target, ast.Attribute) and isinstance(target.value, ast.Name)
                        and target.value.id == "self") or target.attr in found:
                    continue
                found[target.attr] = f": {ast.unparse(node.annotation)}" if value is None else token(value)
        return found


class StoredTypes:
    """The part of ModuleWriter (stubs.module) that types the stored attributes."""

    def stored_type(self, cls, attribute, token):
        """The stub text of the type of an attribute that the constructor of `cls` stores."""
        _, colon, given = token.partition(":")
        if colon:
            return self.annotation(given.strip(), cls, typing_names=True)
        try:
            signature = inspect.signature(cls.__init__)
        except (TypeError, ValueError):
            signature = None

        p = signature.parameters.get(token.lstrip("%[*").rstrip("]").partition("|")[0]) if signature else None
        if token == "?" or p is not None and p.annotation is inspect.Parameter.empty:
            if self.compiled:
                raise ValueError(f"{self.module_name}.{cls.__qualname__}.{attribute}: stored from {token!r}, "
                                 "which declares no type: give it in STORED")
            return self.typing_name("Any")  # a pure-Python class that does not say

        def parameter(param):
            if param not in signature.parameters:
                raise ValueError(f"{self.module_name}.{cls.__qualname__}.{attribute}: stored from {token!r}, "
                                 f"which is not a parameter of {cls.__qualname__}.__init__")
            return signature.parameters[param]

        if token.startswith("[*") and token.endswith("]"):
            items = ast.parse(self.annotation(parameter(token[2:-1]).annotation, cls), mode="eval").body
            item = ast.unparse(items.slice) if isinstance(items, ast.Subscript) else self.typing_name("Any")
            return f"{self.typing_name('List')}[{item}]"
        if token.startswith("[") and token.endswith("]"):
            return f"{self.typing_name('List')}[{self.typing_name('Any')}]"
        if token.startswith("@"):
            value = cls
            for part in token[1:].split("."):
                value = getattr(value, part)
            return self.value_type(value, cls)
        if token.endswith("()"):
            made = self.module
            for part in token[:-2].split("."):
                made = getattr(made, part)
            return self.stubs.ref(made, self)
        if token in ("~", "''", "0"):
            return {"~": "None", "''": self.builtin_name("str"), "0": self.builtin_name("int")}[token]
        tested, bar, fallback = token.partition("|")
        p = parameter(tested.lstrip("%"))
        if bar:  # the parameter when it is true, else the fallback
            kept = self.without_none(self.annotation(p.annotation, cls))
            other = self.stored_type(cls, attribute, fallback)
            return kept if other in (kept, "None") else f"{kept} | {other}"
        return self.annotation(p.annotation, cls, optional=p.default is None)

    @staticmethod
    def without_none(text):
        """`text` (a union or optional type) without its None."""
        node = ast.parse(text, mode="eval").body
        if isinstance(node, ast.Subscript) and ast.unparse(node.value).endswith("Optional"):
            return ast.unparse(node.slice)
        if isinstance(node, ast.Subscript) and ast.unparse(node.value).endswith("Union"):
            kept = [e for e in node.slice.elts if not (isinstance(e, ast.Constant) and e.value is None)]
            if len(kept) == 1:
                return ast.unparse(kept[0])
            node.slice = ast.Tuple(elts=kept, ctx=ast.Load())
            return ast.unparse(node)
        if isinstance(node, ast.BinOp):
            parts, stack = [], [node]
            while stack:
                n = stack.pop()
                if isinstance(n, ast.BinOp):
                    stack += [n.right, n.left]
                elif not (isinstance(n, ast.Constant) and n.value is None):
                    parts.append(ast.unparse(n))
            return " | ".join(parts)
        return text
