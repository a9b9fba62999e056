"""Spreadsheet template filling through the add-on job."""

import io
import logging

import pytest

from quenyx.core import File
from quenyx.errors import SpreadsheetError
from quenyx.external import spreadsheet
from quenyx.external.spreadsheet import (DirectInputCell, DirectOutputCell, InputCellRange, NamedInputCell,
                                         NamedOutputCell, SpreadsheetCalculationInput, SpreadsheetResult,
                                         SpreadsheetTemplate, render_spreadsheet)

MAPPING = {"TypeError": SpreadsheetError, "InvalidInputError": SpreadsheetError,
           "SpreadsheetTemplaterError": SpreadsheetError}


def test_module_surface():
    assert spreadsheet.__all__ == ["DirectInputCell", "DirectOutputCell", "InputCellRange", "NamedInputCell",
                                   "NamedOutputCell", "render_spreadsheet", "SpreadsheetCalculation",
                                   "SpreadsheetCalculationInput", "SpreadsheetResult", "SpreadsheetTemplate"]
    assert spreadsheet.logger is logging.getLogger("quenyx.external.spreadsheet")


def test_render_sends_the_cells_and_returns_the_result_file(addon, storage):
    cell_range = InputCellRange("Sheet1", "B", 3, [[1, 2], [3, 4]])
    cells = [NamedInputCell("a", 1), DirectInputCell("Sheet1", "A", 3, True), cell_range,
             SpreadsheetCalculationInput("b", "x"), DirectInputCell("Sheet1", "a", 3, 2.5)]
    with io.BytesIO(b"template") as template:
        result = render_spreadsheet(template, cells)
    (args, kwargs, document), = addon.calls
    assert document == b"template"
    assert args[0] == "fillspreadsheet/v2/jobs/" and kwargs == {"timeout": 60, "error_mapping": MAPPING}
    assert list(args[1].items()) == [
        ("download_url", storage.server.url_for("/download/slot-1")),
        ("result_upload_url", storage.server.url_for("/upload/slot-2")),
        ("result_upload_fields", {"key": "k-2"}),
        ("result_download_url", storage.server.url_for("/download/slot-2")),
        ("named_cells", {"a": {"value": 1}, "b": {"value": "x"}}),
        ("direct_cells", [{"sheet_name": "Sheet1", "row": 3, "column": "A", "value": True},
                          {"sheet_name": "Sheet1", "row": 3, "column": "a", "value": 2.5}]),
        ("cell_ranges", [cell_range.serialize()]),
    ]
    assert isinstance(result, File) and result.source_type is File.SourceType.URL
    assert result.source == storage.server.url_for("/download/slot-2")
    assert result.getvalue_binary() == b"filled template"


def test_an_empty_cell_list_still_runs_the_job(addon):
    render_spreadsheet(io.BytesIO(b"t"), cells=[])
    body = addon.calls[0][0][1]
    assert (body["named_cells"], body["direct_cells"], body["cell_ranges"]) == ({}, [], [])


@pytest.mark.parametrize("cells, error, message", [
    ([DirectInputCell("Sheet1", "A", 3.0, 1), DirectInputCell("Sheet1", "A", 3, 2)], SpreadsheetError,
     "There are two equal direct cell addresses for address: ('Sheet1', 3, 'A')"),
    ([NamedInputCell("a", 1), SpreadsheetCalculationInput("a", 2)], SpreadsheetError,
     "There are two equal named cells for name: a"),
    ([NamedInputCell("a", 1), NamedOutputCell("b")], ValueError, "Undefined cell type"),
    ([NamedInputCell("a", 1), NamedInputCell("a", 1), DirectOutputCell("S", "A", 1)], SpreadsheetError,
     "There are two equal named cells for name: a"),
    (["A1"], ValueError, "Undefined cell type"),
])
def test_rejected_cell_lists_send_nothing(addon, storage, cells, error, message):
    with pytest.raises(error) as raised:
        render_spreadsheet(io.BytesIO(b"t"), cells)
    assert str(raised.value) == message
    assert storage.slots == [] and addon.calls == []


def test_only_like_cells_are_duplicates(addon):
    cells = [NamedInputCell("A3", 1), DirectInputCell("Sheet1", "A", 3, 2), InputCellRange("Sheet1", "A", 3, [[1]]),
             InputCellRange("Sheet1", "A", 3, [[1]]), NamedInputCell("a3", 1)]
    render_spreadsheet(io.BytesIO(b"t"), cells)
    assert len(addon.calls[0][0][1]["cell_ranges"]) == 2


def test_add_on_error_reaches_the_app_unchanged(addon, storage):
    addon.error = SpreadsheetError("bad template")
    with pytest.raises(SpreadsheetError) as raised:
        render_spreadsheet(io.BytesIO(b"t"), [])
    assert raised.value is addon.error


def test_mapped_error_through_the_platform(platform, storage):
    platform.expect_request("/api/addons/fillspreadsheet/v2/jobs/", method="POST").respond_with_json(
        {"id": 1, "status": "error", "error": {"type": "InvalidInputError", "message": "Sheet missing"}})
    with pytest.raises(SpreadsheetError, match="Sheet missing"):
        render_spreadsheet(io.BytesIO(b"t"), [])


def test_template_class(addon, storage):
    template = SpreadsheetTemplate(io.BytesIO(b"t1"), [NamedInputCell("a", 1)])
    with pytest.raises(SpreadsheetError, match="^Render template first before trying to get results$"):
        template.result
    first = template.render()
    assert isinstance(first, SpreadsheetResult) and template.result is first
    assert first.file_content == b"filled t1" and first.file.source_type is not File.SourceType.URL
    with pytest.raises(ValueError, match="^This result does not contain values$"):
        first.values
    second = template.render()
    assert template.result is second and len(addon.calls) == 2
    addon.error = SpreadsheetError("broken")
    with pytest.raises(SpreadsheetError):
        template.render()
    assert template.result is second


def test_from_path_reads_whole_file_and_closes_it(tmp_path, addon, monkeypatch):
    path = tmp_path / "template.xlsx"
    path.write_bytes(b"from disk")
    opened = []
    real_open = open

    def recording_open(*args, **kwargs):
        opened.append(real_open(*args, **kwargs))
        return opened[-1]

    monkeypatch.setattr("builtins.open", recording_open)

    class Mine(SpreadsheetTemplate):
        pass

    template = Mine.from_path(str(path), input_cells=[])
    assert type(template) is Mine and opened[-1].closed
    assert template._file.tell() == len(b"from disk")  # not rewound: sent whole all the same
    assert template.render().file_content == b"filled from disk"
    assert template.render().file_content == b"filled from disk"
    with pytest.raises(FileNotFoundError):
        SpreadsheetTemplate.from_path(tmp_path / "missing.xlsx", [])


def test_from_path_closes_the_file_when_reading_fails(monkeypatch, tmp_path):
    path = tmp_path / "t.xlsx"
    path.write_bytes(b"x")
    opened = []
    real_open = open

    class Failing(io.FileIO):
        def read(self, *args):
            raise OSError("disk gone")

    def failing_open(file, mode="r", *args, **kwargs):
        opened.append(Failing(file, "r"))
        return opened[-1]

    monkeypatch.setattr("builtins.open", failing_open)
    with pytest.raises(OSError, match="disk gone"):
        SpreadsheetTemplate.from_path(path, [])
    monkeypatch.setattr("builtins.open", real_open)
    assert opened[0].closed
