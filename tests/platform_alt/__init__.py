"""A second implementation of the platform's modules, for running the kit against other internals."""

import importlib.util
import pathlib
import sys


def _install(*names):
    """Puts <name>.py of this folder in the place of `quenyx.<name>`, for each name in turn; call
    before any of the kit's modules is imported (they take the runtime's names when they load)."""
    import quenyx

    for name in names:
        if f"quenyx.{name}" in sys.modules:
            raise RuntimeError(f"quenyx.{name} is imported already: the second {name} module comes too late")
    for name in names:
        spec = importlib.util.spec_from_file_location(f"quenyx.{name}", pathlib.Path(__file__).with_name(f"{name}.py"))
        module = importlib.util.module_from_spec(spec)
        sys.modules[f"quenyx.{name}"] = module
        spec.loader.exec_module(module)
        setattr(quenyx, name, module)


def install_geometry():
    """The second `quenyx.geometry` (geometry.py)."""
    _install("geometry")


def install_core():
    """The second `quenyx.errors`, `quenyx.core` and `quenyx.utils` (errors.py, core.py, utils.py)."""
    _install("errors", "core", "utils")
