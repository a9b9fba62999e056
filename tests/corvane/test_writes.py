"""Entity writes: creating a child, new params, renaming and deleting, on the client and the handle."""

import pytest

from quenyx import parametrization
from quenyx.core import Color, _Context
from quenyx.corvane import API, Entity
from quenyx.errors import EntityCreateError, EntityDeleteError, EntityReviseError, InternalError

from .wire import JOB_HEADERS, entity_answer, headers_of, page_answer, raw_path

NO_WORKSPACE = "^`workspace_id` is required if API is initiated outside of a QUENYX app\\.$"
PRIVILEGED_REFUSED = "^Can only use `privileged=True` within the context of the app\\.$"

CREATE_PATH = "/api/workspaces/12/entities/34/entities/"


@pytest.fixture
def personal(platform):
    return API(token="qnx_personal")


@pytest.fixture
def beam_type(platform):
    platform.expect_request("/api/workspaces/12/entity_types/").respond_with_json(
        page_answer([{"id": 3, "class_name": "Beam"}])
    )


# ---- creation ----------------------------------------------------------------------------------


def test_create_on_the_wire(api, platform, beam_type, sent_requests, sent_json, session_calls):
    platform.expect_request(CREATE_PATH, method="POST").respond_with_json(
        entity_answer(56, "Beam 2", properties={"colour": {"r": 1, "g": 2, "b": 3}},
                      param_types={"colour": {"type": "color"}})
    )
    child = api.create_child_entity(
        34, "Beam", "Beam 2", params={"colour": Color(1, 2, 3), "name": ""}, workspace_id=12,
        filename="beam.ifc", other="ignored",
    )
    assert isinstance(child, Entity) and child._workspace_id == 12
    assert (child.id, child.name, child.last_saved_params.colour) == (56, "Beam 2", Color(1, 2, 3))
    assert len(sent_requests()) == 2  # the type look-up and the creation; the child is already resolved
    create = sent_requests()[1]
    assert create.query_string == b"privileged=false"
    assert headers_of(create, *JOB_HEADERS) == JOB_HEADERS
    body = sent_json()[1]
    assert list(body) == ["name", "entity_type", "properties", "filename"]
    assert body == {
        "name": "Beam 2",
        "entity_type": 3,
        "properties": {"colour": {"r": 1, "g": 2, "b": 3}, "name": ""},
        "filename": "beam.ifc",
    }
    assert session_calls[-1] == ("plain", "POST", 10)


@pytest.mark.parametrize("params", [None, {}])
@pytest.mark.parametrize("filename", [None, ""])
def test_create_without_params_or_file_name(api, platform, beam_type, sent_json, params, filename):
    platform.expect_request(CREATE_PATH).respond_with_json(entity_answer(56))
    api.create_child_entity(34, "Beam", "Beam 2", params=params, workspace_id=12, filename=filename)
    assert sent_json()[1] == {"name": "Beam 2", "entity_type": 3, "properties": {}}


@pytest.mark.parametrize("member, value", [("name", "x"), ("filename", "a.txt")])
def test_create_refuses_blacklisted_params(api, platform, member, value):
    with pytest.raises(EntityCreateError) as caught:
        api.create_child_entity(34, "Beam", "B", params={member: value}, workspace_id=12)
    assert caught.value.args == (f"Not allowed to use '{member}' as param on an entity.",)
    assert platform.log == []


def test_create_with_an_unknown_type_posts_nothing(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/12/entity_types/").respond_with_json(page_answer([]))
    with pytest.raises(ValueError, match="^Entity type 'Slab' does not exist$"):
        api.create_child_entity(34, "Slab", "S", workspace_id=12)
    assert [r.method for r in sent_requests()] == ["GET"]


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, EntityCreateError, "Could not create entity, or you do not have permission"),
        (404, EntityCreateError, "Could not create entity, or you do not have permission"),
        (201, InternalError, None),
        (500, InternalError, None),
    ],
)
def test_create_failures(api, platform, beam_type, status, error, message):
    platform.expect_request(CREATE_PATH).respond_with_json(entity_answer(56), status=status)
    with pytest.raises(error) as caught:
        api.create_child_entity(34, "Beam", "B", workspace_id=12)
    assert caught.value.args == ((message,) if message else ())


def test_create_from_a_handle_goes_to_its_workspace(platform, beam_type, sent_requests, sent_json):
    platform.expect_request(CREATE_PATH).respond_with_json(entity_answer(56))
    _Context.workspace_id = None  # outside a job
    parent = API(token="qnx_personal").get_entity(34, workspace_id=12)
    child = parent.create_child("Beam", "B", params={"a": 1}, filename="b.txt")
    assert child.id == 56 and child._workspace_id == 12
    assert sent_json()[1] == {"name": "B", "entity_type": 3, "properties": {"a": 1}, "filename": "b.txt"}


# ---- new revisions, renaming, deletion ---------------------------------------------------------


def test_new_params_on_the_wire(api, platform, sent_requests, sent_json, session_calls):
    platform.expect_request("/api/workspaces/12/entities/56/", method="PATCH").respond_with_json(
        entity_answer(56, properties={"a": 2})
    )
    entity = api.set_entity_params(56, {"a": 2, "name": None}, privileged=True, workspace_id=12)
    assert entity.last_saved_params == {"a": 2} and len(sent_requests()) == 1
    assert sent_requests()[0].query_string == b"privileged=true"
    assert sent_json() == [{"properties": {"a": 2, "name": None}}]
    assert session_calls == [("retrying", "PATCH", 10)]


def test_new_params_refuse_a_file_name(api, platform):
    with pytest.raises(EntityReviseError) as caught:
        api.set_entity_params(56, {"filename": "a.txt"})
    assert caught.value.args == ("Not allowed to use 'filename' as param on an entity.",)
    with pytest.raises(AttributeError):
        api.set_entity_params(56, None)
    assert platform.log == []


def test_rename_on_the_wire(api, platform, sent_requests, sent_json, session_calls):
    platform.expect_request("/api/workspaces/12/entities/56/rename/", method="POST").respond_with_json(
        entity_answer(56, "Renamed")
    )
    entity = api.rename_entity(56, "Renamed", workspace_id=12)
    assert entity.name == "Renamed" and repr(entity) == "Entity(id=56, name=Renamed)"
    assert sent_requests()[0].query_string == b"privileged=false"
    assert sent_json() == [{"name": "Renamed"}]
    assert session_calls == [("retrying", "POST", 10)]


@pytest.mark.parametrize("status", [200, 204])
def test_delete_on_the_wire(api, platform, sent_requests, sent_json, session_calls, status):
    platform.expect_request("/api/workspaces/12/entities/56/", method="DELETE").respond_with_data("", status=status)
    assert api.delete_entity(56, workspace_id=12) is None
    assert sent_requests()[0].query_string == b"privileged=false" and sent_json() == [None]
    assert session_calls == [("retrying", "DELETE", 10)]


WRITES = {
    "set": ("PATCH", "/api/workspaces/1/entities/56/", lambda c: c.set_entity_params(56, {"a": 1}), EntityReviseError,
            "Could not create a new revision for entity with id 56, or you do not have permission"),
    "rename": ("POST", "/api/workspaces/1/entities/56/rename/", lambda c: c.rename_entity(56, "R"), EntityReviseError,
               "Could not rename entity with id 56, or you do not have permission"),
    "delete": ("DELETE", "/api/workspaces/1/entities/56/", lambda c: c.delete_entity(56), EntityDeleteError,
               "Could not delete entity with id 56, or you do not have permission"),
}


@pytest.mark.parametrize("write", list(WRITES))
@pytest.mark.parametrize("status", [403, 404, 201, 500])
def test_write_failures(api, platform, write, status):
    method, path, call, error, message = WRITES[write]
    if write == "delete" and status == 201:
        status = 202
    platform.expect_request(path, method=method).respond_with_json(entity_answer(56), status=status)
    expected, args = (error, (message,)) if status in (403, 404) else (InternalError, ())
    with pytest.raises(expected) as caught:
        call(api)
    assert caught.value.args == args


@pytest.mark.parametrize("write", list(WRITES) + ["create"])
def test_writes_check_workspace_then_privilege(platform, write):
    calls = {
        "set": lambda c, **k: c.set_entity_params(56, {}, **k),
        "rename": lambda c, **k: c.rename_entity(56, "R", **k),
        "delete": lambda c, **k: c.delete_entity(56, **k),
        "create": lambda c, **k: c.create_child_entity(34, "Beam", "B", **k),
    }
    personal = API(token="qnx_personal")
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        calls[write](personal, privileged=True)
    _Context.workspace_id = None
    with pytest.raises(ValueError, match=NO_WORKSPACE):
        calls[write](personal, privileged=True, workspace_id=0)
    assert platform.log == []


def test_writes_use_the_serializer_of_the_form_module(api, platform, sent_json, monkeypatch):
    monkeypatch.setattr(parametrization, "_serialize_params", lambda params: {"serialized": sorted(params)})
    platform.expect_request("/api/workspaces/1/entities/56/").respond_with_json(entity_answer(56))
    api.set_entity_params(56, {"b": 1, "a": 2})
    assert sent_json() == [{"properties": {"serialized": ["a", "b"]}}]


def test_writes_leave_the_cache_and_the_old_handle(api, platform):
    platform.expect_request("/api/workspaces/1/entities/56/", method="GET").respond_with_json(
        entity_answer(56, "Old", properties={"a": 1})
    )
    platform.expect_request("/api/workspaces/1/entities/56/", method="PATCH").respond_with_json(
        entity_answer(56, "Old", properties={"a": 2})
    )
    entity = api.get_entity(56)
    assert entity.last_saved_params == {"a": 1}
    cached = len(_Context.api_local_cache)
    new = entity.set_params({"a": 2})
    assert new is not entity and new.last_saved_params == {"a": 2}
    assert entity.last_saved_params == {"a": 1}
    assert len(_Context.api_local_cache) == cached
    reads = sum(request.method == "GET" for request, _ in platform.log)
    assert api.get_entity(56).last_saved_params == {"a": 1}  # the cached answer, kept
    assert sum(request.method == "GET" for request, _ in platform.log) == reads


# ---- the handle's actions ----------------------------------------------------------------------


def test_handle_actions_pass_their_workspace_and_flags(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/4/entities/7/parent/").respond_with_json(entity_answer(5, "Floor"))
    platform.expect_request("/api/workspaces/4/entities/5/", method="DELETE").respond_with_data("", status=204)
    platform.expect_request("/api/workspaces/4/entities/5/rename/").respond_with_json(entity_answer(5, "F2"))
    parent = api.get_entity(7, workspace_id=4).parent(privileged=True)
    assert parent.delete() is None
    assert parent.rename("F2", privileged=True).name == "F2"
    sent = [(r.method, r.path, r.query_string) for r in sent_requests()]
    assert sent == [
        ("GET", "/api/workspaces/4/entities/7/parent/", b"properties=false&param_types=false&privileged=true"),
        ("DELETE", "/api/workspaces/4/entities/5/", b"privileged=false"),
        ("POST", "/api/workspaces/4/entities/5/rename/", b"privileged=true"),
    ]


def test_entity_id_is_one_path_segment(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/5/../6/").respond_with_data("", status=204)
    api.delete_entity("5/../6")
    assert raw_path(sent_requests()[0]) == "/api/workspaces/1/entities/5%2F..%2F6/"
