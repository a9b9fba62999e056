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
# Public names of the compiled modules that apps may take from ``quenyx``
# itself. Add one line per module once it exists, in import order, e.g.:
#
#     from .corvane import *  # noqa: F401,F403
#
# ----------------------------------------------------------------------------
