"""BrennixAnalysis against the worker-job service of a loopback platform."""

import base64
import inspect
import json
from io import BytesIO

import pytest

from quenyx.core import File
from quenyx.external.brennix import BrennixAnalysis, LoadCombination, Material, Model

RESULT = {"ModelFile": base64.b64encode(b"model bytes").decode(), "ResultFile": base64.b64encode(b"result").decode(),
          "Forces": {"1": [1.0]}, "Displacements": {}, "Sections": {}}


@pytest.fixture
def model():
    model = Model()
    material = model.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    css = model.cross_sections.create_rectangular(0.3, 0.5)
    n1, n2 = model.nodes.create(0, 0, 0), model.nodes.create(5, 0, 0)
    beam = model.lines.create(n1, n2).define_as_beam(material, css)
    cases = [model.load_cases.create() for _ in range(3)]
    model.loads.create_beam_self_weight(cases[0], beam)
    for _ in range(2):
        model.load_combinations.create(LoadCombination.Type.ULS, {cases[0]: 1.35})
    model.results.nodal_displacements([n2])
    return model


def uploads(job):
    return [json.loads(request.files["file"].read()) for request, _ in job.server.log if request.path == "/upload/"]


def uploaded(job):
    return uploads(job)[0]


def test_execute_sends_model_results_and_command(worker, model):
    job = worker("brennix")
    job.result = RESULT
    job.install()
    analysis = BrennixAnalysis(model, report_template=BytesIO(b"tmpl"))
    analysis.execute(timeout=30)
    content = uploaded(job)
    assert list(content) == ["Model", "Results", "command", "report_template", "version", "execution_timeout"]
    assert (content["command"], content["version"], content["execution_timeout"]) == ("Run", 1, 30)
    assert content["report_template"] == base64.b64encode(b"tmpl").decode()
    assert content["Model"]["Calculation"]["Functions"] == [["LinearAnalysis", {"UserInteraction": 1}]]
    results = content["Results"]
    assert list(results) == ["LoadCombinations", "LoadCases", "Forces", "Displacements", "Sections"]
    assert (results["LoadCombinations"], results["LoadCases"]) == ([1, 2], [1, 2, 3])
    assert results["Displacements"]["Functions"] == [["NodalDisplacementByLoadCaseId", {"NodeId": 2}]]

    assert analysis.get_results() == {"Forces": {"1": [1.0]}, "Displacements": {}, "Sections": {}}
    assert "ModelFile" in analysis._result_content  # the stored result stays whole
    stream = analysis.get_result_file()
    assert isinstance(stream, BytesIO) and stream.tell() == 0 and stream.read() == b"result"
    as_file = analysis.get_result_file(as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"result"
    with pytest.raises(ValueError, match="^The model is not available when return_model = False$"):
        analysis.get_model_file()


@pytest.mark.parametrize("results, model_file, command", [
    (True, True, "RunReturnModel"), (True, False, "Run"), (False, True, "CreateModel"), (1, [], "Run")])
def test_command_from_the_flags(model, results, model_file, command):
    analysis = BrennixAnalysis(model, return_results=results, return_model=model_file)
    assert analysis._generate_job_content()._serialize()["command"] == command


def test_both_flags_false_fails_in_execute_before_anything_is_uploaded(worker, model):
    job = worker("brennix").install()
    analysis = BrennixAnalysis(model, return_results=False, return_model=False)
    with pytest.raises(ValueError, match=r"^At least one of 'return_results' or 'return_model' should be True\.$"):
        analysis.execute()
    assert job.requests() == [("POST", "/api/jobs/brennix/")]
    assert len(model._serialize()["Calculation"]["Functions"]) == 1  # nothing was serialized by execute
    with pytest.raises(ValueError, match="^The result file is not available when return_results = False$"):
        analysis.get_result_file()


def test_every_execute_adds_one_linear_analysis(worker, model):
    job = worker("brennix")
    job.result = RESULT
    job.polls = [("SUCCESS", None), ("SUCCESS", None)]
    job.install()
    analysis = BrennixAnalysis(model, return_model=True)
    analysis.execute()
    analysis.execute()
    first, second = uploads(job)
    assert len(first["Model"]["Calculation"]["Functions"]) == 1
    assert len(second["Model"]["Calculation"]["Functions"]) == 2
    assert analysis.get_model_file().getvalue() == b"model bytes"


def test_report_templates(model, tmp_path):
    empty = BrennixAnalysis(model, report_template=BytesIO())._generate_job_content()._serialize()
    assert empty["report_template"] == ""
    path = tmp_path / "template.docx"
    path.write_bytes(b"\x00\x01")
    from_file = BrennixAnalysis(model, report_template=File.from_path(str(path)))._generate_job_content()._serialize()
    assert from_file["report_template"] == "AAE="
    assert "report_template" not in BrennixAnalysis(model)._generate_job_content()._serialize()


def test_getters_before_execute_and_empty_files(model, caplog):
    analysis = BrennixAnalysis(model, return_model=True)
    with pytest.raises(ValueError, match=r"first call \.execute\(\)"):
        analysis.get_results()
    analysis._result_content = dict(RESULT, ModelFile="")
    assert analysis.get_model_file(as_file=True) is None
    del analysis._result_content["ResultFile"]
    with pytest.raises(KeyError):
        analysis.get_result_file()


def test_get_results_owns_each_pair_while_keys_are_stored(model):
    # The copy is a dict the app keeps, and hashing a key while the results are gathered empties
    # it: the results are what the copy held when it was read.
    shared = {}

    class Key:
        hashes = 0

        def __hash__(self):
            Key.hashes += 1
            if Key.hashes == 2:
                shared.clear()
            return 1

    class Content(dict):
        def copy(self):
            return shared

    key = Key()
    shared.update({key: [1.0] * 3, "ModelFile": "", "Forces": {"1": [2.0]}})

    class Analysis(BrennixAnalysis):
        def _get_result_content(self):
            return Content()

    assert Analysis(model).get_results() == {key: [1.0] * 3, "Forces": {"1": [2.0]}}
    assert shared == {}


def test_signature():
    assert str(inspect.signature(BrennixAnalysis)) == (
        "(model: 'Model', *, return_results: 'bool' = True, return_model: 'bool' = False, "
        "report_template: 'Union[BytesIO, File]' = None) -> 'None'")
    assert inspect.signature(BrennixAnalysis.get_model_file).parameters["as_file"].kind is inspect.Parameter.KEYWORD_ONLY
    assert "::version(v13.5.0)" in BrennixAnalysis.get_result_file.__doc__
