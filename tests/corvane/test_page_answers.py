"""A page of entities read from the answer's text: what the kit makes equals what the records
make of `json.loads(text)`, whichever way it reads the text, for every form that JSON allows."""

import json

import pytest
import requests
from werkzeug import Response

from quenyx.corvane import _ResolvedEntity

loads = json.loads  # the module's own: the fixture `decoded` counts the session's calls of json.loads


def page_request(api, **extra):
    return api._request_root_entities(workspace_id=1, entity_type_names=None, include_params=True, privileged=False,
                                      limit=100, offset=0, **extra)


def typed(value):
    return type(value), value


def record(resolved):
    """The attributes of a resolved entity and of its entity type, each with its type."""
    fields = {name: typed(value) for name, value in vars(resolved).items() if name not in ("entity_type", "_api")}
    kind = {name: typed(value) for name, value in vars(resolved.entity_type).items() if name != "_api"}
    return type(resolved), fields, type(resolved.entity_type), kind, resolved._api, resolved.entity_type._api


@pytest.fixture
def decoded(monkeypatch):
    """The number of answers that the session's response decoded with the json module."""
    calls = []

    def counted(*args, **kwargs):
        calls.append(1)
        return loads(*args, **kwargs)

    monkeypatch.setattr(requests.models.complexjson, "loads", counted)
    return calls


def serve(platform, body, content_type="application/json"):
    data = body.encode() if isinstance(body, str) else body
    platform.expect_request("/api/workspaces/1/entities/").respond_with_data(data, content_type=content_type)


def expected(api, text):
    answer = loads(text)
    return answer["count"], [record(_ResolvedEntity.from_json(item, api=api, workspace_id=1))
                             for item in answer["results"]]


def read(api):
    count, page = page_request(api)
    return count, [record(r) for r in page]


ITEM = '{"id": 7, "name": "Beam 1", "entity_type": 3, "entity_type_name": "Beam"}'

# Answers that the kit reads from their text.
DIRECT = {
    "plain": '{"count": 2, "results": [%s, {"id": 8, "name": "Beam 2", "entity_type": 3, '
             '"entity_type_name": "Beam"}]}' % ITEM,
    "spaces and order": ' \r\n\t{ "results" :\n[ {"entity_type_name":"B","name":"n","entity_type":1,"id":1} ]\t,'
                        '"count":1 }\n ',
    "other members of any value": '{"next": "http://h.test/?offset=100", "previous": null, "count": 1, "x": '
                                  '[1, -2.5e-3, 1E+2, 0, -0, true, false, null, NaN, Infinity, -Infinity, {"a": [[]]},'
                                  ' "\\ud83d\\ude00"], "results": [{"id": 1, "name": "n", "entity_type": 1, '
                                  '"entity_type_name": "T", "created_at": "2024-01-01", "labels": [{"a": {}}], '
                                  '"param_types": {"a": "int"}, "z": "\\u00e9\\u0000"}]}',
    "members given twice": '{"count": 5, "results": [], "count": 1, "results": [{"id": 1, "name": "a", "id": 2, '
                           '"entity_type": 1, "entity_type_name": "T", "properties": {"a": 1}, "properties": {}}]}',
    "escapes": '{"count": 1, "results": [{"id": 1, "name": "\\"q\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9\\u20AC\\u0041", '
               '"entity_type": 1, "entity_type_name": "\\u0054ype", "\\u0069d": 9}]}',
    "text beyond ASCII": '{"count": 1, "results": [{"id": 1, "name": "Brücke \u20ac \U0001f309 \u00e9", '
                         '"entity_type": 1, "entity_type_name": "Typ \u00df"}]}',
    "scalars of every kind": '{"count": 123456789012345678901234567890, "results": ['
                             '{"id": -12345678901234567890, "name": null, "entity_type": 2.5, '
                             '"entity_type_name": true},'
                             '{"id": 0, "name": false, "entity_type": 1e400, "entity_type_name": -0.0},'
                             '{"id": 999999999999999999, "name": "", "entity_type": -1.5E-7, "entity_type_name": 3}]}',
    "empty properties and no summary": '{"count": 5, "results": [' + ",".join(
        '{"id": %d, "name": "n", "entity_type": 1, "entity_type_name": "T", "properties": %s, "summary": null}'
        % (i, empty) for i, empty in enumerate(["{}", "[]", '""', "null", "false"])) + "]}",
    "no results": '{"count": 0, "results": []}',
    "a float of many digits": '{"count": 0, "results": [], "x": 1.%s}' % ("3" * 700),
}

# Answers that take the session's `json()` and the records' own reading.
GENERAL = {
    "params": '{"count": 1, "results": [{"id": 1, "name": "n", "entity_type": 1, "entity_type_name": "T", '
              '"properties": {"a": 1}, "param_types": {}}]}',
    "a summary": '{"count": 1, "results": [{"id": 1, "name": "n", "entity_type": 1, "entity_type_name": "T", '
                 '"summary": {"s": {"value": 2}}}]}',
    "an escaped surrogate in a read member": '{"count": 1, "results": [{"id": 1, "name": "\\ud83c\\udf09", '
                                             '"entity_type": 1, "entity_type_name": "T"}]}',
    "a lone surrogate": '{"count": 1, "results": [{"id": 1, "name": "\\udc00", "entity_type": 1, '
                        '"entity_type_name": "T"}]}',
    "NaN in a read member": '{"count": 1, "results": [{"id": NaN, "name": "n", "entity_type": 1, '
                            '"entity_type_name": "T"}]}',
    "a read member that is a list": '{"count": 1, "results": [{"id": 1, "name": ["n"], "entity_type": 1, '
                                    '"entity_type_name": "T"}]}',
    "a count that is an object": '{"count": {"all": 1}, "results": []}',
    "deep nesting": '{"count": 0, "results": [], "x": %s}' % ("[" * 70 + "]" * 70),
    "a long integer": '{"count": 0, "results": [], "x": 1%s}' % ("0" * 700),
}


@pytest.mark.parametrize("name", list(DIRECT))
def test_answers_read_from_their_text(api, platform, decoded, name):
    serve(platform, DIRECT[name])
    assert read(api) == expected(api, DIRECT[name])
    assert decoded == []


@pytest.mark.parametrize("name", list(GENERAL))
def test_answers_read_through_the_session(api, platform, decoded, name):
    serve(platform, GENERAL[name])
    assert read(api) == expected(api, GENERAL[name])
    assert decoded == [1]


@pytest.mark.parametrize("body, error", [
    ('{"count": 1, "results": [{"name": "n", "entity_type": 1, "entity_type_name": "T"}]}', KeyError("id")),
    ('{"count": 1, "results": [{"id": 1, "name": "n", "entity_type": 1}]}', KeyError("entity_type_name")),
    ('{"results": []}', KeyError("count")),
    ('[1, 2]', TypeError("list indices must be integers or slices, not str")),
])
def test_answers_without_the_members_fail_as_the_records_do(api, platform, decoded, body, error):
    serve(platform, body)
    with pytest.raises(type(error)) as raised:
        page_request(api)
    assert str(raised.value) == str(error) and decoded == [1]


@pytest.mark.parametrize("body", [
    '{"count": 1, "results": [],}',
    '{"count": 01, "results": []}',
    '{"count": 1, "results": []} x',
    '{"count": 1, "results": ["\t"]}',
    '{"count": 1, "results": [], "x": "\\q"}',
    '\ufeff{"count": 0, "results": []}',
    '{"count": 1, "results": [], "x": 1.}',
    '',
])
def test_faulty_answers_fail_as_the_session_reads_them(api, platform, decoded, body):
    serve(platform, body)
    with pytest.raises(requests.exceptions.JSONDecodeError) as raised:
        page_request(api)
    with pytest.raises(json.JSONDecodeError) as direct:
        loads(body)
    assert (raised.value.msg, raised.value.pos) == (direct.value.msg, direct.value.pos)


@pytest.mark.parametrize("content_type, charset", [
    ("application/json; charset=latin-1", "latin-1"),  # the session reads the body in its charset
    ("text/plain", "latin-1"),  # a text without a charset: ISO-8859-1 for the session
    ("application/json; charset=utf-8", "utf-8"),
])
def test_the_body_is_read_in_the_charset_that_the_session_reads(api, platform, decoded, content_type, charset):
    text = '{"count": 1, "results": [{"id": 1, "name": "Br\u00fccke", "entity_type": 1, "entity_type_name": "T"}]}'
    serve(platform, text.encode(), content_type)
    assert read(api) == expected(api, text.encode().decode(charset))
    assert decoded == ([] if charset == "utf-8" else [1])


def test_a_body_that_is_not_utf8_takes_the_session(api, platform, decoded):
    body = '{"count": 1, "results": [{"id": 1, "name": "Br\u00fccke", "entity_type": 1, "entity_type_name": "T"}]}'
    serve(platform, body.encode("latin-1"))
    count, page = page_request(api)
    assert decoded == [1] and page[0].name == "Br\ufffdcke"  # the session's reading, bad bytes replaced


def test_an_answer_without_a_content_type_is_read_as_json_text(api, platform, decoded):
    text = DIRECT["text beyond ASCII"]

    def answer(request):
        response = Response(text.encode())
        del response.headers["Content-Type"]
        return response

    platform.expect_request("/api/workspaces/1/entities/").respond_with_handler(answer)
    assert read(api) == expected(api, text) and decoded == []


def test_an_apps_json_of_the_session_response_is_called(api, platform, monkeypatch, decoded):
    calls = []
    own = requests.models.Response.json

    def json_of(self, **kwargs):
        calls.append(1)
        return own(self, **kwargs)

    monkeypatch.setattr(requests.models.Response, "json", json_of)
    serve(platform, DIRECT["plain"])
    assert read(api) == expected(api, DIRECT["plain"]) and calls == [1]


def test_a_response_of_another_class_is_read_through_its_json(api, platform, monkeypatch, decoded):
    class Answer(requests.Response):
        pass

    def changed(response, *args, **kwargs):
        response.__class__ = Answer
        return response

    monkeypatch.setattr(requests.Session, "send", lambda self, request, _send=requests.Session.send, **kw:
                        changed(_send(self, request, **kw)))
    serve(platform, DIRECT["plain"])
    assert read(api) == expected(api, DIRECT["plain"]) and decoded == [1]


def test_classes_of_the_app_take_the_records_calls(api, platform, monkeypatch, decoded):
    from quenyx import corvane

    made = []

    class Mine(corvane.EntityType):
        def __init__(self, *args, **kwargs):
            made.append(args[1:])
            super().__init__(*args, **kwargs)

    monkeypatch.setattr(corvane, "EntityType", Mine)
    serve(platform, DIRECT["plain"])
    count, page = page_request(api)
    assert [type(r.entity_type) for r in page] == [Mine, Mine] and made == [(3, "Beam"), (3, "Beam")]
    assert decoded == [1]
