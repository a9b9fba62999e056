"""Open model, analysis and result reading for Olvinder."""

# The public names of the module ``olvinder``, loaded on first use so that importing
# ``quenyx.external.olvinder.objects`` alone does not load the builders, the analysis and the
# worker framework. ``__all__`` is the module's own list.


def _module():
    from . import olvinder

    return olvinder


def __getattr__(name):
    if name == "__all__":
        return list(_module().__all__)
    if name[:1].isupper() and name in _module().__all__:
        return getattr(_module(), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
