"""Table cells with app code in them: the order in which the table asks cells for their types, a
cell class changed or replaced by the app, and the cyclic collector inside the cells' hooks."""

import gc

import pandas as pd
import pytest

from quenyx import views
from quenyx.views import TableCell, TableResult


def table(data, **kwargs):
    return TableResult(data, **kwargs)._serialize()["table"]


def test_cell_types_are_asked_once_per_pass_columns_first():
    asked = []

    class Asked(TableCell):
        def _get_inferred_type(self):
            asked.append(self.value)
            return super()._get_inferred_type()

    out = table([[Asked(1), Asked("a")], [Asked(2), None]])
    assert asked == [1, "a", 2, 1, "a", 2]
    assert [header["data_type"] for header in out["column_headers"]] == ["number", "string"]
    assert [header["data_type"] for header in out["row_headers"]] == ["mixed", "number"]


def test_the_row_pass_takes_the_types_that_the_cells_give_then():
    class Fickle(TableCell):
        answers = 0

        def _get_inferred_type(self):
            Fickle.answers += 1
            return TableCell("text" if Fickle.answers > 2 else 1)._get_inferred_type()

    out = table([[Fickle(1)], [Fickle(2)]])
    assert [header["data_type"] for header in out["column_headers"]] == ["number"]
    assert [header["data_type"] for header in out["row_headers"]] == ["string", "string"]


@pytest.fixture
def shouting_cells(monkeypatch):
    """TableCell._serialize replaced on the class."""
    monkeypatch.setattr(TableCell, "_serialize", lambda self: {"value": str(self.value).upper()})


@pytest.mark.parametrize("data", [
    [["a", "b"]],
    pd.DataFrame({"x": ["a"], "y": ["b"]}),
], ids=["rows", "frame"])
def test_plain_values_go_through_a_serializer_replaced_on_the_class(shouting_cells, data):
    assert table(data)["data"] == [[{"value": "A"}, {"value": "B"}]]


def test_plain_values_become_cells_of_the_class_that_the_module_names(monkeypatch):
    made = []

    class Mine(TableCell):
        def __init__(self, value, **kwargs):
            made.append(value)
            super().__init__(value, **kwargs)

        def _serialize(self):
            return {"value": self.value, "mine": True}

    monkeypatch.setattr(views, "TableCell", Mine)
    assert table([[1, None]])["data"] == [[{"value": 1, "mine": True}, {"value": None, "mine": True}]]
    assert made == [1, None]


def test_an_unsupported_value_in_a_plain_cell_of_a_replaced_class_still_fails():
    class Mine(TableCell):
        pass

    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(views, "TableCell", Mine)
        with pytest.raises(ValueError, match=r"value \[1\] is of unsupported type <class 'list'>"):
            table([[[1]]])


def test_garbage_cycles_of_cell_hooks_are_collected_as_in_a_plain_loop(cycles):
    class Messy(TableCell):
        def _get_inferred_type(self):
            cycles.leave_a_cycle()
            return super()._get_inferred_type()

    data = [[Messy(i)] for i in range(1000)]  # each asked twice
    assert gc.isenabled()
    assert cycles.peak(lambda: table(data)) < 1.2 * cycles.plain_loop_peak(2000)


def test_cell_hooks_see_the_collector_in_the_apps_state():
    seen = []

    class Looking(TableCell):
        def _serialize(self):
            seen.append(gc.isenabled())
            return super()._serialize()

    table([[Looking(1), Looking(2)]])
    assert seen == [True, True] and gc.isenabled()
