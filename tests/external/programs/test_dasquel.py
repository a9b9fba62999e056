"""Dasquel: actions, the job content and the result archive."""

import base64
import inspect
import io
import json
import zipfile
from io import BytesIO

import pytest

import quenyx.external.dasquel as dasquel
from quenyx.core import File
from quenyx.errors import ExecutionError
from quenyx.external.dasquel import (
    CopyNodalLoadAction,
    DasquelAction,
    DasquelAnalysis,
    EnergyOptimizationAction,
    LoadingType,
    WriteResultsAction,
)


def archive(entries):
    data = BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in entries.items():
            z.writestr(name, content)
    return data.getvalue()


def analysis_with(entries=None, body=None):
    analysis = DasquelAnalysis(BytesIO(b"rfx"), [])
    if body is None:
        body = base64.b64encode(archive(entries)).decode()
    analysis._result_content = {"model": {"body": body}}
    return analysis


@pytest.mark.parametrize("action, id_, config", [
    (WriteResultsAction(), 4, {"FilenamePrefix": "summary", "LoadingType": 1}),
    (WriteResultsAction([]), 4, {"FilenamePrefix": "summary", "LoadingType": 1}),
    (WriteResultsAction([3, 1], LoadingType.LOAD_COMBINATION), 4,
     {"FilenamePrefix": "summary", "LoadingType": 2, "Loads": [3, 1]}),
    (EnergyOptimizationAction([1, 2, 3], goal=10000, accuracy=0.1), 0,
     {"goal": 10000, "accuracy": 0.1, "loads": [1, 2, 3], "loadingType": 1}),
    (EnergyOptimizationAction(None, goal=1.0, accuracy=0.1), 0,
     {"goal": 1.0, "accuracy": 0.1, "loads": None, "loadingType": 1}),
    (CopyNodalLoadAction([(1, 7), (2, 8)], factor=1.5), 5,
     {"Factor": 1.5, "SlsLoads": [1, 2], "UlsLoads": [7, 8], "loadingType": 1}),
    (CopyNodalLoadAction([]), 5, {"Factor": 1.0, "SlsLoads": [], "UlsLoads": [], "loadingType": 1}),
])
def test_action_configurations(action, id_, config):
    assert action._id == id_
    assert action._config == config and list(action._config) == list(config)


def test_actions_rules():
    with pytest.raises(TypeError):
        DasquelAction(1)
    with pytest.raises(TypeError):
        EnergyOptimizationAction([1], goal=1)
    copy = CopyNodalLoadAction([(1, 2, 3)])
    with pytest.raises(ValueError):
        copy._config
    copy.copy_from_to, copy.factor = [(1, 2)], 2.0
    assert copy._config["Factor"] == 2.0
    assert LoadingType.LOAD_CASE != 1
    assert LoadingType.__annotations__ == {"LOAD_CASE": "'LoadingType'", "LOAD_COMBINATION": "'LoadingType'"}
    assert inspect.signature(WriteResultsAction).parameters["loading_type"].default is LoadingType.LOAD_CASE


def test_job_content(worker):
    job = worker("dasquel").install()
    actions = [EnergyOptimizationAction([1], goal=10, accuracy=0.1), CopyNodalLoadAction([(1, 2)]),
               WriteResultsAction()]
    stream = BytesIO(b"model")
    stream.read()
    analysis = DasquelAnalysis(stream, actions)
    actions.append(WriteResultsAction([5]))  # the caller's list itself is used
    analysis.execute(timeout=300)
    content = json.loads(job.request_to("/upload/").files["file"].read())
    assert list(content) == ["model", "dasquel_configs", "actions", "version", "execution_timeout"]
    assert content["model"] == {"filename": "input.rfx", "type": "rfx", "body": base64.b64encode(b"model").decode()}
    assert [c["filename"] for c in content["dasquel_configs"]] == ["config1.json", "config2.json", "config3.json",
                                                                   "config4.json"]
    assert json.loads(base64.b64decode(content["dasquel_configs"][3]["body"])) == {
        "FilenamePrefix": "summary", "LoadingType": 1, "Loads": [5]}
    assert base64.b64decode(content["actions"]["body"]) == b"[0, 5, 4, 4]"


@pytest.mark.parametrize("message, expected", [
    ("Error hashing file", "Error creating Dasquel input file, please check worker installation and permissions"),
    ("Error running Dasquel analysis", "Error running Dasquel analysis, please check all inputs, license and server"),
    ("Error running Dasquel", "Something went wrong during the execution."),
])
def test_worker_messages(worker, message, expected):
    job = worker("dasquel")
    job.polls = [("FAILED", message)]
    job.install()
    with pytest.raises(ExecutionError) as err:
        DasquelAnalysis(BytesIO(b""), []).execute()
    assert str(err.value) == expected


def test_results_from_the_archive():
    analysis = analysis_with({"results.rfx": b"model after", "summary_3.json": b'{"a": 1}', "summary_12.json": b"12"})
    assert analysis.get_model().getvalue() == b"model after"
    assert analysis.get_result(3).read() == b'{"a": 1}'
    assert analysis.get_result(load_case=12, as_file=True).getvalue_binary() == b"12"
    with pytest.raises(ValueError) as err:
        analysis.get_result(4)
    assert str(err.value) == ("Could not find results for load case/combination 4. Perform a 'WriteResultsAction' on "
                              "the desired load cases to make it available here.")
    assert err.value.__cause__ is None and err.value.__suppress_context__
    with pytest.raises(TypeError):
        analysis.get_model(True)
    with pytest.raises(TypeError):
        analysis._get_file_from_zip("results.rfx")


def test_missing_archive_and_model():
    with pytest.raises(ValueError, match="first call .execute"):
        DasquelAnalysis(BytesIO(), []).get_model()
    for result in ({}, {"model": {}}, {"model": {"body": ""}}):
        analysis = DasquelAnalysis(BytesIO(), [])
        analysis._result_content = result
        with pytest.raises(ExecutionError, match="^Zip-file with results not available"):
            analysis.get_model()
    with pytest.raises(ExecutionError, match="^Could not find model within the result file$"):
        analysis_with({"summary_1.json": b""}).get_model()


def test_entry_names_never_reach_the_file_system(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    analysis = analysis_with({"../x": b"evil", "/abs": b"evil", "results.rfx": b"ok"})
    assert analysis.get_model().getvalue() == b"ok"
    assert list(tmp_path.iterdir()) == [] and not (tmp_path.parent / "x").exists()


def test_an_oversized_entry_is_refused(monkeypatch):
    monkeypatch.setattr(dasquel, "_MAX_ARCHIVE_ENTRY_SIZE", 1000)
    analysis = analysis_with({"results.rfx": b"\0" * 5000})
    with pytest.raises(ExecutionError, match="'results.rfx'.*1000 bytes"):
        analysis.get_model()
    assert dasquel._MAX_ARCHIVE_ENTRY_SIZE == 1000


def test_an_understated_entry_size_is_an_error():
    with pytest.raises(zipfile.BadZipFile):
        understated_archive().get_model()


def understated_archive():
    data = bytearray(archive({"results.rfx": b"abcdefgh" * 100}))
    # shrink the declared uncompressed size in both headers: the CRC then cannot match
    for signature, offset in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        at = data.find(signature)
        data[at + offset:at + offset + 4] = (10).to_bytes(4, "little")
    return analysis_with(body=base64.b64encode(bytes(data)).decode())


@pytest.mark.parametrize("make, error, entries", [
    (lambda: analysis_with({"results.rfx": b"model"}), None, 1),
    (lambda: analysis_with({"summary_1.json": b""}), ExecutionError, 0),  # no such entry
    (lambda: analysis_with({"results.rfx": b"\0" * 5000}), ExecutionError, 0),  # larger than allowed
    (understated_archive, zipfile.BadZipFile, 1),  # fails while the entry is read
])
def test_the_archive_and_its_entry_are_closed_on_every_way_out(monkeypatch, make, error, entries):
    monkeypatch.setattr(dasquel, "_MAX_ARCHIVE_ENTRY_SIZE", 1000)
    analysis = make()
    archives, opened = [], []
    real_close, real_open = zipfile.ZipFile.close, zipfile.ZipFile.open
    monkeypatch.setattr(zipfile.ZipFile, "close", lambda self: archives.append(self) or real_close(self))
    monkeypatch.setattr(zipfile.ZipFile, "open", lambda self, *a, **k: opened.append(real_open(self, *a, **k))
                        or opened[-1])
    if error is None:
        assert analysis.get_model().getvalue() == b"model"
    else:
        with pytest.raises(error):
            analysis.get_model()
    assert len(archives) == 1 and archives[0].fp is None
    assert len(opened) == entries and all(entry.closed for entry in opened)


def test_a_large_entry_is_held_once(tmp_path, run_within_memory):
    size = 128 << 20
    data = BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z, z.open("results.rfx", "w", force_zip64=True) as entry:
        for _ in range(size >> 20):
            entry.write(bytes(1 << 20))
    path = tmp_path / "body.txt"
    path.write_bytes(base64.b64encode(data.getvalue()))
    setup = f"""
        from quenyx.external.dasquel import DasquelAnalysis
        analysis = DasquelAnalysis(None, [])
        analysis._result_content = {{"model": {{"body": open({str(path)!r}).read()}}}}
        """
    body = """
        for as_file in (False, True):
            model = analysis.get_model(as_file=as_file)
            data = model.getvalue_binary() if as_file else model.getvalue()
            print(len(data), data.count(0))
            del model, data
        """
    assert run_within_memory(setup, body, size + (64 << 20)).split() == [str(size)] * 4


def test_module_names():
    namespace = {}
    exec("from quenyx.external.dasquel import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == sorted(dasquel.__all__)
    assert dasquel.__all__ == ["CopyNodalLoadAction", "EnergyOptimizationAction", "LoadingType", "DasquelAction",
                               "DasquelAnalysis", "WriteResultsAction"]
    assert "::version(v13.5.0)" in DasquelAnalysis.get_model.__doc__
