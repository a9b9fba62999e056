"""The type a stub gives a callable's parameter or result: the runtime's annotation or the text of
STUB_TYPES; for what a public callable only reads, the read-only views of its lists and
dictionaries; for LIST_ONLY_ARGUMENTS, a list of each item type."""

import ast
import collections.abc
import inspect
import typing

from .annotations import subscript_args
from .names import is_private
from .tables import KEPT_ARGUMENTS, LIST_ONLY_ARGUMENTS, STUB_TYPES


class Parameters:
    """The part of ModuleWriter (stubs.module) that types parameters."""

    def declared_type(self, owner, name, parameter, runtime):
        """The annotation of `parameter` ("return") of member `name` that the runtime declares,
        else the text of STUB_TYPES for it (None when neither gives one)."""
        member = f"{self.module_name}.{owner.__qualname__ + '.' if owner is not None else ''}{name}"
        given = STUB_TYPES.get(member, {})
        if parameter not in given:
            return runtime, False
        if runtime is not inspect.Parameter.empty:
            raise ValueError(f"STUB_TYPES: {member} ({parameter}) is declared at run time as {runtime!r}")
        self.stubs.used_types.add((member, parameter))
        return given[parameter], True

    def only_read(self, owner, name, parameter, decorators):
        """Whether a public callable only reads what `parameter` is given: not a setter's value,
        not a constructor's parameter that an attribute of the object keeps (the object may
        change it, its readers see the same list), not one of KEPT_ARGUMENTS."""
        if is_private(name) or parameter.kind in (inspect.Parameter.VAR_POSITIONAL, inspect.Parameter.VAR_KEYWORD):
            return False
        member = f"{self.module_name}.{owner.__qualname__ + '.' if owner is not None else ''}{name}"
        if parameter.name in KEPT_ARGUMENTS.get(member, ()):
            self.stubs.used_kept.add((member, parameter.name))
            return False
        if any(d.endswith(".setter") for d in decorators):
            return False
        return not (name == "__init__" and owner is not None and parameter.name in self.stubs.kept(owner))

    def list_only(self, owner, name, parameter):
        """Whether `parameter` is one of LIST_ONLY_ARGUMENTS."""
        member = f"{self.module_name}.{owner.__qualname__ + '.' if owner is not None else ''}{name}"
        if parameter.name not in LIST_ONLY_ARGUMENTS.get(member, ()):
            return False
        self.stubs.used_list_only.add((member, parameter.name))
        return True

    def is_union(self, node):
        return isinstance(node, ast.Subscript) and self.imported_object(ast.unparse(node.value)) is typing.Union

    def on_subscripts(self, node, rewrite):
        """A resolved annotation (stub AST) with each subscript at its top (the whole, or an operand of
        `|`) replaced by `rewrite(subscript, what its value names, its arguments)`."""
        if isinstance(node, ast.BinOp):
            return ast.BinOp(left=self.on_subscripts(node.left, rewrite), op=node.op,
                             right=self.on_subscripts(node.right, rewrite))
        if not isinstance(node, ast.Subscript):
            return node
        return rewrite(node, self.imported_object(ast.unparse(node.value)), subscript_args(node))

    def lists_of_each(self, node):
        """A resolved annotation (stub AST) in which a list of a union of item types is also a list
        of each of them: `List[Union[A, B]]` becomes `Union[List[Union[A, B]], List[A], List[B]]` (with
        `List[int]` beside `List[float]`)."""
        return self.on_subscripts(node, self._lists_of_each)

    def _lists_of_each(self, node, target, args):
        if target in (list, typing.List):
            item = args[0]
            if not self.is_union(item):
                return node
            items = subscript_args(item)
            # A list of integers is no list of floats (lists are invariant), though an integer is a float.
            if any(ast.unparse(each) == "float" for each in items) and not any(ast.unparse(each) == "int" for each in items):
                items = [ast.Name(id="int", ctx=ast.Load())] + list(items)
            lists = [node] + [ast.Subscript(value=node.value, slice=each, ctx=ast.Load()) for each in items]
            head = ast.parse(self.typing_name("Union"), mode="eval").body
            return ast.Subscript(value=head, slice=ast.Tuple(elts=lists, ctx=ast.Load()), ctx=ast.Load())
        if target in self.READ_THROUGH:
            args = [self.lists_of_each(a) for a in args]
            if target is typing.Union:  # a union in a union is spliced in
                args = [e for a in args for e in (subscript_args(a) if self.is_union(a) else [a])]
            arguments = args[0] if len(args) == 1 else ast.Tuple(elts=args, ctx=ast.Load())
            return ast.Subscript(value=node.value, slice=arguments, ctx=ast.Load())
        return node

    # Containers that a parameter only reads, as their covariant views: the item type of a list
    # (Sequence) and the value type of a dictionary (Mapping), nested ones included. A dictionary
    # of Any values stays as it is: it takes every dictionary already, and many of them go to JSON,
    # which takes dictionaries only.
    READ_ONLY = {list: "Sequence", typing.List: "Sequence", dict: "Mapping", typing.Dict: "Mapping"}
    # Types whose arguments are read as the value itself is.
    READ_THROUGH = {typing.Union, typing.Optional, tuple, typing.Tuple, collections.abc.Sequence, typing.Sequence,
                    collections.abc.Mapping, typing.Mapping}

    def read_only(self, node):
        """A resolved annotation (stub AST) with the lists and dictionaries in it made read-only."""
        return self.on_subscripts(node, self._read_only)

    def _read_only(self, node, target, args):
        if target in self.READ_ONLY:
            if self.READ_ONLY[target] == "Mapping" and ast.unparse(args[-1]).split(".")[-1] == "Any":
                return node
            # From the module that the annotation's style names (`list` collections.abc, `List`
            # typing), unless the stub imports the name from the other already.
            view = self.READ_ONLY[target]
            modules = ("collections.abc", "typing") if target in (list, dict) else ("typing", "collections.abc")
            module = next((m for m in modules if (m, view) in self.imports), modules[0])
            head = ast.parse(self.from_import(module, view), mode="eval").body
            args = args[:-1] + [self.read_only(args[-1])]
        elif target in self.READ_THROUGH:
            head, args = node.value, [self.read_only(a) for a in args]
        else:
            return node
        arguments = args[0] if len(args) == 1 else ast.Tuple(elts=args, ctx=ast.Load())
        return ast.Subscript(value=head, slice=arguments, ctx=ast.Load())

