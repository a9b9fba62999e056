"""Multipart upload bodies sent through the runtime's sessions."""

import io
import os

import pytest
from werkzeug.wrappers import Response

from quenyx.core import File, _Context, _MultipartEncoder


@pytest.fixture
def upload_server(httpserver):
    """A storage endpoint that parses each upload as werkzeug does; returns (url, uploads)."""
    uploads = []

    def handler(request):
        raw = request.get_data(cache=True)
        uploads.append(
            {
                "content_length": request.headers.get("Content-Length"),
                "transfer_encoding": request.headers.get("Transfer-Encoding"),
                "content_type": request.headers.get("Content-Type"),
                "raw": raw,
                "form": request.form.to_dict(),
                "files": {name: storage.read() for name, storage in request.files.items()},
            }
        )
        return Response(status=204)

    httpserver.expect_request("/upload", method="POST").respond_with_handler(handler)
    return httpserver.url_for("/upload"), uploads


def post(url, encoder):
    return _Context.session_with_retries.post(
        url, data=encoder, headers={"Content-Type": encoder.content_type}, timeout=10
    )


@pytest.mark.core_standin
@pytest.mark.parametrize(
    "fields, content",
    [
        ({}, b""),
        ({"key": "tmp/abc", "policy": "eyJ4Ijp9", "x-amz-signature": "f00"}, b"job content \x00\xff"),
        ({"size": 5, "ratio": 0.5, "raw": b"\x01\x02", "text": "caf\u00e9"}, bytes(range(256)) * 781 + b"end"),
    ],
    ids=["empty", "storage-fields", "large"],
)
def test_length_is_what_requests_sends(upload_server, fields, content):
    url, uploads = upload_server
    encoder = _MultipartEncoder(fields, io.BytesIO(content))
    assert post(url, encoder).status_code == 204
    (upload,) = uploads
    assert upload["transfer_encoding"] is None
    assert upload["content_length"] == str(len(encoder)) == str(encoder.len)
    assert len(upload["raw"]) == len(encoder)
    assert upload["content_type"] == encoder.content_type
    assert encoder.content_type == "multipart/form-data; boundary=" + encoder.boundary
    assert upload["form"] == {name: value.decode() if isinstance(value, bytes) else str(value) for name, value in fields.items()}
    assert upload["files"] == {"file": content}


def test_whole_stream_is_sent_wherever_it_stands(upload_server, tmp_path):
    url, uploads = upload_server
    path = tmp_path / "template.xlsx"
    path.write_bytes(b"0123456789" * 10_000)
    with File.from_path(path).open_binary() as stream:
        stream.seek(0, io.SEEK_END)
        post(url, _MultipartEncoder({"a": "1"}, stream))
        # The same stream, uploaded again.
        post(url, _MultipartEncoder({"a": "1"}, stream))
    assert [upload["files"]["file"] for upload in uploads] == [path.read_bytes()] * 2


@pytest.mark.core_standin
def test_reading_in_pieces_gives_the_same_body():
    content = os.urandom(20_001)
    whole = _MultipartEncoder({"k": "v"}, io.BytesIO(content))
    expected = whole.read()
    assert len(expected) == len(whole)
    assert whole.read() == b""
    for size in (1, 7, 65536, 10**9):
        pieces = _MultipartEncoder({"k": "v"}, io.BytesIO(content))
        got = []
        while chunk := pieces.read(size):
            got.append(chunk)
        assert b"".join(got).replace(pieces.boundary.encode(), b"B") == expected.replace(whole.boundary.encode(), b"B")
    iterated = _MultipartEncoder({"k": "v"}, io.BytesIO(content))
    assert len(b"".join(iterated)) == len(iterated)


def test_field_names_cannot_break_the_part_header(upload_server):
    url, uploads = upload_server
    post(url, _MultipartEncoder({'a"b\r\nX-Injected: 1': "v"}, io.BytesIO(b"c")))
    # One field, its name kept on one line (the server decodes the quote back).
    assert uploads[0]["form"] == {'a"b%0D%0AX-Injected: 1': "v"}
    assert b"\r\nX-Injected" not in uploads[0]["raw"]


def test_unseekable_stream_is_refused():
    read_end, write_end = os.pipe()
    with os.fdopen(read_end, "rb") as pipe, os.fdopen(write_end, "wb"):
        with pytest.raises(ValueError, match="seekable"):
            _MultipartEncoder({}, pipe)


@pytest.mark.core_standin
@pytest.mark.parametrize("value", [None, [1], {"a": 1}, True])
def test_field_values_must_be_text_bytes_or_numbers(value):
    with pytest.raises(TypeError):
        _MultipartEncoder({"field": value}, io.BytesIO(b""))


@pytest.mark.core_standin
def test_stream_that_shrinks_after_measuring_is_an_error(tmp_path):
    path = tmp_path / "content.bin"
    path.write_bytes(b"x" * 1000)
    with open(path, "rb") as stream:
        encoder = _MultipartEncoder({}, stream)
        os.truncate(path, 10)
        with pytest.raises(ValueError, match="ended before"):
            encoder.read()
