"""A second implementation of the platform's modules, for running the kit against other internals."""

import importlib.util
import pathlib
import sys


def install_geometry():
    """Puts geometry.py in the place of `quenyx.geometry`; call before any of the kit's modules is
    imported (they take their geometry types when they load)."""
    import quenyx

    if "quenyx.geometry" in sys.modules:
        raise RuntimeError("quenyx.geometry is imported already: the second geometry module comes too late")
    spec = importlib.util.spec_from_file_location("quenyx.geometry", pathlib.Path(__file__).with_name("geometry.py"))
    module = importlib.util.module_from_spec(spec)
    sys.modules["quenyx.geometry"] = module
    spec.loader.exec_module(module)
    quenyx.geometry = module
