"""OlvinderAnalysis on the loopback worker-job service."""

import base64
import io
import json

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.farwork import Farwork
from quenyx.external.olvinder.olvinder import OlvinderAnalysis

INPUT = b"<?xml version='1.0'?><input/>"
RESULT = "<?xml version='1.0' encoding='UTF-16'?><r/>".encode("utf-16")
PROJECT = b"\x00project\xff"


def b64(data):
    return base64.b64encode(data).decode()


def run(worker, analysis):
    """The job content that ``execute`` uploads (the job then fails, so no result is fetched)."""
    job = worker("olvinder")
    job.polls = [("FAILURE", "stop here")]
    job.install()
    with pytest.raises(ExecutionError):
        analysis.execute(timeout=30)
    return json.loads(job.request_to("/upload/").files["file"].read())


def executed(analysis, result=None):
    """The analysis as a successful ``execute`` leaves it, with the worker's result kept."""
    analysis._result_content = result if result is not None else {"body": b64(RESULT), "olvinder_body": b64(PROJECT)}
    return analysis


@pytest.mark.parametrize("kwargs,version,flags", [
    ({}, 1, (True, False)),
    ({"return_olvinder_file": False}, 2, (True, False)),
    ({"return_olvinder_file": True}, 2, (True, True)),
    ({"return_result_xml": False}, 1, (False, False)),
    ({"return_result_xml": None, "return_olvinder_file": None}, 1, (True, False)),
])
def test_job_content(worker, kwargs, version, flags):
    content = run(worker, OlvinderAnalysis(io.BytesIO(INPUT), **kwargs))
    assert list(content.items()) == [("body", b64(INPUT)), ("return_result_xml", flags[0]),
                                     ("return_olvinder_file", flags[1]), ("version", version),
                                     ("execution_timeout", 30)]


def test_stream_read_to_its_end_sends_everything_and_stays_where_it_was(worker):
    stream = io.BytesIO(INPUT)
    stream.read()
    assert run(worker, OlvinderAnalysis(stream))["body"] == b64(INPUT)
    assert stream.tell() == len(INPUT)


def test_runtime_file_as_input(worker):
    assert run(worker, OlvinderAnalysis(File.from_data(INPUT)))["body"] == b64(INPUT)


def test_unusable_input_fails_when_executing(worker):
    analysis = OlvinderAnalysis("not a file")
    assert analysis.input_file == "not a file"
    with pytest.raises(AttributeError):
        run(worker, analysis)


def test_getters_return_the_decoded_results():
    analysis = executed(OlvinderAnalysis(io.BytesIO(INPUT), return_olvinder_file=True))
    out = analysis.get_output_file()
    assert isinstance(out, io.BytesIO) and out.tell() == 0 and out.read() == RESULT
    assert analysis.get_olvinder_file().getvalue() == PROJECT


def test_getters_ask_the_framework_through_the_instance():
    class Recording(OlvinderAnalysis):
        def _get_result(self, key, **kwargs):
            return key, kwargs

    analysis = Recording(io.BytesIO(INPUT), return_olvinder_file=1)
    assert analysis.get_output_file(as_file=True) == ("body", {"as_file": True})
    assert analysis.get_olvinder_file() == ("olvinder_body", {"as_file": False})


def test_empty_result_document():
    analysis = executed(OlvinderAnalysis(io.BytesIO(INPUT)), {"body": ""})
    assert analysis.get_output_file() is None


@pytest.mark.parametrize("kwargs,getter,message", [
    ({}, "get_olvinder_file", "The olvinder file is not available when 'return_olvinder_file' = False"),
    ({"return_olvinder_file": False}, "get_olvinder_file",
     "The olvinder file is not available when 'return_olvinder_file' = False"),
    ({"return_result_xml": False}, "get_output_file",
     "The result file is not available when 'return_result_xml' = False"),
])
def test_flag_tests_come_first(kwargs, getter, message):
    analysis = OlvinderAnalysis(io.BytesIO(INPUT), **kwargs)
    with pytest.raises(ValueError) as caught:
        getattr(analysis, getter)()
    assert str(caught.value) == message


def test_getter_before_execute():
    with pytest.raises(ValueError, match="first call .execute()"):
        OlvinderAnalysis(io.BytesIO(INPUT)).get_output_file()


@pytest.mark.parametrize("message,text", [
    ("Quenyx Olvinder link not found", "Quenyx Olvinder Link not found, please check worker installation on server"),
    ("Missing input", "Input is missing, please check input file"),
    ("Failed creating model", "Olvinder model cannot be generated, please check correctness of input file"),
    ("Failed calculation", "Olvinder analysis cannot be completed, please check input, license and server"),
    ("missing input", "Something went wrong during the execution."),
    ("other", "Something went wrong during the execution."),
])
def test_worker_failures(worker, message, text):
    job = worker("olvinder")
    job.polls = [("FAILURE", message)]
    job.install()
    analysis = OlvinderAnalysis(io.BytesIO(INPUT))
    with pytest.raises(ExecutionError) as caught:
        analysis.execute()
    assert str(caught.value) == text
    assert analysis._handle_execution_error("unknown") is None


def test_class_shape():
    assert OlvinderAnalysis.__bases__ == (Farwork,)
    assert type(OlvinderAnalysis) is type(Farwork)
    assert OlvinderAnalysis.__init__.__annotations__["input_file"] == "'Union[BytesIO, File]'" or \
        OlvinderAnalysis.__init__.__annotations__["input_file"] == "Union[BytesIO, File]"
    with pytest.raises(TypeError):
        OlvinderAnalysis(io.BytesIO(INPUT), True)
    assert "execute" not in vars(OlvinderAnalysis)


def test_execute_then_read_the_results_through_the_streamed_result(worker):
    from quenyx.external.olvinder.olvinder import OlvinderOutputFileParser, OutputFileParser

    from . import documents as d

    document = d.utf16(d.document(d.section(3, d.extreme(d.shear()))))
    job = worker("olvinder")
    job.result = {"body": b64(document), "olvinder_body": b64(PROJECT)}
    job.install()
    analysis = OlvinderAnalysis(io.BytesIO(INPUT), return_olvinder_file=True)
    analysis.execute(timeout=30)
    stream = analysis.get_output_file()
    assert stream.getvalue() == document
    assert OutputFileParser(stream).shear_results(3)[0]["Vrds"] == 6.0
    as_file = analysis.get_output_file(as_file=True)
    assert isinstance(as_file, File)
    with as_file.open_binary() as f:
        assert [s.id_ for s in OlvinderOutputFileParser(f).section_results()] == [3]
    assert analysis.get_olvinder_file(as_file=True).getvalue_binary() == PROJECT
