"""The kit's pytest plugin: fixtures of the platform's stand-ins (see ``quenyx.testing``).

pytest loads it through its entry point; until a test asks for one of its fixtures it imports
nothing of the kit and starts no server. Override ``quenyx_platform`` in a conftest.py to seed
the platform for every test of a folder::

    @pytest.fixture
    def quenyx_platform(quenyx_server):
        with Platform(server=quenyx_server, entities=[...]) as platform:
            yield platform

An error that leaves a test gets the notes of the stand-ins (``add_note``): what the platform
could not answer during the failing call (a worker queue not installed, answers to polls run out,
no temporary storage, no add-on answer), or, where the test runs outside a platform, which
fixture it lacks.
"""

from __future__ import annotations

import sys
import time
import typing
from collections.abc import Callable, Generator, Iterator

import pytest

if typing.TYPE_CHECKING:
    from pytest_httpserver import HTTPServer

    from ._servers import AddonService, Platform, TemporaryStorage, WorkerQueue

@pytest.hookimpl(wrapper=True)
def pytest_runtest_call(item: pytest.Item) -> Generator[None, None, None]:
    """Adds the stand-ins' notes to an error that leaves the test: on what they could not answer
    during the test's call (not in its fixtures' set-up)."""
    if "quenyx.testing._servers" in sys.modules:  # else no platform is entered
        from ._notes import move_on

        move_on()
    try:
        return (yield)
    except Exception as error:
        from ._notes import explain

        explain(error)
        raise


@pytest.fixture(scope="session")
def _quenyx_loopback() -> Iterator[HTTPServer]:
    from ._servers import _Loopback

    server = _Loopback()
    server.start()
    yield server
    server.clear()
    if server.is_running():
        server.stop()


@pytest.fixture
def quenyx_server(_quenyx_loopback: HTTPServer) -> Iterator[HTTPServer]:
    """The loopback HTTP server on 127.0.0.1 (pytest-httpserver's ``HTTPServer``), one per test
    session, emptied after each test: for answers of your own (``expect_request``)."""
    yield _quenyx_loopback
    for received, _ in _quenyx_loopback.log:
        received.close()  # the temporary files of uploads
    _quenyx_loopback.clear()


@pytest.fixture
def quenyx_platform(quenyx_server: HTTPServer) -> Iterator[Platform]:
    """A :class:`quenyx.testing.Platform` on the loopback server: the test runs as a job of the
    platform (job token, workspace 1) whose REST interface the server plays. Seed it with
    ``quenyx_platform.seed(...)``."""
    from ._servers import Platform

    with Platform(server=quenyx_server) as platform:
        yield platform


@pytest.fixture
def quenyx_clock(monkeypatch: pytest.MonkeyPatch) -> list[float]:
    """Makes ``time.sleep`` return at once, with ``time.time`` and ``time.monotonic`` moved on by
    every wait, so that polls and time-outs pass at once as they would in real time. Returns the
    list of the waits asked for."""
    waits: list[float] = []
    real_time, real_monotonic = time.time, time.monotonic
    monkeypatch.setattr(time, "sleep", waits.append)
    monkeypatch.setattr(time, "time", lambda: real_time() + sum(waits))
    monkeypatch.setattr(time, "monotonic", lambda: real_monotonic() + sum(waits))
    return waits


@pytest.fixture
def quenyx_worker(quenyx_platform: Platform, quenyx_clock: list[float]) -> Callable[..., WorkerQueue]:
    """``quenyx_worker(queue, job_id=7)``: the worker job service of a queue
    (:class:`quenyx.testing.WorkerQueue`); call its ``install()`` once it is set. The test's
    clock runs at once (``quenyx_clock``)."""
    return quenyx_platform.worker


@pytest.fixture
def quenyx_storage(quenyx_platform: Platform) -> TemporaryStorage:
    """The platform's temporary file storage (:class:`quenyx.testing.TemporaryStorage`)."""
    return quenyx_platform.storage()


@pytest.fixture
def quenyx_addon(quenyx_platform: Platform, quenyx_storage: TemporaryStorage) -> AddonService:
    """The add-on job service (:class:`quenyx.testing.AddonService`), with the answers per job
    kind in its ``answers``; it shares ``quenyx_storage``."""
    return quenyx_platform.addon()
