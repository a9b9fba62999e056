"""PellamorAnalysis on the loopback worker service."""

import base64
import io
import json
import logging

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.pellamor import PellamorAnalysis


def uploaded_job(worker_platform):
    return worker_platform.request_to("/upload/").files["file"].read().decode()


@pytest.mark.parametrize("position", [0, 5, 11])
def test_job_content_is_the_body_in_base64(worker, position):
    service = worker("pellamor").install()
    data = bytes(range(256)) * 300  # several blocks of 59049 bytes
    stream = io.BytesIO(data)
    stream.seek(position)
    PellamorAnalysis(stream).execute(timeout=30)
    content = uploaded_job(service)
    assert content == '{"body": "' + base64.b64encode(data).decode() + '", "version": 1, "execution_timeout": 30}'
    assert not stream.closed and stream.tell() == position
    assert ("POST", "/api/jobs/pellamor/") in service.requests()


def test_empty_input_and_file_input(worker, monkeypatch):
    service = worker("pellamor").install()
    PellamorAnalysis(io.BytesIO(b"")).execute()
    assert uploaded_job(service) == '{"body": "", "version": 1, "execution_timeout": 25}'

    opened = []
    original = File.open_binary

    def spy(self):
        stream = original(self)
        opened.append(stream)
        return stream

    monkeypatch.setattr(File, "open_binary", spy)
    service.server.clear()
    service = worker("pellamor").install()
    PellamorAnalysis(File.from_data(b"foi")).execute()
    assert json.loads(uploaded_job(service))["body"] == base64.b64encode(b"foi").decode()
    assert opened and opened[0].closed


def test_file_stream_is_closed_when_writing_fails(worker, monkeypatch):
    worker("pellamor").install()
    opened = []

    class Broken(io.BytesIO):
        def read(self, *args):
            raise OSError("disk")

    monkeypatch.setattr(File, "open_binary", lambda self: opened.append(Broken(b"x")) or opened[-1])
    with pytest.raises(OSError, match="disk"):
        PellamorAnalysis(File.from_data(b"x")).execute()
    assert opened[0].closed


def test_other_inputs_are_refused_at_execute(worker):
    worker("pellamor").install()
    analysis = PellamorAnalysis("not a stream")
    assert analysis.input_file == "not a stream"
    with pytest.raises(NotImplementedError):
        analysis.execute()


@pytest.mark.parametrize("message, text", [
    ("R-Avezer application is stuck",
     "Cannot complete R-avezer analysis, please check program on external calculation server"),
    ("R-Avezer application is stuck.", "Something went wrong during the execution."),
])
def test_worker_errors(worker, message, text):
    service = worker("pellamor")
    service.polls = [("FAILED", message)]
    service.install()
    with pytest.raises(ExecutionError) as info:
        PellamorAnalysis(io.BytesIO(b"x")).execute()
    assert str(info.value) == text


def test_output_files(worker, caplog):
    service = worker("pellamor")
    fod = base64.b64encode(b"fod text").decode()
    service.result = {"files": [{"extension": ".fos", "body": base64.b64encode(b"fos").decode()},
                                {"extension": ".fod", "body": fod}]}
    service.install()
    analysis = PellamorAnalysis(input_file=io.BytesIO(b"x"))
    with pytest.raises(ValueError, match="first call .execute()"):
        analysis.get_output_file()
    analysis.execute()
    output = analysis.get_output_file()
    assert isinstance(output, io.BytesIO) and output.read() == b"fod text"
    as_file = analysis.get_output_file(".fos", as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"fos"
    with caplog.at_level(logging.ERROR):
        assert analysis.get_output_file("fod") is None
        assert analysis.get_output_file(".err", as_file=True) is None
    assert "No file with extension 'fod' returned by analysis" in caplog.text
    with pytest.raises(TypeError):
        analysis.get_output_file(".fos", True)
