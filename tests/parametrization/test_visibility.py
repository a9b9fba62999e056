"""How a field's visibility operand becomes its evaluated "visible" value."""

import gc
import logging
import warnings
import weakref

import numpy as np
import pytest
from munch import Munch

from quenyx import parametrization as qp
from quenyx.errors import UserError

from .test_field_base import CTX, NoteField


def evaluate_visible(visible, params, dynamic_array_name=None):
    """The evaluated "visible" of a field and the warnings issued on the way."""
    field = NoteField(ui_name="Field", visible=visible)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = field._generate("field", Munch(params), dynamic_array_name=dynamic_array_name, **CTX)
    return result["parametrization"]["visible"], [str(w.message) for w in caught]


def returning(value):
    def callback(**kwargs):
        return value

    return callback


def raising(exception):
    def callback(**kwargs):
        raise exception

    return callback


NOT_A_BOOLEAN = ("' that is used to set visibility of an input field does not evaluate to a boolean, please check "
                 "your logic. Visibility will be set to True.")
NOT_A_BOOLEAN_LIST = ("' that is used to set visibility of an input field does not evaluate to a list of booleans, "
                      "please check your logic. Visibility will be set to True.")


@pytest.mark.parametrize(
    "visible, params, expected, warns",
    [
        (True, {}, True, False),
        (False, {}, False, False),
        (qp.Lookup("flag"), {"flag": False}, False, False),
        (qp.Lookup("tab.flag"), {"tab": {"flag": True}}, True, False),
        (qp.And(qp.IsEqual(qp.Lookup("field_1"), 5), qp.Lookup("field_2")), {"field_1": 5, "field_2": True}, True,
         False),
        (qp.And(qp.IsEqual(qp.Lookup("field_1"), 5), qp.Lookup("field_2")), {"field_1": 5.0, "field_2": True},
         False, False),
        (qp.FunctionLookup(lambda a: a > 2, qp.Lookup("a")), {"a": 3}, True, False),
        (returning(True), {}, True, False),
        (returning([]), {}, [], False),
        (returning([True, False]), {}, [True, False], False),
        (returning(1), {}, True, True),
        (returning(None), {}, True, True),
        (returning("yes"), {}, True, True),
        (returning(np.bool_(False)), {}, True, True),
        (returning([True, 1]), {}, [True, True], True),
        (qp.Lookup("count"), {"count": 0}, True, True),
        (raising(TypeError("wrong")), {}, True, True),
    ],
)
def test_visibility_outside_a_dynamic_array(visible, params, expected, warns):
    value, messages = evaluate_visible(visible, params)
    assert value == expected and type(value) is type(expected)
    assert bool(messages) == warns


def test_wrong_results_warn_with_the_operand():
    lookup = qp.Lookup("count")
    assert evaluate_visible(lookup, {"count": 0}) == (True, ["Operand 'Lookup('count')" + NOT_A_BOOLEAN])
    assert evaluate_visible(qp.Lookup("items"), {"items": [1, 0]}) == (
        [True, True], ["Operand 'Lookup('items')" + NOT_A_BOOLEAN_LIST]
    )


def test_missing_lookup_target_gives_true_with_a_warning():
    assert evaluate_visible(qp.IsTrue(qp.Lookup("section.missing")), {"section": {}}) == (
        True,
        ["Operand 'Lookup(section.missing)' that is used to set visibility of an input field points to a target "
         "which cannot be found in the parametrization, please check your logic. Visibility will be set to True."],
    )


@pytest.mark.parametrize(
    "operand",
    [qp.RowLookup("missing"), qp.DynamicArrayConstraint("rows", qp.Lookup("$row.missing"))],
)
def test_row_constraints_outside_a_dynamic_array_are_ignored(operand):
    assert evaluate_visible(operand, {}) == (
        True,
        [f"Operand {operand!r} is used on a field which is not part of a dynamic array. Constraint is ignored and "
         "visibility will be set to True."],
    )


@pytest.mark.parametrize(
    "visible, message",
    [
        (raising(UserError("Select a material first")), "Select a material first"),
        (raising(ValueError("boom")), None),
        (5, None),
        ("field_1", None),
    ],
)
def test_failures_become_callback_exceptions(visible, message, caplog):
    field = NoteField(ui_name="Material", visible=visible)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        pair = qp.Field._handle_visible_constraint(field._visible, Munch(field_1=1), **CTX)
    assert pair == (None, {"origin": "visible", "message": message})
    assert [(r.levelno, r.getMessage(), r.exc_info is not None) for r in caplog.records] == [(logging.ERROR, "", True)]


def test_a_failed_callback_leaves_nothing_alive():
    # The logged error's traceback holds the callback's frame: once the record is gone, so are its locals.
    class Marker:
        pass

    markers = []

    def failing(**kwargs):
        marker = Marker()
        markers.append(weakref.ref(marker))
        raise ValueError("boom")

    field = NoteField(ui_name="Field", visible=failing)
    logging.disable(logging.CRITICAL)
    try:
        field._generate("field", Munch(), **CTX)
    finally:
        logging.disable(logging.NOTSET)
    gc.collect()
    assert markers[0]() is None


def test_callback_receives_the_four_keywords_with_the_whole_parameter_set():
    calls = []

    def visible(**kwargs):
        calls.append(kwargs)
        return [True, False]

    params = Munch(rows=[{"x": 1}, {"x": 2}], other=5)
    field = NoteField(ui_name="X", visible=visible)
    result = field._generate("x", params, dynamic_array_name="rows", **CTX)
    assert result["parametrization"]["visible"] == [True, False]
    assert calls == [{"params": params, **CTX}]
    assert calls[0]["params"] is params


def test_callback_failing_on_its_arguments_warns_and_shows_the_field():
    def strict(params, unit, **kwargs):
        return False

    value, messages = evaluate_visible(strict, {})
    assert value is True and messages == [f"Operand '{strict}" + NOT_A_BOOLEAN]


# ---- inside a dynamic array --------------------------------------------------------------------

ROWS = {"rows": [{"x": 1, "show": True}, {"x": 2, "show": False}, {"x": 3}]}


@pytest.mark.parametrize(
    "visible, params, expected, warnings_",
    [
        (False, ROWS, [False, False, False], []),
        (True, {"rows": None}, [], []),
        (returning([True, False, True]), ROWS, [True, False, True], []),
        (qp.Lookup("flag"), {**ROWS, "flag": False}, [False, False, False], []),
        (qp.RowLookup("show"), ROWS, [True, False, True],
         ["Operand 'Lookup(show)' that is used to set visibility of an input field points to a target which "
          "cannot be found in the parametrization, please check your logic. Visibility will be set to True."]),
        (qp.DynamicArrayConstraint("rows", qp.IsEqual(qp.Lookup("$row.x"), qp.Lookup("limit"))),
         {**ROWS, "limit": 2}, [False, True, False], []),
        (returning([True, True]), ROWS, [True, True, True],
         ["Callback function 'callback' used to set the visibility of a field within a dynamic array does not "
          "evaluate to the correct amount of rows. Constraint is ignored and will be set to True for each row."]),
        (qp.DynamicArrayConstraint("other", qp.Lookup("$row.on")), {**ROWS, "other": [{"on": True}]},
         [True, True, True],
         ["Operand DynamicArrayConstraint('other', ...) that is used to set the visibility of a field within a "
          "dynamic array does not evaluate to the correct amount of rows. Constraint is ignored and will be set to "
          "True for each row."]),
    ],
)
def test_visibility_inside_a_dynamic_array(visible, params, expected, warnings_):
    assert evaluate_visible(visible, params, dynamic_array_name="rows") == (expected, warnings_)


def test_nested_dynamic_array_is_found_by_its_dotted_key():
    params = {"tab": {"rows": [{"on": False}, {"on": True}]}}
    assert evaluate_visible(qp.RowLookup("on"), params, dynamic_array_name="tab.rows") == ([False, True], [])


def test_missing_dynamic_array_is_a_failure():
    field = NoteField(ui_name="X", visible=True)
    result = field._generate("x", Munch(), dynamic_array_name="rows", **CTX)
    assert result["parametrization"]["visible"] is None
    assert result["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": None}]
    assert result["callback_exceptions"] == []


def test_overridden_evaluation_of_one_operand_is_used():
    class Inverted(NoteField):
        @staticmethod
        def _get_valid_visible_evaluation(operand, params, **kwargs):
            return not qp.Field._get_valid_visible_evaluation(operand, params, **kwargs)

    field = Inverted(ui_name="X", visible=qp.RowLookup("show"))
    result = field._generate("x", Munch(rows=[{"show": True}, {"show": False}]), dynamic_array_name="rows", **CTX)
    assert result["parametrization"]["visible"] == [False, True]
