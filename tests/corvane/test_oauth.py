"""Rotation of the access token of an app's OAuth 2.0 integration."""

import logging

import pytest

from quenyx.errors import InternalError, PermissionDeniedError, PreconditionFailedError, ResourceNotFoundError

from .wire import JOB_HEADERS, headers_of, raw_path

SECRET = "fresh-secret-access-token"


def test_rotation_on_the_wire(api, platform, sent_requests, sent_json, session_calls):
    path = "/api/integrations/oauth2/abc/rotate_access_token/"
    platform.expect_request(path, method="POST").respond_with_json({"access_token": SECRET, "expires_in": 60})
    assert api._oauth2_integration_rotate_access_token("abc") == SECRET
    (request,) = sent_requests()
    assert request.query_string == b"" and sent_json() == [None]
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("plain", "POST", 10)]


def test_every_call_rotates_again(api, platform, sent_requests):
    platform.expect_request("/api/integrations/oauth2/abc/rotate_access_token/").respond_with_json(
        {"access_token": SECRET}
    )
    api._oauth2_integration_rotate_access_token(integration_name="abc")
    api._oauth2_integration_rotate_access_token("abc")
    assert len(sent_requests()) == 2
    assert SECRET not in repr(vars(api))


def test_the_name_is_one_path_segment(api, platform, sent_requests):
    platform.expect_request("/api/integrations/oauth2/a/b?c/rotate_access_token/").respond_with_json(
        {"access_token": SECRET}
    )
    api._oauth2_integration_rotate_access_token("a/b?c")
    assert raw_path(sent_requests()[0]) == "/api/integrations/oauth2/a%2Fb%3Fc/rotate_access_token/"


@pytest.mark.parametrize(
    "name, status, error, message",
    [
        ("abc", 403, PermissionDeniedError, "Integration with name 'abc' needs login from user"),
        ("abc", 404, ResourceNotFoundError, "Integration with name 'abc' not found"),
        ("it's", 404, ResourceNotFoundError, "Integration with name \"it's\" not found"),
        (
            "abc",
            412,
            PreconditionFailedError,
            "Integration with name 'abc' not assigned to this app. "
            "Did you add the integration to the quenyx.config.toml file?",
        ),
    ],
)
def test_refusals(api, platform, name, status, error, message):
    platform.expect_request(f"/api/integrations/oauth2/{name}/rotate_access_token/").respond_with_json(
        {"access_token": SECRET}, status=status
    )
    with pytest.raises(error) as caught:
        api._oauth2_integration_rotate_access_token(name)
    assert caught.value.args == (message,)


@pytest.mark.parametrize("status", [201, 401, 500])
def test_other_statuses_are_internal_errors(api, platform, caplog, status):
    platform.expect_request("/api/integrations/oauth2/abc/rotate_access_token/").respond_with_json(
        {"access_token": SECRET}, status=status
    )
    with caplog.at_level(logging.DEBUG), pytest.raises(InternalError) as caught:
        api._oauth2_integration_rotate_access_token("abc")
    assert caught.value.args == ()
    assert SECRET not in caplog.text
