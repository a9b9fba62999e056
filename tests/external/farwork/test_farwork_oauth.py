"""OAuth2Integration: access tokens of an OAuth 2.0 integration, from the platform."""

import inspect

import pytest

from quenyx.core import _Context
from quenyx.errors import InternalError, PermissionDeniedError, PreconditionFailedError, ResourceNotFoundError
from quenyx.external.farwork import OAuth2Integration


def test_construction_sends_nothing(platform):
    handle = OAuth2Integration("")
    assert vars(handle) == {"_name": ""}
    assert platform.log == []
    assert OAuth2Integration.__doc__.startswith(" ::version(14.23.0)")
    assert "my-oauth2-integration" in OAuth2Integration.__doc__
    assert OAuth2Integration.get_access_token.__doc__.startswith("Obtain the personal access token")
    assert str(inspect.signature(OAuth2Integration)) == "(name: 'str')"


def test_each_call_rotates_a_token(platform):
    platform.expect_request("/api/integrations/oauth2/my-oauth2_integration/rotate_access_token/",
                            method="POST").respond_with_json({"access_token": "t0k3n"})
    handle = OAuth2Integration("my-oauth2_integration")
    assert handle.get_access_token() == "t0k3n"
    assert handle.get_access_token() == "t0k3n"
    requests = [request for request, _ in platform.log]
    assert len(requests) == 2
    assert requests[0].headers["Authorization"] == "Bearer job-token-123" and requests[0].get_data() == b""


def test_the_name_is_one_path_segment(platform):
    platform.expect_request("/api/integrations/oauth2/a/b?c#d/rotate_access_token/", method="POST").respond_with_json(
        {"access_token": "x"})
    assert OAuth2Integration("a/b?c#d").get_access_token() == "x"
    request = platform.log[0][0]
    assert request.environ["REQUEST_URI"] == "/api/integrations/oauth2/a%2Fb%3Fc%23d/rotate_access_token/"


@pytest.mark.parametrize(
    "status, error, message",
    [(403, PermissionDeniedError, "Integration with name 'my-oauth2-integration' needs login from user"),
     (404, ResourceNotFoundError, "Integration with name 'my-oauth2-integration' not found"),
     (412, PreconditionFailedError, "Integration with name 'my-oauth2-integration' not assigned to this app. "
                                    "Did you add the integration to the quenyx.config.toml file?"),
     (500, InternalError, "")],
)
def test_refusals(platform, status, error, message):
    platform.expect_request("/api/integrations/oauth2/my-oauth2-integration/rotate_access_token/").respond_with_json(
        {}, status=status)
    with pytest.raises(error) as info:
        OAuth2Integration("my-oauth2-integration").get_access_token()
    assert str(info.value) == message


def test_an_answer_without_token(platform):
    platform.expect_request("/api/integrations/oauth2/n/rotate_access_token/").respond_with_json({"other": 1})
    with pytest.raises(KeyError):
        OAuth2Integration("n").get_access_token()


def test_outside_a_job(platform, monkeypatch):
    _Context.job_token = None
    with pytest.raises(EnvironmentError, match="^Token is not set$"):
        OAuth2Integration("n").get_access_token()
    monkeypatch.delenv("QUENYX_API_ENDPOINT")
    _Context.job_token = "t"
    with pytest.raises(EnvironmentError, match="^Environment is not set$"):
        OAuth2Integration("n").get_access_token()
    assert platform.log == []


def test_apps_reach_it_through_the_external_namespace():
    import quenyx.external

    assert quenyx.external.OAuth2Integration is OAuth2Integration
    with pytest.raises(AttributeError):
        quenyx.external.NoSuchThing
