"""Entity lists: the client's paged entity requests and the lazy lists over them."""

import re

import pytest

from quenyx.core import _Context
from quenyx.corvane import API, Entity, EntityList, EntityTypeList, _ResolvedEntity
from quenyx.errors import EntityNotFoundError, InternalError

from .wire import JOB_HEADERS, entity_answer, headers_of, page_answer, query, raw_path

NO_WORKSPACE = "^`workspace_id` is required if API is initiated outside of a QUENYX app\\.$"
PRIVILEGED_REFUSED = "^Can only use `privileged=True` within the context of the app\\.$"


@pytest.fixture
def personal(platform):
    return API(token="qnx_personal")


def entities(*ids):
    return [entity_answer(i, f"E{i}") for i in ids]


def page_query(limit, offset, include="true", privileged="false", **extra):
    return {"properties": [include], "param_types": [include], **extra, "limit": [str(limit)],
            "offset": [str(offset)], "privileged": [privileged]}


# ---- the paged requests ------------------------------------------------------------------------

PAGED = {
    "root": ("_request_root_entities", "/api/workspaces/1/entities/", {}),
    "children": ("_request_children_entities", "/api/workspaces/1/entities/5/entities/", {"entity_id": 5}),
    "siblings": ("_request_sibling_entities", "/api/workspaces/1/entities/5/siblings/", {"entity_id": 5}),
    "types": ("_request_entities_by_type", "/api/workspaces/1/entity_types/3/entities/", {"entity_type_id": 3}),
}


@pytest.mark.parametrize("kind", list(PAGED))
def test_paged_request_on_the_wire(api, platform, sent_requests, session_calls, kind):
    method, path, ids = PAGED[kind]
    platform.expect_request(path, method="GET").respond_with_json(page_answer(entities(7, 8), count=42))
    names = {} if kind == "types" else {"entity_type_names": ["Beam", "Column"]}
    count, page = getattr(api, method)(
        workspace_id=1, **ids, **names, include_params=False, privileged=True, limit=2, offset=4
    )
    assert count == 42
    assert all(isinstance(r, _ResolvedEntity) for r in page) and [r.id for r in page] == [7, 8]
    assert page[0]._api is api
    (request,) = sent_requests()
    type_filter = {} if kind == "types" else {"entity_type": ["Beam", "Column"]}
    assert query(request) == page_query(2, 4, "false", "true", **type_filter)
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]


@pytest.mark.parametrize("kind", ["root", "children", "siblings"])
def test_empty_type_filter_answers_without_a_request(api, platform, kind):
    method, _, ids = PAGED[kind]
    kwargs = dict(workspace_id=1, **ids, entity_type_names=[], include_params=True, privileged=False, limit=1, offset=0)
    page = getattr(api, method)(**kwargs)
    assert page == (0, [])
    assert getattr(api, method)(**kwargs) is page  # the empty page is cached too
    assert platform.log == []


@pytest.mark.parametrize("kind", ["root", "children", "siblings"])
def test_privileged_page_with_a_personal_token_is_refused_unsent(personal, platform, kind):
    method, _, ids = PAGED[kind]
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        getattr(personal, method)(
            workspace_id=1, **ids, entity_type_names=None, include_params=True, privileged=True, limit=1, offset=0
        )
    assert platform.log == []


def test_entities_by_type_sends_the_flag_unchecked(personal, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entity_types/3/entities/").respond_with_json(page_answer([]))
    personal._request_entities_by_type(
        workspace_id=1, entity_type_id=3, include_params=True, privileged=True, limit=1, offset=0
    )
    assert query(sent_requests()[0])["privileged"] == ["true"]


@pytest.mark.parametrize(
    "kind, status, error, message",
    [
        ("root", 403, EntityNotFoundError, "Could not find root entities, or you do not have permission to access"),
        ("root", 404, InternalError, None),
        ("children", 403, EntityNotFoundError,
         "Could not find children of entity with id 5, or you do not have permission to access"),
        ("children", 404, EntityNotFoundError,
         "Could not find children of entity with id 5, or you do not have permission to access"),
        ("children", 204, InternalError, None),
        ("siblings", 404, EntityNotFoundError,
         "Could not find siblings of entity with id 5, or you do not have permission to access"),
        ("siblings", 500, InternalError, None),
        ("types", 403, InternalError, None),
        ("types", 404, InternalError, None),
        ("types", 201, InternalError, None),
    ],
)
def test_paged_request_failures(api, platform, kind, status, error, message):
    method, path, ids = PAGED[kind]
    platform.expect_request(path).respond_with_json(page_answer([]), status=status)
    names = {} if kind == "types" else {"entity_type_names": None}
    with pytest.raises(error) as caught:
        getattr(api, method)(workspace_id=1, **ids, **names, include_params=True, privileged=False, limit=1, offset=0)
    assert caught.value.args == ((message,) if message else ())
    assert len(_Context.api_local_cache) == 0


def test_failed_root_page_is_written_to_standard_output(api, platform, capsys):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_data("gateway down", status=502)
    with pytest.raises(InternalError):
        api._request_root_entities(
            workspace_id=1, entity_type_names=None, include_params=True, privileged=False, limit=1, offset=0
        )
    assert capsys.readouterr().out == "<Response [502]> gateway down\n"


def test_text_entity_id_is_one_segment_and_named_unchanged(api, platform, sent_requests):
    platform.expect_request(re.compile("/api/.*")).respond_with_json({}, status=404)
    with pytest.raises(EntityNotFoundError, match="^Could not find children of entity with id 5/../6, "):
        api._request_children_entities(
            workspace_id=1, entity_id="5/../6", entity_type_names=None, include_params=True, privileged=False,
            limit=1, offset=0
        )
    assert raw_path(sent_requests()[0]) == "/api/workspaces/1/entities/5%2F..%2F6/entities/"


# ---- public methods ----------------------------------------------------------------------------


def test_public_methods_return_lists_without_requests(api, platform):
    roots = api.get_root_entities(entity_type_names=["Beam"], workspace_id=0)
    assert (roots._api, roots._workspace_id, roots._relation, roots._origin) == (api, 1, "root", None)
    assert (roots._entity_type_names, roots._include_params, roots._privileged) == (["Beam"], True, False)
    children = api.get_entity_children(5, include_params=False, privileged=True, workspace_id=4)
    assert (children._relation, children._workspace_id, children._include_params, children._privileged) == (
        "children", 4, False, True,
    )
    assert isinstance(children._origin, Entity) and children._origin._operations == [("origin", True)]
    siblings = api.get_entity_siblings(entity_id=5, entity_type_names=["Beam"])
    assert (siblings._relation, siblings._origin._origin_id, siblings._entity_type_names) == ("siblings", 5, ["Beam"])
    by_type = api.get_entities_by_type("Beam", include_params=False)
    assert (by_type._relation, by_type._origin, by_type._entity_type_names, by_type._include_params) == (
        "types", None, ["Beam"], False,
    )
    assert platform.log == []


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.get_root_entities(),
        lambda c: c.get_entity_children(5),
        lambda c: c.get_entity_siblings(5),
        lambda c: c.get_entities_by_type("Beam"),
    ],
)
def test_public_methods_need_a_workspace(call):
    with pytest.raises(ValueError, match=NO_WORKSPACE):
        call(API("dev.example.com", "qnx_personal"))


def test_entities_by_type_refuses_privileged_at_once(personal, platform):
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        personal.get_entities_by_type("Beam", privileged=True)
    lazy = personal.get_root_entities(privileged=True)  # the others refuse when used
    with pytest.raises(ValueError, match=PRIVILEGED_REFUSED):
        len(lazy)
    assert platform.log == []


# ---- the entity list ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "relation, origin, names, message",
    [
        ("root", "entity", None, "origin is None if and only if relation == 'root' | 'types'"),
        ("types", "entity", ["Beam"], "origin is None if and only if relation == 'root' | 'types'"),
        ("children", None, None, "origin is None if and only if relation == 'root' | 'types'"),
        ("types", None, None, "entity_type_names must be set if relation == 'types'"),
        ("types", None, [], "entity_type_names must be set if relation == 'types'"),
    ],
)
def test_invalid_combinations(api, relation, origin, names, message):
    origin = api.get_entity(5) if origin else None
    with pytest.raises(TypeError, match=re.escape("Invalid combination: " + message)):
        EntityList(api, 1, relation, origin, names, True)


def test_unknown_relation_fails_when_used(api, platform):
    listing = EntityList(api, 1, "cousins", api.get_entity(5), None, True)
    with pytest.raises(NotImplementedError):
        len(listing)
    assert platform.log == []


def test_length_index_and_iteration(api, platform, sent_requests):
    path = "/api/workspaces/1/entities/5/entities/"
    platform.expect_request(path, query_string="properties=false&param_types=false&limit=1&offset=0&privileged=false")\
        .respond_with_json(page_answer(entities(1), count=250))
    platform.expect_request(path, query_string="properties=true&param_types=true&limit=1&offset=249&privileged=false")\
        .respond_with_json(page_answer(entities(250), count=250))
    platform.expect_request(path, query_string="properties=true&param_types=true&limit=1&offset=250&privileged=false")\
        .respond_with_json(page_answer([], count=250))
    for offset in (0, 100, 200):
        platform.expect_request(
            path, query_string=f"properties=true&param_types=true&limit=100&offset={offset}&privileged=false"
        ).respond_with_json(page_answer(entities(*range(offset + 1, min(offset + 100, 250) + 1)), count=250))
    children = api.get_entity(5).children()
    assert len(children) == 250
    last = children[-1]
    assert isinstance(last, Entity) and (last.id, last.name, last._workspace_id) == (250, "E250", 1)
    assert last._resolved is not None and repr(last) == "Entity(id=250, name=E250)"
    assert [e.id for e in children] == list(range(1, 251))
    assert len(sent_requests()) == 2 + 3  # the length is answered from the cache for the negative index
    with pytest.raises(IndexError, match="^list index out of range$"):
        children[-251]
    with pytest.raises(IndexError, match="^list index out of range$"):
        children[250]
    with pytest.raises(TypeError, match="^list indices must be integers, not str$"):
        children["0"]


def test_walk_stops_early(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(page_answer(entities(1, 2), count=500))
    first = next(iter(api.get_root_entities()))
    assert first.id == 1 and len(sent_requests()) == 1


def test_empty_list(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(page_answer([]))
    roots = api.get_root_entities()
    assert len(roots) == 0 and list(roots) == []
    for index in (0, -1):
        with pytest.raises(IndexError, match="^list index out of range$"):
            roots[index]


def test_empty_page_with_a_larger_count(api, platform):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(page_answer([], count=3))
    with pytest.raises(IndexError, match="^list index out of range$"):
        api.get_root_entities()[1]


def test_list_with_an_empty_filter_sends_nothing(api, platform):
    siblings = api.get_entity(5).siblings(entity_type_names=[])
    assert len(siblings) == 0 and [e for e in siblings] == []
    assert platform.log == []


def test_list_of_a_parent_resolves_its_origin_once(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/5/parent/").respond_with_json(entity_answer(2, "Floor"))
    platform.expect_request("/api/workspaces/1/entities/2/siblings/").respond_with_json(page_answer(entities(3), 1))
    parent = api.get_entity(5).parent()
    siblings = parent.siblings(include_params=False)
    assert len(siblings) == 1 and [e.id for e in siblings] == [3]
    assert [r.path for r in sent_requests()] == [
        "/api/workspaces/1/entities/5/parent/",
        "/api/workspaces/1/entities/2/siblings/",
        "/api/workspaces/1/entities/2/siblings/",
    ]


def test_types_list_looks_up_its_first_type(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(
        page_answer([{"id": 3, "class_name": "Beam"}, {"id": 4, "class_name": "Column"}])
    )
    platform.expect_request("/api/workspaces/1/entity_types/3/entities/").respond_with_json(page_answer(entities(7)))
    listing = EntityList(api, 1, "types", None, ["Beam", "Column"], False)
    assert [e.name for e in listing] == ["E7"]
    assert query(sent_requests()[1]) == page_query(100, 0, "false")


def test_types_list_of_an_unknown_type(api, platform):
    platform.expect_request("/api/workspaces/1/entity_types/").respond_with_json(page_answer([]))
    with pytest.raises(ValueError, match="^Entity type 'Slab' does not exist$"):
        len(api.get_entities_by_type("Slab"))


def test_items_read_params_when_listed_without(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(page_answer(entities(7)))
    platform.expect_request("/api/workspaces/1/entities/7/").respond_with_json(entity_answer(7, properties={"a": 1}))
    (item,) = [entity for entity in api.get_root_entities(include_params=False)]
    assert item.name == "E7" and len(sent_requests()) == 1
    assert item.last_saved_params == {"a": 1}
    assert len(sent_requests()) == 2


# ---- the entity type list ----------------------------------------------------------------------


def test_entity_type_list(api, platform, sent_requests):
    path = "/api/workspaces/2/entity_types/"
    platform.expect_request(path, query_string="limit=1&offset=0").respond_with_json(
        page_answer([{"id": 1, "class_name": "A"}], count=2)
    )
    platform.expect_request(path, query_string="limit=1&offset=1").respond_with_json(
        page_answer([{"id": 2, "class_name": "B"}], count=2)
    )
    platform.expect_request(path, query_string="limit=100&offset=0").respond_with_json(
        page_answer([{"id": 1, "class_name": "A"}, {"id": 2, "class_name": "B"}])
    )
    types = api.get_entity_types(workspace_id=2)
    assert isinstance(types, EntityTypeList) and platform.log == []
    assert len(types) == 2
    assert repr(types[-1]) == "EntityType(id=2, name=B)"
    assert [t.name for t in types] == ["A", "B"]


# ---- the page's objects: made by the kit's classes, and through app code where it stands -------

def walk_of_two(api, platform, **answers):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(
        page_answer([entity_answer(1, "E1", **answers), entity_answer(2, "E2", **answers)]))
    return list(iter(api.get_root_entities()))


def test_page_objects_are_the_classes_own(api, platform):
    first, second = walk_of_two(api, platform)
    assert type(first) is Entity and type(first._resolved) is _ResolvedEntity
    assert vars(first) == {"_api": api, "_workspace_id": 1, "_origin_id": 1, "_operations": [("origin", False)],
                           "_resolved": first._resolved}
    resolved = first._resolved
    assert list(vars(resolved)) == ["_api", "name", "id", "entity_type", "_last_saved_params", "_last_saved_summary"]
    assert (resolved.name, resolved.id, resolved._last_saved_params, resolved._last_saved_summary) == ("E1", 1, None,
                                                                                                        None)
    assert list(vars(resolved.entity_type)) == ["_api", "id", "name"]
    assert (resolved.entity_type.id, resolved.entity_type.name, resolved.entity_type._api) == (3, "Beam", api)
    assert first._operations is not second._operations


def _replace(monkeypatch, owner, name, make):
    original = owner.__dict__[name]
    monkeypatch.setattr(owner, name, make(original))


@pytest.mark.parametrize("change", [
    "from_json", "_from_resolved", "resolved init", "entity init", "type init", "property", "setattr",
    "global entity", "global resolved", "global type",
])
def test_app_code_on_the_kit_classes_is_called_for_each_item(api, platform, monkeypatch, change):
    import gc

    from quenyx import corvane

    seen = []

    def note(*args, **kwargs):
        seen.append(gc.isenabled())

    if change == "from_json":
        _replace(monkeypatch, _ResolvedEntity, "from_json",
                 lambda f: classmethod(lambda cls, j, **k: (note(), f.__func__(cls, j, **k))[1]))
    elif change == "_from_resolved":
        _replace(monkeypatch, Entity, "_from_resolved",
                 lambda f: classmethod(lambda cls, r, **k: (note(), f.__func__(cls, r, **k))[1]))
    elif change.endswith("init"):
        owner = {"resolved": _ResolvedEntity, "entity": Entity, "type": corvane.EntityType}[change.split()[0]]
        _replace(monkeypatch, owner, "__init__", lambda f: lambda self, *a, **k: (note(), f(self, *a, **k))[1])
    elif change == "property":
        monkeypatch.setattr(_ResolvedEntity, "name", property(lambda self: "shown", lambda self, value: note()),
                            raising=False)
    elif change == "setattr":
        monkeypatch.setattr(Entity, "__setattr__", lambda self, k, v: (note(), object.__setattr__(self, k, v)),
                            raising=False)
    else:
        name = {"entity": "Entity", "resolved": "_ResolvedEntity", "type": "EntityType"}[change.split()[1]]
        base = getattr(corvane, name)
        mine = type(name, (base,), {"__init__": lambda self, *a, **k: (note(), base.__init__(self, *a, **k))[1]})
        monkeypatch.setattr(corvane, name, mine)
    items = walk_of_two(api, platform)
    assert [e.id for e in items] == [1, 2] and gc.isenabled()
    calls = 2 * len(vars(items[0])) if change == "setattr" else 2  # per item (per attribute)
    assert len(seen) == calls and all(seen), seen  # with the collector as the app has it
    if change == "property":
        assert items[0]._resolved.name == "shown"


def test_page_items_that_are_not_plain_answers_take_the_call(api, platform):
    # params decoded by the form's codecs, and a summary, on the first item only
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(page_answer([
        entity_answer(1, "E1", properties={"a": 1}, param_types={}, summary={"s": {"value": 2}}), entity_answer(2, "E2"),
    ]))
    first, second = list(iter(api.get_root_entities()))
    assert first._resolved._last_saved_params == {"a": 1} and second._resolved._last_saved_params is None
    assert first._resolved._last_saved_summary is not None and second._resolved._last_saved_summary is None


def test_an_entity_id_that_is_not_an_integer_is_refused_as_the_constructor_refuses_it(api, platform):
    platform.expect_request("/api/workspaces/1/entities/").respond_with_json(page_answer([entity_answer("7", "E")]))
    with pytest.raises(TypeError, match="^Incorrect entity id '7' \\(must be integer\\)$"):
        list(iter(api.get_root_entities()))
