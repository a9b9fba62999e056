"""Job content of worker analyses: the dictionary form, the streamed form and the file copy."""

import base64
import inspect
import io
import json

import pytest

from quenyx.core import File, _SerializableObject
from quenyx.external.farwork import Farwork, _JobContent

from platform_alt.streams import ShortReads, TextWriter


class DictAnalysis(Farwork):
    def __init__(self, content, version=2):
        super().__init__("dictq", version)
        self.content = content

    def _generate_job_content(self):
        return self.content


class StreamAnalysis(Farwork):
    _multipart_job_content = True

    def __init__(self, text, version=2):
        super().__init__("streamq", version)
        self.text = text

    def _write_job_content(self, w):
        w.write(self.text)


def test_farwork_alone_constructs_and_refuses_job_content():
    analysis = Farwork("q", 3)
    assert list(vars(analysis).items()) == [("_queue_name", "q"), ("_result_content", None), ("_version", 3)]
    with pytest.raises(NotImplementedError) as info:
        analysis._get_job_content(timeout=25)
    assert info.value.args == ()
    with pytest.raises(NotImplementedError):
        analysis._job_content
    assert "Base-class of an external analysis." in Farwork.__doc__


@pytest.mark.parametrize(
    "args, kwargs, expected",
    [
        ((), {}, {}),
        (({"a": 1},), {"b": 2}, {"a": 1}),
        ((None,), {"b": 2}, {"b": 2}),
        ((), {"_dict": None, "b": 2, "c": [1]}, {"b": 2, "c": [1]}),
        ((), {"_dict": {"x": None}}, {"x": None}),
    ],
)
def test_job_content_from_dict_or_keywords(args, kwargs, expected):
    content = _JobContent(*args, **kwargs)
    assert isinstance(content, _SerializableObject)
    assert content._serialize() == expected
    assert list(content._serialize()) == list(expected)


def test_job_content_keeps_the_given_dictionary_itself():
    data = {"a": 1}
    content = _JobContent(data)
    assert content._serialize() is data
    data["b"] = 2
    assert content._serialize() == {"a": 1, "b": 2}


def test_dictionary_form_puts_version_in_place_and_leaves_content_alone():
    data = {"version": "mine", "a": 1}
    analysis = DictAnalysis(_JobContent(data), version=5)
    assert analysis._job_content == {"version": 5, "a": 1}
    content = analysis._get_job_content(timeout=25)
    assert list(content.items()) == [("version", 5), ("a", 1), ("execution_timeout", 25)]
    assert data == {"version": "mine", "a": 1}
    assert DictAnalysis(_JobContent())._get_job_content(timeout=3) == {"version": 2, "execution_timeout": 3}


def test_dictionary_form_without_mapping_is_a_type_error():
    class NoMapping(_JobContent):
        def _serialize(self):
            return None

    with pytest.raises(TypeError):
        DictAnalysis(NoMapping())._get_job_content(timeout=25)


class Writer(TextWriter):
    """A text writer of a new File that offers write, close and the context protocol only."""

    __slots__ = ("opened_with", "closes")

    def __init__(self, file, *args, **kwargs):
        super().__init__(file.source, kwargs.get("encoding", "utf-8"))
        self.opened_with, self.closes = (args, kwargs), 0

    def close(self):
        self.closes += 1
        super().close()


@pytest.fixture
def writers(monkeypatch):
    """File.open gives such a writer; the list of the writers it gave."""
    given = []
    monkeypatch.setattr(File, "open", lambda self, *args, **kwargs: given.append(Writer(self, *args, **kwargs))
                        or given[-1])
    return given


@pytest.mark.parametrize(
    "text, version, timeout, expected",
    [
        ('"a": 1', 2, 25, '{"a": 1, "version": 2, "execution_timeout": 25}'),
        ('"a": 1', 1, 2.5, '{"a": 1, "version": 1, "execution_timeout": 2.5}'),
        ('"a": "\u00e9"', 1, 25.0, '{"a": "\u00e9", "version": 1, "execution_timeout": 25.0}'),
        ("", 2, 25, '{, "version": 2, "execution_timeout": 25}'),  # the base adds no check
    ],
)
@pytest.mark.parametrize("writer", ["the runtime's", "write, close and with only"])
def test_streamed_form_is_byte_exact(request, text, version, timeout, expected, writer):
    if writer != "the runtime's":
        request.getfixturevalue("writers")
    file = StreamAnalysis(text, version)._get_job_content(timeout=timeout)
    assert isinstance(file, File)
    assert file.getvalue_binary() == expected.encode("utf-8")


def test_streamed_form_without_hook_raises_and_closes_the_stream(writers):
    class NoHook(Farwork):
        _multipart_job_content = True

    with pytest.raises(NotImplementedError):
        NoHook("q", 1)._get_job_content(timeout=25)
    [writer] = writers
    assert writer.opened_with == ((), {"encoding": "utf-8"}) and writer.closes == 1


def copy(data, *, position=0, source_type=io.BytesIO, **kwargs):
    source = source_type(data)
    source.seek(position)
    target = io.StringIO()
    writes = []
    real_write = target.write

    def write(text):
        writes.append(len(text))
        return real_write(text)

    target.write = write
    Farwork._write_file_content_to_file(target, source, **kwargs)
    return target.getvalue(), writes, source.tell()


@pytest.mark.parametrize(
    "size, pieces",
    [(0, []), (1, [4]), (59048, [78732]), (59049, [78732]), (59050, [78732, 4]),
     (2 * 59049 + 2, [78732, 78732, 4]), (2 * 59049 + 5, [78732, 78732, 8])],
)
@pytest.mark.parametrize("source_type", [io.BytesIO, ShortReads], ids=["full reads", "short reads"])
def test_file_copy_in_base64_chunks(size, pieces, source_type):
    """Each chunk holds 59049 bytes but the last, however few bytes each read gives."""
    data = bytes(range(256)) * (size // 256 + 1)
    data = data[:size]
    text, writes, _ = copy(data, source_type=source_type, base64_encoding=True)
    assert writes == pieces
    assert text == base64.b64encode(data).decode()


class Overreads(ShortReads):
    """A stream that gives 5 bytes more than asked, while it has them."""

    def read(self, size=-1):
        piece = self._data[self._at:self._at + size + 5]
        self._at += len(piece)
        return piece


def test_file_copy_of_a_stream_that_gives_more_than_asked_keeps_whole_chunks():
    data = bytes(range(256)) * 500
    text, writes, _ = copy(data, source_type=Overreads, base64_encoding=True)
    assert writes == [78732, 78732, len(text) - 2 * 78732] and text == base64.b64encode(data).decode()


def test_file_copy_sends_everything_and_restores_the_position():
    text, _, position = copy(b"0123456789", position=4, base64_encoding=True)
    assert base64.b64decode(text) == b"0123456789"
    assert position == 4


def test_file_copy_without_base64_keeps_characters_cut_by_a_chunk():
    data = ("a" * 59048 + "\u20ac" + "b").encode("utf-8")  # the euro sign straddles the first chunk's end
    text, _, _ = copy(data)
    assert text == data.decode("utf-8")
    with pytest.raises(UnicodeDecodeError):
        copy(b"abc\xe2\x82")


class Pieces(TextWriter):
    """A text writer that keeps what each write was given."""

    __slots__ = ("writes",)

    def __init__(self):
        super().__init__([])
        self.writes = []

    def write(self, text):
        self.writes.append(text)
        return super().write(text)


@pytest.mark.parametrize("size", [1, 2, 3, 4, 7, 59049, 59050, 2 * 59049 + 2])
@pytest.mark.parametrize("base64_encoding", [True, False])
def test_file_copy_of_a_stream_that_reads_fewer_bytes_than_asked(size, base64_encoding):
    """Each read gives n // 2 + 1 of the n bytes asked: the text is still the whole content's."""
    data = ("a\u20ac" * size).encode("utf-8")[:size]
    data = data if base64_encoding else data.decode("utf-8", "ignore").encode("utf-8")  # whole characters
    source = ShortReads(data)
    source.seek(min(2, len(data)))
    target = Pieces()
    Farwork._write_file_content_to_file(target, source, base64_encoding=base64_encoding)
    target.close()
    expected = base64.b64encode(data).decode() if base64_encoding else data.decode("utf-8")
    assert target._target == [expected] and source.tell() == min(2, len(data))
    if base64_encoding:
        assert all(len(piece) % 4 == 0 and "=" not in piece for piece in target.writes[:-1])


def test_signatures():
    assert str(inspect.signature(Farwork._write_file_content_to_file)) == (
        "(file_to: 'TextIO', file_from: 'BinaryIO', *, encoding: 'str' = 'utf-8', "
        "base64_encoding: 'bool' = False) -> 'None'")
    assert str(inspect.signature(_JobContent)) == "(_dict: 'dict' = None, **kwargs: 'Any')"
    assert str(inspect.signature(Farwork)) == "(queue_name: 'str', version: 'int')"
    assert str(inspect.signature(Farwork._get_job_content)) == "(self, timeout: 'int') -> 'Union[File, dict]'"
    assert isinstance(inspect.getattr_static(Farwork, "_write_file_content_to_file"), staticmethod)
