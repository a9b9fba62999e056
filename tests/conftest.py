"""Fixtures shared by every test: a clean runtime context and a loopback platform (the stand-ins
of quenyx.testing, whose pytest plugin gives the servers)."""

import gc
import importlib
import json
import os
import time

import pytest

# The kit runs against second runtime modules with other internals, put in place before any of the
# kit's modules is imported: QUENYX_TEST_CORE=alt, core, errors and utils (tests/platform_alt/core.py,
# whose streams, answer cache and writers offer only what the kit may use);
# QUENYX_TEST_GEOMETRY=alt, geometry (tests/platform_alt/geometry.py).
ALT_CORE = os.environ.get("QUENYX_TEST_CORE", "") == "alt"
ALT_GEOMETRY = os.environ.get("QUENYX_TEST_GEOMETRY", "") == "alt"
if ALT_CORE:
    from platform_alt import install_core

    install_core()
if ALT_GEOMETRY:
    from platform_alt import install_geometry

    install_geometry()

from quenyx.core import _Context  # noqa: E402  (the runtime in place)


def pytest_configure(config):
    config.addinivalue_line("markers", "standin: checks the geometry stand-in's own internals (skipped with "
                                       "QUENYX_TEST_GEOMETRY=alt)")
    config.addinivalue_line("markers", "core_standin: checks the stand-in core, errors or utils' own internals "
                                       "(skipped with QUENYX_TEST_CORE=alt)")
    # Registered by its entry point where the kit is installed; from the source tree, here.
    if not config.pluginmanager.has_plugin("quenyx"):
        config.pluginmanager.register(importlib.import_module("quenyx.testing.plugin"), "quenyx")


def pytest_collection_modifyitems(config, items):
    skipped = [("standin", ALT_GEOMETRY, "the geometry stand-in's"), ("core_standin", ALT_CORE, "the stand-in core's")]
    for marker, switched, whose in skipped:
        if not switched:
            continue
        skip = pytest.mark.skip(reason=f"checks {whose} internals, not the kit")
        for item in items:
            if item.get_closest_marker(marker):
                item.add_marker(skip)


def _clear_context():
    _Context.job_token = None
    _Context.workspace_id = None
    _Context.entity_id = None
    # The REST client holds on to this very object: empty it, never replace it.
    _Context.api_local_cache.clear()


@pytest.fixture(autouse=True)
def reset_context(monkeypatch):
    """Each test starts and ends outside a job, with an empty answer cache and
    without the platform's environment variables."""
    _clear_context()
    monkeypatch.delenv("QUENYX_API_ENDPOINT", raising=False)
    monkeypatch.delenv("API_HOST", raising=False)
    yield
    _clear_context()


@pytest.fixture
def httpserver(quenyx_server):
    """The loopback server, also for the tests that play other hosts than the platform."""
    return quenyx_server


@pytest.fixture
def quenyx_platform(quenyx_server):
    """The platform of every test: job 10 of workspace 1, with the tests' job token."""
    from quenyx.testing import Platform

    with Platform(server=quenyx_server, token="job-token-123", workspace_id=1, entity_id=10) as platform:
        yield platform


@pytest.fixture
def platform(quenyx_platform):
    """The loopback server as the platform, seen from inside a running job."""
    return quenyx_platform.server


@pytest.fixture
def sent_requests(httpserver):
    """``sent_requests(server=None)``: the requests the server received, in order."""

    def requests_of(server=None):
        return [request for request, _ in (server or httpserver).log]

    return requests_of


@pytest.fixture
def sent_json(sent_requests):
    """``sent_json(server=None)``: the decoded JSON body of each received request.

    None stands for a request without a body; a body that is not JSON (a
    multipart upload, say) is given as its bytes.
    """

    def bodies_of(server=None):
        bodies = []
        for request in sent_requests(server):
            data = request.get_data()
            if not data:
                bodies.append(None)
                continue
            try:
                bodies.append(json.loads(data))
            except ValueError:
                bodies.append(data)
        return bodies

    return bodies_of


@pytest.fixture
def no_sleep(quenyx_clock, monkeypatch):
    """``time.sleep`` returns at once, and the clocks move on by the waits alone, from whole seconds
    (so that their differences are the sums of the waits exactly): the time the test itself takes,
    which grows with the machine's load, never counts towards a time-out, as it does with
    ``quenyx_clock`` alone. The list of the waits."""
    start_time, start_monotonic = float(int(time.time())), float(int(time.monotonic()))
    monkeypatch.setattr(time, "time", lambda: start_time + sum(quenyx_clock))
    monkeypatch.setattr(time, "monotonic", lambda: start_monotonic + sum(quenyx_clock))
    return quenyx_clock


@pytest.fixture
def session_calls(monkeypatch):
    """The session and time-out of every request: a list of (session, method, timeout), where
    session is "plain" or "retrying"; the requests themselves are sent as usual."""
    calls = []
    for kind, session in (("plain", _Context.session), ("retrying", _Context.session_with_retries)):
        send = session.request

        def recorded(method, url, *args, _kind=kind, _send=send, **kwargs):
            calls.append((_kind, method, kwargs.get("timeout")))
            return _send(method, url, *args, **kwargs)

        monkeypatch.setattr(session, "request", recorded)
    return calls


class CycleProbe:
    """Garbage cycles as app code leaves them, and the peak memory traced while code runs."""

    @staticmethod
    def leave_a_cycle():
        garbage = [bytearray(50_000)]
        garbage.append(garbage)

    @staticmethod
    def peak(fn):
        import gc
        import tracemalloc

        gc.collect()
        tracemalloc.start()
        try:
            fn()
            return tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()

    def plain_loop_peak(self, cycles):
        """The peak of leaving `cycles` cycles in a plain loop."""

        def loop():
            for _ in range(cycles):
                self.leave_a_cycle()

        return self.peak(loop)


@pytest.fixture
def cycles():
    return CycleProbe()


class PlantedKey(str):
    """A key that a dictionary compares when it looks the text `name` up (`name` absent, or entered
    after it): a text of its own whose hash is that of `name`. The `step` set on it runs at its next
    comparison, with the garbage collected after it: a step drops what the kit is reading, and the
    collection frees it. It equals no other key."""

    def __new__(cls, name):
        key = super().__new__(cls, f"planted for {name}")
        key.name = name
        return key

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        step = self.__dict__.pop("step", None)
        if step:
            step()
            gc.collect()
        return False


@pytest.fixture
def planted_key():
    return PlantedKey
