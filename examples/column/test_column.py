# examples/column/test_column.py
from column import ColumnController, ColumnForm
from quenyx.testing import default_params, evaluate, run_view


def test_the_weight_of_a_4_m_column():
    params = default_params(ColumnForm)  # the form's defaults, as the platform sends them
    params.height = 4
    assert evaluate(ColumnForm, params).failures == []  # no callback of the form failed
    (weight,) = run_view(ColumnController, "weight", params)["data"]
    assert weight["value"] == 314.0
