"""The single-input-file workers: Marlisk's exact job documents, Hostrum and Robot (the geotechnical
family's table is test_geotechnical_family.py)."""

import base64
import importlib
import inspect
import json
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.hostrum import HostrumAnalysis
from quenyx.external.marlisk import MarliskAnalysis
from quenyx.external.quostrel import QuostrelAnalysis
from quenyx.external.robot import RobotAnalysis


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


def uploaded(job):
    return job.request_to("/upload/").files["file"].read()


def spent_stream(data=b"input bytes"):
    stream = BytesIO(data)
    stream.read()  # at its end: still sent whole
    return stream


@pytest.mark.parametrize("size, length, padding", [(0, 0, ""), (59049, 78732, ""), (59050, 78736, "==")])
@pytest.mark.parametrize("reads", ["whole", "short"])
def test_marlisk_streams_its_input_in_whole_groups(worker, short_file, size, length, padding, reads):
    data = bytes(range(256)) * (size // 256) + bytes(size % 256)
    job = worker("marlisk")
    job.result = {"files": [{"extension": ".stix", "body": b64(b"out")}]}
    job.install()
    analysis = MarliskAnalysis(input_file=(File.from_data if reads == "whole" else short_file)(data))
    analysis.execute(timeout=25)
    body = uploaded(job)
    text = b64(data)
    assert body == ('{"body": "' + text + '", "version": 1, "execution_timeout": 25}').encode()
    assert len(text) == length and text.endswith(padding)
    out = analysis.get_output_file()
    assert isinstance(out, File) and out.getvalue_binary() == b"out"
    assert analysis.get_output_file(".STIX") is None


def test_marlisk_refuses_a_stream_before_uploading(worker):
    job = worker("marlisk").install()
    with pytest.raises(AttributeError):
        MarliskAnalysis(BytesIO(b"x")).execute()
    assert job.requests() == [("POST", "/api/jobs/marlisk/")]
    assert "as_file" not in inspect.signature(MarliskAnalysis.get_output_file).parameters


def test_hostrum(worker):
    job = worker("hostrum")
    job.result = {"body": b64(b"output")}
    job.polls = [("SUCCESS", None), ("FAILED", "HOSTRUM analysis error"), ("FAILED", "HOSTRUM analysis error ")]
    job.install()
    analysis = HostrumAnalysis(spent_stream(b"gwt"))
    analysis.execute(timeout=5)
    assert json.loads(uploaded(job)) == {"body": b64(b"gwt"), "version": 1, "execution_timeout": 5}
    stream = analysis.get_output_file()
    assert stream.tell() == 0 and stream.read() == b"output"
    assert analysis.get_output_file(as_file=True).getvalue_binary() == b"output"
    with pytest.raises(TypeError):
        analysis.get_output_file(True)
    with pytest.raises(ExecutionError, match="^Cannot complete HOSTRUM analysis, please check generated input file$"):
        analysis.execute()
    with pytest.raises(ExecutionError, match="^Something went wrong during the execution.$"):
        analysis.execute()
    analysis._result_content = {"body": ""}
    assert analysis.get_output_file(as_file=True) is None


@pytest.mark.parametrize("results, model, command", [
    (True, True, "run_return_model"), (True, False, "run"), (False, True, "create_model"), (1, 0, "run")])
def test_robot_commands(results, model, command):
    analysis = RobotAnalysis(File.from_data(b"STR"), return_model=model, return_results=results,
                             requested_results={"bar_forces": ["FX"]})
    content = analysis._generate_job_content()._serialize()
    assert content == {"str_file": b64(b"STR"), "command": command, "requested_results": {"bar_forces": ["FX"]}}


def test_robot_getters(worker):
    job = worker("robot")
    job.result = {"results": {"bar_forces": {"1": {"1": {"0.000000": {"FX": 1.5}}}}}, "model_file": b64(b"rtd")}
    job.install()
    analysis = RobotAnalysis(File.from_data(b""))
    assert analysis.get_results() is None and analysis.get_model_file() is None
    analysis.execute()
    assert json.loads(uploaded(job))["command"] == "run_return_model"
    assert analysis.get_results() is analysis.get_results()
    first, second = analysis.get_model_file(), analysis.get_model_file()
    assert first is not second and first.getvalue_binary() == b"rtd"
    neither = RobotAnalysis(File.from_data(b""), return_model=False, return_results=False)
    with pytest.raises(ValueError, match="^Model not available when 'return_model' is False.$"):
        neither.get_model_file()
    with pytest.raises(ValueError, match="^Results not available when 'return_results' is False.$"):
        neither.get_results()
    with pytest.raises(ValueError, match="should be True"):
        neither._generate_job_content()



@pytest.mark.parametrize("make, module, name, read", [
    (lambda: HostrumAnalysis(BytesIO(b"x")), "quenyx.external.hostrum", "_get_file_body",
     lambda a: a.get_output_file().getvalue()),
    (lambda: MarliskAnalysis(File.from_data(b"x")), "quenyx.external.marlisk", "_get_ravezer_file_body",
     lambda a: a.get_output_file().getvalue_binary()),
    (lambda: QuostrelAnalysis(BytesIO(b"x")), "quenyx.external.farwork", "_get_ravezer_file_body",
     lambda a: a.get_output_file().getvalue()),
    (lambda: RobotAnalysis(File.from_data(b"x")), "quenyx.external.robot", "_JobContent",
     lambda a: a._generate_job_content().getvalue()),
])
def test_globals_are_read_at_the_call(monkeypatch, make, module, name, read):
    """Each analysis reads these globals at the call: its own module's, the geotechnical family's farwork's."""
    monkeypatch.setattr(importlib.import_module(module), name, lambda *args, **kwargs: BytesIO(b"patched"))
    analysis = make()
    analysis._result_content = {"body": ""}
    assert read(analysis) == b"patched"
