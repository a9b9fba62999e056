"""Entity types, their look-up by name, the revisions of an entity and upload URLs."""

import datetime

import pytest

from quenyx.core import Color, _Context
from quenyx.corvane import API, EntityRevision, EntityRevisionList, EntityType
from quenyx.errors import EntityNotFoundError, InternalError, ResourceNotFoundError

from .wire import JOB_HEADERS, entity_answer, headers_of, page_answer, query

NO_WORKSPACE = "^`workspace_id` is required if API is initiated outside of a QUENYX app\\.$"
PRIVILEGED_REFUSED = "^Can only use `privileged=True` within the context of the app\\.$"


@pytest.fixture
def personal(platform):
    return API(token="qnx_personal")


def types(*names, start=1):
    return [{"id": start + i, "class_name": name, "label": name.lower()} for i, name in enumerate(names)]


def revision(id_=1, created_at="2024-03-01T10:15:30.123456Z", **extra):
    return {"id": id_, "properties": {}, "created_at": created_at, **extra}


# ---- entity types ------------------------------------------------------------------------------


def test_entity_type_page(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/workspaces/3/entity_types/", method="GET").respond_with_json(
        page_answer(types("Beam", "Column"), count=9)
    )
    count, found = api._request_entity_types(workspace_id=3, limit=2, offset=0)
    assert count == 9 and found == [EntityType(api, 1, "Beam"), EntityType(api, 2, "Column")]
    (request,) = sent_requests()
    assert request.query_string == b"limit=2&offset=0"
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]


def test_one_entity_type(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/3/entity_types/7/").respond_with_json(types("Beam", start=7)[0])
    found = api.get_entity_type(7, workspace_id=3)
    assert repr(found) == "EntityType(id=7, name=Beam)"
    assert api.get_entity_type(7, workspace_id=3) is found
    (request,) = sent_requests()
    assert request.query_string == b""


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, ResourceNotFoundError, "Could not find entity type with id 7, or you do not have permission to access"),
        (404, ResourceNotFoundError, "Could not find entity type with id 7, or you do not have permission to access"),
        (500, InternalError, None),
    ],
)
def test_one_entity_type_failures(api, platform, status, error, message):
    platform.expect_request("/api/workspaces/1/entity_types/7/").respond_with_json({}, status=status)
    with pytest.raises(error) as caught:
        api.get_entity_type(7)
    assert caught.value.args == ((message,) if message else ())


@pytest.mark.parametrize("status", [403, 404, 500])
def test_entity_type_page_failures(api, platform, status):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json({}, status=status)
    with pytest.raises(InternalError):
        api._request_entity_types(workspace_id=1, limit=1, offset=0)


@pytest.mark.parametrize("call", [lambda c: c.get_entity_types(), lambda c: c.get_entity_type(7)])
def test_entity_types_need_a_workspace(call):
    with pytest.raises(ValueError, match=NO_WORKSPACE):
        call(API("dev.example.com", "qnx_personal"))


def test_type_id_lookup_reads_pages_until_the_match(api, platform, sent_requests):
    for offset in (0, 100):
        names = [f"T{offset + i}" for i in range(100)]
        platform.expect_request("/api/workspaces/1/entity_types/", query_string=f"limit=100&offset={offset}")\
            .respond_with_json(page_answer(types(*names, start=offset), count=250))
    assert api._request_entity_type_id(1, "T120") == 120
    assert [query(r)["offset"] for r in sent_requests()] == [["0"], ["100"]]


def test_type_id_lookup_is_exact_and_takes_the_first(api, platform):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(
        page_answer(types("beam", "Beam", "Beam", start=1))
    )
    assert api._request_entity_type_id(workspace_id=1, entity_type_name="Beam") == 2


def test_unknown_type_name(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(page_answer(types("A"), count=250))
    with pytest.raises(ValueError, match="^Entity type 'Slab' does not exist$") as caught:
        api._request_entity_type_id(1, "Slab")
    assert caught.value.__suppress_context__ and caught.value.__cause__ is None
    assert [query(r)["offset"] for r in sent_requests()] == [["0"], ["100"], ["200"]]


# ---- revisions ---------------------------------------------------------------------------------


def test_revision_page_on_the_wire(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/workspaces/1/entities/7/revisions/").respond_with_json(
        page_answer([revision(4, properties={"a": 1}, param_types={}), revision(3)], count=5)
    )
    count, found = api._request_entity_revisions(
        workspace_id=1, entity_id=7, include_params=True, privileged=False, limit=2, offset=0
    )
    assert count == 5 and [r.id for r in found] == [4, 3]
    assert found[0].params == {"a": 1} and found[0]._api is api
    (request,) = sent_requests()
    assert request.query_string == b"param_types=true&limit=2&offset=0&privileged=false"
    assert session_calls == [("retrying", "GET", 10)]


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, EntityNotFoundError, "Could not obtain revisions of entity with id 7, or you do not have permission to access"),
        (404, EntityNotFoundError, "Could not obtain revisions of entity with id 7, or you do not have permission to access"),
        (500, InternalError, None),
    ],
)
def test_revision_page_failures(api, platform, status, error, message):
    platform.expect_request("/api/workspaces/1/entities/7/revisions/").respond_with_json({}, status=status)
    with pytest.raises(error) as caught:
        api._request_entity_revisions(
            workspace_id=1, entity_id=7, include_params=True, privileged=False, limit=1, offset=0
        )
    assert caught.value.args == ((message,) if message else ())


def test_revision_record(api):
    record = EntityRevision._from_json(
        revision(created_at="2024-03-01T10:15:30.5Z", properties={"c": {"r": 1, "g": 2, "b": 3}},
                 param_types={"c": {"type": "color"}}),
        api=api, workspace_id=1, entity_id=7,
    )
    assert record.created_date == datetime.datetime(2024, 3, 1, 10, 15, 30, 500000)
    assert record.created_date.tzinfo is None
    assert record.params.c == Color(1, 2, 3)
    assert repr(EntityRevision._from_json(revision(), api=api, workspace_id=1, entity_id=7)) == (
        "EntityRevision(created_date=2024-03-01 10:15:30.123456)"
    )
    empty = EntityRevision._from_json(revision(), api=api, workspace_id=1, entity_id=7)
    assert empty.params == {}


@pytest.mark.parametrize("created_at", ["2024-03-01T10:15:30Z", "2024-03-01T10:15:30.5+00:00"])
def test_revision_date_must_match_the_format(api, created_at):
    with pytest.raises(ValueError):
        EntityRevision._from_json(revision(created_at=created_at), api=api, workspace_id=1, entity_id=7)


def test_revision_list(api, platform, sent_requests):
    path = "/api/workspaces/4/entities/5/revisions/"
    platform.expect_request(path, query_string="param_types=false&limit=1&offset=0&privileged=true")\
        .respond_with_json(page_answer([revision(1)], count=2))
    platform.expect_request(path, query_string="param_types=true&limit=1&offset=1&privileged=true")\
        .respond_with_json(page_answer([revision(2)], count=2))
    platform.expect_request(path, query_string="param_types=true&limit=100&offset=0&privileged=true")\
        .respond_with_json(page_answer([revision(1), revision(2)]))
    platform.expect_request("/api/workspaces/4/entities/7/parent/").respond_with_json(entity_answer(5, "Floor"))
    revisions = api.get_entity(7, workspace_id=4).parent(privileged=True).revisions()
    assert isinstance(revisions, EntityRevisionList) and revisions._privileged is True
    assert len(revisions) == 2
    assert revisions[-1].id == 2
    assert [r.id for r in revisions] == [1, 2]


def test_revisions_of_an_entity_by_id(personal, platform):
    revisions = personal.get_entity_revisions(7, privileged=True, workspace_id=2)
    assert (revisions._entity._origin_id, revisions._entity._workspace_id, revisions._privileged) == (7, 2, True)
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        len(revisions)
    assert platform.log == []


# ---- upload URLs -------------------------------------------------------------------------------


def test_upload_url(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(page_answer(types("Beam", start=3)))
    answer = {"url": "https://storage.test/up", "fields": {"key": "x"}}
    platform.expect_request("/api/workspaces/1/entity_types/3/upload/", method="POST").respond_with_json(answer)
    assert api.generate_upload_url("Beam", privileged=True) == answer
    upload = sent_requests()[1]
    assert upload.query_string == b"privileged=true" and upload.get_data() == b""
    assert session_calls == [("retrying", "GET", 10), ("retrying", "POST", 10)]


@pytest.mark.parametrize("status", [201, 403, 404])
def test_upload_url_failures(api, platform, status):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(page_answer(types("Beam", start=3)))
    platform.expect_request("/api/workspaces/1/entity_types/3/upload/").respond_with_json({}, status=status)
    with pytest.raises(InternalError):
        api.generate_upload_url("Beam")


def test_upload_url_refusals_come_first(personal, platform):
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        personal.generate_upload_url("Beam", privileged=True)
    _Context.workspace_id = None
    with pytest.raises(ValueError, match=NO_WORKSPACE):
        API("dev.example.com", "qnx_personal").generate_upload_url("Beam")
    assert platform.log == []
