"""Fixtures shared by every test: a clean runtime context and a loopback platform."""

import json
import time

import pytest

from quenyx.core import _Context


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


@pytest.fixture(autouse=True)
def close_received_files(request):
    """Closes the uploaded files of the requests that the loopback server received, so that
    their temporary files are not left for the garbage collector to warn about later."""
    # Set up here, so that the server is cleared only after this fixture has run.
    server = request.getfixturevalue("httpserver") if "httpserver" in request.fixturenames else None
    yield
    if server is not None:
        for received, _ in server.log:
            received.close()


@pytest.fixture
def platform(httpserver, monkeypatch):
    """The loopback server as the platform, seen from inside a running job."""
    monkeypatch.setenv("QUENYX_API_ENDPOINT", httpserver.url_for("/api/"))
    _Context.job_token = "job-token-123"
    _Context.workspace_id = 1
    _Context.entity_id = 10
    return httpserver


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
def no_sleep(monkeypatch):
    """Make ``time.sleep`` return at once; returns the list of the waits asked for.

    The clocks ``time.time`` and ``time.monotonic`` move on by every wait, so
    code that waits until a deadline sees the time pass as it would for real.
    """
    waits = []
    real_time = time.time
    real_monotonic = time.monotonic

    def fake_sleep(seconds):
        waits.append(seconds)

    monkeypatch.setattr(time, "sleep", fake_sleep)
    monkeypatch.setattr(time, "time", lambda: real_time() + sum(waits))
    monkeypatch.setattr(time, "monotonic", lambda: real_monotonic() + sum(waits))
    return waits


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
