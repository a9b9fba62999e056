"""Spreadsheet evaluation through the add-on job, and its result."""

import io

import pytest
import requests

from quenyx.core import File
from quenyx.errors import InternalError, SpreadsheetError
from quenyx.external.spreadsheet import SpreadsheetCalculation, SpreadsheetCalculationInput, SpreadsheetResult

MAPPING = {"SpreadsheetEvaluatorError": SpreadsheetError}
EVALUATE_FIRST = "^Run evaluate spreadsheet first before trying to get results\\.$"


def inputs():
    return [SpreadsheetCalculationInput("x", 1), SpreadsheetCalculationInput("y", 2.5),
            SpreadsheetCalculationInput("X", "text")]


def test_evaluate_sends_the_workbook_and_reads_the_values(addon, storage):
    addon.answer = {"output": {"z": 3.5}}
    calculation = SpreadsheetCalculation(File.from_data(b"workbook"), inputs())
    result = calculation.evaluate()
    (args, kwargs, document), = addon.calls
    assert document == b"workbook"
    assert args[0] == "evaluatespreadsheet/v3/jobs/" and kwargs == {"timeout": 60, "error_mapping": MAPPING}
    body = args[1]
    assert list(body.items()) == [
        ("download_url", storage.server.url_for("/download/slot-1")),
        ("result_upload_url", storage.server.url_for("/upload/slot-2")),
        ("result_upload_fields", {"key": "k-2"}),
        ("result_download_url", storage.server.url_for("/download/slot-2")),
        ("input", {"x": 1, "y": 2.5, "X": "text"}),
        ("include_filled_file", False),
    ]
    assert [slot["body"] for slot in storage.slots] == [{"file_name": ""}, {"file_name": ""}]
    assert [slot["query"] for slot in storage.slots] == [b"", b""]
    assert storage.slots[0]["form"] == {"key": "k-1"}
    assert result.values == {"z": 3.5} and result.get_value("z") == 3.5
    assert calculation.result is result
    with pytest.raises(ValueError, match="^This result does not have a file$"):
        result.file
    with pytest.raises(ValueError, match="^This result does not have a file$"):
        result.file_content


def test_evaluate_with_the_filled_file(addon, storage):
    addon.answer = {"output": {}}
    result = SpreadsheetCalculation(io.BytesIO(b"book"), []).evaluate(True)
    body = addon.calls[0][0][1]
    assert body["input"] == {} and body["include_filled_file"] is True
    assert result.file.source_type is not File.SourceType.URL
    assert result.file_content == b"filled book"
    assert result.values == {}
    with pytest.raises(SpreadsheetError, match="^Unknown cell: z$") as error:
        result.get_value("z")
    assert isinstance(error.value.__cause__, KeyError)


def test_an_in_memory_workbook_is_sent_whole_wherever_it_stands(addon, storage):
    addon.answer = {"output": {}}
    stream = io.BytesIO()
    stream.write(b"just written")
    calculation = SpreadsheetCalculation(stream, [])
    calculation.evaluate()
    calculation.evaluate()
    assert [call[2] for call in addon.calls] == [b"just written", b"just written"]
    # each evaluation reserves a new result slot
    assert [call[0][1]["result_download_url"][-6:] for call in addon.calls] == ["slot-2", "slot-4"]
    assert calculation.file.getvalue_binary() == b"just written"
    assert calculation.file is not calculation.file


def test_an_opened_file_is_closed_after_the_upload_also_on_failure(storage, addon, monkeypatch):
    streams = []

    class Recording(File):
        def open_binary(self):
            streams.append(super().open_binary())
            return streams[-1]

    addon.answer = {"output": {}}
    SpreadsheetCalculation(Recording.from_data(b"wb"), []).evaluate()
    assert streams[-1].closed
    storage.server.clear_all_handlers()
    storage.server.expect_request("/api/storage/temporary_file/").respond_with_data("no", status=500)
    with pytest.raises(requests.HTTPError):
        SpreadsheetCalculation(Recording.from_data(b"wb"), []).evaluate()
    assert len(streams) == 2 and streams[-1].closed


def test_a_url_workbook_is_copied_once(platform, addon, storage):
    platform.expect_request("/files/book.xlsx").respond_with_data(b"remote book")
    url_file = File.from_url(platform.url_for("/files/book.xlsx"))
    calculation = SpreadsheetCalculation(url_file, [])
    assert calculation.file is calculation.file and calculation.file is not url_file
    assert calculation.file.source_type is File.SourceType.PATH
    addon.answer = {"output": {"a": 1}}
    calculation.evaluate()
    assert addon.calls[0][2] == b"remote book"


def test_from_path(tmp_path, addon):
    path = tmp_path / "book.xlsx"
    path.write_bytes(b"on disk")

    class Mine(SpreadsheetCalculation):
        pass

    calculation = Mine.from_path(path, inputs=[])
    assert type(calculation) is Mine and calculation.file.getvalue_binary() == b"on disk"
    addon.answer = {"output": {}}
    calculation.evaluate()
    assert addon.calls[0][2] == b"on disk"


def test_duplicate_names_are_refused_before_anything_is_sent(addon, storage):
    calculation = SpreadsheetCalculation(io.BytesIO(b"b"), [SpreadsheetCalculationInput("x", 1),
                                                            SpreadsheetCalculationInput("x", 2)])
    with pytest.raises(SpreadsheetError, match="^There are two equal named cell input names for name: x$"):
        calculation.evaluate()
    assert storage.slots == [] and addon.calls == []
    with pytest.raises(SpreadsheetError, match=EVALUATE_FIRST):
        calculation.result


def test_a_workbook_of_another_kind(addon, storage):
    calculation = SpreadsheetCalculation("book.xlsx", [])
    with pytest.raises(NotImplementedError):
        calculation.file
    with pytest.raises(NotImplementedError):
        calculation.evaluate()
    assert storage.slots == []


def test_outside_a_job_the_client_cannot_be_made(monkeypatch):
    monkeypatch.delenv("QUENYX_API_ENDPOINT", raising=False)
    with pytest.raises(EnvironmentError, match="Environment is not set"):
        SpreadsheetCalculation(io.BytesIO(b"b"), []).evaluate()


def test_failures_keep_the_previous_result(addon):
    calculation = SpreadsheetCalculation(io.BytesIO(b"b"), [])
    addon.answer = {"output": {"a": 1}}
    first = calculation.evaluate()
    addon.answer = {"no output": 1}
    with pytest.raises(KeyError, match="output"):
        calculation.evaluate()
    addon.error = SpreadsheetError("cannot evaluate")
    with pytest.raises(SpreadsheetError, match="^cannot evaluate$"):
        calculation.evaluate()
    assert calculation.result is first


@pytest.mark.parametrize("kind, raised", [("SpreadsheetEvaluatorError", SpreadsheetError),
                                          ("OtherError", InternalError)])
def test_add_on_errors_through_the_platform(platform, storage, kind, raised):
    platform.expect_request("/api/addons/evaluatespreadsheet/v3/jobs/", method="POST").respond_with_json(
        {"id": 1, "status": "error", "error": {"type": kind, "message": "Cell A1 is broken"}})
    with pytest.raises(raised, match="Cell A1 is broken"):
        SpreadsheetCalculation(io.BytesIO(b"b"), []).evaluate()


def test_results():
    result = SpreadsheetResult(file=File.from_data(b"f"))
    with pytest.raises(ValueError, match="^This result does not contain values$"):
        result.values
    with pytest.raises(SpreadsheetError, match=EVALUATE_FIRST):
        result.get_value("a")
    assert result.file_content == b"f"
    with pytest.raises(TypeError):
        SpreadsheetResult({"a": 1})
