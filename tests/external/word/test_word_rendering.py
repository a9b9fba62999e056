"""Word template rendering with tags and images through the add-on job."""

import base64
import io
import json

import pytest

from quenyx.core import File
from quenyx.errors import InternalError, WordFileError
from quenyx.external import word
from quenyx.external.word import (WordFileComponent, WordFileImage, WordFileResult, WordFileTag, WordFileTemplate,
                                  render_word_file)

INVALID = ("The identifier is invalid. The identifier should be a string that starts with a letter or underscore, "
           "followed by zero or more letters, digits, or underscores. This initial string can then be followed by "
           "zero or more occurrences of a dot (.) followed by another string with the same composition.")
DOCX = b"PK\x03\x04 docx template"
PNG = b"\x89PNG\r\n image"


def b64(data):
    return base64.b64encode(data).decode()


def payload(addon, call=0):
    return json.loads(addon.calls[call][2])


def test_module_surface():
    assert word.__all__ == ["render_word_file", "WordFileComponent", "WordFileImage", "WordFileResult", "WordFileTag",
                            "WordFileTemplate"]


def test_render_uploads_template_and_tags_as_one_document(addon, storage):
    addon.result = lambda document, body: b"rendered docx"
    image_stream = io.BytesIO(PNG)
    image_stream.seek(3)
    image = WordFileImage(image_stream, "figure", width=300)
    assert image_stream.tell() == 3
    template = io.BytesIO(DOCX)
    template.seek(5)
    components = [WordFileTag("name", "Caf\u00e9"), WordFileTag("table.rows", [1, 2.5, None, {"a": True}]), image]
    result = render_word_file(template, components)
    assert template.tell() == 5

    (args, kwargs, document), = addon.calls
    assert args[0] == "fillwordfile/v3/jobs/" and kwargs == {"timeout": 60, "error_mapping": {"TemplateSyntaxError": WordFileError}}
    assert list(args[1].items()) == [
        ("download_url", storage.server.url_for("/download/slot-1")),
        ("result_upload_url", storage.server.url_for("/upload/slot-2")),
        ("result_upload_kwargs", {"key": "k-2"}),
        ("result_download_url", storage.server.url_for("/download/slot-2")),
    ]
    assert document.isascii() and b"Caf\\u00e9" in document
    sent = json.loads(document)
    assert list(sent) == ["file_content", "tags"]
    assert sent["file_content"] == b64(DOCX)
    assert sent["tags"] == {"name": {"value": "Caf\u00e9"}, "table.rows": {"value": [1, 2.5, None, {"a": True}]},
                            "figure": {"value": b64(PNG), "type": "image", "width": 300, "height": None}}
    assert list(sent["tags"]["figure"]) == ["value", "type", "width", "height"]
    assert storage.slots[0]["body"] == {"file_name": ""} and storage.slots[0]["query"] == b""
    assert result.source_type is File.SourceType.URL and result.getvalue_binary() == b"rendered docx"


def test_an_empty_component_list_still_posts_the_job(addon):
    render_word_file(io.BytesIO(DOCX), [])
    assert payload(addon)["tags"] == {}


@pytest.mark.parametrize("identifiers, error, message", [
    (["a", "b.c", "a"], WordFileError, "There are two equal tags: a"),
    (["1a", "1a"], ValueError, INVALID),
    (["ok", "bad-name"], ValueError, INVALID),
    (["end."], ValueError, INVALID),
    ([""], ValueError, INVALID),
    (["tag\n"], ValueError, INVALID),
    (["{{ x }}"], ValueError, INVALID),
])
def test_rejected_identifiers_send_nothing(addon, storage, identifiers, error, message):
    with pytest.raises(error) as raised:
        render_word_file(io.BytesIO(DOCX), [WordFileTag(identifier, 1) for identifier in identifiers])
    assert str(raised.value) == message and type(raised.value) is error
    assert storage.slots == [] and addon.calls == []


def test_identifiers_are_compared_exactly(addon):
    render_word_file(io.BytesIO(DOCX), [WordFileTag("a", 1), WordFileTag("A", 2), WordFileTag("_a1.b", 3)])
    assert list(payload(addon)["tags"]) == ["a", "A", "_a1.b"]
    with pytest.raises(WordFileError, match="^There are two equal tags: a$"):
        render_word_file(io.BytesIO(DOCX), [WordFileTag("a", 1), WordFileImage(io.BytesIO(PNG), "a")])


class Pair(WordFileComponent):
    """A component that places two tags."""

    def __init__(self, identifier, other):
        super().__init__(identifier)
        self.other = other

    def _serialize(self):
        return {self.identifier: {"value": 1}, self.other: {"value": 2}}


@pytest.mark.parametrize("components, error, message", [
    ([Pair("a", "b-c")], ValueError, INVALID),
    ([WordFileTag("b", 0), Pair("a", "b")], WordFileError, "There are two equal tags: b"),
    ([Pair("a", "b"), WordFileTag("b", 0)], WordFileError, "There are two equal tags: b"),
])
def test_every_tag_a_component_brings_is_checked(addon, storage, components, error, message):
    with pytest.raises(error) as raised:
        render_word_file(io.BytesIO(DOCX), components)
    assert str(raised.value) == message
    assert storage.slots == []


def test_a_component_with_several_tags(addon):
    render_word_file(io.BytesIO(DOCX), [Pair("a", "b")])
    assert payload(addon)["tags"] == {"a": {"value": 1}, "b": {"value": 2}}


def test_a_value_json_cannot_encode_sends_nothing(addon, storage):
    with pytest.raises(TypeError):
        render_word_file(io.BytesIO(DOCX), [WordFileTag("a", object())])
    assert storage.slots == []


def test_add_on_errors(platform, storage):
    for kind, raised in (("TemplateSyntaxError", WordFileError), ("Other", InternalError)):
        platform.clear_all_handlers()
        storage.install()
        platform.expect_request("/api/addons/fillwordfile/v3/jobs/", method="POST").respond_with_json(
            {"id": 1, "status": "error", "error": {"type": kind, "message": "unexpected '}'"}})
        with pytest.raises(raised, match="unexpected '}'"):
            render_word_file(io.BytesIO(DOCX), [])


def test_the_payload_file_is_closed_after_the_upload(addon, monkeypatch):
    streams = []
    real = File.open_binary

    def recording(self):
        streams.append(real(self))
        return streams[-1]

    monkeypatch.setattr(File, "open_binary", recording)
    render_word_file(io.BytesIO(DOCX), [])
    assert len(streams) == 1 and streams[0].closed


def test_image_sizes_and_from_path(tmp_path, monkeypatch):
    assert WordFileImage(io.BytesIO(PNG), "i", 0, -5)._serialize() == {
        "i": {"value": b64(PNG), "type": "image", "width": 0, "height": -5}}
    path = tmp_path / "image.png"
    path.write_bytes(PNG)
    opened = []
    real_open = open
    monkeypatch.setattr("builtins.open", lambda *a, **k: opened.append(real_open(*a, **k)) or opened[-1])

    class Mine(WordFileImage):
        pass

    image = Mine.from_path(str(path), "pic", height=20)
    assert type(image) is Mine and opened[-1].closed
    assert (image.file_content, image.width, image.height) == (b64(PNG), None, 20)
    with pytest.raises(AttributeError):
        WordFileImage(b"not a stream", "x")


def test_abstract_component():
    with pytest.raises(TypeError, match="abstract"):
        WordFileComponent("x")

    class OnlySerialize(WordFileComponent):
        def _serialize(self):
            return {}

    with pytest.raises(TypeError, match="abstract"):
        OnlySerialize("x")
    assert WordFileComponent.__bases__[0].__name__ == "ABC"
    assert WordFileTag(identifier="t", value=None)._serialize() == {"t": {"value": None}}


def test_template_wrapper(tmp_path, addon, monkeypatch):
    outputs = iter([b"first", b"second"])
    addon.result = lambda document, body: next(outputs)
    path = tmp_path / "t.docx"
    path.write_bytes(DOCX)
    opened = []
    real_open = open
    monkeypatch.setattr("builtins.open", lambda *a, **k: opened.append(real_open(*a, **k)) or opened[-1])
    template = WordFileTemplate.from_path(path, [WordFileTag("a", 1)])
    monkeypatch.setattr("builtins.open", real_open)
    assert opened[-1].closed and template._file.tell() == len(DOCX)
    with pytest.raises(WordFileError, match="^Render template first before trying to get results$"):
        template.result
    first = template.render()
    assert isinstance(first, WordFileResult) and first.file_content == b"first"
    assert payload(addon)["file_content"] == b64(DOCX)  # sent whole from its end
    second = template.render()
    assert template.result is second and second.file_content == b"second" and len(addon.calls) == 2
    addon.error = WordFileError("broken")
    with pytest.raises(WordFileError):
        template.render()
    assert template.result is second


def test_template_from_path_closes_the_file_when_reading_fails(tmp_path, monkeypatch):
    path = tmp_path / "t.docx"
    path.write_bytes(DOCX)
    opened = []

    class Failing(io.FileIO):
        def read(self, *args):
            raise OSError("disk gone")

    monkeypatch.setattr("builtins.open", lambda file, *a, **k: opened.append(Failing(file, "r")) or opened[-1])
    with pytest.raises(OSError, match="disk gone"):
        WordFileTemplate.from_path(path, [])
    assert opened[0].closed


def test_results():
    with pytest.raises(ValueError, match="^This result does not have file_content$"):
        WordFileResult().file_content
    assert WordFileResult(file_content=b"x").file_content == b"x"
    with pytest.raises(TypeError):
        WordFileResult(b"x")
