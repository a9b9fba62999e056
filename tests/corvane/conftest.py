"""Fixtures of the REST client's tests."""

import pytest

from quenyx.core import _Context
from quenyx.corvane import API


@pytest.fixture
def api(platform):
    """The client of the running job."""
    return API()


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
