"""The answer cache of the memoized reads, and the walk over paged requests."""

import hashlib
import inspect
import json
import re

import pytest
from werkzeug import Response

from quenyx import corvane
from quenyx.core import _Context
from quenyx.corvane import API, _iter_paginated_response, _memoize, _serialize_target

from .wire import entity_answer

FILE_ANSWER = {"scope": "workspace", "entity_id": None, "filename": "a.txt"}


@pytest.fixture
def files(platform):
    """Every stored file of workspace 1 answers; returns the list of source ids asked for."""
    asked = []

    def answer(request):
        asked.append(int(request.path.split("/")[-2]))
        return Response(json.dumps(FILE_ANSWER), content_type="application/json")

    platform.expect_request(re.compile(r"/api/workspaces/1/files/\d+/")).respond_with_handler(answer)
    return asked


def read(client, source_id):
    return client._get_file_resource(workspace_id=1, source_id=source_id)


def test_key_is_md5_of_the_sorted_call_document():
    client = corvane._API("t", "http://h.test/api/")

    def _request_thing():
        pass

    document = {
        "name": "_request_thing",
        "api_instance": vars(client),
        "args": [3, "é"],
        "kwargs": {"b": 1, "a": [2]},
    }
    text = json.dumps(document, sort_keys=True, ensure_ascii=True)
    expected = "api-memoize-" + hashlib.md5(text.encode()).hexdigest()
    assert _serialize_target(_request_thing, (client, 3, "é"), {"b": 1, "a": [2]}) == expected


def test_repeated_read_is_answered_from_the_cache(api, files):
    first = read(api, 4)
    assert read(api, 4) is first
    assert files == [4]
    def _get_file_resource():
        pass

    key = _serialize_target(_get_file_resource, (api,), {"workspace_id": 1, "source_id": 4})
    assert len(_Context.api_local_cache) == 1 and _Context.api_local_cache[key] is first


def test_keyword_order_does_not_matter_but_clients_do(api, files):
    api._get_file_resource(source_id=4, workspace_id=1)
    read(api, 4)
    read(API(), 4)  # equal client: same entry
    read(API(token="other-token"), 4)
    assert files == [4, 4]


def test_eleventh_entry_drops_the_oldest(api, files):
    for source_id in range(1, 12):
        read(api, source_id)
    assert len(_Context.api_local_cache) == 10
    read(api, 2)  # a hit does not move the entry
    read(api, 1)  # evicted: asked again, which in turn evicts 2
    read(api, 2)
    assert files == list(range(1, 12)) + [1, 2]


def test_eviction_takes_only_what_the_runtime_cache_offers(monkeypatch):
    """The runtime's cache offers membership, get, set, length, popitem of the oldest and clear."""
    from platform_alt.streams import AnswerCache

    cache = AnswerCache()
    monkeypatch.setattr(_Context, "api_local_cache", cache)  # read when _memoize is applied
    calls = []

    def _get_file_resource(self, *, workspace_id, source_id):
        calls.append(source_id)
        return {"id": source_id}

    wrapped = _memoize(_get_file_resource)
    client = corvane._API("t", "http://h.test/api/")
    for source_id in range(11):
        assert wrapped(client, workspace_id=3, source_id=source_id) == {"id": source_id}
    assert len(cache) == 10
    wrapped(client, workspace_id=3, source_id=10)  # kept
    wrapped(client, workspace_id=3, source_id=0)  # the oldest went
    assert calls == list(range(11)) + [0]


def test_unserializable_arguments_are_never_cached():
    calls = []

    def _request_x(self, *, value):
        calls.append(value)
        return object()

    wrapped = _memoize(_request_x)
    client = corvane._API("t", "http://h.test/api/")
    assert wrapped(client, value={1}) is not wrapped(client, value={1})
    assert calls == [{1}, {1}] and len(_Context.api_local_cache) == 0


def test_failed_read_stores_nothing(api, platform):
    platform.expect_request("/api/workspaces/1/files/4/").respond_with_json({}, status=404)
    with pytest.raises(FileNotFoundError):
        read(api, 4)
    assert len(_Context.api_local_cache) == 0


def test_cache_is_the_object_read_at_import(monkeypatch, api, files):
    original = _Context.api_local_cache
    monkeypatch.setattr(_Context, "api_local_cache", {})
    read(api, 4)
    assert len(original) == 1 and _Context.api_local_cache == {}


@pytest.mark.parametrize(
    "first, second, requests",
    [
        (True, False, 1),  # the answer with params serves the read without them
        (False, True, 2),
        (True, 0, 2),  # only the boolean False itself
        (True, None, 2),
    ],
)
def test_read_without_params_served_by_the_answer_with_params(api, platform, sent_requests, first, second, requests):
    platform.expect_request("/api/workspaces/1/entities/7/").respond_with_json(entity_answer())

    def resolve(include_params):
        return api._request_entity(workspace_id=1, entity_id=7, include_params=include_params, privileged=False)

    answer = resolve(first)
    again = resolve(second)
    assert len(sent_requests()) == requests
    assert (again is answer) == (requests == 1)
    assert len(_Context.api_local_cache) == requests


def test_memoize_wrapper():
    calls = []

    def _request_x(self, value):
        calls.append(value)
        return [value]

    wrapped = _memoize(_request_x)
    assert wrapped.__name__ == "wrapped_fun" and wrapped.__doc__ is None
    client = corvane._API("t", "http://h.test/api/")
    assert wrapped(client, value=1) is wrapped(client, value=1)
    assert wrapped(client, 1) == [1]  # by position: an entry of its own
    assert calls == [1, 1]


# ---- paging ------------------------------------------------------------------------------------


class PagedRequest:
    """A paged request over `count` items: full pages, or the pages of `page_items` in turn."""

    def __init__(self, count, page_items=None):
        self.count = count
        self.page_items = page_items
        self.calls = []

    def __call__(self, *, limit, offset, **kwargs):
        self.calls.append({"limit": limit, "offset": offset, **kwargs})
        if self.page_items is not None:
            return self.count, self.page_items.pop(0)
        return self.count, list(range(offset, min(offset + limit, self.count)))


@pytest.mark.parametrize("count, offsets", [(0, [0]), (100, [0]), (101, [0, 100]), (250, [0, 100, 200])])
def test_walk_asks_one_page_per_hundred(count, offsets):
    request = PagedRequest(count)
    assert list(_iter_paginated_response(request, app_name="x")) == list(range(count))
    assert request.calls == [{"limit": 100, "offset": offset, "app_name": "x"} for offset in offsets]


def test_walk_is_lazy_and_stops_when_the_consumer_does():
    request = PagedRequest(250)
    walk = _iter_paginated_response(request)
    assert inspect.isgenerator(walk)
    assert request.calls == []
    assert next(walk) == 0
    assert [c["offset"] for c in request.calls] == [0]
    for _ in range(99):
        next(walk)
    assert [c["offset"] for c in request.calls] == [0]  # the next page only for item 101
    assert next(walk) == 100
    assert [c["offset"] for c in request.calls] == [0, 100]


def test_walk_stops_at_an_empty_page_and_steps_by_the_page_size():
    request = PagedRequest(500, page_items=[["a"] * 30, ["b"], []])
    assert list(_iter_paginated_response(request)) == ["a"] * 30 + ["b"]
    assert [c["offset"] for c in request.calls] == [0, 100, 200]


def test_page_size_is_read_when_the_walk_starts(monkeypatch):
    request = PagedRequest(5)
    walk = _iter_paginated_response(request)
    monkeypatch.setattr(corvane, "_DEFAULT_PAGINATION_LIMIT", 2)
    assert list(walk) == [0, 1, 2, 3, 4]
    assert [(c["limit"], c["offset"]) for c in request.calls] == [(2, 0), (2, 2), (2, 4)]


@pytest.mark.parametrize(
    "answer, error, message",
    [
        (7, TypeError, "cannot unpack non-iterable int object"),
        ((1,), ValueError, r"not enough values to unpack \(expected 2, got 1\)"),
        ((1, [], 3), ValueError, r"too many values to unpack \(expected 2\)"),
    ],
)
def test_page_that_is_not_a_pair(answer, error, message):
    walk = _iter_paginated_response(lambda **kwargs: answer)
    with pytest.raises(error, match=message):
        next(walk)
    assert list(walk) == []  # the walk is over


@pytest.mark.parametrize("name", ["limit", "offset"])
def test_caller_cannot_pass_paging_arguments(name):
    with pytest.raises(TypeError, match=f"got multiple values for keyword argument '{name}'"):
        list(_iter_paginated_response(PagedRequest(3), **{name: 5}))


def test_failing_page_request_ends_the_walk():
    pages = iter([(150, list(range(100)))])

    def request(**kwargs):
        try:
            return next(pages)
        except StopIteration:
            raise ConnectionError("gone") from None

    walk = _iter_paginated_response(request)
    assert len([next(walk) for _ in range(100)]) == 100
    with pytest.raises(ConnectionError, match="gone"):
        next(walk)
    assert list(walk) == []


class Items:
    """A page's items whose iterator counts the calls of its own `__iter__`."""

    def __init__(self, items, fail_at=None):
        self.items, self.fail_at, self.iter_calls = items, fail_at, 0

    def __iter__(self):
        page = self

        class Iterator:
            position = 0

            def __iter__(self):
                page.iter_calls += 1
                return self

            def __next__(self):
                if self.position == page.fail_at:
                    raise LookupError(f"item {self.position}")
                if self.position == len(page.items):
                    raise StopIteration
                self.position += 1
                return page.items[self.position - 1]

        return Iterator()


def test_walk_takes_each_pages_iterator_once_as_a_loop_does():
    pages = [Items(list(range(100))), Items(["a", "b"])]
    request = PagedRequest(102, page_items=list(pages))
    assert list(_iter_paginated_response(request)) == list(range(100)) + ["a", "b"]
    assert [page.iter_calls for page in pages] == [0, 0]


@pytest.mark.parametrize("fail_at", [0, 1, 5])
def test_failing_item_ends_the_walk(fail_at):
    request = PagedRequest(500, page_items=[Items(list(range(10)), fail_at=fail_at), [1]])
    walk = _iter_paginated_response(request)
    assert [next(walk) for _ in range(fail_at)] == list(range(fail_at))
    with pytest.raises(LookupError, match=f"^item {fail_at}$"):
        next(walk)
    assert list(walk) == [] and len(request.calls) == 1
