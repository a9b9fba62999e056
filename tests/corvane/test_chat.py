"""Chat fields: the client's exchange requests and the conversation object."""

import pytest

from quenyx.core import _Context
from quenyx.corvane import API, ChatConversation, _ConversationExchange
from quenyx.errors import BadRequestError, InternalError, ResourceNotFoundError

from .wire import JOB_HEADERS, headers_of, page_answer, raw_path

EXCHANGES = "/api/workspaces/1/entities/10/chatfield_exchanges/"


def exchange(prompt, response=None):
    return {"prompt": [{"text": prompt}], "response": [] if response is None else [{"text": response}], "id": 0}


def conversation(api, latest=12):
    return ChatConversation(api=api, workspace_id=1, entity_id=10, latest_exchange_id=latest)


# ---- the client's requests ---------------------------------------------------------------------


def test_get_conversation_fills_in_the_context(api, platform):
    chat = api._get_conversation(12)
    assert (chat._api, chat._workspace_id, chat._entity_id, chat._latest_exchange_id) == (api, 1, 10, 12)
    assert repr(chat) == "ChatConversation(latest_exchange_id=12)"
    other = api._get_conversation(None, workspace_id=0, entity_id=5)
    assert (other._workspace_id, other._entity_id, other._latest_exchange_id) == (1, 5, None)
    assert platform.log == []


def test_get_conversation_outside_a_job():
    client = API("dev.example.com", "qnx_personal")
    with pytest.raises(ValueError, match="^`workspace_id` is required if API is initiated outside of a QUENYX app\\.$"):
        client._get_conversation(12)
    with pytest.raises(ValueError, match="^`entity_id` is required if API is initiated outside of a QUENYX app\\.$"):
        client._get_conversation(12, workspace_id=3)
    assert client._get_conversation(12, workspace_id=3, entity_id=4)._entity_id == 4


def test_exchange_page_on_the_wire(api, platform, sent_requests, session_calls):
    platform.expect_request(EXCHANGES, method="GET").respond_with_json(page_answer([exchange("b"), exchange("a", "x")]))
    count, found = api._list_conversation_exchanges(
        workspace_id=1, entity_id=10, limit=100, offset=0, latest_exchange_id=12
    )
    assert count == 2 and [e.prompt for e in found] == [[{"text": "b"}], [{"text": "a"}]]
    assert found[1].response == [{"text": "x"}]
    (request,) = sent_requests()
    assert request.query_string == b"limit=100&offset=0&latest_exchange=12"
    assert headers_of(request, *JOB_HEADERS) == JOB_HEADERS
    assert session_calls == [("retrying", "GET", 10)]


@pytest.mark.parametrize(
    "status, error, message",
    [
        (403, ResourceNotFoundError,
         "Could not obtain chat-field exchanges within entity 10, workspace 1, or you do not have permission to access"),
        (404, ResourceNotFoundError,
         "Could not obtain chat-field exchanges within entity 10, workspace 1, or you do not have permission to access"),
        (400, InternalError, None),
    ],
)
def test_exchange_page_failures(api, platform, status, error, message):
    platform.expect_request(EXCHANGES).respond_with_json({}, status=status)
    with pytest.raises(error) as caught:
        api._list_conversation_exchanges(workspace_id=1, entity_id=10, limit=1, offset=0, latest_exchange_id=12)
    assert caught.value.args == ((message,) if message else ())
    assert len(_Context.api_local_cache) == 0


def test_update_on_the_wire(api, platform, sent_requests, sent_json, session_calls):
    platform.expect_request(EXCHANGES + "12/", method="PATCH").respond_with_data("not json")
    assert api._update_conversation_exchange("", workspace_id=1, entity_id=10, exchange_id=12) is None
    assert sent_json() == [{"response": [{"text": ""}]}]
    assert sent_requests()[0].query_string == b""
    assert session_calls == [("retrying", "PATCH", 10)]


UPDATE_FAILED = "Could not update chat-field exchange with id 12 within entity 10, workspace 1"


@pytest.mark.parametrize(
    "status, error, message",
    [
        (400, BadRequestError, UPDATE_FAILED),
        (403, ResourceNotFoundError, UPDATE_FAILED + ", or you do not have permission to access"),
        (404, ResourceNotFoundError, UPDATE_FAILED + ", or you do not have permission to access"),
        (204, InternalError, None),
        (500, InternalError, None),
    ],
)
def test_update_failures(api, platform, status, error, message):
    platform.expect_request(EXCHANGES + "12/").respond_with_data("", status=status)
    with pytest.raises(error) as caught:
        api._update_conversation_exchange("hi", workspace_id=1, entity_id=10, exchange_id=12)
    assert caught.value.args == ((message,) if message else ())


def test_ids_are_one_path_segment_each(api, platform, sent_requests):
    platform.expect_request("/api/workspaces/1/entities/10/chatfield_exchanges/1/2/").respond_with_data("")
    api._update_conversation_exchange("hi", workspace_id=1, entity_id=10, exchange_id="1/2")
    assert raw_path(sent_requests()[0]) == "/api/workspaces/1/entities/10/chatfield_exchanges/1%2F2/"


def test_listing_is_cached_across_an_update(api, platform, sent_requests):
    platform.expect_request(EXCHANGES, method="GET").respond_with_json(page_answer([exchange("a")]))
    platform.expect_request(EXCHANGES + "12/", method="PATCH").respond_with_data("")
    kwargs = dict(workspace_id=1, entity_id=10, limit=100, offset=0, latest_exchange_id=12)
    first = api._list_conversation_exchanges(**kwargs)
    api._update_conversation_exchange("answer", workspace_id=1, entity_id=10, exchange_id=12)
    assert api._list_conversation_exchanges(**kwargs) is first
    assert [r.method for r in sent_requests()] == ["GET", "PATCH"]


# ---- the conversation --------------------------------------------------------------------------


@pytest.mark.parametrize(
    "exchanges, messages",
    [
        ([exchange("b"), exchange("a", "x")],
         [("user", "a"), ("assistant", "x"), ("user", "b")]),
        ([exchange("b", "y"), exchange("a", "x")],
         [("user", "a"), ("assistant", "x"), ("user", "b"), ("assistant", "y")]),
        ([exchange("b"), exchange("a")],
         [("user", "a"), ("assistant", ""), ("user", "b")]),
    ],
)
def test_messages_oldest_first(api, platform, exchanges, messages):
    platform.expect_request(EXCHANGES).respond_with_json(page_answer(exchanges))
    got = conversation(api).get_messages()
    assert got == [{"role": role, "content": content} for role, content in messages]


def test_messages_walk_every_page(api, platform, sent_requests):
    for offset in (0, 100):
        platform.expect_request(EXCHANGES, query_string=f"limit=100&offset={offset}&latest_exchange=12")\
            .respond_with_json(page_answer([exchange(str(offset + i), "r") for i in range(100)][: 100 - offset // 2],
                                           count=150))
    assert len(conversation(api).get_messages()) == 300
    assert len(sent_requests()) == 2


def test_empty_conversation_has_no_last_message(api, platform):
    platform.expect_request(EXCHANGES).respond_with_json(page_answer([]))
    with pytest.raises(IndexError):
        conversation(api).get_messages()


def test_exchange_record():
    record = _ConversationExchange.from_json({"prompt": [{"text": "q"}], "response": [], "other": 1})
    assert record.to_llm_format() == [{"role": "user", "content": "q"}, {"role": "assistant", "content": ""}]
    with pytest.raises(KeyError):
        _ConversationExchange.from_json({"prompt": []})


@pytest.fixture
def clock(monkeypatch):
    """``time.time``, standing still but where the test moves it (``clock[0] += seconds``): which
    updates are sent depends on the times the test gives, not on how fast it runs."""
    import time

    clock = [1000.0]
    monkeypatch.setattr(time, "time", lambda: clock[0])
    return clock


@pytest.fixture
def updates(api, platform, sent_json, clock):
    platform.expect_request(EXCHANGES + "12/", method="PATCH").respond_with_data("")

    def texts():
        return [body["response"][0]["text"] for body in sent_json()]

    return texts


@pytest.mark.parametrize(
    "response, texts",
    [
        ("Hello", ["Hello"]),
        (iter(["a", "b", "c"]), ["a", "abc"]),
        ([1, 2], ["1", "12"]),
        ([], [""]),
    ],
)
def test_response_updates(api, updates, response, texts):
    assert conversation(api)._set_response(response) is None
    assert updates() == texts


def test_slow_stream_sends_an_update_per_half_second(api, updates, clock):
    def stream():
        for piece, step in (("a", 0.1), ("b", 0.5), ("c", 0.1), ("d", 0.0)):
            yield piece
            clock[0] += step

    conversation(api)._set_response(stream())
    assert updates() == ["a", "abc", "abcd"]


@pytest.mark.parametrize("response", [42, None])
def test_response_that_is_no_text_nor_iterable(api, platform, response):
    with pytest.raises(ValueError, match="^Provided response is not a valid string, or string iterable$") as caught:
        conversation(api)._set_response(response)
    assert caught.value.__cause__ is None and caught.value.__suppress_context__
    assert platform.log == []


def test_failing_stream_keeps_what_was_sent(api, updates):
    failure = RuntimeError("model gone")

    def stream():
        yield "a"
        raise failure

    with pytest.raises(ValueError, match="^Provided response is not a valid string") as caught:
        conversation(api)._set_response(stream())
    assert caught.value.__cause__ is failure
    assert updates() == ["a"]


def test_failed_update_ends_the_stream(api, platform):
    platform.expect_request(EXCHANGES + "12/").respond_with_data("", status=400)
    with pytest.raises(BadRequestError):
        conversation(api)._set_response(iter(["a", "b"]))
