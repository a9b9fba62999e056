"""Run and test an app outside the platform.

Two kinds of help for an app's own tests:

- The platform's calls as functions: :func:`default_params` (the parameter set of a form's
  defaults, as the platform sends it), :func:`describe` (a form's description),
  :func:`evaluate` (its evaluated state for a parameter set as the platform receives it, an
  :class:`EvaluatedState` whose members are found by their dotted names), :func:`run_view` and
  :func:`run_button` (a controller method run as the platform runs it, given the parameter set
  as the platform sends it, with its result checked and serialized).
- Stand-ins of the platform's services, each a real HTTP server on 127.0.0.1:
  :class:`Platform` (the REST interface, seeded from plain data, and the running job's
  context), and on it :class:`WorkerQueue` (the worker job service),
  :class:`AddonService` (add-on jobs) and :class:`TemporaryStorage` (temporary files).
  Each records what it received. An error that reaches the test gets a note (``add_note``) on
  what the stand-ins could not answer during the failing call (not during an earlier one): a
  worker queue not installed, answers to polls run out, no temporary storage, no add-on
  answer, or no platform at all.

The servers need the extra ``quenyx[testing]`` (pytest-httpserver). With pytest they are
fixtures of the kit's pytest plugin, which pytest loads by itself and which does nothing until a
test asks for one: ``quenyx_platform``, ``quenyx_worker``, ``quenyx_addon``,
``quenyx_storage``, ``quenyx_clock`` (waits pass at once) and ``quenyx_server`` (the bare
server, for answers of your own)::

    def test_model_view(quenyx_storage):
        result = run_view(BeamController, "model", default_params(BeamForm))
        assert result["geometry"]["geometry"] == quenyx_storage.download_url(1)

Without pytest, every server is a context manager::

    with Platform(entities=[{"id": 7, "name": "Beam 7", "entity_type": 3}]) as platform:
        API().get_entity(7).name
"""

import typing

__all__ = [
    "default_params",
    "describe",
    "evaluate",
    "run_view",
    "run_button",
    "EvaluatedState",
    "Platform",
    "WorkerQueue",
    "AddonService",
    "AddonError",
    "TemporaryStorage",
]

# Each public name by its module, imported when first read: the pytest plugin, which pytest loads
# in every test run, imports nothing of the kit (the calls) nor of pytest-httpserver (the servers).
# Type checkers read the imports instead (and no __getattr__, which would take any name).
_MODULES = {"default_params": "_calls", "describe": "_calls", "evaluate": "_calls", "run_view": "_calls",
            "run_button": "_calls", "EvaluatedState": "_state", "Platform": "_servers", "WorkerQueue": "_servers",
            "AddonService": "_servers", "AddonError": "_servers", "TemporaryStorage": "_servers"}

if typing.TYPE_CHECKING:
    from ._calls import default_params, describe, evaluate, run_button, run_view
    from ._servers import AddonError, AddonService, Platform, TemporaryStorage, WorkerQueue
    from ._state import EvaluatedState
else:

    def __getattr__(name: str) -> object:
        if name in _MODULES:
            import importlib

            return getattr(importlib.import_module(f".{_MODULES[name]}", __name__), name)
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(_MODULES))
