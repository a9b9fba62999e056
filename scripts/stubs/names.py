"""The names of one stub: what a name of the module, a builtin or an imported name is written
as (an alias where a class body being written shadows it), and the stub's import lines."""

import builtins
import importlib

from .tables import IGNORED_IMPORTS


def is_private(name):
    return name.startswith("_") and not (name.startswith("__") and name.endswith("__"))


# What a lookup gives where nothing is bound (None may be bound).
MISSING = object()


class Names:
    """The part of ModuleWriter (stubs.module) that names things in its stub."""

    def shadowed(self, name):
        return any(name in scope for scope in self.class_scope)

    def guard(self, name, full):
        """`name`, or a module-level alias of `full` when a class body being written binds it."""
        if not self.shadowed(name):
            return name
        alias = "_" + name.strip("_") + "_"
        while alias in self.namespace or (alias in self.aliases and self.aliases[alias] != full):
            alias = "_" + alias
        self.aliases[alias] = full
        return alias

    def builtin_name(self, name):
        if self.shadowed(name) or (name in self.namespace and self.namespace[name] is not getattr(builtins, name)):
            self.imports[("builtins", None)] = "builtins"
            return "builtins." + name
        return name

    def typing_name(self, name):
        return self.from_import("typing", name)

    def import_module(self, module):
        for (mod, name), local in self.imports.items():
            if mod == module and name is None:
                return local
        local = module.split(".")[0]
        if module != local:
            local = module.replace(".", "_")
        self.imports[(module, None)] = local
        return local

    def from_import(self, module, name):
        key = (module, name)
        if key not in self.imports:
            try:
                target = getattr(importlib.import_module(module), name)
            except (ImportError, AttributeError):
                target = None  # a package that may be missing here (plotly)
            bound = self.namespace.get(name, target)
            local = name
            if bound is not target or name in self.imports.values():
                local = f"_{module.replace('.', '_')}_{name}"  # the module binds the name to something else
            self.imports[key] = local
        return self.guard(self.imports[key], self.imports[key])

    def local_name(self, name):
        return self.guard(name, name)

    def import_module_as(self, module, local):
        self.imports[(module, None)] = local
        return local

    def imported_object(self, text):
        """What a name of this stub's annotations stands for (builtins, imported names)."""
        head, _, rest = text.partition(".")
        obj = MISSING
        for (module, name), local in self.imports.items():
            if local == head:
                found = importlib.import_module(module)
                obj = found if name is None else getattr(found, name, MISSING)
        if obj is MISSING:
            obj = getattr(builtins, head, MISSING)
        for attr in rest.split(".") if rest else ():
            obj = getattr(obj, attr, MISSING)
        return obj

    def import_lines(self):
        lines = [""]
        plain = sorted((m, local) for (m, n), local in self.imports.items() if n is None)
        for module, local in plain:
            ignore = self.ignore(module)
            if local == module:
                lines.append(f"import {module}{ignore}")
            else:
                lines.append(f"import {module} as {local}{ignore}")
        by_module = {}
        for (module, name), local in self.imports.items():
            if name is not None:
                by_module.setdefault(module, []).append((name, local))
        for module in sorted(by_module):
            if module == self.module_name:
                continue
            names = []
            for name, local in sorted(by_module[module]):
                # `X as X` marks a re-export; other names are imported for annotations only.
                names.append(f"{name} as {local}" if (local != name or name in self.reexported()) else name)
            ignore = self.ignore(module)
            line = f"from {module} import {', '.join(names)}{ignore}"
            if len(line) > 120:
                line = f"from {module} import ({ignore}\n" + "".join(f"    {n},\n" for n in names) + ")"
            lines.append(line)
        return lines if len(lines) > 1 else []

    @staticmethod
    def ignore(module):
        code = IGNORED_IMPORTS.get(module.split(".")[0])
        return f"  # type: ignore[{code}, unused-ignore]" if code else ""
