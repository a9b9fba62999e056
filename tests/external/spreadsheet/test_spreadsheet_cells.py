"""The spreadsheet cell vocabulary: wire forms, result matching, set-once results, ranges."""

import enum
import logging

import numpy as np
import pytest

from quenyx.external import spreadsheet
from quenyx.external.spreadsheet import (DirectInputCell, DirectOutputCell, InputCellRange, NamedInputCell,
                                         NamedOutputCell, SpreadsheetCalculationInput, stringify_value)

NO_RESULT = "Result for direct output cell is not yet available, execute first."


class Level(enum.IntEnum):
    HIGH = 3


def excel_warnings(caplog):
    return [(r.name, r.levelno, r.getMessage()) for r in caplog.records]


def line(type_text):
    return ("quenyx.external.spreadsheet", logging.WARNING,
            f"[EXCEL] WARNING: Type {type_text} probably not supported for excel insertion.")


@pytest.mark.parametrize("value, text", [(True, "True"), (3, "3"), (2.5, "2.5"), ("x", "x")])
def test_supported_values_are_written_as_text_without_a_log_line(caplog, recwarn, value, text):
    with caplog.at_level(logging.DEBUG):
        assert stringify_value(value) == text
    assert caplog.records == [] and len(recwarn) == 0


def test_a_text_value_comes_back_as_itself():
    value = "some text"
    assert stringify_value(value) is value


@pytest.mark.parametrize("value, text, type_text", [
    ([1], "[1]", "<class 'list'>"),
    (None, "None", "<class 'NoneType'>"),
    (Level.HIGH, str(Level.HIGH), "<enum 'Level'>"),
    (np.float64(1.5), "1.5", "<class 'numpy.float64'>"),
])
def test_other_types_are_logged_at_warning_level_not_warned(caplog, recwarn, value, text, type_text):
    with caplog.at_level(logging.DEBUG):
        assert stringify_value(value) == text
    assert excel_warnings(caplog) == [line(type_text)]
    assert [w for w in recwarn if not issubclass(w.category, ResourceWarning)] == []


def test_input_cells_report_an_unsupported_value_when_built(caplog):
    with caplog.at_level(logging.WARNING):
        NamedInputCell("a", [1])
        DirectInputCell("Sheet1", "A", 1, {"x": 1})
    assert excel_warnings(caplog) == [line("<class 'list'>"), line("<class 'dict'>")]


def test_named_input_cell_forms():
    cell = NamedInputCell("width", 3)
    assert cell.serialize() == {"name": "width", "value": 3}
    assert cell.serialize(True) == {"name": "width", "value": "3"}
    assert cell.serialize_for_fill_spreadsheet() == {"width": {"value": 3}}
    assert type(NamedInputCell("flag", True).serialize()["value"]) is bool
    # The converted form keeps the text of the value given at construction.
    cell.value = 4.5
    assert cell.serialize(convert_value_to_str=True) == {"name": "width", "value": "3"}
    assert cell.serialize() == {"name": "width", "value": 4.5}
    assert cell.serialize_for_fill_spreadsheet() == {"width": {"value": 4.5}}


def test_direct_input_cell_forms():
    cell = DirectInputCell("Sheet1", "B", 2, 7)
    assert list(cell.serialize()) == ["sheet_name", "row", "column", "value"]
    assert cell.serialize() == {"sheet_name": "Sheet1", "row": 2, "column": "B", "value": 7}
    assert cell.serialize(convert_value_to_str=1)["value"] == "7"
    cell.value = False
    assert cell.serialize(True)["value"] == "False"
    assert cell.serialize()["value"] is False


def test_output_cell_forms():
    assert NamedOutputCell("total").serialize() == {"name": "total"}
    assert list(DirectOutputCell("S", "C", 9).serialize().items()) == [("sheet_name", "S"), ("row", 9), ("column", "C")]


def test_text_forms():
    assert repr(NamedInputCell("a", "x")) == "NamedInputCell(name='a', value='x')"
    assert repr(SpreadsheetCalculationInput("b", 1.5)) == "NamedInputCell(name='b', value=1.5)"
    assert repr(DirectInputCell("Sheet1", "A", 2, None)) == "DirectInputCell(sheet_name='Sheet1', column='A', row=2, value=None)"
    named, direct = NamedOutputCell("n"), DirectOutputCell("S", "G", 4)
    assert repr(named) == "NamedOutputCell(name='n')"
    assert repr(direct) == "DirectOutputCell(sheet_name='S', column='G', row=4)"
    named.result, direct.result = 1, 2
    assert (repr(named), repr(direct)) == ("NamedOutputCell(name='n')", "DirectOutputCell(sheet_name='S', column='G', row=4)")
    assert repr(InputCellRange("S", "B", 3, [[1]])) == "InputCellRange(sheet_name='S', left_column='B', top_row=3, data=...)"


@pytest.mark.parametrize("entry, expected", [
    ({"name": "total", "value": 1}, True),
    ({"name": "Total"}, False),
    ({"name": "other"}, False),
])
def test_named_output_cell_matching(entry, expected):
    assert NamedOutputCell("total").equals(entry) is expected


@pytest.mark.parametrize("entry, expected", [
    ({"sheet_name": "Sheet1", "row": 3, "column": "B"}, True),
    ({"sheet_name": "Sheet1", "row": 3.0, "column": "B"}, True),
    ({"sheet_name": "Sheet1", "row": "3", "column": "B"}, False),
    ({"sheet_name": "Sheet1", "row": 3, "column": "b"}, False),
    ({"sheet_name": "sheet1", "row": 3, "column": "B"}, False),
    ({"sheet_name": "Other"}, False),  # stops before the missing keys
])
def test_direct_output_cell_matching(entry, expected):
    assert DirectOutputCell("Sheet1", "B", 3).equals(entry) is expected


@pytest.mark.parametrize("cell, entry, key", [
    (NamedOutputCell("a"), {"value": 1}, "name"),
    (DirectOutputCell("S", "A", 1), {"sheet_name": "S", "column": "A"}, "row"),
])
def test_matching_an_entry_without_a_compared_key(cell, entry, key):
    with pytest.raises(KeyError, match=key):
        cell.equals(entry)


@pytest.mark.parametrize("cell", [NamedOutputCell("a"), DirectOutputCell("S", "A", 1)])
def test_results_are_set_once(cell):
    with pytest.raises(RuntimeError, match=f"^{NO_RESULT}$"):
        cell.result
    cell.result = None  # still empty
    with pytest.raises(RuntimeError):
        cell.result
    cell.result = 0
    assert cell.result == 0
    with pytest.raises(AttributeError, match="^Result value should only be set once$"):
        cell.result = 5
    assert cell.result == 0


@pytest.mark.parametrize("value", [False, 0, ""])
def test_falsy_results_count_as_results(value):
    cell = NamedOutputCell("a")
    cell.result = value
    assert cell.result == value and type(cell.result) is type(value)
    with pytest.raises(AttributeError):
        cell.result = value


def test_range_keeps_the_very_list():
    data = [[1, 2, 3], [4, 5, 6], ["a", "b", "c"]]
    cell_range = InputCellRange("Sheet1", "B", 3, data)
    form = cell_range.serialize()
    assert form == {"top_left_cell": {"column": "B", "row": 3, "sheet_name": "Sheet1"}, "data": data}
    assert list(form["top_left_cell"]) == ["column", "row", "sheet_name"]
    assert form["data"] is data
    data.append([7, 8, 9])
    assert cell_range.serialize()["data"][-1] == [7, 8, 9]
    assert InputCellRange(sheet_name="S", left_column="A", top_row=1, data=[[1]]).serialize()["data"] == [[1]]


@pytest.mark.parametrize("data, message", [
    ([], "data should be non-empty"),
    ([[]], "data should be non-empty"),
    ([[], [1]], "data should be non-empty"),
    ([[1], []], "data should be rectangular"),
    ([[1, 2], [3]], "data should be rectangular"),
    ([[1], [2], [3, 4]], "data should be rectangular"),
])
def test_bad_range_data(data, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        InputCellRange("S", "A", 1, data)


@pytest.mark.parametrize("data, expected", [([], True), ([[1]], True), ([[1, 2], [3, 4]], True),
                                            ([[1], [2, 3]], False), ([[1, 2], [3, 4], []], False)])
def test_rectangular(data, expected):
    assert spreadsheet._list_of_lists_is_rectangular(data) is expected


@pytest.mark.parametrize("base, args", [(spreadsheet._NamedCellBaseClass, ("a",)),
                                        (spreadsheet._DirectCellBaseClass, ("S", "A", 1))])
def test_abstract_bases(base, args):
    with pytest.raises(TypeError, match="abstract"):
        base(*args)


def test_class_shapes_and_keywords():
    assert SpreadsheetCalculationInput.__bases__ == (NamedInputCell,)
    assert NamedInputCell.__bases__ == (spreadsheet._NamedCellBaseClass,)
    assert DirectOutputCell.__bases__ == (spreadsheet._DirectCellBaseClass,)
    assert spreadsheet._NamedCellBaseClass.__bases__[0].__name__ == "ABC"
    cell = DirectInputCell(sheet_name="S", column="A", row=1, value=2)
    assert (cell.sheet_name, cell.column, cell.row, cell.value) == ("S", "A", 1, 2)
    with pytest.raises(TypeError):
        NamedInputCell("only a name")

    class Mine(NamedOutputCell):
        def __init__(self, name):
            super().__init__(name.upper())

    mine = Mine("x")
    assert mine.name == "X" and mine.equals({"name": "X"})
