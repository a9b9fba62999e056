"""GenericAnalysis: an executable named by its key, run on the "generic" worker queue."""

import base64
import inspect
import io
import json
import logging

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError, LicenseError
from quenyx.external import generic
from quenyx.external.farwork import Farwork
from quenyx.external.generic import GenericAnalysis


def content_of(analysis):
    return analysis._get_job_content(timeout=25).getvalue()


def b64(data):
    return base64.b64encode(data).decode()


def test_construction_needs_one_argument():
    with pytest.raises(ValueError, match="^Invalid call: should define `files`, `executable_key` or `output_filenames`$"):
        GenericAnalysis()
    analysis = GenericAnalysis(files=[])
    assert (analysis._queue_name, analysis._version, analysis._files, analysis._executable_key,
            analysis._output_filenames) == ("generic", 1, [], "", [])
    assert content_of(analysis) == (
        '{"files": [], "output_filenames": [], "executable_key": "", "version": 1, "execution_timeout": 25}')
    files = [("a.txt", io.BytesIO(b"a"))]
    assert GenericAnalysis(files)._files is files
    assert generic.__all__ == ["GenericAnalysis"] and issubclass(GenericAnalysis, Farwork)


def test_job_content_of_files_key_and_outputs():
    caller_stream = io.BytesIO(b"second file")
    caller_stream.seek(3)
    analysis = GenericAnalysis([("in \"1\".txt", File.from_data(b"\x00first")), ("dir/in\\2.txt", caller_stream)],
                               'key "x"\\y', ["out.txt", "r\u00e9sultat.txt"])
    text = content_of(analysis)
    assert text == (
        '{"files": [{"filename": "in \\"1\\".txt", "body": "' + b64(b"\x00first") + '"}, '
        '{"filename": "dir/in\\\\2.txt", "body": "' + b64(b"second file") + '"}], '
        '"output_filenames": ["out.txt", "r\\u00e9sultat.txt"], "executable_key": "key \\"x\\"\\\\y", '
        '"version": 1, "execution_timeout": 25}')
    assert json.loads(text)["executable_key"] == 'key "x"\\y'
    assert not caller_stream.closed and caller_stream.tell() == 3


def test_file_streams_are_closed_also_when_an_entry_fails(monkeypatch):
    opened = []
    real = File.open_binary
    monkeypatch.setattr(File, "open_binary", lambda self: opened.append(real(self)) or opened[-1])
    GenericAnalysis([("a", File.from_data(b"a"))])._get_job_content(timeout=1)
    assert opened and all(s.closed or isinstance(s, io.BytesIO) for s in opened)
    opened.clear()

    class Failing(GenericAnalysis):
        @staticmethod
        def _write_file_content_to_file(w, stream, **kwargs):
            raise OSError("disk full")

    path_file = File()
    with path_file.open_binary() as w:
        w.write(b"on disk")
    with pytest.raises(OSError, match="disk full"):
        Failing([("a", path_file)])._get_job_content(timeout=1)
    assert opened[-1].closed


@pytest.mark.parametrize("content", [b"bytes", "text", 3])
def test_unsupported_content_fails_before_the_upload(worker, content):
    job = worker("generic").install()
    with pytest.raises(NotImplementedError):
        GenericAnalysis([("a.txt", content)]).execute()
    assert ("POST", "/upload/") not in job.requests()


@pytest.mark.parametrize("name", ["/etc/passwd", "\\share\\x", "C:evil.txt", "c:\\x", "..", "../x", "a/../../b", "a\\..\\b"])
@pytest.mark.parametrize("where", ["input", "output"])
def test_file_names_stay_inside_the_worker_directory(worker, name, where):
    job = worker("generic").install()
    analysis = GenericAnalysis([(name, io.BytesIO(b"x"))]) if where == "input" else GenericAnalysis(output_filenames=[name])
    with pytest.raises(ValueError, match="must be relative to the worker's directory"):
        analysis.execute()
    assert ("POST", "/upload/") not in job.requests()


def test_names_with_dots_inside_are_fine():
    assert '"a..b/..c.txt"' in content_of(GenericAnalysis([("a..b/..c.txt", io.BytesIO(b""))]))


@pytest.mark.parametrize(
    "message, error, text",
    [("Error converting config.ExecutablePath into absolute path", ExecutionError,
      "Error reading path from configuration file, please check the configuration file"),
     ("Error calling executable", ExecutionError,
      "Cannot complete analysis, please check inputs, configuration file and server"),
     ("TULM execution error", LicenseError, "TULM cannot be executed, please check license")],
)
def test_worker_messages(message, error, text):
    with pytest.raises(error) as info:
        GenericAnalysis(files=[])._handle_execution_error(message)
    assert type(info.value) is error and str(info.value) == text


@pytest.mark.parametrize("message", ["TULM execution error ", "tulm execution error", "other", None])
def test_other_worker_messages_pass(message):
    assert GenericAnalysis(files=[])._handle_execution_error(message) is None


def test_a_run_and_its_output_files(worker, caplog):
    job = worker("generic")
    job.result = {"files": [{"filename": "out.txt", "body": b64(b"first")}, {"filename": "out.txt", "body": b64(b"2")},
                            {"filename": "empty.txt", "body": ""}]}
    job.polls = [("FAILURE", "TULM execution error"), ("SUCCESS", None)]
    job.install()
    analysis = GenericAnalysis([("in.txt", io.BytesIO(b"input"))], "run", ["out.txt"])
    with pytest.raises(LicenseError):
        analysis.execute()
    analysis.execute()
    upload = job.request_to("/upload/")
    assert json.loads(upload.files["file"].read())["files"] == [{"filename": "in.txt", "body": b64(b"input")}]
    assert analysis.get_output_file("out.txt").read() == b"first"
    file = analysis.get_output_file("out.txt", as_file=True)
    assert isinstance(file, File) and file.getvalue_binary() == b"first"
    assert analysis.get_output_file("OUT.txt") is None and analysis.get_output_file("x", as_file=True) is None
    assert [r.getMessage() for r in caplog.records if r.name == "quenyx.external.farwork"] == []
    assert analysis.get_output_file("empty.txt", as_file=True) is None
    assert len([r for r in caplog.records if r.levelno == logging.ERROR]) == 1


def test_signatures():
    assert str(inspect.signature(GenericAnalysis.get_output_file)) == (
        "(self, filename: 'str', *, as_file: 'bool' = False) -> 'Optional[Union[BytesIO, File]]'")
    assert list(inspect.signature(GenericAnalysis).parameters) == ["files", "executable_key", "output_filenames"]
