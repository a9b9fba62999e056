"""The single-input-file workers: Quostrel, Bemrakt, Marlisk, Hostrum and Robot."""

import base64
import importlib
import inspect
import json
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.bemrakt import BemraktAnalysis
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


@pytest.mark.parametrize("cls, queue, default", [(QuostrelAnalysis, "quostrel", ".shd"),
                                                 (BemraktAnalysis, "bemrakt", ".sto")])
def test_geotechnical_program_job_and_outputs(worker, cls, queue, default):
    job = worker(queue)
    job.result = {"files": [{"extension": default, "body": b64(b"main")}, {"extension": ".err", "body": b64(b"e1")},
                            {"extension": ".err", "body": b64(b"e2")}]}
    job.install()
    analysis = cls(input_file=spent_stream())
    analysis.execute(timeout=12)
    assert json.loads(uploaded(job)) == {"body": b64(b"input bytes"), "version": 1, "execution_timeout": 12}
    assert analysis.get_output_file().getvalue() == b"main"
    assert analysis.get_output_file(".err").getvalue() == b"e1"  # the first of two
    as_file = analysis.get_output_file(default, as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"main"
    assert analysis.get_output_file(default.upper()) is None and analysis.get_output_file("err", as_file=True) is None
    assert inspect.signature(cls.get_output_file).parameters["extension"].default == default


def test_geotechnical_program_reads_a_file_and_a_lone_body(worker):
    job = worker("quostrel")
    job.result = {"body": b64(b"only")}
    job.install()
    analysis = QuostrelAnalysis(File.from_data(b"from file"))
    analysis.execute()
    assert json.loads(uploaded(job))["body"] == b64(b"from file")
    assert analysis.get_output_file(".anything").getvalue() == b"only"


@pytest.mark.parametrize("message, expected", [
    ("R-Avezer application is stuck",
     "Cannot complete R-avezer analysis, please check program on external calculation server"),
    ("R-Avezer output file was removed unexpectedly",
     "Unable to read output file, please check external program and worker installation"),
    ("r-avezer application is stuck", "Something went wrong during the execution."),
])
@pytest.mark.parametrize("make", [lambda: BemraktAnalysis(BytesIO(b"x")), lambda: MarliskAnalysis(File.from_data(b"x"))])
def test_family_error_table(worker, make, message, expected):
    analysis = make()
    job = worker(analysis._queue_name)
    job.polls = [("FAILED", message)]
    job.install()
    with pytest.raises(ExecutionError) as err:
        analysis.execute()
    assert str(err.value) == expected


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
