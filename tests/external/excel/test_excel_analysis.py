"""The Excel worker analysis: job content, the run on the worker queue, results and failures."""

import base64
import io
import json
import warnings

import pytest
from werkzeug import Response

from quenyx.core import File
from quenyx.errors import ExecutionError, SpreadsheetError, _OldExcelWorkerError
from quenyx.external import excel as excel_module
from quenyx.external.excel import Excel, Macro
from quenyx.external.farwork import Farwork, _JobContent
from quenyx.external.spreadsheet import DirectInputCell, DirectOutputCell, NamedInputCell, NamedOutputCell

OLD_WORKER = ("You are using an old worker, which should be replaced by a newer version.Contact QUENYX to get a "
              "new worker")
WORKBOOK = b"PK\x03\x04 workbook"
FILLED = b"PK\x03\x04 filled"


def document(named=(), direct=(), key="result_v2", **top):
    return {key: {"filled_template": base64.b64encode(FILLED).decode(), "named_cells": list(named),
                  "direct_cells": list(direct)}, **top}


def uploads(job):
    return [json.loads(request.files["file"].read()) for request, _ in job.server.log if request.path == "/upload/"]


def run(worker, analysis, *documents, polls=None, **execute):
    """Runs ``analysis`` on the loopback worker, which answers the documents in turn."""
    job = worker("excel")
    job.server.clear_all_handlers()
    answers = iter(documents)
    job.server.expect_request("/result/doc.json").respond_with_handler(
        lambda request: Response(json.dumps(next(answers)), 200, content_type="application/json"))
    job.polls = polls or [("SUCCESS", None)] * len(documents)
    job.install()
    analysis.execute(**execute)
    return job


@pytest.mark.parametrize("extension, typed_results, version", [
    (".xlsm", False, 1), (".xlsm", True, 2), (".xlsx", False, 2), (".XLSM", False, 2), (".xlsx", True, 2),
])
def test_job_format_version(extension, typed_results, version):
    analysis = Excel(io.BytesIO(b""), extension=extension, typed_results=typed_results)
    assert analysis._version == version and analysis._queue_name == "excel" and analysis._result_content is None


def test_defaults_and_shared_lists():
    assert Excel(io.BytesIO())._version == 1
    cells = []
    analysis = Excel(File.from_data(b""), None, None, None, cells)
    assert analysis._named_output_cells is cells
    assert analysis._named_input_cells == [] and analysis._macros == [] and analysis._direct_output_cells == []
    assert (analysis.success, analysis.error_message, analysis.result_available()) == (None, None, False)
    assert isinstance(analysis, Farwork) and excel_module.__all__ == ["Excel", "Macro"]


def test_job_content_and_results(worker):
    total, other = NamedOutputCell("total"), NamedOutputCell("other")
    b3 = DirectOutputCell("Sheet1", "B", 3)
    stream = io.BytesIO()
    stream.write(WORKBOOK)  # positioned at its end: still sent whole
    analysis = Excel(stream,
                     named_input_cells=[NamedInputCell("x", 5), NamedInputCell("flag", True)],
                     direct_input_cells=[DirectInputCell("Sheet1", "A", 1, 2.5)],
                     macros=[Macro("first"), Macro("second"), Macro("first")],
                     named_output_cells=[total, other],
                     direct_output_cells=[b3], extension=".xlsx")
    doc = document(named=[{"name": "total", "value": 12}, {"name": "unasked", "value": 1}],
                   direct=[{"sheet_name": "Sheet1", "column": "B", "row": 3, "value": "7"}],
                   warning_message="careful")
    job = run(worker, analysis, doc)
    content, = uploads(job)
    assert list(content.items()) == [
        ("template", base64.b64encode(WORKBOOK).decode()),
        ("input", {"named_cells": [{"name": "x", "value": 5}, {"name": "flag", "value": True}],
                   "direct_cells": [{"sheet_name": "Sheet1", "row": 1, "column": "A", "value": 2.5}]}),
        ("macros", [{"name": "first"}, {"name": "second"}, {"name": "first"}]),
        ("output", {"named_cells": [{"name": "total"}, {"name": "other"}],
                    "direct_cells": [{"sheet_name": "Sheet1", "row": 3, "column": "B"}]}),
        ("command_execution_timeout_seconds", 10),
        ("extension", ".xlsx"),
        ("version", 2),
        ("execution_timeout", 30),
    ]
    assert total.result == 12 and b3.result == "7"
    assert analysis.get_named_cell_result("total") == 12
    assert analysis.get_direct_cell_result("Sheet1", "B", 3) == "7"
    with pytest.raises(RuntimeError, match="^Result for direct output cell is not yet available"):
        analysis.get_named_cell_result("other")
    with pytest.raises(RuntimeError, match=r"^\[Excel\] Cell with name unasked could not be found in output$"):
        analysis.get_named_cell_result("unasked")
    with pytest.raises(RuntimeError, match=r"^\[Excel\] Cell with signature \(Sheet1, B, 4\) could not be found in output$"):
        analysis.get_direct_cell_result("Sheet1", "B", 4)
    assert analysis.success is None and analysis.error_message == "Warning: careful \n"
    assert analysis.filled_template is analysis.filled_template
    assert analysis.filled_template.read() == FILLED
    assert analysis.get_filled_template().getvalue_binary() == FILLED  # whole, after the read


def test_an_empty_analysis_with_a_file_template(worker):
    analysis = Excel(File.from_data(WORKBOOK))
    job = run(worker, analysis, document(success=True), timeout=12)
    content, = uploads(job)
    assert content["input"] == {"named_cells": [], "direct_cells": []} and content["macros"] == []
    assert content["output"] == {"named_cells": [], "direct_cells": []}
    assert content["template"] == base64.b64encode(WORKBOOK).decode()
    assert (content["version"], content["execution_timeout"]) == (1, 12)
    assert analysis.success is True and analysis.error_message == "unknown errors"


def test_equal_named_output_cells_both_receive_the_value(worker):
    first, second = NamedOutputCell("a"), NamedOutputCell("a")
    analysis = Excel(io.BytesIO(b"x"), named_output_cells=[first, second])
    run(worker, analysis, document(named=[{"name": "a", "value": "1"}]))
    assert first.result == second.result == "1"
    first._result_value = "changed"
    assert analysis.get_named_cell_result("a") == "changed"


def test_output_cells_serve_one_run(worker):
    cell = NamedOutputCell("a")
    run(worker, Excel(io.BytesIO(b"x"), named_output_cells=[cell]), document(named=[{"name": "a", "value": 1}]))
    second = Excel(io.BytesIO(b"x"), named_output_cells=[cell])
    with pytest.raises(AttributeError, match="^Result value should only be set once$"):
        run(worker, second, document(named=[{"name": "a", "value": 2}]))
    assert cell.result == 1
    assert second.filled_template.getvalue() == FILLED  # stored before the cells are filled


def test_a_failed_run(worker):
    cell = DirectOutputCell("S", "A", 1)
    analysis = Excel(io.BytesIO(b"x"), direct_output_cells=[cell])
    with pytest.raises(RuntimeError, match="^External Excel run failed: unknown errors$"):
        run(worker, analysis, document(direct=[{"sheet_name": "S", "column": "A", "row": 1, "value": 1}], success=False))
    assert analysis.success is False and analysis.error_message == "unknown errors"
    assert analysis.result_available()
    with pytest.raises(SpreadsheetError, match="^Execute calculation first before trying to get the filled template$"):
        analysis.get_filled_template()
    with pytest.raises(RuntimeError, match="not yet available"):
        analysis.get_direct_cell_result("S", "A", 1)


def test_the_old_worker_fallback(worker):
    cell = NamedOutputCell("total")
    analysis = Excel(io.BytesIO(b"x"), named_input_cells=[NamedInputCell("x", 5)],
                     direct_input_cells=[DirectInputCell("S", "A", 1, 2.5)], named_output_cells=[cell])
    old = document(named=[{"name": "total", "value": "10"}], key="result")
    with pytest.warns(UserWarning) as caught:
        job = run(worker, analysis, old, old, timeout=40)
    assert [str(w.message) for w in caught if w.category is UserWarning] == [OLD_WORKER]
    first, second = uploads(job)
    assert first["input"]["named_cells"] == [{"name": "x", "value": 5}]
    assert second["input"] == {"named_cells": [{"name": "x", "value": "5"}],
                               "direct_cells": [{"sheet_name": "S", "row": 1, "column": "A", "value": "2.5"}]}
    assert [c["execution_timeout"] for c in (first, second)] == [40, 40]
    assert [c["version"] for c in (first, second)] == [1, 1]
    assert [path for _, path in job.requests()].count("/api/jobs/excel/") == 2
    assert cell.result == "10"
    assert "_generate_job_content" not in vars(analysis)
    assert analysis._get_job_content(1)["input"]["named_cells"] == [{"name": "x", "value": 5}]


def test_an_old_worker_then_a_current_one(worker):
    analysis = Excel(io.BytesIO(b"x"), named_output_cells=[NamedOutputCell("a")])
    with pytest.warns(UserWarning):
        run(worker, analysis, document(key="result"), document(named=[{"name": "a", "value": 3}]))
    assert analysis.get_named_cell_result("a") == 3


def test_an_old_worker_with_typed_results(worker):
    analysis = Excel(io.BytesIO(b"x"), typed_results=True)
    with pytest.warns(UserWarning), pytest.raises(ValueError) as raised:
        run(worker, analysis, document(key="result"), document(key="result"))
    assert str(raised.value) == ("It is not possible to use  typed_results=True together with an old worker. "
                                 "Contact QUENYX to get a new worker")
    assert analysis.success is None


@pytest.mark.parametrize("message, expected", [
    ("Filling named cell x failed", "Filling named cell x failed"),
    ("Filling direct cell Sheet1!A1 failed", "Filling direct cell Sheet1!A1 failed"),
    ("Error running macro calc: division by zero", "Error running macro calc: division by zero"),
    ("Filling named cell", "Something went wrong during the execution."),
    ("filling named cell x", "Something went wrong during the execution."),
    ("Unknown trouble", "Something went wrong during the execution."),
    (None, "Something went wrong during the execution."),
    ("Error creating directory", "Error creating directory, please check worker permissions"),
])
def test_worker_failure_messages(worker, message, expected):
    analysis = Excel(io.BytesIO(b"x"))
    with pytest.raises(ExecutionError) as raised:
        run(worker, analysis, polls=[("FAILURE", message)])
    assert str(raised.value) == expected and type(raised.value) is ExecutionError
    assert not analysis.result_available()


def test_reading_before_a_result():
    analysis = Excel(io.BytesIO(b"x"), named_output_cells=[NamedOutputCell("a")])
    with pytest.raises(RuntimeError, match=r"^\[Excel\] Run execute first$"):
        analysis._process_result()
    for call in (lambda: analysis.get_named_cell_result("a"), lambda: analysis.get_direct_cell_result("S", "A", 1)):
        with pytest.raises(RuntimeError, match=r"^\[Excel\] Execute first before trying to get results$"):
            call()
    with pytest.raises(SpreadsheetError):
        analysis.filled_template


def test_reading_documents_directly():
    analysis = Excel(io.BytesIO(b"x"))
    analysis._result_content = document(key="result")
    with pytest.raises(_OldExcelWorkerError):
        analysis._process_result()
    assert analysis.error_message is None
    analysis._process_result(use_old_worker_interface=True)
    assert analysis.filled_template.getvalue() == FILLED
    current = Excel(io.BytesIO(b"x"))
    current._result_content = document()
    current._process_result(True)
    assert current.success is None
    broken = Excel(io.BytesIO(b"x"))
    broken._result_content = {"result_v2": {"filled_template": "", "direct_cells": []}}
    with pytest.raises(TypeError):
        broken._process_result()


@pytest.mark.parametrize("content, text", [
    ({"warning_message": "w", "error_message": "e"}, "Warning: w \nError: e"),
    ({"warning_message": "w"}, "Warning: w \n"),
    ({"error_message": "e"}, "Error: e"),
    ({"warning_message": "", "error_message": ""}, "unknown errors"),
    ({}, "unknown errors"),
    ({"error_message": None}, "Error: None"),
    ({"warning_message": 3}, "Warning: 3 \n"),
])
def test_error_text(content, text):
    assert Excel._create_error_string(content) == text


def test_job_content_hook():
    analysis = Excel(io.BytesIO(b"ab"), named_input_cells=[NamedInputCell("x", 1)])
    content = analysis._generate_job_content()
    assert isinstance(content, _JobContent)
    assert content._serialize()["template"] == base64.b64encode(b"ab").decode()
    assert analysis._generate_job_content(True)._serialize()["input"]["named_cells"] == [{"name": "x", "value": "1"}]
    assert Macro("m").serialize() == {"name": "m"} and Macro(command="c").command == "c"
    with pytest.raises(AttributeError):
        Excel("not a workbook")._generate_job_content()
