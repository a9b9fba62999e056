"""Workspaces and apps: the requests, the workspace record and the workspace list."""

import pytest

from quenyx.core import Color, _Context
from quenyx.corvane import API, App, AppVersion, Label, Workspace, WorkspaceList
from quenyx.errors import InternalError, PermissionDeniedError, ResourceNotFoundError

from .wire import JOB_HEADERS, entity_answer, headers_of, page_answer, query, raw_path, workspace_answer

NO_TOKEN_LIST = "Cannot retrieve workspace(s) without a token. Please initialize the API class with a token argument."
NO_TOKEN_ONE = "Cannot retrieve workspace(s) without a token. Please initialize the API class with a `token` argument."

VERSION = {
    "id": 4,
    "tag": "v1",
    "status": "published",
    "app_type": "editor",
    "sdk_version": "14.9.0",
    "python_version": "3.11",
    "created_at": "2024-01-01",
}


@pytest.fixture
def personal(platform):
    return API(token="qnx_personal")


def apps(*names, start=1):
    return [{"id": start + i, "name": name, "created_at": "x"} for i, name in enumerate(names)]


# ---- the workspace record ----------------------------------------------------------------------


def test_workspace_from_an_answer(personal):
    answer = workspace_answer(
        app={"id": 3, "name": "bridge-app", "extra": 1},
        app_version=dict(VERSION),
        labels=[{"id": 9, "name": "steel", "description": "Steel", "color": "#1E90FF"}],
        unexpected="ignored",
    )
    workspace = Workspace._from_json(personal, answer)
    assert "id" not in answer
    assert (workspace._api, workspace.id, workspace.name, workspace.visibility, workspace.is_archived) == (
        personal,
        7,
        "Bridges",
        "INTERNAL",
        False,
    )
    assert (workspace.created_at, workspace.updated_at) == ("2024-03-01T10:15:30Z", "2024-03-02T10:15:30Z")
    assert workspace.app == App(personal, 3, "bridge-app")
    assert workspace.app_version == AppVersion(personal, 4, "v1", "x", "x", "x", "x", "x")
    assert workspace.labels == [Label(personal, 9, "steel", "Steel", "1E90FF")]
    assert workspace.labels[0].color == Color(0x1E, 0x90, 0xFF)
    assert repr(workspace) == "Workspace(id=7, name=Bridges)"


@pytest.mark.parametrize("empty", [None, {}])
def test_workspace_without_app_version_or_labels(personal, empty):
    workspace = Workspace._from_json(personal, workspace_answer(app=empty, app_version=empty, labels=None))
    assert (workspace.app, workspace.app_version, workspace.labels) == (None, None, [])


def test_workspace_needs_its_members(personal):
    with pytest.raises(KeyError):
        Workspace._from_json(personal, {"name": "x"})
    answer = workspace_answer()
    del answer["labels"]
    with pytest.raises(TypeError, match="labels"):
        Workspace._from_json(personal, answer)


def test_workspace_text_form_and_equality(personal):
    archived = Workspace._from_json(personal, workspace_answer(is_archived=True, description="other"))
    assert repr(archived) == "Workspace(id=7, name=Bridges) [Archived]"
    assert archived == Workspace._from_json(personal, workspace_answer())
    assert archived != Workspace._from_json(personal, workspace_answer(8))
    assert archived != "Bridges" and archived.__eq__(7) is NotImplemented
    with pytest.raises(TypeError):
        hash(archived)

    class Mine(Workspace):
        pass

    assert repr(Mine._from_json(personal, workspace_answer())) == "Mine(id=7, name=Bridges)"


def test_archived_workspace_refuses_reads_but_computes(personal, platform, sent_requests):
    workspace = Workspace._from_json(personal, workspace_answer(3, is_archived=True))
    message = "^Workspace is archived\\. Cannot access resources within an archived workspace\\.$"
    for read in (
        lambda: workspace.get_root_entities(),
        lambda: workspace.get_entity(7),
        lambda: workspace.get_entity_types(),
        lambda: workspace.get_entity_type(2),
    ):
        with pytest.raises(ResourceNotFoundError, match=message):
            read()
    assert platform.log == []
    platform.expect_request("/api/workspaces/3/entities/7/jobs/", method="POST").respond_with_json({}, status=400)
    with pytest.raises(Exception, match="Computation job could not be created"):
        workspace.entity_compute(entity_id=7, method_name="view", params={})
    assert len(sent_requests()) == 1


def test_reads_within_a_workspace_use_its_id(personal, platform, sent_requests):
    workspace = Workspace._from_json(personal, workspace_answer(3))
    entity = workspace.get_entity(7, True)
    assert (entity._workspace_id, entity._origin_id, entity._operations) == (3, 7, [("origin", True)])
    roots = workspace.get_root_entities(include_params=False, entity_type_names=["Beam"], privileged=True)
    assert (roots._workspace_id, roots._relation, roots._include_params, roots._entity_type_names) == (
        3,
        "root",
        False,
        ["Beam"],
    )
    assert roots._privileged is True
    types = workspace.get_entity_types()
    assert (types._api, types._workspace_id) == (personal, 3)
    assert platform.log == []
    platform.expect_request("/api/workspaces/3/entity_types/2/").respond_with_json({"id": 2, "class_name": "Beam"})
    assert workspace.get_entity_type(2).name == "Beam"


# ---- workspace requests ------------------------------------------------------------------------


def test_workspace_list_is_lazy_and_needs_a_personal_token(api, platform):
    workspaces = api.get_workspaces(app_name="bridge-app")
    assert isinstance(workspaces, WorkspaceList)
    assert workspaces._filters == {"app_name": "bridge-app", "include_archived": False}
    for use in (len, lambda w: w[0], list):
        with pytest.raises(PermissionDeniedError) as caught:
            use(workspaces)
        assert caught.value.args == (NO_TOKEN_LIST,)
    assert platform.log == []  # not even the app search


def test_single_workspace_needs_a_personal_token(api, platform):
    with pytest.raises(PermissionDeniedError) as caught:
        api.get_workspace(7)
    assert caught.value.args == (NO_TOKEN_ONE,)
    assert platform.log == []


def test_workspace_page_on_the_wire(personal, platform, sent_requests, session_calls):
    platform.expect_request("/api/workspaces/", method="GET").respond_with_json(
        page_answer([workspace_answer(7), workspace_answer(8, "Tunnels")], count=12)
    )
    count, workspaces = personal._request_workspaces(limit=2, offset=4, include_archived=True, app_name=None)
    assert count == 12 and [w.name for w in workspaces] == ["Bridges", "Tunnels"]
    assert workspaces[0]._api is personal
    (request,) = sent_requests()
    assert request.query_string == b"limit=2&offset=4&include_archived=True"
    assert headers_of(request, "Authorization")["Authorization"] == "Bearer qnx_personal"
    assert session_calls == [("retrying", "GET", 10)]


def test_workspaces_of_one_app(personal, platform, sent_requests):
    platform.expect_request("/api/apps/").respond_with_json(page_answer(apps("Bridge-App", "bridge-app2", "bridge-app")))
    platform.expect_request("/api/workspaces/").respond_with_json(page_answer([]))
    assert personal._request_workspaces(limit=1, offset=0, include_archived=False, app_name="bridge-app") == (0, [])
    apps_request, workspaces_request = sent_requests()
    assert query(apps_request) == {"search": ["bridge-app"], "limit": ["100"], "offset": ["0"]}
    assert query(workspaces_request) == {"limit": ["1"], "offset": ["0"], "include_archived": ["False"], "app": ["3"]}


def test_empty_app_name_sends_no_search(personal, platform, sent_requests):
    platform.expect_request("/api/workspaces/").respond_with_json(page_answer([]))
    personal._request_workspaces(limit=1, offset=0, include_archived=False, app_name="")
    assert [r.path for r in sent_requests()] == ["/api/workspaces/"]


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, PermissionDeniedError, "You do not have permission to access this resource (with the specified parameters)."),
        (404, InternalError, None),
        (400, InternalError, None),
        (201, InternalError, None),
    ],
)
def test_workspace_page_failures(personal, platform, status, error, message):
    platform.expect_request("/api/workspaces/").respond_with_json(page_answer([]), status=status)
    with pytest.raises(error) as caught:
        personal._request_workspaces(limit=1, offset=0, include_archived=False, app_name=None)
    assert caught.value.args == ((message,) if message else ())


def test_one_workspace(personal, platform, sent_requests):
    platform.expect_request("/api/workspaces/7/").respond_with_json(workspace_answer())
    workspace = personal.get_workspace(7)
    assert workspace.name == "Bridges"
    assert personal.get_workspace(7) is workspace  # from the answer cache
    (request,) = sent_requests()
    assert request.query_string == b""


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, ResourceNotFoundError, "Could not find workspace with id 7, or you do not have permission to access"),
        (404, ResourceNotFoundError, "Could not find workspace with id 7, or you do not have permission to access"),
        (400, InternalError, None),
        (500, InternalError, None),
    ],
)
def test_one_workspace_failures(personal, platform, status, error, message):
    platform.expect_request("/api/workspaces/7/").respond_with_json({}, status=status)
    with pytest.raises(error) as caught:
        personal.get_workspace(7)
    assert caught.value.args == ((message,) if message else ())


def test_workspace_id_is_one_path_segment(personal, platform, sent_requests):
    platform.expect_request("/api/workspaces/7/../8/").respond_with_json(workspace_answer())
    personal.get_workspace("7/../8")
    assert raw_path(sent_requests()[0]) == "/api/workspaces/7%2F..%2F8/"


# ---- apps --------------------------------------------------------------------------------------


@pytest.mark.parametrize("search, expected", [(None, b"limit=100&offset=0"), ("", b"limit=100&offset=0&search=")])
def test_app_page(api, platform, sent_requests, search, expected):
    platform.expect_request("/api/apps/").respond_with_json(page_answer(apps("a", "b"), count=2))
    count, found = api._request_apps(limit=100, offset=0, search=search)
    assert count == 2 and found == [App(api, 1, "a"), App(api, 2, "b")]
    assert sent_requests()[0].query_string == expected
    assert headers_of(sent_requests()[0], *JOB_HEADERS) == JOB_HEADERS


@pytest.mark.parametrize("status", [201, 403, 404, 500])
def test_app_page_failures(api, platform, status):
    platform.expect_request("/api/apps/").respond_with_json(page_answer([]), status=status)
    with pytest.raises(InternalError):
        api._request_apps(limit=100, offset=0)


def test_app_id_stops_at_the_first_exact_match(api, platform, sent_requests):
    platform.expect_request("/api/apps/").respond_with_json(page_answer(apps("Beam", "beam", start=10), count=250))
    assert api._request_app_id("beam") == 11
    assert len(sent_requests()) == 1


def test_unknown_app_after_the_last_page(api, platform, sent_requests):
    for offset in (0, 100, 200):
        platform.expect_request("/api/apps/", query_string={"search": "beam", "limit": "100", "offset": str(offset)})\
            .respond_with_json(page_answer(apps("beams", "Beam"), count=250))
    with pytest.raises(ValueError, match="^App 'beam' does not exist$") as caught:
        api._request_app_id(app_name="beam")
    assert caught.value.__cause__ is None and caught.value.__context__ is None
    assert [query(r)["offset"] for r in sent_requests()] == [["0"], ["100"], ["200"]]


# ---- the workspace list ------------------------------------------------------------------------


def test_workspace_list_length_index_and_iteration(personal, platform, sent_requests):
    platform.expect_request("/api/workspaces/", query_string={"limit": "1", "offset": "0", "include_archived": "True"})\
        .respond_with_json(page_answer([workspace_answer(1)], count=3))
    platform.expect_request("/api/workspaces/", query_string={"limit": "1", "offset": "2", "include_archived": "True"})\
        .respond_with_json(page_answer([workspace_answer(3)], count=3))
    platform.expect_request("/api/workspaces/", query_string={"limit": "100", "offset": "0", "include_archived": "True"})\
        .respond_with_json(page_answer([workspace_answer(i) for i in (1, 2, 3)]))
    workspaces = personal.get_workspaces(include_archived=True)
    assert len(workspaces) == 3
    assert workspaces[-1].id == 3
    assert [w.id for w in workspaces] == [1, 2, 3]
    with pytest.raises(IndexError, match="^list index out of range$"):
        workspaces[-4]
    with pytest.raises(TypeError, match="^list indices must be integers, not slice$"):
        workspaces[0:1]
    assert platform.log and all(r.path == "/api/workspaces/" for r in sent_requests())


def test_workspace_list_with_an_entity_list_of_its_roots(personal, platform):
    platform.expect_request("/api/workspaces/").respond_with_json(page_answer([workspace_answer(3)]))
    platform.expect_request("/api/workspaces/3/entities/").respond_with_json(page_answer([entity_answer(7)]))
    names = [[entity.name for entity in workspace.get_root_entities()] for workspace in personal.get_workspaces()]
    assert names == [["Beam 1"]]
