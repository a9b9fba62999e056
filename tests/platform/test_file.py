"""Files: sources, reading, writing, copies and the lifetime of temporary storage."""

import gc
import io
import os

import pytest
import requests

from quenyx.core import File


def leftovers(file):
    """The hidden partial files of ``file`` left beside it (the folder is shared with other files and
    other processes, whose partial files are not this file's)."""
    directory, name = os.path.split(file.source)
    return [entry for entry in os.listdir(directory) if entry.startswith(f".{name}.") and entry.endswith(".part")]


@pytest.fixture
def on_disk(tmp_path):
    path = tmp_path / "input.txt"
    path.write_bytes("caf\u00e9\r\nline 2\n".encode("utf-8"))
    return path


def make_data_file(_):
    return File.from_data("caf\u00e9\r\nline 2\n")


def make_path_file(path):
    return File.from_path(path)


def make_written_file(_):
    file = File()
    with file.open_binary() as writer:
        writer.write("caf\u00e9\r\nline 2\n".encode("utf-8"))
    return file


@pytest.mark.core_standin
@pytest.mark.parametrize("make", [make_data_file, make_path_file, make_written_file])
def test_reading(on_disk, make):
    file = make(on_disk)
    expected = "caf\u00e9\r\nline 2\n"
    assert file.getvalue_binary() == expected.encode("utf-8")
    assert file.getvalue() == expected
    assert file.getvalue(encoding="latin-1") == expected.encode("utf-8").decode("latin-1")
    with file.open_binary() as stream:
        assert stream.tell() == 0
        assert stream.read(4) == b"caf\xc3"
        stream.seek(0)
        assert stream.read() == expected.encode("utf-8")
    with file.open() as text:
        assert text.read() == expected
    # Each open gives a new stream; a plain call works without ``with`` too.
    stream = file.open_binary()
    assert stream.read() == expected.encode("utf-8")
    stream.close()


@pytest.mark.parametrize(
    "file, source_type",
    [
        (File.from_data(b"x"), File.SourceType.DATA),
        (File.from_path("some/where.txt"), File.SourceType.PATH),
        (File.from_url("https://storage.example/a.bin"), File.SourceType.URL),
        (File(), File.SourceType.WRITABLE),
    ],
)
def test_source_types(file, source_type):
    assert file.source_type is source_type


@pytest.mark.core_standin
def test_sources(tmp_path):
    assert File.from_data(b"x").source is None
    assert File.from_path(tmp_path / "a.txt").source == str(tmp_path / "a.txt")
    assert File.from_url("https://storage.example/a.bin").source == "https://storage.example/a.bin"
    new = File()
    assert os.path.isfile(new.source)
    assert new.getvalue_binary() == b""


@pytest.mark.parametrize("data", [None, 5, ["a"], {"a": 1}])
def test_from_data_needs_bytes_or_text(data):
    with pytest.raises(TypeError):
        File.from_data(data)


def test_from_data_keeps_a_snapshot():
    buffer = bytearray(b"abc")
    file = File.from_data(buffer)
    buffer[0:1] = b"z"
    assert file.getvalue_binary() == b"abc"


def test_missing_path_fails_when_read(tmp_path):
    file = File.from_path(tmp_path / "missing.txt")
    with pytest.raises(FileNotFoundError):
        file.open_binary()
    with pytest.raises(FileNotFoundError):
        file.getvalue_binary()


def test_url_file_is_fetched_once_when_first_read(httpserver, sent_requests):
    httpserver.expect_request("/files/report.pdf").respond_with_data(b"%PDF-1.7 content")
    file = File.from_url(httpserver.url_for("/files/report.pdf"), headers={"Authorization": "Bearer cloud-token"})
    assert sent_requests() == []
    assert file.getvalue_binary() == b"%PDF-1.7 content"
    with file.open_binary() as stream:
        assert stream.read() == b"%PDF-1.7 content"
    assert file.getvalue() == "%PDF-1.7 content"
    (request,) = sent_requests()
    assert request.method == "GET"
    assert request.headers["Authorization"] == "Bearer cloud-token"


def test_url_file_without_headers(httpserver, sent_requests):
    httpserver.expect_request("/files/a").respond_with_data(b"a")
    assert File.from_url(httpserver.url_for("/files/a")).getvalue_binary() == b"a"
    assert "Authorization" not in sent_requests()[0].headers


def test_url_file_that_cannot_be_fetched(httpserver):
    httpserver.expect_request("/files/gone").respond_with_data("gone", status=404)
    file = File.from_url(httpserver.url_for("/files/gone"))
    with pytest.raises(requests.HTTPError):
        file.getvalue_binary()
    # A later read tries again.
    httpserver.clear()
    httpserver.expect_request("/files/gone").respond_with_data(b"back")
    assert file.getvalue_binary() == b"back"


def test_copy_of_a_url_file_is_local(httpserver, sent_requests):
    httpserver.expect_request("/files/book.xlsx").respond_with_data(b"PK workbook")
    original = File.from_url(httpserver.url_for("/files/book.xlsx"))
    copy = original.copy()
    assert copy.source_type is File.SourceType.PATH
    assert os.path.isfile(copy.source)
    assert copy.getvalue_binary() == b"PK workbook"
    assert original.getvalue_binary() == b"PK workbook"
    assert len(sent_requests()) == 1


def test_copy_is_a_snapshot(on_disk):
    original = File.from_path(on_disk)
    copy = original.copy()
    on_disk.write_bytes(b"changed")
    assert copy.getvalue_binary() == "caf\u00e9\r\nline 2\n".encode("utf-8")
    assert original.getvalue_binary() == b"changed"
    assert File.from_data(b"d").copy().getvalue_binary() == b"d"


@pytest.mark.core_standin
@pytest.mark.parametrize("text_mode", [False, True])
def test_writing_a_new_file(text_mode):
    file = File()
    if text_mode:
        with file.open(encoding="utf-8") as writer:
            writer.write("{")
            writer.write('"a": "\u00e9"')
            writer.write("}\n")
    else:
        with file.open_binary() as writer:
            writer.write(b'{"a": "\xc3\xa9"}\n')
    assert file.getvalue_binary() == b'{"a": "\xc3\xa9"}\n'
    assert leftovers(file) == []
    # Once written, the file is read.
    with file.open_binary() as reader:
        assert reader.read() == b'{"a": "\xc3\xa9"}\n'
        with pytest.raises(io.UnsupportedOperation):
            reader.write(b"more")


def fail_inside_with(file, text_mode):
    with pytest.raises(RuntimeError):
        with (file.open() if text_mode else file.open_binary()) as writer:
            writer.write("half" if text_mode else b"half")
            writer.flush()
            raise RuntimeError("writing failed")


def drop_without_close(file, text_mode):
    writer = file.open() if text_mode else file.open_binary()
    writer.write("half" if text_mode else b"half")
    writer.flush()
    del writer
    gc.collect()


@pytest.mark.core_standin
@pytest.mark.parametrize("text_mode", [False, True])
@pytest.mark.parametrize("unfinished_writing", [fail_inside_with, drop_without_close])
def test_unfinished_writing_leaves_no_half_written_file(unfinished_writing, text_mode):
    file = File()
    unfinished_writing(file, text_mode)
    assert file.getvalue_binary() == b""
    assert leftovers(file) == []
    # The file is still new and can be written.
    with file.open_binary() as writer:
        writer.write(b"whole")
    assert file.getvalue_binary() == b"whole"


@pytest.mark.core_standin
def test_content_is_visible_only_after_close():
    file = File()
    writer = file.open_binary()
    writer.write(b"content")
    writer.flush()
    assert File.from_path(file.source).getvalue_binary() == b""
    writer.close()
    assert File.from_path(file.source).getvalue_binary() == b"content"


def test_content_written_by_another_program_is_read():
    file = File()
    with open(file.source, "wb") as other_program:
        other_program.write(b"model by another library")
    with file.open_binary() as stream:
        assert stream.read() == b"model by another library"


@pytest.mark.core_standin
def test_temporary_file_lives_while_a_holder_lives():
    file = File()
    with file.open_binary() as writer:
        writer.write(b"kept")
    path = file.source
    copy = file.copy()
    copy_path = copy.source
    by_path = File.from_path(path)

    del file
    gc.collect()
    assert by_path.getvalue_binary() == b"kept"

    del by_path
    gc.collect()
    assert not os.path.exists(path)
    assert copy.getvalue_binary() == b"kept"

    del copy
    gc.collect()
    assert not os.path.exists(copy_path)


@pytest.mark.core_standin
def test_file_made_from_the_path_of_a_new_file_keeps_the_written_content():
    def write_to_new_file():
        new = File()
        with new.open_binary() as writer:
            result = File.from_path(new.source)
            writer.write(b"streamed value")
        return result

    result = write_to_new_file()
    gc.collect()
    assert result.getvalue_binary() == b"streamed value"
    path = result.source
    del result
    gc.collect()
    assert not os.path.exists(path)


@pytest.mark.core_standin
def test_downloaded_content_lives_as_long_as_the_url_file_and_its_copies(httpserver):
    httpserver.expect_request("/files/a").respond_with_data(b"a")
    file = File.from_url(httpserver.url_for("/files/a"))
    copy = file.copy()
    path = copy.source
    del file
    gc.collect()
    assert copy.getvalue_binary() == b"a"
    del copy
    gc.collect()
    assert not os.path.exists(path)


def test_files_from_user_paths_are_never_removed(on_disk):
    file = File.from_path(on_disk)
    file.getvalue_binary()
    del file
    gc.collect()
    assert on_disk.exists()
