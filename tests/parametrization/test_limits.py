"""Minimum and maximum of number fields: constants, lookups and callbacks, with their warnings and fall-backs."""

import logging
import warnings

import numpy as np
import pytest
from munch import Munch

from quenyx import parametrization as p
from quenyx.errors import UserError

CONTEXT = dict(entity_id=1, entity_name="entity", workspace_id=2)

NOT_A_NUMBER = (
    "Operand '{}' that is used to set the min / max of an input field does not evaluate to a number, please check "
    "your logic. Boundary will be set to None."
)
NOT_NUMBERS = (
    "Operand '{}' that is used to set the min / max of an input field does not evaluate to a list of numbers, please "
    "check your logic. Boundary will be set to None."
)
NOT_FOUND = (
    "Operand '{}' that is used to set the min / max of an input field points to a target which cannot be found in "
    "the parametrization, please check your logic. Boundary will be set to None."
)


def min_max(constraint, params, dynamic_array_name=None):
    """Field._get_min_max and the texts of the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        value = p.Field._get_min_max(constraint, params, dynamic_array_name, **CONTEXT)
    return value, [str(w.message) for w in caught]


def returning(value):
    def callback(**kwargs):
        return value

    return callback


# ---- one limit -----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "constraint, expected",
    [
        (None, None),
        (10, 10),
        (2.5, 2.5),
        (returning(3), 3),
        (returning(2.5), 2.5),
        (returning(None), None),
        (returning([1, 2.0]), [1, 2.0]),
        (returning([]), []),
        (p.Lookup("geometry.width"), 4),
        (p.FunctionLookup(lambda a, b: a * b, p.Lookup("geometry.width"), 3), 12),
    ],
)
def test_limit_values(constraint, expected):
    assert min_max(constraint, Munch(geometry=Munch(width=4))) == (expected, [])


@pytest.mark.parametrize(
    "result",
    [True, np.float64(1.5), np.int64(2), "3", (1, 2)],
)
def test_callback_result_that_is_no_number_gives_none(result):
    callback = returning(result)
    assert min_max(callback, {}) == (None, [NOT_A_NUMBER.format(callback)])


@pytest.mark.parametrize("result", [[1, None], [True, 2], [np.float64(1.0)]])
def test_callback_list_with_other_elements_gives_nones(result):
    callback = returning(result)
    assert min_max(callback, {}) == ([None] * len(result), [NOT_NUMBERS.format(callback)])


def test_lookup_of_text_gives_none():
    assert min_max(p.Lookup("name"), {"name": "wide"}) == (None, [NOT_A_NUMBER.format("Lookup('name')")])


def test_lookup_of_a_missing_parameter_gives_none():
    assert min_max(p.Lookup("tab.missing"), {"tab": {}}) == (None, [NOT_FOUND.format("tab.missing")])


def test_callback_type_error_gives_none():
    def broken(params, **kwargs):
        return params["a"] + "x"

    assert min_max(broken, {"a": 1}) == (None, [NOT_A_NUMBER.format(broken)])


def test_callback_receives_the_whole_set_by_keyword():
    seen = []

    def callback(*args, **kwargs):
        seen.append((args, kwargs))
        return 1

    params = {"arr": [{"x": 1}, {"x": 2}]}
    assert min_max(callback, params, "arr") == (1, [])
    assert seen == [((), {"params": params, **CONTEXT})]


def test_row_lookup_outside_a_dynamic_array_is_ignored():
    assert min_max(p.RowLookup("x"), {"x": 3}) == (
        None,
        ["Operand RowLookup('x') is used on a field which is not part of a dynamic array. Constraint is ignored "
         "and will be set to None."],
    )


def test_other_exceptions_reach_the_caller():
    def failing(**kwargs):
        raise UserError("no limit today")

    with pytest.raises(UserError):
        p.Field._get_min_max(failing, {}, **CONTEXT)


# ---- inside a dynamic array ----------------------------------------------------------------------


ROWS = {"arr": [{"x": 1}, {"x": 2.5}, {"y": 0}], "limit": 7}


@pytest.mark.parametrize(
    "constraint, expected",
    [
        (10, 10),  # one value for every row
        (p.Lookup("limit"), 7),
        (returning([1, 2, 3]), [1, 2, 3]),
        (p.RowLookup("x"), [1, 2.5, None]),
    ],
)
def test_limits_in_a_dynamic_array(constraint, expected):
    value, messages = min_max(constraint, ROWS, "arr")
    assert value == expected
    assert messages == ([NOT_FOUND.format("x")] if isinstance(constraint, p.RowLookup) else [])


def test_callback_with_the_wrong_number_of_rows_gives_none_per_row():
    def rows_limits(**kwargs):
        return [1, 2]

    assert min_max(rows_limits, ROWS, "arr") == (
        [None, None, None],
        ["Callback function 'rows_limits' used to set the min or max of a field within a dynamic array does not "
         "evaluate to the correct amount of rows. Constraint is ignored and will be set to None for each row."],
    )


def test_function_lookup_with_the_wrong_number_of_rows_is_passed_on():
    def pair(**kwargs):
        return [1, 2]

    lookup = p.FunctionLookup(pair)
    assert min_max(lookup, ROWS, "arr") == (
        [1, 2],
        ["Constraint 'FunctionLookup(pair, ...)' used to set the min or max of a field within a dynamic array does "
         "not evaluate to the correct amount of rows."],
    )


def test_missing_dynamic_array_reaches_the_caller():
    with pytest.raises(p._ParamNotFoundError):
        p.Field._get_min_max(p.RowLookup("x"), {}, "arr", **CONTEXT)


# ---- the number field's handlers and evaluated state ---------------------------------------------


def refuse(**kwargs):
    raise UserError("Enter the span first")


def crash(**kwargs):
    raise ZeroDivisionError("division by zero")


@pytest.mark.parametrize("origin", ["min", "max"])
def test_handler_reports_a_failing_limit(origin, caplog):
    field = p.NumberField("Span", **{origin: refuse})
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        assert field._handle_min_max_constraint({}, origin=origin, **CONTEXT) == (
            None,
            {"origin": origin, "message": "Enter the span first"},
        )
    assert [(r.levelno, r.getMessage(), r.exc_info[0]) for r in caplog.records] == [(logging.ERROR, "", UserError)]


def test_handler_gives_no_message_for_other_exceptions(caplog):
    field = p.NumberField("Span", max=crash)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        assert field._handle_max_constraint({}, **CONTEXT) == (None, {"origin": "max", "message": None})
    assert caplog.records[0].exc_info[0] is ZeroDivisionError


def test_handler_refuses_an_unknown_origin():
    with pytest.raises(ValueError, match="'origin' should be 'min' or 'max'"):
        p.NumberField("N")._handle_min_max_constraint({}, origin="step", **CONTEXT)


def test_handlers_of_both_limits():
    field = p.NumberField("N", min=p.Lookup("low"), max=returning(9))
    params = {"low": 2}
    assert field._handle_min_constraint(params, **CONTEXT) == (2, None)
    assert field._handle_max_constraint(params, None, **CONTEXT) == (9, None)


def test_evaluated_limits_replace_the_static_ones():
    field = p.NumberField("Width", min=p.Lookup("geometry.min_width"), max=10, step=0.5)
    state = field._generate("geometry.width", Munch(geometry=Munch(min_width=1.5)), **CONTEXT)
    assert state == {
        "parametrization": {
            "name": "geometry.width",
            "description": None,
            "parametrization_path": "geometry.width",
            "type": "number",
            "ui_name": "Width",
            "prefix": None,
            "suffix": None,
            "options": {"min": 1.5, "max": 10},
            "default": None,
            "num_decimals": None,
            "flex": None,
            "visible": True,
            "callback_exceptions": [],
            "step": 0.5,
            "variant": "standard",
        },
        "callback_exceptions": [],
    }


def test_limit_that_evaluates_to_none_is_left_out():
    field = p.IntegerField("Count", min=0, max=returning(None))
    assert field._generate("count", {}, **CONTEXT)["parametrization"]["options"] == {"min": 0}


@pytest.mark.parametrize("result", [True, np.float64(4.0), "4"])
def test_limit_that_evaluates_to_no_number_is_left_out_with_a_warning(result):
    callback = returning(result)
    field = p.NumberField("N", min=1, max=callback)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        state = field._generate("n", {}, **CONTEXT)
    assert state["parametrization"]["options"] == {"min": 1}
    assert state["parametrization"]["callback_exceptions"] == [] and state["callback_exceptions"] == []
    assert [(w.category, str(w.message)) for w in caught] == [(UserWarning, NOT_A_NUMBER.format(callback))]


@pytest.mark.parametrize("visible", [False, p.Lookup("show"), lambda **kwargs: False])
def test_hidden_field_evaluates_no_limits(visible):
    calls = []

    def limit(**kwargs):
        calls.append(kwargs)
        return 1

    field = p.NumberField("N", min=limit, max=10, visible=visible)
    state = field._generate("n", {"show": False}, **CONTEXT)
    assert state["parametrization"]["visible"] is False
    assert state["parametrization"]["options"] == {}
    assert calls == []


def test_both_limits_failing_are_reported_in_order(caplog):
    field = p.NumberField("Span", min=refuse, max=crash)
    with caplog.at_level(logging.ERROR, logger="quenyx.parametrization"):
        state = field._generate("tab.span", {}, **CONTEXT)
    assert state["parametrization"]["options"] == {}
    assert state["parametrization"]["callback_exceptions"] == [
        {"origin": "min", "message": "Enter the span first"},
        {"origin": "max", "message": None},
    ]
    assert state["callback_exceptions"] == [
        {"label": "Span", "parametrization_path": "tab.span", "message": "Enter the span first"},
        {"label": "Span", "parametrization_path": "tab.span", "message": None},
    ]
    assert len(caplog.records) == 2


def test_failing_visibility_stops_the_limits():
    def unknown(**kwargs):
        raise UserError("unknown")

    field = p.NumberField("Span", min=refuse, max=crash, visible=unknown)
    state = field._generate("span", {}, **CONTEXT)
    assert state["parametrization"]["visible"] is None
    assert state["parametrization"]["options"] == {}
    assert state["parametrization"]["callback_exceptions"] == [{"origin": "visible", "message": "unknown"}]


def test_number_field_in_a_dynamic_array():
    field = p.NumberField("Load", min=p.RowLookup("low"), max=refuse, visible=p.RowLookup("on"))
    params = {"rows": [{"low": 1, "on": True}, {"low": 2, "on": False}]}
    state = field._generate("load", params, dynamic_array_name="rows", **CONTEXT)
    assert state["callback_exceptions"] == []  # failures stay in the member state
    member = state["parametrization"]
    assert member["visible"] == [True, False]
    assert member["options"] == {"min": [1, 2]}
    assert member["callback_exceptions"] == [{"origin": "max", "message": "Enter the span first"}]


def test_number_field_in_an_empty_dynamic_array_evaluates_no_limits():
    field = p.NumberField("Load", min=refuse)
    state = field._generate("load", {"rows": None}, dynamic_array_name="rows", **CONTEXT)
    assert state["parametrization"]["visible"] == []
    assert state["parametrization"]["options"] == {}
    assert state["parametrization"]["callback_exceptions"] == []


def test_app_subclass_can_override_the_limit_handler():
    class PositiveField(p.NumberField):
        def _handle_min_max_constraint(self, params, dynamic_array_name=None, *, origin, **kwargs):
            value, failure = super()._handle_min_max_constraint(params, dynamic_array_name, origin=origin, **kwargs)
            return (0 if origin == "min" and value is None else value), failure

    state = PositiveField("N", max=5)._generate("n", {}, **CONTEXT)
    assert state["parametrization"]["options"] == {"min": 0, "max": 5}
