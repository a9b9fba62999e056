"""Client construction, token type, clean-up, the current user and the module's shape."""

import gc
import inspect
import os
import subprocess
import sys

import pytest
import requests

from quenyx import corvane
from quenyx.core import _Context
from quenyx.corvane import API, User, _API

from .wire import JOB_HEADERS, headers_of

USER = {"id": 5, "first_name": "Jo", "last_name": "Berg", "email": "jo@example.com", "job_title": "Engineer"}


# ---- construction ----------------------------------------------------------------------------


@pytest.mark.parametrize(
    "environment, host",
    [
        ("dev.example.com", "https://dev.example.com/api/"),
        ("dev.example.com/", "https://dev.example.com/api/"),
        ("https://dev.example.com", "https://https:dev.example.com/api/"),
    ],
)
def test_environment_argument_gives_base_url_and_ignores_variables(monkeypatch, environment, host):
    monkeypatch.setenv("QUENYX_API_ENDPOINT", "http://ignored/api")
    monkeypatch.setenv("API_HOST", "http://ignored-too/api")
    client = API(environment, "qnx_personal")
    assert vars(client) == {
        "_headers": {"Authorization": "Bearer qnx_personal", "User-Agent": "quenyx-python/0.1.0"},
        "host": host,
        "_token": "qnx_personal",
    }


@pytest.mark.parametrize(
    "variables, host",
    [
        ({"QUENYX_API_ENDPOINT": "http://a.test/api", "API_HOST": "http://b.test/api"}, "http://a.test/api/"),
        ({"QUENYX_API_ENDPOINT": "", "API_HOST": "http://b.test/api"}, "/"),
        ({"API_HOST": "http://b.test/api/"}, "http://b.test/api/"),
    ],
)
def test_base_url_from_the_environment(monkeypatch, variables, host):
    for name, value in variables.items():
        monkeypatch.setenv(name, value)
    _Context.job_token = "job"
    assert API().host == host


@pytest.mark.parametrize("token, job_token, expected", [("mine", "job", "mine"), ("", "job", "job"), (None, "", "")])
def test_token_argument_or_job_token(monkeypatch, token, job_token, expected):
    monkeypatch.setenv("API_HOST", "http://b.test/api")
    _Context.job_token = job_token
    client = API(token=token)
    assert client._token == expected
    assert client._headers["Authorization"] == f"Bearer {expected}"


def test_missing_environment_is_reported_before_missing_token():
    with pytest.raises(EnvironmentError, match="^Environment is not set$") as caught:
        API()
    assert isinstance(caught.value.__cause__, KeyError)


def test_missing_token(monkeypatch):
    monkeypatch.setenv("API_HOST", "http://b.test/api")
    with pytest.raises(EnvironmentError, match="^Token is not set$"):
        API(token="")


def test_subclass_bound_in_place_of_api_constructs(monkeypatch):
    monkeypatch.setenv("API_HOST", "http://b.test/api")
    _Context.job_token = "job"

    class AppAPI(API):
        pass

    monkeypatch.setattr(corvane, "API", AppAPI)
    assert vars(AppAPI(token="mine")) == vars(API(token="mine"))


def test_base_client_takes_token_and_host_and_sends_nothing(httpserver):
    client = _API(host="http://h.test/api/", token="t")
    assert list(vars(client)) == ["_headers", "host", "_token"]
    assert httpserver.log == []


@pytest.mark.parametrize(
    "token, token_type",
    [("qnx_abc", "qnyx_access_token"), ("QNX_abc", "app_token"), ("job-token-123", "app_token"), ("", "app_token")],
)
def test_token_type(token, token_type):
    assert _API(token, "http://h.test/api/")._token_type == token_type


@pytest.mark.parametrize("value, text", [(True, "true"), (False, "false"), (None, "none"), ("Yes", "yes")])
def test_privileged_query_params_on_the_class(value, text):
    assert _API._privileged_query_params(value) == {"privileged": text}


# ---- clean-up ----------------------------------------------------------------------------------


def test_dropping_a_client_outside_a_job_empties_the_cache_in_place():
    cache = _Context.api_local_cache
    client = _API("t", "http://h.test/api/")
    cache["api-memoize-x"] = "answer"
    del client
    gc.collect()
    assert _Context.api_local_cache is cache and len(cache) == 0


def test_dropping_a_client_inside_a_job_keeps_the_cache(platform):
    client = API()
    _Context.api_local_cache["api-memoize-x"] = "answer"
    del client
    gc.collect()
    assert len(_Context.api_local_cache) == 1 and _Context.api_local_cache["api-memoize-x"] == "answer"


def test_failed_construction_leaves_the_cache_alone():
    _Context.api_local_cache["api-memoize-x"] = "answer"
    with pytest.raises(EnvironmentError):
        API()
    gc.collect()
    assert len(_Context.api_local_cache) == 1 and _Context.api_local_cache["api-memoize-x"] == "answer"


# ---- current user ------------------------------------------------------------------------------


def test_current_user_request_and_answer(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/users/current/", method="GET").respond_with_json({**USER, "extra": 1})
    user = api.get_current_user()
    assert user == User(api, id_=5, first_name="Jo", last_name="Berg", email="jo@example.com", job_title="Engineer")
    assert user._api is api
    (request,) = sent_requests()
    assert request.query_string == b""
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]


def test_current_user_is_cached_per_client_state(api, platform, sent_requests):
    platform.expect_request("/api/users/current/").respond_with_json(USER)
    first = api.get_current_user()
    assert api.get_current_user() is first
    assert API().get_current_user() is first  # an equal client shares the entry
    assert len(sent_requests()) == 1


@pytest.mark.parametrize("status", [201, 401, 403, 404, 500])
def test_current_user_failure(api, platform, status):
    platform.expect_request("/api/users/current/").respond_with_json(USER, status=status)
    with pytest.raises(ValueError, match=r"^Could not retrieve current user\.$"):
        api.get_current_user()
    assert len(_Context.api_local_cache) == 0


def test_connection_errors_pass_unchanged(monkeypatch, no_sleep):  # the retries' waits skipped
    monkeypatch.setenv("API_HOST", "http://127.0.0.1:9/api")  # nothing listens on the discard port
    _Context.job_token = "job"
    with pytest.raises(requests.ConnectionError):
        API().get_current_user()


# ---- module shape ------------------------------------------------------------------------------


def test_constants():
    assert (corvane._DEFAULT_PAGINATION_LIMIT, corvane._REQUEST_TIMEOUT) == (100, 10)
    assert corvane.logger.name == "quenyx.corvane"
    text = corvane._PRIVILEGED_PARAM_DESCRIPTION
    assert text.startswith(
        "\n:param privileged: bypass the user access restrictions managed by the admin of an application.\n"
    )
    assert "`enable_privileged_api`" in text and "quenyx.config.toml" in text and text.endswith("\n")


MODULE_ORDER = [
    # standard library
    "datetime", "functools", "hashlib", "json", "logging", "os", "time", "warnings",
    "BinaryIO", "List", "Optional", "Tuple", "cast",
    # runtime and errors
    "_Context", "File", "_MultipartEncoder", "_get_requests_headers", "_get_requests_user_agent_header",
    "_url_slash", "Color", "_get_view_result_types", "_get_button_result_types",
    "_get_wait_times_for_stepwise_polling",
    "EntityNotFoundError", "InternalError", "EntityCreateError", "EntityDeleteError", "EntityReviseError",
    "ResourceNotFoundError", "PermissionDeniedError", "ComputeError", "BadRequestError", "PreconditionFailedError",
    "Munch",
    # constants, functions, classes
    "logger", "_DEFAULT_PAGINATION_LIMIT", "_REQUEST_TIMEOUT", "_PRIVILEGED_PARAM_DESCRIPTION",
    "_serialize_target", "_memoize", "_iter_paginated_response",
    "FileResource", "_FileResource", "User", "Label", "App", "AppVersion", "EntityType", "_ResolvedEntity",
    "EntityRevision", "Entity", "Workspace", "EntityList", "EntityRevisionList", "EntityTypeList", "WorkspaceList",
    "Job", "_ConversationExchange", "ChatConversation", "_API", "API",
]

API_METHODS = [
    "__init__", "_token_type", "__del__", "get_current_user", "_get_current_user", "get_workspaces", "get_workspace",
    "get_entity", "get_entity_type", "get_entity_types", "get_root_entities", "get_entity_parent",
    "get_entity_children", "get_entity_siblings", "get_entity_file", "entity_compute", "create_child_entity",
    "get_entity_revisions", "delete_entity", "set_entity_params", "rename_entity", "get_entities_by_type",
    "generate_upload_url", "_get_conversation", "_entity_query_params", "_privileged_query_params", "_request_apps",
    "_request_workspace", "_request_workspaces", "_request_app_id", "_request_entity", "_request_entity_type",
    "_request_parent_entity", "_request_children_entities", "_request_sibling_entities", "_request_root_entities",
    "_request_entity_revisions", "_request_entity_types", "_request_entity_type_id", "_request_entities_by_type",
    "_generate_temporary_file_urls", "_upload_temporary_file", "_get_file_resource", "_get_file_by_source_id",
    "_create_entity_job", "_get_job", "_list_conversation_exchanges", "_update_conversation_exchange",
    "_oauth2_integration_rotate_access_token",
]

MEMOIZED = [
    "_get_current_user", "_request_apps", "_request_workspace", "_request_workspaces", "_request_entity",
    "_request_entity_type", "_request_parent_entity", "_request_children_entities", "_request_sibling_entities",
    "_request_root_entities", "_request_entity_revisions", "_request_entity_types", "_request_entities_by_type",
    "_get_file_resource", "_list_conversation_exchanges",
]


def test_client_methods_in_class_order():
    assert [name for name in vars(_API) if not name.startswith("__") or name in ("__init__", "__del__")] == API_METHODS
    memoized = [
        name for name in API_METHODS
        if name != "_token_type" and str(inspect.signature(getattr(_API, name))) == "(*args, **kwargs)"
    ]
    assert memoized == MEMOIZED


def test_module_body_binds_its_names_in_order():
    import hashlib
    import typing

    import munch

    from quenyx import core, errors

    assert [name for name in vars(corvane) if name in MODULE_ORDER] == MODULE_ORDER
    assert corvane.hashlib is hashlib and corvane.cast is typing.cast and corvane.Optional is typing.Optional
    assert corvane._Context is core._Context and corvane.InternalError is errors.InternalError
    assert corvane.Munch is munch.Munch


def test_import_needs_no_environment_and_leaves_parametrization_unloaded():
    code = (
        "import os, sys\n"
        "assert not {'QUENYX_API_ENDPOINT', 'API_HOST'} & set(os.environ)\n"
        "import quenyx.corvane\n"
        "print('quenyx.parametrization' in sys.modules)\n"
    )
    env = {name: value for name, value in os.environ.items() if name not in ("QUENYX_API_ENDPOINT", "API_HOST")}
    out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
    assert out.stdout == "False\n"


def test_api_adds_only_its_constructor():
    assert API.__bases__ == (_API,)
    assert [name for name in vars(API) if not name.startswith("__") or name == "__init__"] == ["__init__"]
    assert "_token_type" in vars(_API) and isinstance(vars(_API)["_token_type"], property)
    assert isinstance(vars(_API)["_privileged_query_params"], staticmethod)


@pytest.mark.parametrize(
    "method, signature",
    [
        (API.__init__, "(self, environment: 'Optional[str]' = None, token: 'Optional[str]' = None) -> 'None'"),
        (_API.__init__, "(self, token: 'str', host: 'str') -> 'None'"),
        (_API.get_current_user, "(self) -> 'User'"),
        (_API.get_entity, "(self, id_: 'int', *, privileged: 'bool' = False, workspace_id: 'int' = None) -> 'Entity'"),
        (
            _API.get_entity_parent,
            "(self, entity_id: 'int', *, privileged: 'bool' = False, workspace_id: 'int' = None) -> 'Entity'",
        ),
        (
            _API.get_entity_file,
            "(self, entity_id: 'int', *, privileged: 'bool' = False, workspace_id: 'int' = None) -> 'File'",
        ),
        (
            _API._upload_temporary_file,
            "(self, file: 'BinaryIO', file_name: 'str' = '', view_type: 'Optional[str]' = None) -> 'str'",
        ),
        (_API._request_entity, "(*args, **kwargs)"),
        (_API.get_workspaces,
         "(self, *, app_name: 'Optional[str]' = None, include_archived: 'bool' = False) -> 'WorkspaceList'"),
        (_API.get_workspace, "(self, id_: 'int') -> 'Workspace'"),
        (_API.get_entity_type, "(self, id_: 'int', *, workspace_id: 'int' = None) -> 'EntityType'"),
        (_API.get_entity_types, "(self, *, workspace_id: 'int' = None) -> 'EntityTypeList'"),
        (_API.get_root_entities,
         "(self, *, include_params: 'bool' = True, entity_type_names: 'List[str]' = None, "
         "privileged: 'bool' = False, workspace_id: 'int' = None) -> 'EntityList'"),
        (_API.get_entity_children,
         "(self, entity_id: 'int', *, include_params: 'bool' = True, entity_type_names: 'List[str]' = None, "
         "privileged: 'bool' = False, workspace_id: 'int' = None) -> 'EntityList'"),
        (_API.entity_compute,
         "(self, *, workspace_id: 'int', entity_id: 'int', method_name: 'str', params: 'Union[dict, Munch]', "
         "timeout: 'int' = None) -> 'dict'"),
        (_API.create_child_entity,
         "(self, parent_entity_id: 'int', entity_type_name: 'str', name: 'str', *, "
         "params: 'Union[dict, Munch]' = None, privileged: 'bool' = False, workspace_id: 'int' = None, **kwargs) "
         "-> 'Entity'"),
        (_API.set_entity_params,
         "(self, entity_id: 'int', params: 'Union[dict, Munch]', *, privileged: 'bool' = False, "
         "workspace_id: 'int' = None) -> 'Entity'"),
        (_API.delete_entity,
         "(self, entity_id: 'int', *, privileged: 'bool' = False, workspace_id: 'int' = None) -> 'None'"),
        (_API.get_entities_by_type,
         "(self, entity_type_name: 'str', *, include_params: 'bool' = True, privileged: 'bool' = False, "
         "workspace_id: 'int' = None) -> 'EntityList'"),
        (_API.generate_upload_url,
         "(self, entity_type_name: 'str', *, privileged: 'bool' = False, workspace_id: 'int' = None) -> 'dict'"),
        (_API._get_conversation,
         "(self, latest_exchange_id: 'int', *, workspace_id: 'int' = None, entity_id: 'int' = None) "
         "-> 'ChatConversation'"),
        (_API._request_app_id, "(self, app_name: 'str') -> 'int'"),
        (_API._request_entity_type_id, "(self, workspace_id: 'int', entity_type_name: 'str') -> 'int'"),
        (_API._create_entity_job,
         "(self, workspace_id: 'int', entity_id: 'int', method_name: 'str', params: 'Union[dict, Munch]', "
         "timeout: 'int' = None) -> 'Job'"),
        (_API._get_job, "(self, job_id: 'int') -> 'dict'"),
        (_API._update_conversation_exchange,
         "(self, message: 'str', *, workspace_id: 'int', entity_id: 'int', exchange_id: 'int') -> 'None'"),
        (_API._oauth2_integration_rotate_access_token, "(self, integration_name: 'str') -> 'str'"),
    ],
)
def test_signatures(method, signature):
    assert str(inspect.signature(method)) == signature


def test_memoized_methods_take_keywords_only(api, platform):
    platform.expect_request("/api/workspaces/1/files/4/").respond_with_json(
        {"scope": "workspace", "entity_id": None, "filename": "a.txt"}
    )
    with pytest.raises(TypeError):
        api._get_file_resource(1, 4)
    assert api._get_file_resource(workspace_id=1, source_id=4).filename == "a.txt"


def test_documentation():
    assert _API.get_entity.__doc__.endswith(corvane._PRIVILEGED_PARAM_DESCRIPTION + "\n")
    assert _API.get_entity_file.__doc__.endswith(
        corvane._PRIVILEGED_PARAM_DESCRIPTION
        + ":return: File object (SourceType.URL)\n"
        + ":raises ValueError: if file does not have a file associated with it.\n"
    )
    assert "Get the current user in the environment." in _API.get_current_user.__doc__
    assert API.__init__.__doc__.count(".. automethod::") == 17
    composed = [
        "get_entity", "get_root_entities", "get_entity_parent", "get_entity_children", "get_entity_siblings",
        "create_child_entity", "get_entity_revisions", "delete_entity", "set_entity_params", "rename_entity",
        "get_entities_by_type", "generate_upload_url",
    ]
    for name in composed:
        assert getattr(_API, name).__doc__.endswith(corvane._PRIVILEGED_PARAM_DESCRIPTION + "\n"), name
    for cls, name in [(corvane.Entity, n) for n in
                      ("parent", "children", "siblings", "create_child", "delete", "set_params", "rename")] + [
        (corvane.Workspace, "get_root_entities"), (corvane.Workspace, "get_entity")
    ]:
        assert getattr(cls, name).__doc__.endswith(corvane._PRIVILEGED_PARAM_DESCRIPTION + "\n"), name
    for name in ("get_workspace", "get_workspaces", "get_entity_type", "get_entity_types"):
        assert getattr(_API, name).__doc__.startswith("::version(v14.9.0)")
    assert _API.entity_compute.__doc__.startswith("::version(v14.12.0)")
    assert corvane.Entity.compute.__doc__.startswith("::version(v14.12.0)")
    assert corvane.Workspace.entity_compute.__doc__.startswith("::version(v14.12.0)")
    marks = {"Label": "v14.9.0", "App": "v14.9.0", "AppVersion": "v14.9.0", "Workspace": "v14.9.0",
             "EntityTypeList": "v14.9.0", "WorkspaceList": "v14.9.0", "Job": "v14.12.0", "ChatConversation": "v14.21.0"}
    for name, mark in marks.items():
        assert getattr(corvane, name).__doc__.startswith(f"::version({mark})"), name
    for name in ("EntityList", "EntityRevisionList", "EntityTypeList", "WorkspaceList", "Workspace", "Job",
                 "EntityRevision", "Entity", "ChatConversation", "EntityType", "App", "User", "Label"):
        assert "Do not instantiate this class directly, it is created by the API." in getattr(corvane, name).__doc__
    assert "file field or a\nmulti-file field" in corvane.FileResource.__doc__
    for word in ("children of the parent", "last saved params", "the name"):
        assert word in "".join(
            getattr(_API, n).__doc__ for n in ("create_child_entity", "set_entity_params", "rename_entity")
        )


def test_no_list_of_exported_names():
    assert not hasattr(corvane, "__all__")


def test_annotations_name_what_the_module_binds():
    import typing

    namespace = dict(vars(corvane))
    unresolved = []
    for cls in [c for c in list(namespace.values()) if isinstance(c, type) and c.__module__ == "quenyx.corvane"]:
        for name, member in vars(cls).items():
            function = member.fget if isinstance(member, property) else getattr(member, "__func__", member)
            if callable(function) and getattr(function, "__annotations__", None):
                try:
                    typing.get_type_hints(function, namespace)
                except NameError as exc:
                    unresolved.append((cls.__name__, name, str(exc)))
    assert unresolved == []
