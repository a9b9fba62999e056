"""Lookups, boolean operators and the dynamic-array constraint, as an app's form uses them."""

import contextlib
import inspect
import math
import warnings

import numpy as np
import pytest
from munch import Munch

from quenyx import parametrization as qp
from quenyx.errors import _ParamNotFoundError

from .test_field_base import CTX, NoteField


@contextlib.contextmanager
def no_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        yield


@contextlib.contextmanager
def recorded_warnings():
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        yield caught


def string_warning(text):
    return f"Operand '{text}' is found in the params. Did you mean to use Lookup('{text}') instead?"


def multiply(a, b=10):
    return a * b


# ---- declarations ------------------------------------------------------------------------------


def test_class_tree():
    for cls in (qp.Lookup, qp.FunctionLookup, qp.RowLookup, qp.DynamicArrayConstraint):
        assert cls.__bases__ == (object,) and type(cls) is type
    assert qp.BoolOperator.__abstractmethods__ == {"_evaluate"}
    assert qp.IsNotNone.__mro__[1:4] == (qp.IsNotEqual, qp.IsEqual, qp.BoolOperator)
    for cls in (qp.And, qp.Or, qp.Not, qp.IsEqual):
        assert cls.__bases__ == (qp.BoolOperator,)
    for cls in (qp.IsTrue, qp.IsFalse, qp.IsNotEqual):
        assert cls.__bases__ == (qp.IsEqual,)
    assert not isinstance(qp.RowLookup("a"), qp.Lookup)
    assert not isinstance(qp.DynamicArrayConstraint("a", qp.Lookup("b")), qp.BoolOperator)
    assert "_check_string_in_params" not in qp.__all__


def test_bool_operator_cannot_be_instantiated():
    with pytest.raises(TypeError, match="abstract"):
        qp.BoolOperator()


@pytest.mark.parametrize(
    "function, text",
    [
        (qp.Lookup.__init__, "(self, target: 'str')"),
        (qp.Lookup._evaluate, "(self, params: 'Munch') -> 'Any'"),
        (qp.RowLookup._evaluate, "(self, row_params: 'Munch') -> 'Any'"),
        (qp.FunctionLookup.__init__, "(self, func: 'Callable', *func_args: 'Any', **kwargs: 'Any')"),
        (qp.FunctionLookup.__repr__, "(self) -> 'str'"),
        (qp.BoolOperator._evaluate, "(self, params: 'Munch') -> 'bool'"),
        (qp.And.__init__, "(self, *operands: 'Union[Lookup, BoolOperator, bool]')"),
        (qp.Not.__init__, "(self, operand: 'Union[Lookup, BoolOperator, bool]')"),
        (qp.IsEqual.__init__,
         "(self, operand1: 'Union[Lookup, BoolOperator, Any]', operand2: 'Union[Lookup, BoolOperator, Any]')"),
        (qp.IsNotNone.__init__, "(self, operand: 'Union[Lookup, BoolOperator, Any]')"),
        (qp._check_string_in_params, "(params: 'Munch', *operands: \"Union[Lookup, 'BoolOperator', Any]\") -> 'None'"),
        (qp.DynamicArrayConstraint.__init__,
         "(self, dynamic_array_name: 'str', operand: 'Union[Lookup, BoolOperator, FunctionLookup]')"),
        (qp.DynamicArrayConstraint._evaluate,
         "(self, params: 'Munch') -> 'Union[List[bool], List[int], List[float], bool, int, float]'"),
    ],
)
def test_signatures(function, text):
    assert str(inspect.signature(function)) == text


def test_own_members_of_the_shorthands():
    assert [n for n in vars(qp.IsNotEqual) if not n.startswith(("__", "_abc"))] == ["_evaluate"]
    for cls in (qp.IsTrue, qp.IsFalse, qp.IsNotNone):
        assert [n for n in vars(cls) if n in ("__init__", "_evaluate")] == ["__init__"]


def test_operator_arguments():
    assert qp.And()._evaluate(Munch()) is True
    with pytest.raises(TypeError):
        qp.And(operand=True)
    with pytest.raises(TypeError):
        qp.Not(True, False)
    with pytest.raises(TypeError):
        qp.Lookup()


# ---- lookups -----------------------------------------------------------------------------------


@pytest.mark.parametrize("cls", [qp.Lookup, qp.RowLookup])
@pytest.mark.parametrize("target", [5, None, b"field"])
def test_lookup_target_must_be_text(cls, target):
    with pytest.raises(NotImplementedError, match="^Can only lookup string$"):
        cls(target)


def test_text_forms():
    assert repr(qp.Lookup("field_1")) == "Lookup('field_1')"
    assert repr(qp.RowLookup("field_1")) == "RowLookup('field_1')"
    assert repr(qp.FunctionLookup(multiply, 1)) == "FunctionLookup(multiply, ...)"
    assert repr(qp.DynamicArrayConstraint("array_name", qp.Lookup("$row.param_x"))) == (
        "DynamicArrayConstraint('array_name', ...)"
    )
    assert not callable(qp.Lookup("a")) and not callable(qp.FunctionLookup(multiply, 1))


def test_lookup_reads_dotted_keys():
    params = Munch(section_1=Munch(field_1=12), field_2=None)
    assert qp.Lookup("section_1.field_1")._evaluate(params) == 12
    assert qp.Lookup("field_2")._evaluate(params) is None
    assert qp.RowLookup("field_2")._evaluate(params) is None
    for lookup in (qp.Lookup("section_1.missing"), qp.RowLookup("missing")):
        with pytest.raises(_ParamNotFoundError):
            lookup._evaluate(params)


@pytest.mark.parametrize(
    "args, expected",
    [
        ((qp.Lookup("field_1"),), 30),
        ((8, qp.Lookup("field_2")), 32),
        ((qp.Lookup("field_1"), qp.FunctionLookup(multiply, qp.Lookup("field_2"), 2)), 24),
        ((qp.IsEqual(qp.Lookup("field_1"), 3), 4), 4),
    ],
)
def test_function_lookup_evaluates_its_arguments(args, expected):
    assert qp.FunctionLookup(multiply, *args)._evaluate(Munch(field_1=3, field_2=4)) == expected


@pytest.mark.parametrize(
    "func, args, message",
    [
        (multiply, (), "Lookup function multiply requires from 1 to 2 arguments (0 given)"),
        (multiply, (1, 2, 3), "Lookup function multiply requires from 1 to 2 arguments (3 given)"),
        (lambda *values: sum(values), (1,), "Lookup function <lambda> requires from 0 to 0 arguments (1 given)"),
    ],
)
def test_function_lookup_checks_the_number_of_arguments(func, args, message):
    with pytest.raises(TypeError) as error:
        qp.FunctionLookup(func, *args)
    assert str(error.value) == message


def test_function_lookup_passes_keyword_arguments_to_the_function():
    def scaled(value, *, factor=1, offset=0):
        return value * factor + offset

    lookup = qp.FunctionLookup(scaled, qp.Lookup("length"), factor=1000, offset=5)
    assert lookup._evaluate(Munch(length=2)) == 2005


def test_function_lookup_accepts_required_parameters_by_keyword():
    lookup = qp.FunctionLookup(multiply, b=3, a=7)
    assert lookup._evaluate(Munch()) == 21
    with pytest.raises(TypeError, match=r"^Lookup function multiply requires from 1 to 2 arguments \(1 given\)$"):
        qp.FunctionLookup(multiply, b=3)


def test_function_lookup_passes_other_arguments_unchanged():
    received = []

    def collect(a, b, c, d):
        received.extend((a, b, c, d))

    row_lookup, callback = qp.RowLookup("x"), (lambda **kw: True)
    constraint = qp.DynamicArrayConstraint("rows", qp.Lookup("$row.x"))
    qp.FunctionLookup(collect, row_lookup, callback, constraint, [1, 2])._evaluate(Munch(x=1))
    assert received[0] is row_lookup and received[1] is callback and received[2] is constraint
    assert received[3] == [1, 2]


def test_function_lookup_warns_for_text_naming_a_parameter():
    with recorded_warnings() as caught:
        result = qp.FunctionLookup(lambda a, b: (a, b), "field_1", "other")._evaluate(Munch(field_1=1))
    assert result == ("field_1", "other")
    assert [str(w.message) for w in caught] == [string_warning("field_1")]
    assert caught[0].category is UserWarning


def test_function_lookup_errors_pass_to_the_caller():
    calls = []

    def record(a, b):
        calls.append((a, b))

    with pytest.raises(_ParamNotFoundError):
        qp.FunctionLookup(record, qp.Lookup("missing"), qp.Lookup("also_missing"))._evaluate(Munch())
    assert calls == []
    with pytest.raises(ZeroDivisionError):
        qp.FunctionLookup(lambda a: 1 / a, qp.Lookup("a"))._evaluate(Munch(a=0))


# ---- And, Or, Not ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "operator, params, expected",
    [
        (qp.And(), {}, True),
        (qp.Or(), {}, False),
        (qp.And(True, qp.Lookup("field_2")), {"field_2": False}, False),
        (qp.And(True, qp.Lookup("field_2")), {"field_2": True}, True),
        (qp.Or(False, qp.Lookup("field_2")), {"field_2": True}, True),
        (qp.Or(False, False), {}, False),
        (qp.Not(qp.Lookup("field_1")), {"field_1": True}, False),
        (qp.Not(False), {}, True),
        (qp.And(qp.Or(False, qp.Lookup("a")), qp.Not(qp.IsEqual(qp.Lookup("b"), 2))), {"a": True, "b": 3}, True),
    ],
)
def test_boolean_operators(operator, params, expected):
    assert operator._evaluate(Munch(params)) is expected


@pytest.mark.parametrize("factory", [qp.And, qp.Or, qp.Not])
@pytest.mark.parametrize(
    "operand",
    [1, "yes", None, qp.FunctionLookup(multiply, 1), qp.RowLookup("field_1"),
     qp.DynamicArrayConstraint("rows", qp.Lookup("$row.x"))],
)
def test_boolean_operators_refuse_other_operands(factory, operand):
    with pytest.raises(TypeError) as error:
        factory(operand)
    assert str(error.value) == (
        f"Operand '{operand}' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean."
    )


@pytest.mark.parametrize("factory", [qp.And, qp.Or, qp.Not])
def test_non_boolean_value_raises_with_the_operand(factory):
    lookup = qp.Lookup("field_1")
    with pytest.raises(TypeError) as error:
        factory(lookup)._evaluate(Munch(field_1=5))
    assert error.value.args == (lookup,) and str(error.value) == "Lookup('field_1')"


@pytest.mark.parametrize("factory, first", [(qp.And, False), (qp.Or, True)])
def test_every_operand_is_evaluated(factory, first):
    with pytest.raises(_ParamNotFoundError):
        factory(qp.Lookup("field_1"), qp.Lookup("field_2"))._evaluate(Munch(field_1=first))


# ---- IsEqual and its variants ------------------------------------------------------------------


@pytest.mark.parametrize(
    "operator, value, expected",
    [
        (qp.IsEqual(qp.Lookup("a"), 5), 5, True),
        (qp.IsEqual(qp.Lookup("a"), 5), 5.0, False),
        (qp.IsEqual(qp.Lookup("a"), 5), None, False),
        (qp.IsEqual(qp.Lookup("a"), 0.3), 0.1 + 0.2, True),
        (qp.IsEqual(qp.Lookup("a"), 0.3), 0.30001, False),
        (qp.IsEqual(qp.Lookup("a"), 1.0), 1.000001, True),
        (qp.IsEqual(qp.Lookup("a"), 1.0), 1.001, False),
        (qp.IsEqual(qp.Lookup("a"), True), 1, False),
        (qp.IsEqual(qp.Lookup("a"), "text"), "text", True),
        (qp.IsEqual(qp.Lookup("a"), [1, {"b": 2}]), [1, {"b": 2}], True),
        (qp.IsNotEqual(qp.Lookup("a"), 5), 5, False),
        (qp.IsNotEqual(qp.Lookup("a"), 5), 5.0, True),
        (qp.IsNotEqual(qp.Lookup("a"), math.nan), math.nan, True),
        (qp.IsNotEqual(qp.Lookup("a"), [1, 2]), [1, 2], False),
        (qp.IsTrue(qp.Lookup("a")), True, True),
        (qp.IsTrue(qp.Lookup("a")), 1, False),
        (qp.IsTrue(qp.Lookup("a")), "yes", False),
        (qp.IsFalse(qp.Lookup("a")), False, True),
        (qp.IsFalse(qp.Lookup("a")), 0, False),
        (qp.IsFalse(qp.Lookup("a")), None, False),
        (qp.IsNotNone(qp.Lookup("a")), None, False),
        (qp.IsNotNone(qp.Lookup("a")), 0, True),
        (qp.IsNotNone(qp.Lookup("a")), "", True),
        (qp.IsNotNone(qp.Lookup("a")), False, True),
        (qp.IsTrue(qp.IsNotEqual(qp.Lookup("a"), 1)), 2, True),
    ],
)
def test_equality(operator, value, expected):
    assert operator._evaluate(Munch(a=value)) is expected


FLOAT_PAIRS = [
    (0.0, 0.0), (0.0, -0.0), (0.0, 1e-8), (0.0, 1.1e-8), (1e-8, 0.0), (1.1e-8, 0.0), (1.0, 1.00001),
    (1.00001, 1.0), (1.0, 1.0000101), (1e10, 1e10 + 1e5), (1e10, 1e10 + 1.1e5), (-1.0, -1.000001),
    (math.inf, math.inf), (-math.inf, -math.inf), (math.inf, -math.inf), (math.inf, 1e308), (1e308, math.inf),
    (math.nan, math.nan), (math.nan, 1.0), (1.0, math.nan), (math.nan, math.inf), (1e308, -1e308),
    (5e-324, 0.0), (1.7976931348623157e308, 1.7976931348623157e308), (-1e-300, 1e-300), (0.1 + 0.2, 0.3),
]


@pytest.mark.parametrize("a, b", FLOAT_PAIRS)
def test_two_floats_are_equal_exactly_when_numpy_allclose_says_so(a, b):
    expected = bool(np.allclose(a, b))
    assert qp.IsEqual(qp.Lookup("a"), b)._evaluate(Munch(a=a)) is expected
    assert qp.IsNotEqual(a, qp.Lookup("b"))._evaluate(Munch(b=b)) is (not expected)


def test_float_subclasses_still_go_to_numpy():
    class Metres(float):
        pass

    assert qp.IsEqual(Metres(1.0), Metres(1.000001))._evaluate(Munch()) is True
    assert qp.IsEqual(Metres(1.0), 1.0)._evaluate(Munch()) is False  # not of the same type


def test_equality_of_two_lookups_and_constants():
    assert qp.IsEqual(qp.Lookup("a"), qp.Lookup("b"))._evaluate(Munch(a=None, b=None)) is True
    assert qp.IsNotEqual(None, None)._evaluate(Munch()) is False
    assert qp.IsNotNone(None)._evaluate(Munch()) is False


def test_function_and_row_lookups_are_compared_as_objects():
    function_lookup = qp.FunctionLookup(multiply, qp.Lookup("a"))
    assert qp.IsEqual(function_lookup, 10)._evaluate(Munch(a=1)) is False
    assert qp.IsEqual(function_lookup, function_lookup)._evaluate(Munch(a=1)) is True
    assert qp.IsTrue(qp.RowLookup("a"))._evaluate(Munch(a=True)) is False


def test_shorthands_keep_their_constant_operand():
    operand = qp.Lookup("a")
    cases = [(qp.IsTrue(operand), True), (qp.IsFalse(operand), False), (qp.IsNotNone(operand), None)]
    for operator, constant in cases:
        assert operator._operand1 is operand and operator._operand2 is constant


def test_equality_warns_for_text_naming_a_parameter():
    with recorded_warnings() as caught:
        assert qp.IsEqual(qp.Lookup("field_1"), "field_2")._evaluate(Munch(field_1=1, field_2=2)) is False
        assert qp.IsEqual("a", 5)._evaluate(Munch(a=5)) is False
    assert [str(w.message) for w in caught] == [string_warning("field_2"), string_warning("a")]


def test_equality_with_a_missing_parameter_raises():
    for operator in (qp.IsNotEqual(qp.Lookup("missing"), 1), qp.IsTrue(qp.Lookup("missing"))):
        with pytest.raises(_ParamNotFoundError):
            operator._evaluate(Munch())


def test_check_string_in_params():
    params = Munch(field_1=1, section=Munch(field_2=2))
    with recorded_warnings() as caught:
        assert qp._check_string_in_params(params, "field_1", 5) is None
        qp._check_string_in_params(params, "unknown", "section.field_2")
    assert [str(w.message) for w in caught] == [string_warning("field_1"), string_warning("section.field_2")]
    with no_warnings():
        qp._check_string_in_params(params, 5, qp.Lookup("field_1"), None)
        qp._check_string_in_params(params)


# ---- DynamicArrayConstraint --------------------------------------------------------------------


@pytest.mark.parametrize("operand", [qp.RowLookup("param_x"), 5, True, lambda **kw: True])
def test_dynamic_array_constraint_refuses_other_operands(operand):
    with pytest.raises(NotImplementedError, match="^Can only invert Lookup, BoolOperator, FunctionLookup$"):
        qp.DynamicArrayConstraint("array_name", operand)


ROWS = [{"param_x": True, "n": 1}, {"param_x": False, "n": 5}]


@pytest.mark.parametrize(
    "operand, params, expected",
    [
        (qp.IsTrue(qp.Lookup("$row.param_x")), {"array_name": ROWS}, [True, False]),
        (qp.Lookup("$row.n"), {"array_name": ROWS}, [1, 5]),
        (qp.IsEqual(qp.Lookup("$row.n"), qp.Lookup("field_1")), {"array_name": ROWS, "field_1": 5}, [False, True]),
        (qp.FunctionLookup(lambda n, k: n * k, qp.Lookup("$row.n"), qp.Lookup("k")), {"array_name": ROWS, "k": 2},
         [2, 10]),
        (qp.IsTrue(qp.RowLookup("param_x")), {"array_name": ROWS}, [False, False]),
        (qp.Lookup("$row.n"), {"array_name": []}, []),
        (qp.Lookup("$row.n"), {"array_name": None}, True),
    ],
)
def test_dynamic_array_constraint_per_row(operand, params, expected):
    params = Munch(params)
    assert qp.DynamicArrayConstraint("array_name", operand)._evaluate(params) == expected
    assert "$row" not in params


def test_dynamic_array_constraint_in_a_nested_array():
    params = Munch(tab=Munch(rows=[Munch(on=True)]))
    assert qp.DynamicArrayConstraint("tab.rows", qp.Lookup("$row.on"))._evaluate(params) == [True]


def test_dynamic_array_constraint_errors_pass_to_the_caller():
    constraint = qp.DynamicArrayConstraint("array_name", qp.Lookup("$row.missing"))
    with pytest.raises(_ParamNotFoundError):
        constraint._evaluate(Munch(array_name=ROWS))
    with pytest.raises(_ParamNotFoundError):
        qp.DynamicArrayConstraint("absent", qp.Lookup("$row.n"))._evaluate(Munch())


# ---- in a form -----------------------------------------------------------------------------------


def test_one_constraint_object_serves_many_fields_and_evaluations():
    shown = qp.And(qp.IsEqual(qp.Lookup("field_1"), 5), qp.Lookup("field_2"))
    fields = [NoteField(ui_name=f"F{i}", visible=shown) for i in range(3)]
    for params, expected in [({"field_1": 5, "field_2": True}, True), ({"field_1": 4, "field_2": True}, False)]:
        results = [f._generate("f", Munch(params), **CTX)["parametrization"]["visible"] for f in fields]
        assert results == [expected] * 3


def test_app_operator_subclass_is_evaluated_through_its_own_method():
    class IsPositive(qp.BoolOperator):
        def __init__(self, operand):
            self.operand = operand

        def _evaluate(self, params):
            return self.operand._evaluate(params) > 0

    assert qp.And(IsPositive(qp.Lookup("a")), True)._evaluate(Munch(a=3)) is True
    field = NoteField(ui_name="F", visible=qp.Not(IsPositive(qp.Lookup("a"))))
    assert field._generate("f", Munch(a=3), **CTX)["parametrization"]["visible"] is False
