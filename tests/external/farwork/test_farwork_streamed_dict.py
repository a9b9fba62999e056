"""The streamed result dictionary: dictionary questions and value streaming over a File."""

import base64
import enum
import gzip
import inspect
import io
import json
import logging
import os
import zlib

import pytest

from quenyx.core import File
from quenyx.external.farwork import _StreamedDict

NO_RESULT = "result_content is None, first call .execute() before calling get_output()"


def over(text, encoding="utf-8"):
    return _StreamedDict(File.from_data(text.encode(encoding) if isinstance(text, str) else text), encoding)


def on_disk(tmp_path, data):
    path = tmp_path / "doc.json"
    path.write_bytes(data)
    return _StreamedDict(File.from_path(path))


DOCUMENT = {
    "a": 1,
    "nested": {"v": "inner", "deep": [1, {"w": None}]},
    "list": [1.5, "x", True],
    "none": None,
    "text": "a\"b\\c/\n\u00e9\U0001F600",
    "v": "hello",
}


@pytest.mark.parametrize("make", [lambda tmp: _StreamedDict.from_dict(DOCUMENT),
                                  lambda tmp: on_disk(tmp, json.dumps(DOCUMENT, indent=2).encode())])
def test_dictionary_questions(tmp_path, make):
    d = make(tmp_path)
    assert list(d.keys()) == list(DOCUMENT)
    for key, value in DOCUMENT.items():
        assert d[key] == value and d.get(key, "default") == value
    assert d.get("none", "default") is None
    assert ("w" in d, "v" in d, 1 in d, None in d) == (False, True, False, False)
    with pytest.raises(KeyError) as info:
        d["w"]
    assert info.value.args == ("w",)
    assert d.get("w") is None and d.get("w", 3) == 3
    assert list(d.items()) == list(DOCUMENT.items())
    assert d.to_dict() == DOCUMENT


def test_duplicate_escaped_and_unicode_keys_as_python_reads_them():
    text = '{"a": 1, "b\\"q": 2, "\\u0041": 3, "\u00e9": 4, "a": 5}'
    d = over(text)
    assert list(d.keys()) == list(json.loads(text)) == ["a", 'b"q', "A", "\u00e9"]
    assert [d[k] for k in d.keys()] == [5, 2, 3, 4]


class TextKey(str):
    pass


class NamedKey(str, enum.Enum):
    A = "a"


class EqualsA:
    def __eq__(self, other):
        return other == "a"

    def __hash__(self):
        return hash("a")


@pytest.mark.parametrize("item, found", [
    ("a", True), (TextKey("a"), True), (NamedKey.A, True), (EqualsA(), True), ("\ud800", True), ("\U0001F600", True),
    ("b", False), (TextKey("b"), False), (b"a", False), (1, False), (None, False), (("a",), False),
])
def test_lookups_compare_keys_as_a_dict_does(item, found):
    d = over('{"a": [1], "\\ud800": 2, "\\ud83d\\ude00": 3, "a": 4}')
    assert (item in d) is found
    assert d.get(item, "default") == (4 if item == "a" else {"\ud800": 2, "\U0001F600": 3}.get(item, "default"))
    if not found:
        with pytest.raises(KeyError):
            d[item]


def test_an_unhashable_item_fails_as_in_a_dict():
    d = over('{"a": 1}')
    for question in (lambda: [] in d, lambda: d[[]], lambda: d.get([])):
        with pytest.raises(TypeError, match="unhashable"):
            question()


def test_keys_scan_once_and_item_access_reads_only_its_member(monkeypatch):
    d = _StreamedDict.from_dict({"small": [1, 2], "big": "x" * 3_000_000})
    assert "small" in d
    opened = []
    real = File.open_binary
    monkeypatch.setattr(File, "open_binary", lambda self: opened.append(1) or real(self))
    monkeypatch.setattr(json, "loads", lambda data, _loads=json.loads, **kw: (opened.append(len(data)), _loads(data, **kw))[1])
    assert list(d.keys()) == ["small", "big"] and opened == []
    assert d["small"] == [1, 2]
    assert opened == [1, len(b"[1, 2]")]


@pytest.mark.parametrize("shift", range(0, 26, 3))
def test_values_across_the_read_buffer(tmp_path, monkeypatch, shift):
    tail = 'a\u00e9\\u00e9\\ud83d\\ude00\\n\\"\u20ac'
    text = '{"p": "' + "a" * (2**20 - 12 - shift) + tail + '", "k": [1, "\u00e9"]}'
    expected = json.loads(text)
    d = on_disk(tmp_path, text.encode())
    parsed = []
    monkeypatch.setattr(json, "loads", lambda data, _loads=json.loads: (parsed.append(len(data)), _loads(data))[1])
    assert list(d.keys()) == ["p", "k"] and d["k"] == expected["k"] and parsed == [len('[1, "\u00e9"]'.encode())]
    assert d["p"] == expected["p"] == "".join(d.stream_dict_value("p", buffer_size=5))


BROKEN = ["", "  ", "{", '{"a"', '{"a":', '{"a": 1', '{"a": 1,', '{"a": 1,}', '{"a": tru}', '{"a": "x',
          '{"a": "\\x"}', '{"a": "\\u12"}', '{"a": "\\u12g4"}', '{"a": "\\ud800\\uzzzz"}', '{"a": "a\tb"}',
          '{"a": 1} x', '{"a": 1.}', '{"a": -}', '{"a": 01}', '{"a": 1e}', '{"a": [1, 2}', '{"a" 1}', '{1: 2}',
          '\n\n {"a":\n [1,\n', '{"\u00e9": "\u00e9", "b": x}', '{"a": nul}', '{"a": [', '{"a": -Infinit}',
          '[1, ]', '{"a": [1,]}', '{"a": {"b": 1 , }}']


@pytest.mark.parametrize("text", BROKEN)
def test_broken_documents_fail_as_json_does(text):
    with pytest.raises(json.JSONDecodeError) as expected:
        json.loads(text.encode())
    d = over(text)
    for question in (lambda: d.keys(), lambda: "a" in d, lambda: d["a"], lambda: d.get("a")):
        with pytest.raises(json.JSONDecodeError) as got:
            question()
        assert (str(got.value), got.value.pos, got.value.lineno, got.value.colno) == (
            str(expected.value), expected.value.pos, expected.value.lineno, expected.value.colno)


@pytest.mark.parametrize(
    "data",
    ['{"a": NaN, "b": -Infinity, "c": 1e+5, "d": 2E-3, "e": -0, "f": 0.5, "g": "\\ud83d\\ude00", "h": "\\ud800"}'.encode(),
     b'\xef\xbb\xbf{"a": [1, {"b": 2}]}',
     '{"a": "\u00e9", "b": 2}'.encode("utf-16"),
     '{"a": "\u00e9", "b": 2}'.encode("utf-32-le")],
)
def test_valid_documents_read_as_json_does(data):
    expected = json.loads(data)
    d = over(data)
    assert list(d.keys()) == list(expected)
    assert json.dumps([d[k] for k in d.keys()]) == json.dumps(list(expected.values()))


def test_text_that_is_not_utf8_fails_as_json_does():
    with pytest.raises(UnicodeDecodeError):
        over(b'{"a": "\xff"}').keys()
    with pytest.raises(UnicodeDecodeError):
        over(b'{"a": x, "b": "\xc3"}').keys()


def test_a_failed_parse_leaves_the_keys_unset():
    d = over("{")
    for _ in range(2):
        with pytest.raises(json.JSONDecodeError):
            d.keys()
    assert "_keys" not in vars(d) or vars(d)["_keys"] is None


@pytest.mark.parametrize("encoding", ["utf-8", "latin-1", "utf-16"])
def test_from_dict_keeps_its_encoding(encoding):
    d = _StreamedDict.from_dict({"\u00e9": "\u00e9t\u00e9"}, encoding=encoding)
    assert d.encoding == encoding
    assert d._file.getvalue_binary() == '{"\\u00e9": "\\u00e9t\\u00e9"}'.encode(encoding)
    assert d.to_dict() == {"\u00e9": "\u00e9t\u00e9"}
    assert "".join(d.stream_dict_value("\u00e9")) == "\u00e9t\u00e9"


def test_from_url_reads_a_copy(httpserver):
    httpserver.expect_oneshot_request("/doc.json").respond_with_data('{"k": "dg=="}')
    d = _StreamedDict.from_url(httpserver.url_for("/doc.json"), encoding="ascii")
    assert d.encoding == "ascii" and d["k"] == "dg==" and d.get_value_as_file("k").getvalue_binary() == b"v"


@pytest.mark.parametrize(
    "file, word, start, size, expected",
    [(b"xxabcx", b"abc", 0, 4, 2), (b"abcxxx", b"abc", 0, 4, 0), (b"xxxabc", b"abc", 0, 4, 3),
     (b"xxxabc", b"abc", 0, 3, 3), (b"xxxxxx", b"abc", 0, 4, -1), (b"", b"a", 0, 4, -1), (b"abc", b"a", 3, 4, -1),
     (b"xxabcx", b"abc", 3, 4, 2), (b"a" * 10 + b"b", b"b", 0, 2, 10)],
)
def test_find_word_position(file, word, start, size, expected):
    assert _StreamedDict._find_word_position(io.BytesIO(file), word, start=start, buffer_size=size) == expected


def test_find_word_position_buffer_smaller_than_the_word():
    stream = io.BytesIO(b"xxabcx")
    stream.seek(1)
    with pytest.raises(ValueError, match=r"^The buffer size must be equal or larger than the string being searched for\.$"):
        _StreamedDict._find_word_position(stream, b"abc", buffer_size=2)
    assert stream.tell() == 1


@pytest.mark.parametrize(
    "data, marks, start, size, pieces",
    [(b'xx"abc"yy', (b'"', b'"'), 0, 2, [b"ab", b"c"]), (b'xx""yy', (b'"', b'"'), 0, 4, []),
     (b"<<a<<b<<", (b"<<", b"<<"), 0, 2, [b"a"]), (b"<<abc", (b"<<", None), 0, 2, [b"ab", b"c"]),
     (b"<<ab<<cd<<", (b"<<", b"<<"), 3, 8, [b"cd"])],
)
def test_stream_between_strings(data, marks, start, size, pieces):
    assert list(_StreamedDict._stream_between_strings(io.BytesIO(data), *marks, start=start, buffer_size=size)) == pieces


def test_stream_between_strings_is_lazy_and_names_the_missing_marker():
    it = _StreamedDict._stream_between_strings(None, b'"')
    with pytest.raises(AttributeError):
        next(it)
    with pytest.raises(ValueError, match="^Could not find b'\"' in file\\.$"):
        next(_StreamedDict._stream_between_strings(io.BytesIO(b'xx"abc'), b'"', b'"'))


@pytest.mark.parametrize("size, pieces", [(4, ["0123", "4567"]), (3, ["012", "345", "67"]), (100, ["01234567"])])
def test_stream_dict_value_piece_sizes(size, pieces):
    d = _StreamedDict.from_dict({"a": {"v": "nested"}, "v": "01234567"})
    assert list(d.stream_dict_value("v", buffer_size=size)) == pieces


def test_stream_dict_value_decodes_escapes_and_never_splits_a_character():
    text = 'a"b\\c/\n\u00e9\u20ac\U0001F600\ud800z'
    d = _StreamedDict.from_dict({"t": text})
    for size in (1, 2, 5, 7, 65536):
        pieces = list(d.stream_dict_value("t", buffer_size=size))
        assert "".join(pieces) == text
    assert list(d.stream_dict_value("t", buffer_size=1))[7:10] == ["\u00e9", "\u20ac", "\U0001F600"]
    raw = over('{"t" : "a\\u00e9b", "k\\"\\u0041" :\n"v"}')
    assert list(raw.stream_dict_value("t", buffer_size=2)) == ["a", "\u00e9", "b"]
    assert list(raw.stream_dict_value('k"A')) == ["v"]


@pytest.mark.parametrize(
    "text, key, message",
    [('{"a": {"v": "x"}}', "v", "Could not find key v in file"),
     ('{"a": "\\"v\\": \\"x\\""}', "v", "Could not find key v in file"),
     ('{"v": null, "w": "x"}', "v", "The value of key v in file is not a string"),
     ('{"v": 3}', "v", "The value of key v in file is not a string")],
)
def test_stream_dict_value_finds_only_top_level_string_members(text, key, message):
    it = over(text).stream_dict_value(key)
    with pytest.raises(ValueError) as info:
        next(it)
    assert str(info.value) == message


def test_stream_dict_value_checks_the_buffer_size_at_the_first_piece():
    d = _StreamedDict.from_dict({"v": "x"})
    it = d.stream_dict_value("v", buffer_size=0)
    with pytest.raises(ValueError, match="^The buffer size must be equal"):
        next(it)
    assert str(inspect.signature(_StreamedDict.stream_dict_value)) == (
        "(self, key: 'str', *, buffer_size: 'int' = 65536) -> 'Iterator[str]'")


def test_stream_dict_value_closes_its_stream(monkeypatch):
    streams = []
    real = File.open_binary
    monkeypatch.setattr(File, "open_binary", lambda self: streams.append(real(self)) or streams[-1])
    d = _StreamedDict.from_dict({"v": "x" * 10})
    d.keys()
    streams.clear()
    it = d.stream_dict_value("v", buffer_size=2)
    assert streams == []
    next(it)
    assert not streams[0].closed
    it.close()
    assert streams[0].closed
    assert list(d.stream_dict_value("v", buffer_size=2)) and streams[1].closed


def b64(data):
    return base64.b64encode(data).decode()


def logged(caplog):
    return [r.getMessage() for r in caplog.records if r.name == "quenyx.external.farwork"]


@pytest.mark.parametrize(
    "value, kwargs, data",
    [(b64(b"hello"), {}, b"hello"),
     ("", {}, b""), ("", {"decompress": True}, b""), ("", {"base64_decode": False}, b""),
     (b64(b"x" * 70000), {}, b"x" * 70000),
     ("\n".join(b64(bytes(range(256)) * 400)[i:i + 76] for i in range(0, 136536, 76)), {}, bytes(range(256)) * 400),
     (b64(gzip.compress(b"zipped" * 50000)), {"decompress": True, "base64_decode": False}, b"zipped" * 50000),
     (b64(gzip.compress(b"z")) + "AAAA", {"decompress": True}, b"z"),
     ("a\u00e9b", {"base64_decode": False}, "a\u00e9b".encode()),
     (b64(b"abc"), {"base64_decode": False}, b"YWJj")],
)
def test_get_value_as_file(caplog, value, kwargs, data):
    d = _StreamedDict.from_dict({"first": 1, "v": value})
    file = d.get_value_as_file("v", **kwargs)
    assert isinstance(file, File) and file.getvalue_binary() == data
    assert logged(caplog) == []


@pytest.mark.parametrize(
    "value, kwargs",
    [("A" * 65541, {}), (b64(gzip.compress(b"zipped" * 5000))[:-40], {"decompress": True}),
     (3, {}), ("\ud800", {"base64_decode": False})],
)
def test_get_value_as_file_failures_log_and_give_none(caplog, value, kwargs):
    d = _StreamedDict.from_dict({"v": value})
    assert d.get_value_as_file("v", **kwargs) is None
    assert d.get_value_as_file("missing") is None
    assert logged(caplog) == [NO_RESULT, NO_RESULT]


def test_get_value_as_file_with_data_zlib_rejects():
    d = _StreamedDict.from_dict({"v": b64(b"not gzip data")})
    with pytest.raises(zlib.error, match="^Error -3 while decompressing data: incorrect header check$"):
        d.get_value_as_file("v", decompress=True)


def test_get_value_as_file_on_a_large_file(tmp_path):
    payload = bytes(range(256)) * 4096
    d = on_disk(tmp_path, json.dumps({"a": 1, "v": b64(gzip.compress(payload)), "z": b64(payload)}).encode())
    assert d.get_value_as_file("v", decompress=True).getvalue_binary() == payload
    assert d.get_value_as_file("z").getvalue_binary() == payload
    assert "".join(d.stream_dict_value("z")) == b64(payload)


class StreamOnly:
    """A File whose stream has no file descriptor; its ``read(n)`` answers ``answer(bytes, n)``."""

    def __init__(self, data, answer=lambda data, n: data):
        self.data, self.answer, self.streams = data, answer, []

    def open_binary(self):
        self.streams.append(Stream(self.data, self.answer))
        return self.streams[-1]


class Stream:
    def __init__(self, data, answer):
        self.data, self.answer, self.position, self.closed = data, answer, 0, False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.closed = True

    def fileno(self):
        raise io.UnsupportedOperation("fileno")

    def seek(self, offset, whence=0):
        self.position = offset + (len(self.data) if whence == 2 else 0)
        return self.position

    def tell(self):
        return self.position

    def read(self, n=-1):
        data = self.data[self.position:] if n < 0 else self.data[self.position:self.position + n]
        self.position += len(data)
        return self.answer(data, n)


@pytest.mark.parametrize("answer", [lambda data, n: data, lambda data, n: data[:n // 2 + 1]],
                         ids=["whole reads", "reads of fewer bytes than asked"])
def test_a_stream_without_a_file_descriptor_is_read_through_python(answer):
    file = StreamOnly(json.dumps({"a": [1, 2], "v": "x" * 3_000_000, "z": b64(b"zz")}).encode(), answer)
    d = _StreamedDict(file)
    assert list(d.keys()) == ["a", "v", "z"] and d["a"] == [1, 2]
    assert "".join(d.stream_dict_value("v")) == "x" * 3_000_000
    assert d.get_value_as_file("z").getvalue_binary() == b"zz"
    assert all(stream.closed for stream in file.streams)


def test_a_runtime_stream_is_read_through_its_own_reads_whatever_fileno_says(tmp_path):
    """Only the standard library's own streams are read through their descriptor."""
    decoy = tmp_path / "decoy.json"
    decoy.write_bytes(b'{"decoy": "dg=="}')
    descriptor = os.open(decoy, os.O_RDONLY)

    class Described(Stream):
        def fileno(self):
            return descriptor

    class Opened(StreamOnly):
        def open_binary(self):
            self.streams.append(Described(self.data, self.answer))
            return self.streams[-1]

    try:
        d = _StreamedDict(Opened(b'{"a": "dg=="}'))
        assert list(d.keys()) == ["a"] and d.get_value_as_file("a").getvalue_binary() == b"v"
    finally:
        os.close(descriptor)


@pytest.mark.parametrize("answer, error, message", [
    (lambda data, n: data + b"x" * 100, OSError, r"^read\(4\) of the document's stream returned 104 bytes$"),
    (lambda data, n: None, TypeError, "should return bytes, not NoneType$"),
])
def test_a_stream_that_reads_wrongly_is_an_error(answer, error, message):
    file = StreamOnly(b'{"a": "dg=="}', answer)
    d = _StreamedDict(file)
    with pytest.raises(error, match=message):
        d.keys()
    with pytest.raises(error, match=message):
        d.get_value_as_file("a")
    assert file.streams and all(stream.closed for stream in file.streams)


def test_a_gzip_bomb_inflates_within_bounded_memory(tmp_path, run_within_memory):
    size = 128 << 20
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)
    data = b"".join(compressor.compress(bytes(1 << 20)) for _ in range(size >> 20)) + compressor.flush()
    path = tmp_path / "bomb.json"
    path.write_bytes(b'{"v": "' + base64.b64encode(data) + b'"}')
    setup = f"""
        import os
        from quenyx.core import File
        from quenyx.external.farwork import _StreamedDict
        d = _StreamedDict(File.from_path({str(path)!r}))
        d.keys()
        """
    body = """
        out = d.get_value_as_file("v", decompress=True)
        with open(out.source, "rb") as f:
            print(os.path.getsize(out.source), f.read(1 << 20).count(0))
        """
    assert run_within_memory(setup, body, 64 << 20).split() == [str(size), str(1 << 20)]


LATIN = {"first": "dg==", "name": "caf\u00e9 \u00c3\u00a9", "k\u00e9y": "x\u00ff", "n": 1}


def latin_document(layout=", "):
    return ("{" + layout.join(f'"{k}": "{v}"' if isinstance(v, str) else f'"{k}": {v}' for k, v in LATIN.items())
            + "}").encode("latin-1")


@pytest.mark.parametrize("data", [latin_document(), latin_document().replace("\u00e9 ".encode("latin-1"), b"")])
def test_a_single_byte_document_gives_its_values_in_its_encoding(data):
    # the second document is UTF-8 by chance: its text still is latin-1's
    d = _StreamedDict(File.from_data(data), "latin-1")
    text = data.decode("latin-1")
    name = json.loads(text)["name"]
    assert d.get_value_as_file("name", base64_decode=False).getvalue_binary() == name.encode("latin-1")
    assert "".join(d.stream_dict_value("name", buffer_size=3)) == name
    assert "".join(d.stream_dict_value("k\u00e9y")) == "x\u00ff"
    assert d.get_value_as_file("first").getvalue_binary() == b"v"


def test_pieces_of_a_multi_byte_encoding_never_split_a_character():
    text = "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8"
    d = _StreamedDict(File.from_data(('{"t": "' + text + '"}').encode("shift_jis")), "shift_jis")
    for size in (1, 3, 100):
        assert "".join(d.stream_dict_value("t", buffer_size=size)) == text
    assert d.get_value_as_file("t", base64_decode=False).getvalue_binary() == text.encode("shift_jis")


@pytest.mark.parametrize("text, key, result", [
    ('{"a": "xyz', "a", "Could not find b'\"' in file."),
    ('{"a": ', "a", "Could not find b'\"' in file."),
    ('{"a":"x", "b": [1,', "a", ["x"]),
    ('{"a": {"v":"x\\n"}, "b": ', "v", ["x\n"]),
    ('{"b": "v\\"", "a": 1,', "v", "Could not find key v in file"),
    ('{"a": "\xff", "b": "dg=="}', "b", ["dg=="]),
])
def test_value_streaming_on_a_document_that_is_not_json(caplog, text, key, result):
    # the value is the string that the first double quote after the key's marker opens
    d = over(text, "latin-1")
    if isinstance(result, list):
        assert list(d.stream_dict_value(key)) == result
        assert d.get_value_as_file(key, base64_decode=False).getvalue_binary() == result[0].encode("latin-1")
        return
    with pytest.raises(ValueError) as info:
        next(d.stream_dict_value(key))
    assert type(info.value) is ValueError and str(info.value) == result
    assert d.get_value_as_file(key) is None and logged(caplog) == [NO_RESULT]


def text_file(d):
    f = d.get_value_as_file("k", base64_decode=False)
    return f and f.getvalue_binary()


VALUES = ['a"b', "abc\"", "line\nbreak \u00e9", "\\\\\"\\", "\U0001F600\ud83d \udc00\ud83d", "/\b\f\r\t", ""]


@pytest.mark.parametrize("value, ensure_ascii", [(v, True) for v in VALUES] + [  # lone surrogates are no UTF-8
    (v, False) for v in VALUES if not any("\ud800" <= c <= "\udfff" for c in v)])
@pytest.mark.parametrize("damage", [
    lambda doc, value_end: doc[:-1],  # the closing brace lost
    lambda doc, value_end: doc[:value_end] + ', "x": ',  # cut off after the value
    lambda doc, value_end: doc[:value_end] + '} trailing "garbage',
    lambda doc, value_end: doc[:value_end] + '"',
])
def test_a_string_of_a_damaged_document_reads_as_in_the_whole_document(value, ensure_ascii, damage):
    whole = json.dumps({"k": value, "x": 1}, ensure_ascii=ensure_ascii)
    value_end = whole.index(', "x"')
    damaged = over(damage(whole, value_end))
    assert "".join(over(whole).stream_dict_value("k")) == value
    for size in (1, 2, 7, 65536):
        assert "".join(damaged.stream_dict_value("k", buffer_size=size)) == value
    assert text_file(damaged) == text_file(over(whole))  # None for a lone surrogate: it has no UTF-8 form


def test_a_value_in_another_encoding_ends_at_its_closing_quote_and_decodes_its_escapes():
    # valid JSON, but latin-1 text: read by its markers in the dictionary's encoding
    d = over('{"k": "caf\u00e9 \\"q\\" \\u00e9\\n", "x": 1}', "latin-1")
    assert list(d.stream_dict_value("k", buffer_size=3)) == ["caf", "\u00e9 ", '"q', '" ', "\u00e9", "\n"]


@pytest.mark.parametrize("text, error, message", [
    ('{"k": "abc\\"', ValueError, "Could not find b'\"' in file."),
    ('{"k": "abc\\\\\\"', ValueError, "Could not find b'\"' in file."),
    ('{"k": "abc', ValueError, "Could not find b'\"' in file."),
    ('{"k": "a\\x", "x": ', json.JSONDecodeError, "Invalid \\escape"),
    ('{"k": "a\\u12", "x": ', json.JSONDecodeError, "Invalid \\uXXXX escape"),
    ('{"k": "a\nb", "x": ', json.JSONDecodeError, "Invalid control character"),
])
def test_a_damaged_string_gives_the_errors_of_its_reading(caplog, text, error, message):
    d = over(text)
    with pytest.raises(error) as info:
        list(d.stream_dict_value("k", buffer_size=2))
    assert type(info.value) is error and str(info.value).startswith(message)
    assert d.get_value_as_file("k", base64_decode=False) is None and logged(caplog) == [NO_RESULT]
