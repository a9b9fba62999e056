"""Ids and names in URL paths: each one percent-encoded segment, never a step to another endpoint."""

import json
import re

import pytest
from werkzeug import Response

from quenyx.corvane import API, FileResource
from quenyx.external.farwork import OAuth2Integration

from .wire import entity_answer, page_answer, raw_path, workspace_answer

# An id and the segment the server must see for it; None: refused with ValueError, nothing sent.
IDS = [
    ("..", None),
    (".", None),
    ("...", None),
    ("", None),
    ("a/b", "a%2Fb"),
    ("?x=1", "%3Fx%3D1"),
    ("#f", "%23f"),
    ("%2e%2e", "%252e%252e"),
    ("../x", "..%2Fx"),
    ("1.5", "1.5"),
]
REFUSED = "^'.*' cannot be sent as a segment of a URL path: it is empty or made of dots only$"

ENTITY = "/api/workspaces/1/entities/{}/"
IN_WORKSPACE = "/api/workspaces/{}/entities/7/"
TYPE_ANSWER = {"id": 3, "class_name": "Beam", "label": "beam"}

# (call with the id, method, path with "{}" for the id's segment, answer: a JSON body or a
# (body, status) pair; None for an empty 204). The handles of an entity take integer entity ids:
# their workspace id is the text.
CALLS = {
    "delete_entity": (lambda api, i: api.delete_entity(i), "DELETE", ENTITY, None),
    "set_entity_params": (lambda api, i: api.set_entity_params(i, {}), "PATCH", ENTITY, entity_answer()),
    "rename_entity": (lambda api, i: api.rename_entity(i, "n"), "POST", ENTITY + "rename/", entity_answer()),
    "computation job": (
        lambda api, i: api._create_entity_job(1, i, "view", {}, None), "POST", ENTITY + "jobs/", ({"uid": 5}, 201)),
    "get_entity_type": (
        lambda api, i: api.get_entity_type(i), "GET", "/api/workspaces/1/entity_types/{}/", TYPE_ANSWER),
    "get_workspace": (
        lambda api, i: API(token="qnx_personal").get_workspace(i), "GET", "/api/workspaces/{}/", workspace_answer()),
    "file resource": (
        lambda api, i: FileResource(1, i, api).filename, "GET", "/api/workspaces/1/files/{}/",
        {"scope": "entity", "entity_id": 7, "filename": "beam.ifc", "size": 12}),
    "chat response": (
        lambda api, i: api._get_conversation(i)._set_response("hi"), "PATCH",
        "/api/workspaces/1/entities/10/chatfield_exchanges/{}/", {}),
    "OAuth2Integration": (
        lambda api, i: OAuth2Integration(i).get_access_token(), "POST",
        "/api/integrations/oauth2/{}/rotate_access_token/", {"access_token": "t"}),
    "delete_entity in workspace": (
        lambda api, i: api.delete_entity(7, workspace_id=i), "DELETE", IN_WORKSPACE, None),
    "get_entity_parent": (
        lambda api, i: api.get_entity_parent(7, workspace_id=i).name, "GET", IN_WORKSPACE + "parent/", entity_answer()),
    "get_entity_children": (
        lambda api, i: len(api.get_entity_children(7, workspace_id=i)), "GET", IN_WORKSPACE + "entities/",
        page_answer([])),
    "get_entity_siblings": (
        lambda api, i: len(api.get_entity_siblings(7, workspace_id=i)), "GET", IN_WORKSPACE + "siblings/",
        page_answer([])),
    "get_entity_revisions": (
        lambda api, i: len(api.get_entity_revisions(7, workspace_id=i)), "GET", IN_WORKSPACE + "revisions/",
        page_answer([])),
    "get_entity_file": (
        lambda api, i: api.get_entity_file(7, workspace_id=i), "GET", IN_WORKSPACE + "download/",
        {"temporary_download_url": "https://files.example.com/f"}),
}
# An empty workspace id of these calls stands for the app's own workspace.
APPS_WORKSPACE_WHEN_EMPTY = {name for name, (_, _, path, _) in CALLS.items() if path.startswith(IN_WORKSPACE)}


def answering(platform, answer):
    """Every request gets `answer`, as the table of calls gives it."""
    if answer is None:
        response = Response("", 204)
    else:
        body, status = answer if isinstance(answer, tuple) else (answer, 200)
        response = Response(json.dumps(body), status, content_type="application/json")
    platform.expect_request(re.compile("/.*")).respond_with_response(response)


@pytest.mark.parametrize("id_, segment", IDS)
@pytest.mark.parametrize("name", CALLS)
def test_an_id_is_one_segment_or_refused_unsent(api, platform, sent_requests, name, id_, segment):
    call, method, path, answer = CALLS[name]
    answering(platform, answer)
    if id_ == "" and name in APPS_WORKSPACE_WHEN_EMPTY:
        segment = "1"
    if segment is None:
        with pytest.raises(ValueError, match=REFUSED):
            call(api, id_)
        assert sent_requests() == []
        return
    call(api, id_)
    (request,) = sent_requests()
    assert (request.method, raw_path(request)) == (method, path.format(segment))


# ---- ids that the platform sends back ----------------------------------------------------------


def server_job(platform, uid):
    platform.expect_request("/api/workspaces/1/entities/7/jobs/", method="POST").respond_with_json(
        {"uid": uid}, status=201)
    platform.expect_request(re.compile("/api/jobs/.*")).respond_with_json({"status": "success", "result": {}})


def server_type(platform, type_id):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(
        page_answer([{"id": type_id, "class_name": "Beam", "label": "beam"}]))
    platform.expect_request(re.compile("/api/workspaces/1/entity_types/.+")).respond_with_json(page_answer([]))


# (what the platform answers with the id, the call, path of the request that carries it)
SERVER_IDS = {
    "job uid": (server_job, lambda api: api.entity_compute(
        workspace_id=1, entity_id=7, method_name="view", params={}), "/api/jobs/{}/"),
    "entity type id": (server_type, lambda api: len(api.get_entities_by_type("Beam")),
                       "/api/workspaces/1/entity_types/{}/entities/"),
    "entity type id of an upload": (server_type, lambda api: api.generate_upload_url("Beam"),
                                    "/api/workspaces/1/entity_types/{}/upload/"),
}


@pytest.mark.parametrize("id_, segment", IDS)
@pytest.mark.parametrize("name", SERVER_IDS)
def test_an_id_from_the_platform_is_one_segment_or_refused(api, platform, sent_requests, no_sleep, name, id_,
                                                           segment):
    install, call, path = SERVER_IDS[name]
    install(platform, id_)
    if segment is None:
        with pytest.raises(ValueError, match=REFUSED):
            call(api)
        assert len(sent_requests()) == 1  # only the request that brought the id
        return
    call(api)
    assert raw_path(sent_requests()[1]) == path.format(segment)
