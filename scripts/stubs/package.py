"""The stubs of the package: which modules are described, the names that one stub asks of another
(a private class that a base, a metaclass or an annotation names), and the files written."""

import importlib
import importlib.machinery
import pkgutil
import types
import typing
from pathlib import Path

from .module import ModuleWriter
from .names import is_private
from .stored import StoredAttributes
from .tables import (
    ANNOTATED_PACKAGES,
    KEPT_ARGUMENTS,
    LIST_ONLY_ARGUMENTS,
    PACKAGE,
    STORED,
    STUB_TYPES,
    TEST_MODULES,
)


def kit_modules():
    """The public modules of the package, and the private ones written in Python (a type
    checker reads those as source where no stub stands beside them)."""
    package = importlib.import_module(PACKAGE)
    names = [PACKAGE]
    for info in pkgutil.walk_packages(package.__path__, PACKAGE + "."):
        private = any(part.startswith("_") for part in info.name.split(".")[1:])
        spec = info.module_finder.find_spec(info.name)
        if info.name in TEST_MODULES or private and isinstance(spec.loader, importlib.machinery.ExtensionFileLoader):
            continue
        names.append(info.name)
    return sorted(names)


def is_annotated(module_name):
    """Whether a module belongs to a package of ANNOTATED_PACKAGES (its source is its types)."""
    return any(module_name == package or module_name.startswith(package + ".") for package in ANNOTATED_PACKAGES)


def stub_modules():
    """The modules that get a stub: the kit's modules but the annotated packages' ones."""
    return [name for name in kit_modules() if not is_annotated(name)]


class Stubs(StoredAttributes):
    """The stubs of the modules: their public names, their own private classes and functions,
    and whatever else of theirs another stub names (a base, a metaclass, an annotation)."""

    def __init__(self, module_names):
        self.modules = {name: importlib.import_module(name) for name in module_names}
        self.needed = {name: set() for name in module_names}  # (qualified) names other stubs ask for
        self.used_types = set()  # the (member, parameter) entries of STUB_TYPES written
        self.used_stored = set()  # the classes whose stored attributes were asked for
        self.used_kept = set()  # the (member, parameter) entries of KEPT_ARGUMENTS met
        self.used_list_only = set()  # the (member, parameter) entries of LIST_ONLY_ARGUMENTS met
        self.stored_cache = {}

    # ---- naming objects ------------------------------------------------------------------

    def ref(self, obj, writer):
        """The text that names `obj` (a class, function or module) in the writer's stub."""
        if obj is None or obj is type(None):
            return "None"
        if obj is typing.Any:
            return writer.typing_name("Any")
        if isinstance(obj, types.ModuleType):
            return writer.import_module(obj.__name__)
        module = getattr(obj, "__module__", None)
        qualname = getattr(obj, "__qualname__", None)
        if module is None or qualname is None:
            raise ValueError(f"cannot name {obj!r}")
        if module == "builtins":
            return writer.builtin_name(qualname)
        if module in ("typing", "collections.abc") and "." not in qualname:
            return writer.from_import(module, qualname)
        if module == "_io":
            module = "io"
        head, _, rest = qualname.partition(".")
        if "<" in qualname:
            raise ValueError(f"cannot name {obj!r}")
        if module in self.modules:
            self.want(module, head)
            if rest and any(is_private(part) for part in rest.split(".")):
                self.want(module, qualname)
        if module == writer.module_name:
            return writer.local_name(head) + ("." + rest if rest else "")
        return writer.from_import(module, head) + ("." + rest if rest else "")

    def want(self, module, name):
        """Asks for `name` (a qualified name) in the stub of `module`, unless it is public there."""
        public = getattr(self.modules.get(module), "__all__", None)
        if public is None:
            public = [n for n in vars(self.modules[module]) if not n.startswith("_")] if module in self.modules else []
        if name not in public and module in self.needed and name not in self.needed[module]:
            self.needed[module].add(name)
            self.changed = True

    # ---- writing -------------------------------------------------------------------------

    def write_all(self, out_dir):
        # A private class named by one stub may name others: repeat until nothing is added.
        while True:
            self.changed = False
            texts = {name: ModuleWriter(self, name).text() for name in self.modules}
            if not self.changed:
                break
        tables = (("STUB_TYPES", STUB_TYPES, self.used_types), ("KEPT_ARGUMENTS", KEPT_ARGUMENTS, self.used_kept),
                  ("LIST_ONLY_ARGUMENTS", LIST_ONLY_ARGUMENTS, self.used_list_only))
        for title, table, used in tables:
            unused = sorted(f"{member} ({what})" for member, given in table.items() for what in given
                            if member.split(".")[0] == PACKAGE and (member, what) not in used)
            if unused:
                raise ValueError(f"{title} names what no stub member has: {', '.join(unused)}")
        if set(STORED) - self.used_stored:
            missing = ", ".join(sorted(set(STORED) - self.used_stored))
            raise ValueError(f"STORED names classes that no stub describes: {missing}")
        written = []
        for name, text in texts.items():
            module = self.modules[name]
            parts = name.split(".")
            if hasattr(module, "__path__"):
                path = Path(out_dir, *parts, "__init__.pyi")
            else:
                path = Path(out_dir, *parts[:-1], parts[-1] + ".pyi")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            written.append(path)
        for stale in set(Path(out_dir, PACKAGE).rglob("*.pyi")) - set(written):
            stale.unlink()  # the stub of a module that is gone
        return written
