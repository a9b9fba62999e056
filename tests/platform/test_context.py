"""Runtime context, request headers and the platform's base URL."""

import collections
import subprocess
import sys

import pytest
import requests

from quenyx import __version__
from quenyx.core import (
    _Context,
    _get_api_endpoint,
    _get_requests_authorization_header,
    _get_requests_headers,
    _get_requests_user_agent_header,
    _url_slash,
)

ANSWER_CACHE = _Context.api_local_cache


def test_context_outside_a_job():
    assert (_Context.job_token, _Context.workspace_id, _Context.entity_id) == (None, None, None)
    assert isinstance(_Context.session, requests.Session)
    assert isinstance(_Context.session_with_retries, requests.Session)
    assert _Context.session is not _Context.session_with_retries


def test_sessions_are_made_when_first_read_then_kept():
    code = ("import sys\nfrom quenyx.core import _Context\n"
            "print('requests' in sys.modules)\n"
            "first = _Context.session_with_retries\n"
            "print('requests' in sys.modules, first is _Context.session_with_retries, 'session' in vars(_Context))\n"
            "try:\n    _Context.nothing\nexcept AttributeError as e:\n    print(e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == ["False", "True True False", "type object '_Context' has no attribute 'nothing'"]


@pytest.mark.core_standin
@pytest.mark.parametrize("run", ["fill", "check"])
def test_answer_cache_is_one_object_emptied_between_tests(run):
    assert _Context.api_local_cache is ANSWER_CACHE
    assert isinstance(ANSWER_CACHE, collections.OrderedDict)
    assert len(ANSWER_CACHE) == 0
    ANSWER_CACHE["key"] = "left behind by the " + run + " run"


def test_headers():
    user_agent = {"User-Agent": f"quenyx-python/{__version__}"}
    assert _get_requests_user_agent_header() == user_agent
    assert _get_requests_authorization_header("abc") == {"Authorization": "Bearer abc"}
    assert _get_requests_headers("abc") == {"Authorization": "Bearer abc", **user_agent}
    # Each call gives a mapping of its own, which the caller may change.
    _get_requests_headers("abc")["X-Extra"] = "1"
    assert "X-Extra" not in _get_requests_headers("abc")


@pytest.mark.parametrize(
    "url, expected",
    [
        ("https://host/api", "https://host/api/"),
        ("https://host/api/", "https://host/api/"),
        ("https://host/api//", "https://host/api/"),
        ("", "/"),
    ],
)
def test_url_slash(url, expected):
    assert _url_slash(url) == expected


@pytest.mark.parametrize(
    "environment, expected",
    [
        ({"QUENYX_API_ENDPOINT": "https://a.example/api", "API_HOST": "https://b.example/api/"}, "https://a.example/api/"),
        ({"API_HOST": "https://b.example/api"}, "https://b.example/api/"),
        # Presence decides: an empty endpoint still hides API_HOST.
        ({"QUENYX_API_ENDPOINT": "", "API_HOST": "https://b.example/api/"}, "/"),
    ],
)
def test_api_endpoint_order(monkeypatch, environment, expected):
    for name, value in environment.items():
        monkeypatch.setenv(name, value)
    assert _get_api_endpoint() == expected


@pytest.mark.core_standin
def test_api_endpoint_not_set():
    with pytest.raises(EnvironmentError, match="^Environment is not set$") as caught:
        _get_api_endpoint()
    assert isinstance(caught.value.__cause__, KeyError)


@pytest.mark.parametrize(
    "method, status, expected_tries",
    [
        ("GET", 503, 4),
        ("GET", 502, 4),
        ("DELETE", 504, 4),
        ("GET", 500, 1),
        ("POST", 503, 1),
        ("PATCH", 503, 1),
    ],
)
def test_retrying_session_retries_gateway_errors_of_idempotent_methods(
    httpserver, sent_requests, no_sleep, method, status, expected_tries
):
    httpserver.expect_request("/flaky", method=method).respond_with_data("busy", status=status)
    response = _Context.session_with_retries.request(method, httpserver.url_for("/flaky"), timeout=10)
    assert response.status_code == status
    assert len(sent_requests()) == expected_tries


def test_retrying_session_gives_the_answer_after_a_gateway_error(httpserver, sent_requests, no_sleep):
    httpserver.expect_ordered_request("/flaky").respond_with_data("busy", status=503)
    httpserver.expect_ordered_request("/flaky").respond_with_json({"ok": True})
    response = _Context.session_with_retries.get(httpserver.url_for("/flaky"), timeout=10)
    assert response.json() == {"ok": True}
    assert len(sent_requests()) == 2


def test_plain_session_does_not_retry(httpserver, sent_requests):
    httpserver.expect_request("/flaky").respond_with_data("busy", status=503)
    assert _Context.session.get(httpserver.url_for("/flaky"), timeout=10).status_code == 503
    assert len(sent_requests()) == 1
