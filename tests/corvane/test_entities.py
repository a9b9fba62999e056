"""Entity query parameters, single-entity reads and the lazy entity handle."""

import re

import pytest

from quenyx.core import Color, _Context
from quenyx.corvane import API, Entity, EntityType, _ResolvedEntity
from quenyx.errors import EntityNotFoundError, InternalError

from .wire import JOB_HEADERS, entity_answer, headers_of, query, raw_path

NO_WORKSPACE = "^`workspace_id` is required if API is initiated outside of a QUENYX app\\.$"
PRIVILEGED_REFUSED = "^Can only use `privileged=True` within the context of the app\\.$"


@pytest.fixture
def personal(platform):
    """A client with a personal access token."""
    return API(token="qnx_personal")


# ---- query parameters --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        (
            {"include_params": True, "privileged": False},
            [("properties", "true"), ("param_types", "true"), ("privileged", "false")],
        ),
        (
            {
                "include_params": False,
                "privileged": True,
                "entity_type_names": ["Beam", "Column"],
                "limit": 100,
                "offset": 200,
            },
            [
                ("properties", "false"),
                ("param_types", "false"),
                ("entity_type", ["Beam", "Column"]),
                ("limit", 100),
                ("offset", 200),
                ("privileged", "true"),
            ],
        ),
        (
            {"include_params": None, "privileged": False, "entity_type_names": [], "limit": 0},
            [
                ("properties", "none"),
                ("param_types", "none"),
                ("entity_type", []),
                ("limit", 0),
                ("privileged", "false"),
            ],
        ),
    ],
)
def test_entity_query_params(api, kwargs, expected):
    assert list(api._entity_query_params(**kwargs).items()) == expected


def test_offset_needs_a_limit(api):
    with pytest.raises(TypeError, match="^Not possible to use offset is not None together with limit is None$"):
        api._entity_query_params(include_params=True, privileged=False, offset=0)


# ---- handles without requests ------------------------------------------------------------------


def test_get_entity_and_parent_send_nothing(api, platform):
    entity = api.get_entity(7, privileged=True)
    assert (entity._api, entity._workspace_id, entity._origin_id, entity._operations) == (api, 1, 7, [("origin", True)])
    assert entity.id == 7 and repr(entity) == "Entity(id=7)"
    parent = api.get_entity_parent(7, workspace_id=3)
    assert (parent._workspace_id, parent._operations) == (3, [("origin", False), ("parent", False)])
    assert repr(parent) == "Entity()" and repr(parent.parent()) == "Entity()"
    assert platform.log == []


@pytest.mark.parametrize("method", ["get_entity", "get_entity_parent"])
def test_workspace_is_required_outside_a_job(method):
    client = API("dev.example.com", "qnx_personal")
    with pytest.raises(ValueError, match=NO_WORKSPACE):
        getattr(client, method)(5, workspace_id=0)
    assert getattr(client, method)(5, workspace_id=2)._workspace_id == 2


@pytest.mark.parametrize("origin_id", [True, 7.0, "7"])
def test_entity_id_must_be_an_integer(api, origin_id):
    with pytest.raises(TypeError, match=f"^Incorrect entity id '{origin_id}' \\(must be integer\\)$"):
        api.get_entity(origin_id)


def test_parent_keeps_the_original_chain(api):
    entity = api.get_entity(7)
    parent = entity.parent(privileged=True)
    assert entity._operations == [("origin", False)]
    assert parent._operations == [("origin", False), ("parent", True)]


# ---- reads -------------------------------------------------------------------------------------


def test_entity_read_on_the_wire(api, platform, sent_requests, session_calls):
    platform.expect_request("/api/workspaces/1/entities/7/", method="GET").respond_with_json(entity_answer())
    resolved = api._request_entity(workspace_id=1, entity_id=7, include_params=False, privileged=True)
    (request,) = sent_requests()
    assert request.query_string == b"properties=false&param_types=false&privileged=true"
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]
    assert (resolved._api, resolved.id, resolved.name, resolved.entity_type) == (
        api,
        7,
        "Beam 1",
        EntityType(api, 3, "Beam"),
    )
    assert repr(resolved) == "Entity(id=7)"


NOT_FOUND = "Could not find entity with id 5, or you do not have permission to access"


@pytest.mark.parametrize(
    "method, status, error, message",
    [
        ("_request_entity", 403, EntityNotFoundError, NOT_FOUND),
        ("_request_entity", 404, EntityNotFoundError, NOT_FOUND),
        ("_request_entity", 204, InternalError, None),
        ("_request_entity", 401, InternalError, None),
        ("_request_entity", 500, InternalError, None),
        ("_request_parent_entity", 204, EntityNotFoundError, "Entity 5 has no parent"),
        ("_request_parent_entity", 403, EntityNotFoundError, "Not permitted to access parent of entity with id 5"),
        ("_request_parent_entity", 404, EntityNotFoundError, "Entity 5 not found"),
        ("_request_parent_entity", 401, InternalError, None),
        ("_request_parent_entity", 500, InternalError, None),
    ],
)
def test_read_failures(api, platform, method, status, error, message):
    path = "/api/workspaces/1/entities/5/" + ("parent/" if method == "_request_parent_entity" else "")
    platform.expect_request(path).respond_with_data("", status=status)
    with pytest.raises(error) as caught:
        getattr(api, method)(workspace_id=1, entity_id=5, include_params=True, privileged=False)
    assert caught.value.args == ((message,) if message else ())
    assert len(_Context.api_local_cache) == 0


@pytest.mark.parametrize("method", ["_request_entity", "_request_parent_entity"])
def test_privileged_read_with_a_personal_token_is_refused_unsent(personal, platform, method):
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        getattr(personal, method)(workspace_id=1, entity_id=7, include_params=True, privileged=True)
    assert platform.log == []


def test_text_ids_are_one_path_segment_each(api, platform, sent_requests):
    platform.expect_request(re.compile("/api/.*")).respond_with_json(entity_answer())
    api._request_entity(workspace_id="1", entity_id="7/parent/../8?x=1", include_params=True, privileged=False)
    (request,) = sent_requests()
    assert raw_path(request) == "/api/workspaces/1/entities/7%2Fparent%2F..%2F8%3Fx%3D1/"
    assert query(request) == {"properties": ["true"], "param_types": ["true"], "privileged": ["false"]}


# ---- resolution of handles ---------------------------------------------------------------------


def test_handle_resolves_once_and_again_for_params(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/7/").respond_with_json(entity_answer(summary=None))
    entity = api.get_entity(7)
    assert (entity.name, entity.entity_type.name) == ("Beam 1", "Beam")
    assert repr(entity) == "Entity(id=7, name=Beam 1)"
    assert [query(r)["properties"] for r in sent_requests()] == [["false"]]
    # No params in the answer: every read of them resolves anew through the client, then fails.
    for _ in range(2):
        with pytest.raises(AttributeError, match="`params` are not present because the entity type has no"):
            entity.last_saved_params
        _Context.api_local_cache.clear()
    assert [query(r)["properties"] for r in sent_requests()] == [["false"], ["true"], ["true"]]
    with pytest.raises(AttributeError, match="^`last_saved_summary` is not present$"):
        entity.last_saved_summary


def test_grandparent_chain(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/7/parent/").respond_with_json(entity_answer(5, "Floor"))
    platform.expect_request("/api/workspaces/1/entities/5/parent/").respond_with_json(entity_answer(2, "Building"))
    grandparent = api.get_entity(7).parent().parent(privileged=True)
    assert grandparent.name == "Building" and grandparent.id == 2
    assert grandparent.name == "Building"
    sent = [(r.path, query(r)["properties"], query(r)["privileged"]) for r in sent_requests()]
    assert sent == [
        ("/api/workspaces/1/entities/7/parent/", ["false"], ["false"]),
        ("/api/workspaces/1/entities/5/parent/", ["false"], ["true"]),
    ]
    _Context.api_local_cache.clear()
    with pytest.raises(AttributeError):
        grandparent.last_saved_params  # walks again: only the last step asks for params
    assert [query(r)["properties"] for r in sent_requests()[2:]] == [["false"], ["true"]]


def test_file_of_a_handle_asks_with_its_workspace_and_last_step(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/4/entities/7/parent/").respond_with_json(entity_answer(5, "Floor"))
    platform.expect_request("/api/workspaces/4/entities/5/download/").respond_with_json(
        {"temporary_download_url": "https://storage.test/floor.ifc"}
    )
    parent = api.get_entity(7, workspace_id=4).parent(privileged=True)
    assert repr(parent) == "Entity()"
    file = parent.get_file()
    assert file.source == "https://storage.test/floor.ifc"
    sent = [(r.path, query(r)["privileged"]) for r in sent_requests()]
    assert sent == [
        ("/api/workspaces/4/entities/7/parent/", ["true"]),  # the id is read first
        ("/api/workspaces/4/entities/5/download/", ["true"]),
    ]


def test_failed_resolution_leaves_the_handle_unresolved(api, platform):
    platform.expect_oneshot_request("/api/workspaces/1/entities/7/").respond_with_data("", status=404)
    platform.expect_request("/api/workspaces/1/entities/7/").respond_with_json(entity_answer())
    entity = api.get_entity(7)
    with pytest.raises(EntityNotFoundError):
        entity.name
    assert entity._resolved is None
    assert entity.name == "Beam 1"


def test_equal_handles_share_one_read(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/7/").respond_with_json(entity_answer())
    assert api.get_entity(7).name == API().get_entity(7).name
    assert len(sent_requests()) == 1


def test_privileged_handle_with_a_personal_token_fails_when_read(personal, platform):
    entity = personal.get_entity(7, privileged=True)
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        entity.name
    assert platform.log == []


def test_unknown_step_kind(api):
    entity = Entity(api, 1, 7, [("origin", False), ("sideways", False)])
    with pytest.raises(NotImplementedError):
        entity.name


def test_handle_from_a_resolved_record(api, platform):
    record = _ResolvedEntity(api, "Slab", 12, EntityType(api, 3, "Beam"))
    entity = Entity._from_resolved(record, workspace_id=3)
    assert (entity._api, entity._workspace_id, entity._operations) == (api, 3, [("origin", False)])
    assert (entity.id, entity.name, repr(entity)) == (12, "Slab", "Entity(id=12, name=Slab)")
    assert platform.log == []


@pytest.mark.parametrize("missing", ["id", "name", "entity_type", "entity_type_name"])
def test_resolved_entity_needs_its_keys(api, missing):
    answer = entity_answer()
    del answer[missing]
    with pytest.raises(KeyError, match=missing):
        _ResolvedEntity.from_json(answer, api=api, workspace_id=1)


def test_resolved_entity_without_params_or_summary(api):
    record = _ResolvedEntity.from_json(entity_answer(properties={}, param_types={}), api=api, workspace_id=1)
    assert record._last_saved_params is None and record._last_saved_summary is None


def test_params_and_summary_are_decoded_by_the_form_module(api, platform, sent_requests):
    answer = entity_answer(
        properties={"section": {"colour": {"r": 1, "g": 2, "b": 3}}, "count": 4},
        param_types={"section.colour": {"type": "color"}},
        summary={"total": {"value": 12, "label": "Total"}},
    )
    platform.expect_request("/api/workspaces/1/entities/7/").respond_with_json(answer)
    entity = api.get_entity(7)
    params = entity.last_saved_params
    assert params == {"section": {"colour": Color(1, 2, 3)}, "count": 4}
    assert params.section.colour == Color(1, 2, 3)  # attribute access
    assert entity.last_saved_summary.total == {"value": 12}
    assert entity.name == "Beam 1"  # the answer with params serves every read
    assert len(sent_requests()) == 1


# ---- navigation to lists -----------------------------------------------------------------------


def test_lists_of_a_handle_send_nothing(api, platform):
    from quenyx.corvane import EntityList, EntityRevisionList

    entity = api.get_entity(7, workspace_id=4)
    children = entity.children(include_params=False, entity_type_names=["Beam"], privileged=True)
    assert isinstance(children, EntityList)
    assert (children._api, children._workspace_id, children._relation, children._origin) == (api, 4, "children", entity)
    assert (children._include_params, children._entity_type_names, children._privileged) == (False, ["Beam"], True)
    siblings = entity.siblings()
    assert (siblings._relation, siblings._include_params, siblings._entity_type_names, siblings._privileged) == (
        "siblings", True, None, False,
    )
    revisions = entity.parent(privileged=True).revisions()
    assert isinstance(revisions, EntityRevisionList) and revisions._privileged is True
    assert entity.revisions()._privileged is False and entity.revisions()._entity is entity
    assert platform.log == []


@pytest.mark.parametrize(
    "member, signature",
    [
        ("children",
         "(self, *, include_params: 'bool' = True, entity_type_names: 'List[str]' = None, "
         "privileged: 'bool' = False) -> 'EntityList'"),
        ("revisions", "(self) -> 'EntityRevisionList'"),
        ("create_child",
         "(self, entity_type_name: 'str', name: 'str', *, params: 'Union[dict, Munch]' = None, "
         "privileged: 'bool' = False, **kwargs) -> 'Entity'"),
        ("delete", "(self, *, privileged: 'bool' = False) -> 'None'"),
        ("set_params", "(self, params: 'Union[dict, Munch]', *, privileged: 'bool' = False) -> 'Entity'"),
        ("rename", "(self, name: 'str', *, privileged: 'bool' = False) -> 'Entity'"),
        ("compute", "(self, method_name: 'str', *, params: 'Union[dict, Munch]', timeout: 'int' = None) -> 'dict'"),
    ],
)
def test_entity_member_signatures(member, signature):
    import inspect

    assert str(inspect.signature(getattr(Entity, member))) == signature


@pytest.mark.parametrize(
    "cls, signature",
    [
        ("EntityRevision", "(self, api: '_API', id_: 'int', params: 'Munch', created_date: 'datetime.datetime') -> 'None'"),
        ("Workspace",
         "(self, api: '_API', id_: 'int', name: 'str', description: 'str', visibility: 'str', created_at: 'str', "
         "updated_at: 'str', is_archived: 'bool', app: 'Optional[dict]', app_version: 'Optional[dict]', "
         "labels: 'List[dict]', **kwargs) -> 'None'"),
        ("EntityList",
         "(self, api: '_API', workspace_id: 'int', relation: 'str', origin: 'Optional[Entity]', "
         "entity_type_names: 'Optional[List[str]]', include_params: 'bool', *, privileged: 'bool' = False) -> 'None'"),
        ("EntityRevisionList", "(self, api: '_API', entity: 'Entity', *, privileged: 'bool' = False) -> 'None'"),
        ("EntityTypeList", "(self, api: '_API', workspace_id: 'int') -> 'None'"),
        ("WorkspaceList",
         "(self, api: '_API', app_name: 'str' = None, include_archived: 'bool' = False) -> 'None'"),
        ("Job", "(self, api: '_API', workspace_id: 'int', id_: 'int') -> 'None'"),
        ("_ConversationExchange", "(self, prompt: 'List[dict]', response: 'List[dict]') -> 'None'"),
    ],
)
def test_resource_constructor_signatures(cls, signature):
    import inspect

    from quenyx import corvane

    assert str(inspect.signature(getattr(corvane, cls).__init__)) == signature


def test_list_members_in_order():
    from quenyx import corvane

    for name in ("EntityList", "EntityRevisionList", "EntityTypeList", "WorkspaceList"):
        members = [n for n in vars(getattr(corvane, name)) if n in ("__len__", "__getitem__", "__iter__", "_resolve")]
        assert members == ["__len__", "__getitem__", "__iter__", "_resolve"]
    assert corvane.EntityList.__len__.__doc__ is None and corvane.EntityTypeList.__len__.__doc__
