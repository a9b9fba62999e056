"""Table cells and headers, table results from rows, data frames and styled data frames."""

import datetime
import hashlib
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

from quenyx.core import Color
from quenyx.views import TableCell, TableHeader, TableResult, _TableSubResult


def table(data, **kwargs):
    return TableResult(data, **kwargs)._serialize()["table"]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


# ---- cells and headers ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "value, kind",
    [(None, None), (True, "boolean"), ("", "string"), (1, "number"), (1.5, "number"),
     (datetime.date(2024, 1, 2), "date"), (datetime.datetime(2024, 1, 2, 3), "date"),
     (pd.Timestamp("2024-01-02"), "date"), (np.float64(1.0), "number")],
)
def test_inferred_types(value, kind):
    inferred = TableCell(value)._get_inferred_type()
    assert (inferred.value if inferred else None) == kind


def test_unsupported_value():
    with pytest.raises(ValueError, match=r"^value \[1, 2\] is of unsupported type <class 'list'>$"):
        TableCell([1, 2])._get_inferred_type()


def test_cell_json():
    assert TableCell(1)._serialize() == {"value": 1}
    cell = TableCell(datetime.datetime(2024, 1, 2, 3, 4, 5), text_color=Color(255, 0, 0),
                     background_color=Color(0, 0, 255), text_style="bold")
    assert cell._serialize() == {"value": "2024-01-02T03:04:05", "text_color": "#ff0000",
                                 "background_color": "#0000ff", "text_style": "bold"}
    assert TableCell("a", text_style="")._serialize() == {"value": "a"}
    with pytest.raises(ValueError, match="^text_style must be either 'bold' or 'italic'$"):
        TableCell("a", text_style="Bold")


def test_header_json_and_checks():
    assert TableHeader("")._serialize(column_index=0) == {"data_type": "mixed", "id": md5("0")}
    assert TableHeader("A")._serialize(column_index=None) == {"data_type": "mixed", "title": "A"}
    header = TableHeader("Area", align=TableHeader._ALIGN.LEFT, num_decimals=0)
    assert header._serialize(column_index=2) == {"data_type": "mixed", "id": md5("2Area"), "title": "Area",
                                                 "align": "left", "num_decimals": 0}
    with pytest.raises(ValueError, match="^align must be 'center', 'left' or 'right'$"):
        TableHeader("x", align="LEFT")
    with pytest.raises(ValueError, match=r"^num_decimals must be > 0$"):
        TableHeader("x", align="bad", num_decimals=-1)
    assert [m.value for m in TableHeader._TYPE] == ["string", "number", "boolean", "date", "mixed"]
    assert TableHeader._conflicting_props == {"num_decimals": "_num_decimals", "align": "_align"}


# ---- serialization -------------------------------------------------------------------------


def test_rows_are_padded_and_headers_made():
    data = table([[1, "a", True], [2]])
    assert data["data"] == [[{"value": 1}, {"value": "a"}, {"value": True}],
                            [{"value": 2}, {"value": None}, {"value": None}]]
    assert data["column_headers"] == [{"data_type": "number", "id": md5("0")}, {"data_type": "string", "id": md5("1")},
                                      {"data_type": "boolean", "id": md5("2")}]
    assert data["row_headers"] == [{"data_type": "mixed"}, {"data_type": "number"}]
    assert data["enable_sorting_and_filtering"] is True


def test_single_empty_row_and_no_rows():
    assert table([[]]) == {"data": [[]], "column_headers": [], "row_headers": [{"data_type": "mixed"}],
                           "enable_sorting_and_filtering": True}
    assert table([]) == {"data": [], "column_headers": [], "row_headers": [], "enable_sorting_and_filtering": True}
    assert table([], enable_sorting_and_filtering=False)["enable_sorting_and_filtering"] is False


@pytest.mark.parametrize(
    "kwargs, message",
    [({"column_headers": ["a", "b"]}, "^2 column headers provided, but data has 3 columns$"),
     ({"row_headers": ["a", "b", "c"]}, "^3 row headers provided, but data has 2 rows$"),
     ({"column_headers": ["a"], "row_headers": ["a"]}, "^1 column headers provided, but data has 3 columns$")],
)
def test_header_counts(kwargs, message):
    with pytest.raises(ValueError, match=message):
        table([[1, 2, 3], [4, 5, 6]], **kwargs)


def test_given_headers_are_copied_not_changed():
    column = TableHeader("c", align="left", num_decimals=2)
    row = TableHeader("r", align="right")
    with pytest.warns(UserWarning) as record:
        data = table([[1]], column_headers=[column], row_headers=[row])
    assert [str(w.message) for w in record] == [
        "Property align in row header 'r' is conflicting with align in one or more column headers. Styling of row "
        "header will be ignored"]
    assert data["row_headers"] == [{"data_type": "number", "title": "r"}]
    assert data["column_headers"][0]["align"] == "left"
    assert (row._align, row._data_type, column._data_type) == ("right", None, None)


def test_decimals_conflicts():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        table([[1]], column_headers=[TableHeader("c", num_decimals=0)], row_headers=[TableHeader("r", num_decimals=2)])
        table([[1]], column_headers=[TableHeader("c", align="left")], row_headers=[TableHeader("r", align="left")])
    with pytest.warns(UserWarning, match="^Property num_decimals in row header 'r'"):
        data = table([[1, 2]], column_headers=[TableHeader("a", num_decimals=3), TableHeader("b", num_decimals=4)],
                     row_headers=[TableHeader("r", num_decimals=2)])
    assert "num_decimals" not in data["row_headers"][0]


@pytest.mark.parametrize("flag, resolved", [(None, False), (False, False)])
def test_mixed_columns(flag, resolved):
    data = table([[1], ["a"]], enable_sorting_and_filtering=flag)
    assert data["column_headers"][0]["data_type"] == "mixed"
    assert data["enable_sorting_and_filtering"] is resolved


def test_mixed_column_refused_when_sorting_is_asked_for():
    with pytest.raises(ValueError, match=r"^value 'a' is of type <class 'str'>, whereas the column is of type "
                                         r"'number'\. Mixed-type columns are not allowed with "
                                         r"enable_sorting_and_filtering=True$"):
        table([[1], ["a"]], enable_sorting_and_filtering=True)
    data = table([[1, "a"], [2, "b"]], enable_sorting_and_filtering=True)
    assert data["row_headers"][0]["data_type"] == "mixed" and data["enable_sorting_and_filtering"] is True


def test_column_types_skip_none():
    assert table([[True], [1]])["column_headers"][0]["data_type"] == "mixed"
    assert table([[None], [1], [None]])["column_headers"][0]["data_type"] == "number"
    assert table([[None], [None]])["column_headers"][0]["data_type"] == "mixed"


def test_cells_keep_their_style_and_unsupported_values_fail():
    cell = TableCell(1, text_style="italic")
    assert table([[cell]])["data"] == [[{"value": 1, "text_style": "italic"}]]
    with pytest.raises(ValueError, match="unsupported type"):
        table([[object()]])


# ---- TableResult ---------------------------------------------------------------------------


def test_rows_are_kept_as_given():
    rows = [[1, 2]]
    result = TableResult(rows)
    assert result.data is rows and result.column_headers is None and result.enable_sorting_and_filtering is None
    assert TableResult("ab").data == "ab"
    assert result._sub_results is not result._sub_results
    assert list(result._serialize()) == ["table"]
    stored = {"data": []}
    assert _TableSubResult._deserialize(stored, api=None, workspace_id=1) is stored


def test_data_frame():
    frame = pd.DataFrame([[1, 4], [2, 3]])
    result = TableResult(frame)
    assert result.data == [[1, 4], [2, 3]] and all(type(v) is int for row in result.data for v in row)
    assert result.column_headers == ["0", "1"] and result.row_headers == ["0", "1"]
    frame = pd.DataFrame({"a": [1.0, np.nan], "b": ["x", "y"]}, index=["r1", "r2"])
    result = TableResult(frame, column_headers=["A", "B"])
    assert result.data == [[1.0, "x"], [None, "y"]]
    assert result.column_headers == ["A", "B"] and result.row_headers == ["r1", "r2"]
    assert np.isnan(frame["a"].iloc[1])


def test_styled_data_frame():
    frame = pd.DataFrame({"a": [3, 1], "b": [0.5, 2.5]})
    styler = frame.style.highlight_min(color="red")
    data, columns, rows = TableResult._convert_from_pandas_styler(styler)
    from pandas.io.formats.excel import CSSToExcelConverter

    red = Color.from_hex(CSSToExcelConverter().color_to_excel("red"))
    assert data[0][0] == 3 and data[1][1] == 2.5
    assert isinstance(data[1][0], TableCell) and data[1][0].background_color == red and data[1][0].value == 1
    assert isinstance(data[0][1], TableCell) and data[0][1].background_color == red
    assert [h.title for h in columns] == ["a", "b"] and [h.title for h in rows] == ["0", "1"]
    assert all(h._align is None for h in columns + rows)


def test_styler_text_styles_colours_and_alignment():
    frame = pd.DataFrame({10: [1, 2], "x": [3, 4]})

    def styles(column):
        if column.name == "x":
            return ["text-align: center; font-style: italic; font-weight: bold; color: red; color: blue"] * 2
        return ["font-style: italic"] * 2

    data, columns, rows = TableResult._convert_from_pandas_styler(frame.style.apply(styles))
    cell = data[0][1]
    assert cell._text_style == "bold" and cell.text_color.hex == "#0000ff"
    assert data[0][0]._text_style == "italic"
    assert [h.title for h in columns] == ["10", "x"]
    assert [h._align for h in columns] == [None, "center"] and [h._align for h in rows] == [None, None]

    one = pd.DataFrame({"a": [1, 2]}).style.set_properties(**{"text-align": "right"})
    _, columns, rows = TableResult._convert_from_pandas_styler(one)
    assert columns[0]._align == "right" and [h._align for h in rows] == ["right", "right"]


def test_styler_with_explicit_headers():
    styler = pd.DataFrame({"a": [np.nan]}).style
    result = TableResult(styler, row_headers=[])
    assert result.data == [[None]] and result.row_headers == [] and [h.title for h in result.column_headers] == ["a"]




# ---- data frames of every column kind --------------------------------------------------------


def frame_cases():
    day = datetime.date(2024, 5, 6)
    dates = pd.to_datetime(["2024-01-02 00:00:00", "2024-01-03 04:05:06.123456789"], format="ISO8601")
    block = pd.DataFrame(np.arange(12.0).reshape(4, 3), columns=["p", "q", "p"])  # strided columns
    block.iloc[1, 1] = np.nan
    block["s"] = list("wxyz")
    return {
        "mixed": pd.DataFrame({"f": [1.5, np.nan, -0.0], "i": [1, 2, 3], "b": [True, False, True],
                               "s": ["x", None, "z"], "d": pd.to_datetime(["2024-01-02", None, "2024-03-04"]),
                               "o": [day, None, datetime.datetime(2024, 1, 2, 3)]}),
        "numbers only": pd.DataFrame({"f": [1.5, 2.5], "i": [1, 2]}),
        "numbers with NaN": pd.DataFrame({"f": [1.5, np.nan], "i": [1, 2]}),
        "all NaN": pd.DataFrame({"f": [np.nan, np.nan], "s": ["a", "b"]}),
        "booleans and numbers": pd.DataFrame({"b": [True, False], "i": [1, 2]}),
        "booleans only": pd.DataFrame({"b": [True, False], "c": [False, False]}),
        "dates only": pd.DataFrame({"d": dates[:1].repeat(2)}),
        "dates with NaT": pd.DataFrame({"d": pd.to_datetime(["2024-01-02", None])}),
        "nanosecond dates and numbers": pd.DataFrame({"d": dates, "i": [1, 2]}),
        "small and unsigned numbers": pd.DataFrame({"f": np.array([0.1, np.nan], dtype=np.float32),
                                                    "u": np.array([1, 2**64 - 1], dtype=np.uint64),
                                                    "k": np.array([-128, 127], dtype=np.int8), "s": ["a", "b"]}),
        "big integers": pd.DataFrame({"i": [-(2**63), 2**63 - 1], "f": [np.inf, -np.inf], "s": ["a", "b"]}),
        "objects": pd.DataFrame({"o": pd.Series([1, "a", None, np.nan, day, 2.5, True], dtype=object),
                                 "i": range(7)}),
        "objects that pandas counts as missing": pd.DataFrame(
            {"o": pd.Series([pd.NA, pd.NaT, np.float64("nan"), np.datetime64("NaT", "ns"), 1], dtype=object),
             "i": range(5)}),
        "timestamps in objects": pd.DataFrame({"o": pd.Series([pd.Timestamp("2024-01-02"), pd.NaT], dtype=object),
                                               "i": [1, 2]}),
        "categories": pd.DataFrame({"c": pd.Categorical(["a", "b"]), "i": [1, 2]}),
        "nullable integers": pd.DataFrame({"n": pd.array([1, None], dtype="Int64"), "i": [1, 2]}),
        "time zones": pd.DataFrame({"d": pd.to_datetime(["2024-01-02", None]).tz_localize("UTC"), "i": [1, 2]}),
        "time spans": pd.DataFrame({"t": pd.to_timedelta([1, None], unit="s"), "s": ["a", "b"]}),
        "texts with pd.NA": pd.DataFrame({"s": pd.array(["a", None], dtype="string"), "i": [1, 2]}),
        "texts only": pd.DataFrame({"s": ["a", "b"], "t": ["c", None]}),
        "strided block, repeated labels": block,
        "no rows": pd.DataFrame({"f": [], "s": []}),
        "no columns": pd.DataFrame(index=range(3)),
    }


def typed(rows):
    return [[(type(v), v) for v in row] for row in rows]


@pytest.mark.parametrize("name", list(frame_cases()))
def test_frame_rows_are_those_of_the_frame_with_nan_replaced(name):
    frame = frame_cases()[name]
    before = frame.copy()
    expected = frame.replace({float("nan"): None}).values.tolist()
    result = TableResult(frame)
    assert typed(result.data) == typed(expected)
    assert all(type(row) is list for row in result.data)
    pd.testing.assert_frame_equal(frame, before)
    assert result.row_headers == [str(label) for label in frame.index]
    assert result.column_headers == [str(label) for label in frame.columns]


def test_frame_json():
    frame = pd.DataFrame({"x": [0.5, np.nan, 2.0], "flag": [True, False, True], "name": ["a", "b", None],
                          "day": [datetime.date(2024, 1, 2), datetime.date(2024, 1, 2), None],
                          "at": pd.to_datetime(["2024-01-02 03:04:05", "2024-01-02", "2024-01-02 00:00:00.5"],
                                               format="ISO8601")},
                         index=["r0", "r1", ""])
    assert table(frame) == {
        "data": [[{"value": 0.5}, {"value": True}, {"value": "a"}, {"value": "2024-01-02"},
                  {"value": "2024-01-02T03:04:05"}],
                 [{"value": None}, {"value": False}, {"value": "b"}, {"value": "2024-01-02"},
                  {"value": "2024-01-02T00:00:00"}],
                 [{"value": 2.0}, {"value": True}, {"value": None}, {"value": None},
                  {"value": "2024-01-02T00:00:00.500000"}]],
        "column_headers": [{"data_type": t, "id": md5(f"{i}{title}"), "title": title} for i, (title, t) in enumerate(
            [("x", "number"), ("flag", "boolean"), ("name", "string"), ("day", "date"), ("at", "date")])],
        "row_headers": [{"data_type": "mixed", "title": "r0"}, {"data_type": "mixed", "title": "r1"},
                        {"data_type": "mixed"}],
        "enable_sorting_and_filtering": True,
    }
    one_type = pd.DataFrame({"a": [1, np.nan], "b": [np.nan, np.nan]})
    assert table(one_type)["row_headers"] == [{"data_type": "number", "title": "0"},
                                              {"data_type": "mixed", "title": "1"}]


class Zone(datetime.tzinfo):
    def utcoffset(self, dt):
        return datetime.timedelta(hours=2)


class Day(datetime.date):
    def isoformat(self):
        return "day " + super().isoformat()


def test_date_values_and_cells_in_reading_order():
    calls = []

    class Traced(TableCell):
        def _serialize(self):
            calls.append(self.value)
            return super()._serialize()

    class TracedDay(Day):
        def isoformat(self):
            calls.append(self)
            return super().isoformat()

    first, again = datetime.datetime(2024, 1, 2, 3, 4, 5, 6), datetime.datetime(2024, 1, 2, 3, 4, 5, 6)
    rows = [[first, datetime.date(2024, 1, 2), Traced(1)],
            [again, TracedDay(2024, 1, 3), datetime.datetime(2024, 1, 2, tzinfo=Zone())],
            [datetime.datetime(2024, 1, 2), pd.Timestamp("2024-01-02 03:04:05.000000007"), Traced("a")]]
    data = table(rows)["data"]
    assert [[cell["value"] for cell in row] for row in data] == [
        ["2024-01-02T03:04:05.000006", "2024-01-02", 1],
        ["2024-01-02T03:04:05.000006", "day 2024-01-03", "2024-01-02T00:00:00+02:00"],
        ["2024-01-02T00:00:00", "2024-01-02T03:04:05.000000007", "a"]]
    assert calls == [1, TracedDay(2024, 1, 3), "a"]


@pytest.mark.parametrize("value", [datetime.date.min, datetime.date.max, datetime.date(999, 12, 31),
                                   datetime.datetime.min, datetime.datetime.max,
                                   datetime.datetime(2024, 1, 2, 3, 4, 5, 1), datetime.datetime(2024, 10, 20, 23, 59),
                                   datetime.datetime(2024, 1, 2, 3, fold=1)])
def test_date_texts_as_isoformat(value):
    assert table([[value, value]])["data"] == [[{"value": value.isoformat()}] * 2]


def test_int_labels_as_str():
    labels = [0, -7, 2**63 - 1, -2**63, 2**63, -2**70, 10**30]
    frame = pd.DataFrame({"a": range(len(labels))}, index=labels)
    assert [h["title"] for h in table(frame)["row_headers"]] == [str(label) for label in labels]


@pytest.mark.parametrize("rows", [[(1, "a"), [2]], ((1, "a"), (2,)), [range(1, 2), ["x", None]]],
                         ids=["tuples", "tuple of tuples", "range"])
def test_rows_of_any_sequence(rows):
    lists = [list(row) for row in rows]
    assert table(rows) == table(lists)
    assert [list(row) for row in rows] == lists


def test_replaced_header_class_and_conflicting_props(monkeypatch):
    import quenyx.views as views

    made = []

    class Header(TableHeader):
        def __init__(self, title, **kwargs):
            made.append(title)
            super().__init__(title.upper(), **kwargs)

    monkeypatch.setattr(views, "TableHeader", Header)
    assert table([[1]], row_headers=["r"])["row_headers"] == [{"data_type": "number", "title": "R"}]
    assert made == ["r", ""]
    monkeypatch.undo()
    monkeypatch.setattr(TableHeader, "_conflicting_props", {"title": "title"})
    with pytest.warns(UserWarning, match="^Property title in row header 'r' is conflicting with title"):
        data = table([[1], [2]], row_headers=["r", "c"], column_headers=["c"])
    assert data["row_headers"] == [{"data_type": "number"}, {"data_type": "number", "title": "c"}]


def test_cell_type_of_its_own():
    class Kind:
        value = "kind"

    class Cell(TableCell):
        def _get_inferred_type(self):
            return Kind()

    data = table([[Cell(1), Cell(2)], [3, None]])
    assert [h["data_type"] for h in data["column_headers"]] == ["mixed", "kind"]
    assert data["row_headers"] == [{"data_type": "kind"}, {"data_type": "number"}]
    assert data["enable_sorting_and_filtering"] is False
    with pytest.raises(ValueError, match=r"^value 3 is of type <class 'int'>, whereas the column is of type 'kind'\. "):
        table([[Cell(1)], [3]], enable_sorting_and_filtering=True)


class Titled(TableHeader):
    def _serialize(self, *, column_index):
        return {"title": self.title, "index": column_index}


def shadowed(title):
    header = TableHeader(title)
    header._serialize = lambda *, column_index: {"shadowed": column_index}
    return header


@pytest.mark.parametrize("column, row, expected_column, expected_row", [
    (Titled("c"), Titled("r"), {"title": "c", "index": 0}, {"title": "r", "index": None}),
    (shadowed("c"), shadowed("r"), {"shadowed": 0}, {"shadowed": None}),
], ids=["subclass", "instance attribute"])
def test_headers_own_serialization_is_called(column, row, expected_column, expected_row):
    data = table([[1]], column_headers=[column], row_headers=[row])
    assert (data["column_headers"], data["row_headers"]) == ([expected_column], [expected_row])


def test_text_headers_as_header_objects_give_them(monkeypatch):
    rows = [[1, "a"], [2, "b"]]
    texts = dict(column_headers=["Länge", ""], row_headers=["r", "s"])
    objects = dict(column_headers=[TableHeader("Länge"), TableHeader("")],
                   row_headers=[TableHeader("r"), TableHeader("s")])
    data = table(rows, **texts)
    assert data == table(rows, **objects)
    assert data["column_headers"] == [{"data_type": "number", "id": md5("0Länge"), "title": "Länge"},
                                      {"data_type": "string", "id": md5("1")}]
    monkeypatch.setattr(TableHeader, "_serialize", lambda self, *, column_index: {"patched": column_index})
    data = table(rows, **texts)
    assert (data["column_headers"], data["row_headers"]) == ([{"patched": 0}, {"patched": 1}], [{"patched": None}] * 2)
