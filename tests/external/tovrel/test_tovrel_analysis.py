"""TovrelAnalysis against the loopback worker-job service."""

import base64
import io
import json

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.farwork import Farwork
from quenyx.external.tovrel import TovrelAnalysis


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


SLD = "[Results]\r\nx\r\n[End of Results]\r\n".encode()


def test_job_content_carries_the_whole_input_file(worker):
    job = worker("tovrel").install()
    stream = io.BytesIO(b"tovrel input \xc3\xa9")
    stream.read()
    analysis = TovrelAnalysis(stream)
    assert isinstance(analysis, Farwork) and analysis.input_file is stream
    analysis.execute(timeout=30)
    uploaded = json.loads(job.request_to("/upload/").files["file"].read())
    assert list(uploaded.items()) == [("body", b64(b"tovrel input \xc3\xa9")), ("version", 1), ("execution_timeout", 30)]
    assert job.requests()[0] == ("POST", "/api/jobs/tovrel/")


def test_a_file_input_is_read_as_bytes(worker):
    job = worker("tovrel").install()
    TovrelAnalysis(input_file=File.from_data("abc")).execute()
    assert json.loads(job.request_to("/upload/").files["file"].read())["body"] == b64(b"abc")


@pytest.mark.parametrize("message, expected", [
    ("R-Avezer application is stuck", "Cannot complete R-avezer analysis, please check program on external calculation server"),
    ("R-Avezer did not start properly. Check correctness of input file and installation",
     "Cannot start program, please check external calculation server and input file"),
    ("r-Avezer application is stuck", "Something went wrong during the execution."),
])
def test_worker_failures(worker, message, expected):
    job = worker("tovrel")
    job.polls = [("FAILED", message)]
    job.install()
    with pytest.raises(ExecutionError) as e:
        TovrelAnalysis(io.BytesIO(b"x")).execute()
    assert str(e.value) == expected


def executed(worker, result):
    job = worker("tovrel")
    job.result = result
    job.install()
    analysis = TovrelAnalysis(io.BytesIO(b"x"))
    analysis.execute()
    return analysis


def test_output_files(worker):
    analysis = executed(worker, {"files": [{"extension": ".sld", "body": b64(SLD)},
                                           {"extension": ".slo", "body": b64(b"slo")}]})
    out = analysis.get_output_file()
    assert isinstance(out, io.BytesIO) and out.getvalue() == SLD
    slo = analysis.get_output_file(".slo", as_file=True)
    assert isinstance(slo, File) and slo.getvalue_binary() == b"slo"
    assert analysis.get_output_file(".err") is None and analysis.get_output_file(".err", as_file=True) is None
    with pytest.raises(TypeError):
        analysis.get_output_file(".sld", True)
    sld = analysis.get_sld_file()
    assert isinstance(sld, io.StringIO) and sld.getvalue() == SLD.decode() and "\r\n" in sld.getvalue()
    assert analysis.get_sld_file(as_file=True).getvalue_binary() == SLD


def test_missing_sld_file(worker):
    analysis = executed(worker, {"files": [{"extension": ".slo", "body": b64(b"slo")}]})
    for kwargs in ({}, {"as_file": True}):
        with pytest.raises(ValueError, match=r"^sld file could not be obtained\.$"):
            analysis.get_sld_file(**kwargs)


def test_getters_before_execute():
    analysis = TovrelAnalysis(io.BytesIO(b"x"))
    with pytest.raises(ValueError, match="first call .execute()"):
        analysis.get_output_file()
    with pytest.raises(ValueError, match="first call .execute()"):
        analysis.get_sld_file(as_file=True)
