"""PythonAnalysis: a Python script, sent with the job or named by its key, run on a worker."""

import base64
import inspect
import io
import json

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError, LicenseError
from quenyx.external import python as python_module
from quenyx.external.farwork import Farwork
from quenyx.external.python import PythonAnalysis


def b64(data):
    return base64.b64encode(data).decode()


def content_of(analysis):
    return analysis._get_job_content(timeout=25).getvalue()


@pytest.mark.parametrize(
    "kwargs, message",
    [({}, "Invalid call: should define `script` or `script_key`"),
     ({"script_key": ""}, "Invalid call: should define `script` or `script_key`"),
     ({"script": File.from_data(b"x"), "script_key": "k"}, "Invalid call: should define `script` or `script_key` not both")],
)
def test_exactly_one_of_script_and_key(kwargs, message):
    with pytest.raises(ValueError) as info:
        PythonAnalysis(**kwargs)
    assert str(info.value) == message


def test_job_content_with_a_script_and_files():
    script = File.from_data(b"print('hi')\n")
    files = [("input1.txt", File.from_data(b"one")), ("b\"2\".txt", io.BytesIO(b"two")), ("c.txt", io.BytesIO(b""))]
    analysis = PythonAnalysis(script, "", files, ["output.txt"])
    assert (analysis._queue_name, analysis._version, analysis._files) == ("python", 1, files)
    assert content_of(analysis) == (
        '{"script": {"filename": "script.py", "body": "' + b64(b"print('hi')\n") + '"}, "script_key": "", '
        '"files": [{"filename": "input1.txt", "body": "b25l"}, {"filename": "b\\"2\\".txt", "body": "dHdv"}, '
        '{"filename": "c.txt", "body": ""}], "output_filenames": ["output.txt"], "version": 1, "execution_timeout": 25}')


def test_job_content_with_a_key_only():
    text = content_of(PythonAnalysis(script_key="run\\\n"))
    assert text == ('{"script": {"filename": "", "body": ""}, "script_key": "run\\\\\\n", "files": [], '
                    '"output_filenames": [], "version": 1, "execution_timeout": 25}')
    assert json.loads(text)["script_key"] == "run\\\n"


def test_the_script_stream_is_closed(monkeypatch):
    opened = []
    real = File.open_binary
    monkeypatch.setattr(File, "open_binary", lambda self: opened.append(real(self)) or opened[-1])
    script = File()
    with script.open_binary() as w:
        w.write(b"x = 1")
    opened.clear()
    PythonAnalysis(script)._get_job_content(timeout=1)
    assert opened[0].closed


@pytest.mark.parametrize("name", ["/tmp/x", "..\\x", "D:x"])
def test_file_names_stay_inside_the_worker_directory(worker, name):
    job = worker("python").install()
    with pytest.raises(ValueError, match="must be relative to the worker's directory"):
        PythonAnalysis(script_key="k", files=[(name, io.BytesIO(b""))]).execute()
    with pytest.raises(ValueError, match="must be relative to the worker's directory"):
        PythonAnalysis(script_key="k", output_filenames=[name]).execute()
    assert ("POST", "/upload/") not in job.requests()


@pytest.mark.parametrize(
    "message, error, text",
    [("TULM execution error", LicenseError, "TULM cannot be executed, please check license"),
     ("Error calling executable", ExecutionError,
      "Cannot complete analysis, please check inputs, configuration file and server"),
     ("TULM execution error ", None, None), ("Tulm execution error", None, None), (None, None, None)],
)
def test_worker_messages(message, error, text):
    analysis = PythonAnalysis(script_key="k")
    if error is None:
        assert analysis._handle_execution_error(message) is None
        return
    with pytest.raises(error) as info:
        analysis._handle_execution_error(message)
    assert type(info.value) is error and str(info.value) == text


def test_a_run_and_its_output_files(worker):
    job = worker("python")
    job.result = {"files": [{"filename": "output.txt", "body": b64(b"out")}, {"filename": "output.txt", "body": "eA=="},
                            {"filename": "e.txt", "body": ""}]}
    job.install()
    analysis = PythonAnalysis(File.from_data(b"s"), output_filenames=["output.txt"])
    analysis.execute(timeout=60)
    sent = json.loads(job.request_to("/upload/").files["file"].read())
    assert sent["script"] == {"filename": "script.py", "body": "cw=="} and sent["execution_timeout"] == 60
    file = analysis.get_output_file("output.txt")
    assert isinstance(file, File) and file.getvalue_binary() == b"out"
    assert analysis.get_output_file("Output.txt") is None and analysis.get_output_file("e.txt") is None


def test_module_and_documentation():
    assert python_module.__all__ == ["PythonAnalysis"]
    assert PythonAnalysis.__bases__ == (Farwork,) and PythonAnalysis._multipart_job_content is True
    lines = PythonAnalysis.__doc__.split("\n")
    assert lines[0] == " ::version(14.17.0)" and lines[1] == ""
    assert lines[2].startswith("PythonAnalysis can be used to evaluate a python script on third-party infrastructure.")
    assert [line.strip() for line in lines[13:20]] == [
        'script = qyx.File.from_path(Path(__file__).parent / "my_script.py")', "files = [", "('input1.txt', file1),",
        "]", 'python_analysis = PythonAnalysis(script=script, files=files, output_filenames=["output.txt"])',
        "python_analysis.execute(timeout=60)", 'output_file = python_analysis.get_output_file("output.txt")']
    assert lines[-1] == "- :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information"
    assert PythonAnalysis.__init__.__doc__.split("\n")[-1] == (
        ":raises ValueError: when neither 'script' or 'script_key' is included OR when both are included.")
    assert PythonAnalysis.get_output_file.__doc__.split("\n")[-1] == (
        ":param filename: The name of the file (including extension) that you want to get.")
    assert str(inspect.signature(PythonAnalysis.get_output_file)) == "(self, filename: 'str') -> 'Optional[File]'"
    assert list(inspect.signature(PythonAnalysis).parameters) == ["script", "script_key", "files", "output_filenames"]
