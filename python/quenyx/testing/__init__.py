"""Run and test an app outside the platform.

Two kinds of help for an app's own tests:

- The platform's calls as functions: :func:`default_params` (the parameter set of a form's
  defaults, as the platform sends it), :func:`describe` (a form's description),
  :func:`evaluate` (its evaluated state for a parameter set), :func:`run_view` and
  :func:`run_button` (a controller method run as the platform runs it, with its result
  checked and serialized).
- Stand-ins of the platform's services, each a real HTTP server on 127.0.0.1:
  :class:`Platform` (the REST interface, seeded from plain data, and the running job's
  context), and on it :class:`WorkerQueue` (the worker job service),
  :class:`AddonService` (add-on jobs) and :class:`TemporaryStorage` (temporary files).
  Each records what it received.

The servers need the extra ``quenyx[testing]`` (pytest-httpserver). With pytest they are
fixtures of the kit's pytest plugin, which pytest loads by itself and which does nothing until a
test asks for one: ``quenyx_platform``, ``quenyx_worker``, ``quenyx_addon``,
``quenyx_storage`` and ``quenyx_server`` (the bare server, for answers of your own)::

    def test_model_view(quenyx_storage):
        result = run_view(BeamController, "model", default_params(BeamForm))
        assert result["geometry"]["geometry"] == quenyx_storage.download_url(1)

Without pytest, every server is a context manager::

    with Platform(entities=[{"id": 7, "name": "Beam 7", "entity_type": 3}]) as platform:
        API().get_entity(7).name
"""

from ._calls import default_params, describe, evaluate, run_button, run_view

__all__ = [
    "default_params",
    "describe",
    "evaluate",
    "run_view",
    "run_button",
    "Platform",
    "WorkerQueue",
    "AddonService",
    "AddonError",
    "TemporaryStorage",
]

_SERVERS = ("Platform", "WorkerQueue", "AddonService", "AddonError", "TemporaryStorage")


def __getattr__(name):
    # The servers import pytest-httpserver and werkzeug, which the kit itself does not need.
    if name in _SERVERS:
        from . import _servers

        return getattr(_servers, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_SERVERS))
