"""quenyx: the software development kit for apps on the quenyx platform.

Apps import the kit's modules by name (``quenyx.parametrization``,
``quenyx.views``, ``quenyx.external.farwork``, ...). The pure-Python modules
``core``, ``errors``, ``geometry`` and ``utils`` hold the runtime layer that
the compiled modules build on.
"""

# Stays the first statement after the docstring: ``core`` reads it for the
# user-agent header, also while the re-exports below are being imported.
__version__ = "0.1.0"

# --- Re-exports -------------------------------------------------------------
# Apps may take the public names of the compiled modules from ``quenyx``
# itself (``quenyx.API``, ``quenyx.NumberField``). They are resolved on first
# use, so importing one module of the kit does not load the others.
# Each entry: module, and the names it offers here (None: its ``__all__``).
# Only class names (capitalised) are looked up, so that the import system
# still finds submodules such as ``quenyx.errors`` by attribute.
_REEXPORTS = (
    ("corvane", ("API",)),
    ("parametrization", None),
)


def _exported(module_name, names):
    import importlib

    module = importlib.import_module(f".{module_name}", __name__)
    return module, (module.__all__ if names is None else names)


def __getattr__(name):
    if not name[:1].isupper():
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    for module_name, names in _REEXPORTS:
        if names is not None and name not in names:
            continue
        module, offered = _exported(module_name, names)
        if name in offered:
            value = getattr(module, name)
            globals()[name] = value
            return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    names = set(globals())
    for module_name, names_offered in _REEXPORTS:
        names.update(_exported(module_name, names_offered)[1])
    return sorted(names)
