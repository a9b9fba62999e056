// The constraint operands of the input form: Lookup, FunctionLookup, RowLookup, the BoolOperator
// family, _check_string_in_params and DynamicArrayConstraint.
#include "constraints.h"
#include "declared.h"

#include "lookup.h"
#include "nesting.h"
#include "params.h"

#include <cmath>
#include "qx_signatures.h"

namespace parametrization {

// Null until init_lookups and init_bool_operators build the classes. The table kOwnEvaluate
// therefore stores the addresses of these handles and not their values.
py::handle Lookup_cls, FunctionLookup_cls, RowLookup_cls;
py::handle BoolOperator_cls, IsEqual_cls, DynamicArrayConstraint_cls;

namespace {

// Classes that are needed by name in this file alone. They are filled in init_bool_operators like
// the handles above.
py::handle IsNotEqual_cls, IsTrue_cls, IsFalse_cls, IsNotNone_cls, And_cls, Or_cls, Not_cls;

// A Lookup or a BoolOperator: the operands that the boolean operators evaluate.
bool is_evaluated(py::handle obj) { return is_lookup(obj) || is_bool_operator(obj); }

// The same within an evaluation.
bool is_evaluated(py::handle obj, const WalkState& w) {
    // Same two classes as the form above, with the walk's members handed to the tests.
    // FunctionLookup is not among them: function_value, which also accepts it, tests for it
    // separately.
    return instance_of(obj, Lookup_cls, w.members) || instance_of(obj, BoolOperator_cls, w.members);
}

// Declared ahead because the bodies below recurse into it for their operands, while its definition
// needs the table kOwnEvaluate, which in turn names those bodies.
py::object evaluate_in(py::handle operand, py::handle params, WalkState& w);

// The format must hold exactly one %S, which takes str() of the value: "Lookup('%S')" with the
// target param_1 gives Lookup('param_1'). An exception raised by that str() comes back as a null
// result and is passed on.
py::object text_form(const char* format, py::handle value) {
    PyObject* s = PyUnicode_FromFormat(format, value.ptr());
    if (!s) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(s);
}

// The exception gets the operand object itself as its argument, not a text about it, so a handler
// can read it from args.
[[noreturn]] void raise_with_operand(py::handle type, py::handle operand) {
    qx::raise_object(py::reinterpret_borrow<py::object>(type)(operand));
}

// Runs at construction, so a wrong target fails where the form is declared and not later when a
// value is looked up. Subclasses of str pass.
void check_lookup_target(py::handle target) {
    if (!PyUnicode_Check(target.ptr())) qx::raise(PyExc_NotImplementedError, "Can only lookup string");
}

// A plain operand must be a real bool: 1, 0 and None are refused although Python gives them a
// truth value. Checking at construction lets truth_of take a plain operand as it is.
void check_boolean_operand(py::handle operand) {
    if (is_evaluated(operand) || PyBool_Check(operand.ptr())) return;
    qx::raise(PyExc_TypeError,
              "Operand '" + qx::shown(operand) +
                  "' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean.");
}

// The truth value of one operand of And, Or and Not.
bool truth_of(py::handle operand, py::handle params, WalkState& w) {
    // The check at construction cannot know what a lookup will yield, so the result is tested
    // here. A looked-up 1 or None raises a TypeError that carries the operand, not the value it
    // gave.
    if (is_evaluated(operand, w)) {
        py::object value = evaluate_in(operand, params, w);
        if (!PyBool_Check(value.ptr())) raise_with_operand(PyExc_TypeError, operand);
        return value.ptr() == Py_True;
    }
    // Reached for plain operands, which check_boolean_operand has limited to True and False.
    return qx::truthy(operand);
}

// A hint for a forgotten Lookup: a str operand that is also a key of the params gives a warning,
// and evaluation goes on with the text as a constant. Operands of other types are passed over.
void check_string_in_params(py::handle params, py::handle operand) {
    if (!PyUnicode_Check(operand.ptr()) || !find_key(params, operand)) return;
    std::string text = qx::str(operand);
    qx::warn(PyExc_UserWarning,
             "Operand '" + text + "' is found in the params. Did you mean to use Lookup('" + text + "') instead?");
}

// Set in init_bool_operators once the function is defined; check_strings compares the module's
// current binding with it.
qx::Own own_check_string;  // the module's `_check_string_in_params`

// _check_string_in_params(params, *operands) as the module binds it now.
void check_strings(py::handle params, std::initializer_list<py::handle> operands) {
    // As long as the module name still stands for the kit's function, the checks run directly in
    // C++. If it has been rebound, the replacement is called once with the params followed by the
    // operands, as the Python signature has it.
    if (qx::global_keeps(own_check_string)) {
        for (py::handle operand : operands) check_string_in_params(params, operand);
        return;
    }
    py::list args;
    args.append(params);
    for (py::handle operand : operands) args.append(operand);
    AppCall app;
    ns[own_check_string.name()](*args);
}

// ---- lookups ---------------------------------------------------------------------------------

QX_SIGNATURE(LookupInitParams, "(self, target: str)");
// Also serves as the constructor of RowLookup, so both classes keep their target under the same
// attribute and lookup_value can read either.
py::object Lookup_init(const LookupInitParams& p) {
    check_lookup_target(p.target);
    p.self.attr(QX_NAME("_target")) = p.target;
    return py::none();
}

py::object Lookup_repr(const qx::Self& p) { return text_form("Lookup('%S')", p.self.attr(QX_NAME("_target"))); }

// The walk is not needed for a single read; the unnamed parameter is there so that the function
// fits the body type of kOwnEvaluate.
py::object lookup_value(py::handle self, py::handle params, WalkState&) {
    return read_key(params, self.attr(QX_NAME("_target")));
}

QX_SIGNATURE(LookupEvaluateParams, "(self, params: Munch) -> Any");
// The member as Python code calls it, starting a walk of its own. evaluate_in bypasses this
// wrapper and passes the current walk to lookup_value; the other _evaluate wrappers below have the
// same split.
py::object Lookup_evaluate(const LookupEvaluateParams& p) {
    WalkState w;
    return lookup_value(p.self, p.params, w);
}

QX_SIGNATURE(RowLookupEvaluateParams, "(self, row_params: Munch) -> Any");
// Does the same read as Lookup, but the caller hands in the values of one row. The parameter is
// named row_params, so a keyword call differs from that of Lookup.
py::object RowLookup_evaluate(const RowLookupEvaluateParams& p) {
    WalkState w;
    return lookup_value(p.self, p.row_params, w);
}

py::object RowLookup_repr(const qx::Self& p) { return text_form("RowLookup('%S')", p.self.attr(QX_NAME("_target"))); }

QX_SIGNATURE(FunctionLookupInitParams, "(self, func: Callable, *func_args: Any, **kwargs: Any)");
// Compares the given arguments with the function's signature at construction, so that a wrong
// count fails at the declaration. For multiply(a, b=10) there are 2 parameters and 1 default, so
// at least 1 argument is required and at most 2 are accepted.
py::object FunctionLookup_init(const FunctionLookupInitParams& p) {
    py::handle self = p.self, func = p.func;
    py::tuple func_args = py::reinterpret_borrow<py::tuple>(p.func_args);
    py::dict kwargs = py::reinterpret_borrow<py::dict>(p.kwargs);
    // The count below uses the args entry of the specification, which leaves out keyword-only
    // parameters; those are not checked here.
    py::object spec = ns[QX_NAME("getfullargspec")](func);
    py::sequence names = spec.attr(QX_NAME("args"));
    py::object defaults = spec.attr(QX_NAME("defaults"));
    Py_ssize_t nargs = py::len(names);
    // The specification gives None, not an empty tuple, when no parameter has a default, and None
    // has no length.
    Py_ssize_t ndefaults = defaults.is_none() ? 0 : static_cast<Py_ssize_t>(py::len(defaults));
    // A required parameter may also be given by keyword.
    Py_ssize_t positional = py::len(func_args), least = nargs - ndefaults, given = positional;
    bool missing = false;
    // Walks the parameters that the positional arguments leave open. Defaults belong to the last
    // parameters, so an index below least is a required one. For multiply(a, b=10) with only a=1
    // by keyword, index 0 counts as given, index 1 is optional, and nothing is missing.
    for (Py_ssize_t i = positional; i < nargs; ++i) {
        bool by_keyword = kwargs.contains(names[i]);
        given += by_keyword;
        missing = missing || (i < least && !by_keyword);
    }
    // For multiply(a, b=10), no argument at all gives "requires from 1 to 2 arguments (0 given)",
    // and three constants are refused because 3 exceeds 2.
    if (missing || positional > nargs)
        qx::raise(PyExc_TypeError, "Lookup function " + qx::shown(func.attr(QX_NAME("__name__"))) + " requires from " +
                                       std::to_string(least) + " to " + std::to_string(nargs) + " arguments (" +
                                       std::to_string(given) + " given)");
    self.attr(QX_NAME("_nargs")) = py::int_(nargs);
    self.attr(QX_NAME("_ndefaults")) = py::int_(ndefaults);
    self.attr(QX_NAME("_func")) = func;
    // The arguments are stored unevaluated; function_value resolves them anew on each evaluation,
    // against the params of that moment.
    self.attr(QX_NAME("_func_args")) = func_args;
    self.attr(QX_NAME("_func_kwargs")) = kwargs;
    return py::none();
}

// The arguments are left out of the text. The name is read from the function, so a callable
// without __name__ raises an AttributeError here.
py::object FunctionLookup_repr(const qx::Self& p) {
    return text_form("FunctionLookup(%S, ...)", p.self.attr(QX_NAME("_func")).attr(QX_NAME("__name__")));
}

// Builds a fresh argument tuple from the stored one and calls the function. Positional arguments
// are resolved first, in order; keyword arguments are handed over as stored, so a Lookup among
// them reaches the function as an object.
py::object function_value(py::handle self, py::handle params, WalkState& w) {
    py::tuple stored = self.attr(QX_NAME("_func_args"));
    Py_ssize_t n = PyTuple_GET_SIZE(stored.ptr());
    py::tuple args(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle arg = PyTuple_GET_ITEM(stored.ptr(), i);
        py::object value;
        // A str is passed on unchanged even when it names a field; the check can only warn that a
        // Lookup may have been meant.
        if (PyUnicode_Check(arg.ptr())) {
            check_strings(params, {arg});
            value = py::reinterpret_borrow<py::object>(arg);
        } else if (is_evaluated(arg, w) || instance_of(arg, FunctionLookup_cls, w.members)) {
            // A FunctionLookup may be an argument of another one, so nested functions are computed
            // from the inside out, within the same walk.
            value = evaluate_in(arg, params, w);
        } else {
            value = py::reinterpret_borrow<py::object>(arg);
        }
        // The macro takes over the reference, hence the release. If a later argument throws, the
        // slots still empty are null, which the tuple's destruction allows for.
        PyTuple_SET_ITEM(args.ptr(), i, value.release().ptr());
    }
    py::object kwargs = self.attr(QX_NAME("_func_kwargs"));
    py::object func = self.attr(QX_NAME("_func"));
    // The function belongs to the app, so the guard is set up after the arguments are resolved and
    // covers just this call.
    AppCall app;
    PyObject* r = PyObject_Call(func.ptr(), args.ptr(), kwargs.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

QX_SIGNATURE(FunctionLookupEvaluateParams, "(self, params: Munch) -> Any");
py::object FunctionLookup_evaluate(const FunctionLookupEvaluateParams& p) {
    WalkState w;
    return function_value(p.self, p.params, w);
}

// ---- boolean operators -----------------------------------------------------------------------

QX_SIGNATURE(BoolOperatorEvaluateParams, "(self, params: Munch) -> bool");
// Body of the abstract member. Subclasses override it, so it is reached through super() at most,
// and then gives None.
py::object BoolOperator_evaluate(const BoolOperatorEvaluateParams&) { return py::none(); }

QX_SIGNATURE(AndOrInitParams, "(self, *operands: Union[Lookup, BoolOperator, bool])");
// Shared by And and Or. No operands at all is accepted: combine then returns its starting value,
// True for And and False for Or.
py::object AndOr_init(const AndOrInitParams& p) {
    py::tuple operands = py::reinterpret_borrow<py::tuple>(p.operands);
    // The operands are checked before the attribute is set, so a refused operand leaves the object
    // without a partial list.
    for (py::handle operand : operands) check_boolean_operand(operand);
    p.self.attr(QX_NAME("_operands")) = operands;
    return py::none();
}

// Every operand is evaluated, also after the result is known.
py::object combine(py::handle self, py::handle params, bool all, WalkState& w) {
    py::tuple operands = self.attr(QX_NAME("_operands"));
    // Starts from the value that leaves the first operand's result unchanged: True for And, False
    // for Or. And over True, False, True goes True, False, False.
    bool result = all;
    for (py::handle operand : operands) {
        // Kept apart from the combination below, because && and || would skip the call once the
        // result is settled. An operand with a non-boolean value thus raises its TypeError
        // wherever it stands in the list.
        bool value = truth_of(operand, params, w);
        result = all ? (result && value) : (result || value);
    }
    return py::bool_(result);
}

// These two fix the flag of combine so that And and Or each have a body of the form that
// kOwnEvaluate requires.
py::object all_true(py::handle self, py::handle params, WalkState& w) { return combine(self, params, true, w); }
py::object any_true(py::handle self, py::handle params, WalkState& w) { return combine(self, params, false, w); }

QX_SIGNATURE(AndEvaluateParams, "(self, params: Munch) -> bool");
py::object And_evaluate(const AndEvaluateParams& p) {
    WalkState w;
    return all_true(p.self, p.params, w);
}

QX_SIGNATURE(OrEvaluateParams, "(self, params: Munch) -> bool");
py::object Or_evaluate(const OrEvaluateParams& p) {
    WalkState w;
    return any_true(p.self, p.params, w);
}

QX_SIGNATURE(NotInitParams, "(self, operand: Union[Lookup, BoolOperator, bool])");
py::object Not_init(const NotInitParams& p) {
    check_boolean_operand(p.operand);
    p.self.attr(QX_NAME("_operand")) = p.operand;
    return py::none();
}

// The operand must yield a real bool: Not of a lookup that gives None raises a TypeError and does
// not return True.
py::object negated(py::handle self, py::handle params, WalkState& w) {
    return py::bool_(!truth_of(self.attr(QX_NAME("_operand")), params, w));
}

QX_SIGNATURE(NotEvaluateParams, "(self, params: Munch) -> bool");
py::object Not_evaluate(const NotEvaluateParams& p) {
    WalkState w;
    return negated(p.self, p.params, w);
}

QX_SIGNATURE(IsEqualInitParams,
             "(self, operand1: Union[Lookup, BoolOperator, Any], "
             "operand2: Union[Lookup, BoolOperator, Any])");
// Takes operands of any type unchecked, since a constant of any kind may be compared. A str that
// looks like a forgotten Lookup is reported at evaluation.
py::object IsEqual_init(const IsEqualInitParams& p) {
    p.self.attr(QX_NAME("_operand1")) = p.operand1;
    p.self.attr(QX_NAME("_operand2")) = p.operand2;
    return py::none();
}

// A plain value stands for itself and comes back as a new reference, so the caller owns the result
// in both cases.
py::object resolve(py::handle operand, py::handle params, WalkState& w) {
    return is_evaluated(operand, w) ? evaluate_in(operand, params, w) : py::reinterpret_borrow<py::object>(operand);
}

// numpy's `allclose(x, y)` of two plain floats, with its default tolerances: |x - y| <= atol +
// rtol * |y| for a finite y, or x == y (equal infinities); a NaN is close to nothing.
bool allclose(double x, double y) {
    // The margin grows with y alone, so the order of the arguments matters. For y = 100 it is
    // 0.00100001: 100.0005 counts as equal and 100.002 does not. For y = 0 just the 1e-08 is left.
    const double rtol = 1e-05, atol = 1e-08;
    // Has to come before the finite test, which would otherwise turn away two equal infinities.
    if (x == y) return true;
    return std::isfinite(y) && std::fabs(x - y) <= atol + rtol * std::fabs(y);
}

// Body of IsEqual, and of IsTrue and IsFalse, which differ from it just in a fixed second operand.
// The result is the comparison's own object, which need not be a bool.
py::object operands_equal(py::handle self, py::handle params, WalkState& w) {
    py::object operand1 = self.attr(QX_NAME("_operand1")), operand2 = self.attr(QX_NAME("_operand2"));
    // Looks at the operands as they were given, before resolving them, so a text that a Lookup
    // yields does not cause a warning.
    check_strings(params, {operand1, operand2});
    py::object first = resolve(operand1, params, w);
    py::object second = resolve(operand2, params, w);
    // Different types are never equal here, although Python holds 1 == True and 5 == 5.0. This
    // keeps IsTrue from accepting a 1 and IsFalse from accepting a 0; an int 5 does not equal a
    // float 5.0 either.
    if (Py_TYPE(first.ptr()) != Py_TYPE(second.ptr())) return py::bool_(false);
    if (PyFloat_CheckExact(first.ptr()) && PyFloat_CheckExact(second.ptr()))
        return py::bool_(allclose(PyFloat_AS_DOUBLE(first.ptr()), PyFloat_AS_DOUBLE(second.ptr())));
    // The types are the same at this point, so what remains are two values of one float subclass,
    // such as numpy's float64. They go to numpy through the module's np.
    if (PyFloat_Check(first.ptr()) && PyFloat_Check(second.ptr())) {
        return ns[QX_NAME("np")].attr(QX_NAME("allclose"))(first, second);
    }
    // Whatever the type's own == returns is handed on, also when it is not a bool. Inside And, Or
    // or Not such a result is refused by truth_of.
    PyObject* r = PyObject_RichCompare(first.ptr(), second.ptr(), Py_EQ);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

QX_SIGNATURE(IsEqualEvaluateParams, "(self, params: Munch) -> bool");
py::object IsEqual_evaluate(const IsEqualEvaluateParams& p) {
    WalkState w;
    return operands_equal(p.self, p.params, w);
}

// Set in keep_own_evaluate, and read by operands_differ to see whether super() still leads to the
// kit's member.
qx::Own own_is_equal_evaluate;  // IsEqual._evaluate

// not super()._evaluate(params)
py::object operands_differ(py::handle self, py::handle params, WalkState& w) {
    py::object equal;
    // When super() from IsNotEqual still finds the kit's IsEqual member, operands_equal runs
    // directly and stays in the current walk. Otherwise the real super object is built and its
    // _evaluate called, so that a replaced member is respected.
    if (qx::super_keeps(IsNotEqual_cls, self, own_is_equal_evaluate)) {
        equal = operands_equal(self, params, w);
    } else {
        AppCall app;
        py::object base = qx::steal(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(&PySuper_Type),
                                                                 IsNotEqual_cls.ptr(), self.ptr(), nullptr));
        equal = base.attr(QX_NAME("_evaluate"))(params);
    }
    // Negates the truth value, so the result is a bool even when the comparison gave some other
    // object.
    return py::bool_(!qx::truthy(equal));
}

py::object IsNotEqual_evaluate(const IsEqualEvaluateParams& p) {
    WalkState w;
    return operands_differ(p.self, p.params, w);
}

QX_SIGNATURE(CheckStringInParamsFnParams, "(params: Munch, *operands: Union[Lookup, 'BoolOperator', Any]) -> None");
// The Python form of the check, over any number of operands. check_strings calls the C++ body
// directly as long as the module name is not rebound.
py::object check_string_in_params_fn(const CheckStringInParamsFnParams& p) {
    for (py::handle operand : py::reinterpret_borrow<py::tuple>(p.operands)) check_string_in_params(p.params, operand);
    return py::none();
}

// ---- DynamicArrayConstraint ------------------------------------------------------------------

QX_SIGNATURE(DynamicArrayConstraintInitParams,
             "(self, dynamic_array_name: str, "
             "operand: Union[Lookup, BoolOperator, FunctionLookup])");
// An operand of another kind is refused at construction, since row_values evaluates it without
// testing its type again.
py::object DynamicArrayConstraint_init(const DynamicArrayConstraintInitParams& p) {
    py::handle operand = p.operand;
    if (!(is_lookup(operand) || is_bool_operator(operand) || is_function_lookup(operand)))
        qx::raise(PyExc_NotImplementedError, "Can only invert Lookup, BoolOperator, FunctionLookup");
    p.self.attr(QX_NAME("_dynamic_array_name")) = p.dynamic_array_name;
    p.self.attr(QX_NAME("_operand")) = operand;
    return py::none();
}

py::object DynamicArrayConstraint_repr(const qx::Self& p) {
    return text_form("DynamicArrayConstraint('%S', ...)", p.self.attr(QX_NAME("_dynamic_array_name")));
}

// Evaluates the operand once per row and returns the results in row order. With
// IsTrue(Lookup('$row.param_x')) and rows whose param_x is True and False, the result is [True,
// False]; an empty array gives an empty list.
py::object row_values(py::handle self, py::handle params, WalkState& w) {
    py::object rows = read_key(params, self.attr(QX_NAME("_dynamic_array_name")));
    // A value that is not a list, such as None, gives a single True in place of a list.
    if (!PyList_Check(rows.ptr())) return py::bool_(true);
    py::object operand = self.attr(QX_NAME("_operand"));
    py::list out;
    for (py::handle row : rows) {
        // Each row gets its own shallow copy of the params: the caller's dict stays untouched, one
        // row's entry does not reach the next, and the operand can still look up fields outside
        // the array.
        py::dict row_params;
        if (PyDict_Merge(row_params.ptr(), params.ptr(), 1) < 0) throw py::error_already_set();
        // Set after the merge, so the current row wins over an entry of that name already in the
        // params, as when one constraint is evaluated inside another.
        qx::set_item(row_params, QX_NAME("$row"), row);
        out.append(evaluate_in(operand, row_params, w));
    }
    return out;
}

QX_SIGNATURE(DynamicArrayConstraintEvaluateParams,
             "(self, params: Munch) -> Union[List[bool], List[int], "
             "List[float], bool, int, float]");
py::object DynamicArrayConstraint_evaluate(const DynamicArrayConstraintEvaluateParams& p) {
    WalkState w;
    return row_values(p.self, p.params, w);
}

// The kit's own `_evaluate` bodies by exact class, so that `evaluate` skips the attribute call
// while the operand still finds the member that the class statement gave: `owner.__dict__` holds it.
// Each row's body is the walk's form of the member's (`self`, `params`).
struct OwnEvaluate {
    // The exact type of the operands that this row serves, by address because the class is built
    // after the table exists.
    py::handle* cls;
    // The class whose statement defines _evaluate. It differs from cls where the member is
    // inherited: IsTrue and IsFalse take it from IsEqual, IsNotNone from IsNotEqual.
    py::handle* owner;
    py::object (*body)(py::handle self, py::handle params, WalkState& w);
};
// Each class appears once and is matched by exact type, so the order of the rows has no effect on
// the result. A new kit class without a row still works, through the attribute call in
// evaluate_in.
const OwnEvaluate kOwnEvaluate[] = {
    {&Lookup_cls, &Lookup_cls, lookup_value},
    {&RowLookup_cls, &RowLookup_cls, lookup_value},
    {&FunctionLookup_cls, &FunctionLookup_cls, function_value},
    {&And_cls, &And_cls, all_true},
    {&Or_cls, &Or_cls, any_true},
    {&Not_cls, &Not_cls, negated},
    {&IsEqual_cls, &IsEqual_cls, operands_equal},
    {&IsTrue_cls, &IsEqual_cls, operands_equal},
    {&IsFalse_cls, &IsEqual_cls, operands_equal},
    {&IsNotEqual_cls, &IsNotEqual_cls, operands_differ},
    {&IsNotNone_cls, &IsNotEqual_cls, operands_differ},
    {&DynamicArrayConstraint_cls, &DynamicArrayConstraint_cls, row_values},
};
// Also sizes own_evaluate, which keeps the two arrays in step by index.
constexpr size_t kOwnEvaluations = sizeof(kOwnEvaluate) / sizeof(kOwnEvaluate[0]);
qx::Own own_evaluate[kOwnEvaluations];  // owner.__dict__["_evaluate"] of each row

// Needs all the owner classes to exist, so it runs as the last step of init_bool_operators. What
// it records is the state that later lookups of _evaluate are compared with.
void keep_own_evaluate() {
    for (size_t i = 0; i < kOwnEvaluations; ++i)
        own_evaluate[i] = qx::Own::member(*kOwnEvaluate[i].owner, QX_NAME("_evaluate"));
    own_is_equal_evaluate = qx::Own::member(IsEqual_cls, QX_NAME("_evaluate"));
}

// ---- documentation ---------------------------------------------------------------------------

const char* const LOOKUP_DOC = R"(Looks up the value of an input field.

Visibility of a field, depending on a toggle::

    class Parametrization(QuenyxParametrization):
        param_1 = BooleanField('Show param 2')
        param_2 = NumberField('Param 2', visible=Lookup('param_1'))

Minimum or maximum of a number field, taken from another field::

    class Parametrization(QuenyxParametrization):
        param_1 = NumberField('Param 1')
        param_2 = NumberField('Param 2', min=Lookup('param_1'))
)";

// With param_a = 3 and param_b = 4, the three minimums below come out as 12, as 30 (b falls back
// to 10) and as 32.
const char* const FUNCTION_LOOKUP_DOC = R"(Lookup of the value of any function of input fields.

Example::

    def multiply(a, b=10):
        return a * b

    class Parametrization(QuenyxParametrization):
        param_a = NumberField('Param A')
        param_b = NumberField('Param B')

        # both arguments looked up
        param_c = NumberField('Param C', min=FunctionLookup(multiply, Lookup('param_a'), Lookup('param_b')))
        # one lookup only: the default of b is used
        param_d = NumberField('Param D', min=FunctionLookup(multiply, Lookup('param_a')))
        # a constant and a lookup
        param_e = NumberField('Param E', min=FunctionLookup(multiply, 8, Lookup('param_b')))
)";

const char* const FUNCTION_LOOKUP_INIT_DOC = R"(
:param func: a function or lambda expression; it may have parameters with default values.
:param func_args: the arguments of the function, in order; lookups and boolean operators are
    evaluated first, constants pass as they are.
:param kwargs: keyword arguments passed on to the function as they are.
)";

const char* const ROW_LOOKUP_DOC = R"(Looks up the value of an input field in the same row of a dynamic array.

It can be used for the visibility of a field in that row, or a minimum or maximum of a number field in
it. For more complex constructions, use a callback function.

Example::

    class Parametrization(QuenyxParametrization):
        array = DynamicArray('Array')
        array.param_1 = NumberField('Param 1')
        array.param_2 = NumberField('Param 2', min=RowLookup('param_1'))
)";

const char* const BOOL_OPERATOR_DOC = R"(Do not use this class directly in an application.

Base class of the operators that serve for the visibility of fields and for minimum and maximum. See
the subclasses for examples.
)";

const char* const AND_DOC = R"(True when all operands are true.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = NumberField('Field 1')
        field_2 = BooleanField('Field 2')
        field_3 = NumberField('Field 3', visible=And(IsEqual(Lookup('field_1'), 5), Lookup('field_2')))
)";

const char* const OR_DOC = R"(True when at least one of the operands is true.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = NumberField('Field 1')
        field_2 = BooleanField('Field 2')
        field_3 = NumberField('Field 3', visible=Or(IsEqual(Lookup('field_1'), 5), Lookup('field_2')))
)";

const char* const NOT_DOC = R"(True when its operand is false.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = NumberField('Field 1')
        field_2 = NumberField('Field 2', visible=Not(IsEqual(Lookup('field_1'), 5)))

``Not(IsEqual(...))`` is the same construction as ``IsNotEqual(...)`` of the same operands.
)";

const char* const IS_EQUAL_DOC = R"(True when the two operands are equal.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = NumberField('Field 1')
        field_2 = NumberField('Field 2', visible=IsEqual(Lookup('field_1'), 5))
)";

const char* const IS_NOT_EQUAL_DOC = R"(True when the two operands are not equal.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = NumberField('Field 1')
        field_2 = NumberField('Field 2', visible=IsNotEqual(Lookup('field_1'), 5))
)";

const char* const IS_TRUE_DOC = R"(True when the operand is True.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = BooleanField('Field 1')
        field_2 = NumberField('Field 2', visible=IsTrue(Lookup('field_1')))
)";

// The match is on the bool False itself: a value of None, 0 or an empty text has another type and
// does not count.
const char* const IS_FALSE_DOC = R"(True when the operand is False.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = BooleanField('Field 1')
        field_2 = NumberField('Field 2', visible=IsFalse(Lookup('field_1')))
)";

// Values such as 0, False and an empty text count as not None, because their type differs from
// that of None.
const char* const IS_NOT_NONE_DOC = R"(True when the operand is not None.

Example::

    class Parametrization(QuenyxParametrization):
        field_1 = NumberField('Field 1')
        field_2 = NumberField('Field 2', visible=IsNotNone(Lookup('field_1')))
)";

const char* const DYNAMIC_ARRAY_CONSTRAINT_DOC = R"(Makes other constraints usable within a row of a dynamic array.

It can only be used for the visibility of the components of a DynamicArray. A field of the row is
addressed by the target "$row.{field_name}".

Example::

    _show = DynamicArrayConstraint('array_name', IsTrue(Lookup('$row.param_x')))

    class Parametrization(QuenyxParametrization):
        array_name = DynamicArray('My array')
        array_name.param_x = BooleanField('X')
        array_name.param_y = NumberField('Y', visible=_show)
)";

}  // namespace

// ---- evaluation ------------------------------------------------------------------------------

namespace {
// The one way down from an operand to its operands. A kit class runs its C++ body in the same
// walk; an app's subclass, or a kit class with a changed _evaluate, gets an ordinary Python call.
py::object evaluate_in(py::handle operand, py::handle params, WalkState& w) {
    // An operand of an operand is evaluated here: one level per descent, whether the kit's body runs
    // at once or an app's `_evaluate` is called (which may evaluate the kit's again).
    qx::Nesting level(w.nesting, " while evaluating a constraint");
    // The exact type is compared, not isinstance, because a subclass may override _evaluate and
    // must then not get the kit's body.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(operand.ptr()));
    for (size_t i = 0; i < kOwnEvaluations; ++i) {
        if (kOwnEvaluate[i].cls->ptr() != type) continue;
        // Leaves the loop and does not go on, since no other row can have this class; the call
        // below then finds the member that is in force now.
        if (!qx::object_keeps(operand, own_evaluate[i], w.members)) break;
        return kOwnEvaluate[i].body(operand, params, w);
    }
    AppCall app;
    PyObject* r = PyObject_CallMethodOneArg(operand.ptr(), QX_NAME("_evaluate").ptr(), params.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}
}  // namespace

// Entry for a whole constraint. It starts the walk that the kit's bodies pass on to the operands
// below it.
py::object evaluate(py::handle operand, py::handle params) {
    WalkState w;
    return evaluate_in(operand, params, w);
}

// ---- class statements ------------------------------------------------------------------------

void init_lookups(qx::Module& m) {
    qx::Class lookup(m, "Lookup");
    lookup.doc(LOOKUP_DOC)
        .def({"__init__", Lookup_init, ":param target: name of the input field to look up."})
        .def({"__repr__", "(self) -> str", Lookup_repr})
        .def({"_evaluate", Lookup_evaluate});
    Lookup_cls = qx::keep(lookup.build());

    qx::Class function_lookup(m, "FunctionLookup");
    function_lookup.doc(FUNCTION_LOOKUP_DOC)
        .def({"__init__", FunctionLookup_init, FUNCTION_LOOKUP_INIT_DOC})
        .def({"__repr__", "(self) -> str", FunctionLookup_repr})
        .def({"_evaluate", FunctionLookup_evaluate});
    FunctionLookup_cls = qx::keep(function_lookup.build());

    // Built without a base, so RowLookup is not a subclass of Lookup and does not pass an instance
    // test for it.
    qx::Class row_lookup(m, "RowLookup");
    row_lookup.doc(ROW_LOOKUP_DOC)
        .def({"__init__", Lookup_init, ":param target: name of the input field within the dynamic array's row."})
        .def({"__repr__", "(self) -> str", RowLookup_repr})
        .def({"_evaluate", RowLookup_evaluate});
    RowLookup_cls = qx::keep(row_lookup.build());
}

void init_bool_operators(qx::Module& m) {
    py::handle ABC = qx::import<"abc">().attr("ABC");

    qx::Class bool_operator(m, "BoolOperator", py::make_tuple(ABC));
    // The abstract member keeps BoolOperator itself from being instantiated, and likewise a
    // subclass that does not define _evaluate.
    bool_operator.doc(BOOL_OPERATOR_DOC).def_abstract({"_evaluate", BoolOperator_evaluate, "Evaluate the operator."});
    BoolOperator_cls = qx::keep(bool_operator.build());
    py::tuple base = py::make_tuple(BoolOperator_cls);

    const char* operands_doc = ":param operands: operands to be evaluated.";
    qx::Class and_(m, "And", base);
    and_.doc(AND_DOC).def({"__init__", AndOr_init, operands_doc}).def({"_evaluate", And_evaluate});
    And_cls = qx::keep(and_.build());

    qx::Class or_(m, "Or", base);
    or_.doc(OR_DOC).def({"__init__", AndOr_init, operands_doc}).def({"_evaluate", Or_evaluate});
    Or_cls = qx::keep(or_.build());

    const char* operand_doc = ":param operand: operand to be evaluated.";
    qx::Class not_(m, "Not", base);
    not_.doc(NOT_DOC).def({"__init__", Not_init, operand_doc}).def({"_evaluate", Not_evaluate});
    Not_cls = qx::keep(not_.build());

    qx::Class is_equal(m, "IsEqual", base);
    is_equal.doc(IS_EQUAL_DOC)
        .def({"__init__", IsEqual_init,
              ":param operand1: first operand to be evaluated.\n"
              ":param operand2: second operand to be evaluated."})
        .def({"_evaluate", IsEqual_evaluate});
    IsEqual_cls = qx::keep(is_equal.build());

    qx::def(m, {"_check_string_in_params", check_string_in_params_fn});
    // Comes after the definition above, because it records what the name is bound to at this
    // moment.
    own_check_string = qx::Own::global(ns, QX_NAME("_check_string_in_params"));

    // Inherits the constructor of IsEqual and overrides the evaluation alone.
    qx::Class is_not_equal(m, "IsNotEqual", py::make_tuple(IsEqual_cls));
    is_not_equal.doc(IS_NOT_EQUAL_DOC).def({"_evaluate", IsNotEqual_evaluate});
    IsNotEqual_cls = qx::keep(is_not_equal.build());

    // IsTrue, IsFalse and IsNotNone: the comparison of their operand with a constant.
    auto compared_with = [&](qx::Class& c, py::handle* cls, py::handle base, py::handle constant) {
        // The constructor takes one operand and passes it to the base's constructor together with
        // the constant as operand2, so IsTrue(x) is set up as IsEqual(x, True). The class is given
        // by address, since it is not built until the statement after this one.
        declared::init(c, {.signature = "(self, operand: Union[Lookup, BoolOperator, Any])",
                           .doc = operand_doc,
                           .base = base,
                           .cls = cls,
                           .base_args = {"operand"},
                           .positional = {{.name = "operand2", .constant = qx::borrow(constant)}}});
        *cls = qx::keep(c.build());
    };
    qx::Class is_true(m, "IsTrue", py::make_tuple(IsEqual_cls));
    compared_with(is_true.doc(IS_TRUE_DOC), &IsTrue_cls, IsEqual_cls, Py_True);
    qx::Class is_false(m, "IsFalse", py::make_tuple(IsEqual_cls));
    compared_with(is_false.doc(IS_FALSE_DOC), &IsFalse_cls, IsEqual_cls, Py_False);
    // Derives from IsNotEqual, unlike the two above, so that the comparison with None is negated.
    qx::Class is_not_none(m, "IsNotNone", py::make_tuple(IsNotEqual_cls));
    compared_with(is_not_none.doc(IS_NOT_NONE_DOC), &IsNotNone_cls, IsNotEqual_cls, Py_None);

    qx::Class constraint(m, "DynamicArrayConstraint");
    constraint.doc(DYNAMIC_ARRAY_CONSTRAINT_DOC)
        .def({"__init__", DynamicArrayConstraint_init,
              ":param dynamic_array_name: name of the dynamic array on which the constraint is applied.\n"
              ":param operand: the condition for one row; a field of the row is addressed by the target "
              "\"$row.{field_name}\"."})
        .def({"__repr__", "(self) -> str", DynamicArrayConstraint_repr})
        .def({"_evaluate", DynamicArrayConstraint_evaluate});
    DynamicArrayConstraint_cls = qx::keep(constraint.build());
    // Stays at the end: the table's last owner, DynamicArrayConstraint, has just been built, and
    // evaluate_in relies on the members recorded here.
    keep_own_evaluate();
}

}  // namespace parametrization
