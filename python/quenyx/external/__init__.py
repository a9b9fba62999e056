"""Integrations of the kit with engineering programs and outside services."""

# Names that apps take from ``quenyx.external`` itself, resolved on first use:
# name -> the module of this package that defines it.
_REEXPORTS = {
    "GenericAnalysis": "generic",
    "OAuth2Integration": "farwork",
}


def __getattr__(name):
    module_name = _REEXPORTS.get(name)
    if module_name is None:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    import importlib

    value = getattr(importlib.import_module(f".{module_name}", __name__), name)
    globals()[name] = value
    return value
