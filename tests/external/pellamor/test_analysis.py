"""PellamorAnalysis on the loopback worker service: its streamed job content (the family's outputs and
error table are tests/external/programs/test_geotechnical_family.py)."""

import base64
import io
import json

import pytest

from quenyx.core import File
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
