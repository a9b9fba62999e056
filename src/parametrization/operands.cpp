// The evaluation of one operand of the form (a bool, a constraint or an app callback) and the walks
// of visibility and limits: `_visible`, `min` and `max` of fields, buttons, containers and arrays,
// per row inside a dynamic array. Field's evaluation members run here while a class takes them
// from Field; an override is called instead.
#include "operands.h"

#include "constraints.h"
#include "lookup.h"
#include "params.h"

namespace parametrization {

// Turns an operand of the form into a usable value: callables are called with the params and the
// entity context, other operands go through evaluate. A misused operand is repaired with a
// warning, visibility to True and a limit to None, and inside a dynamic array the result is
// matched against the number of rows. The qx::Own variables hold Field's own members, so that
// dispatch can tell a class that still uses them from one that overrides them; keep_own_evaluation
// fills them from the built Field class. Visibility ends in a pair of value and failure, while a
// limit's remaining exceptions go on to the caller.
qx::Own own_get_min_max, own_valid_min_max;

namespace {

// Field's own evaluation members, as found in its class dictionary: a class that still resolves a
// name to one of these (or to own_get_min_max, own_valid_min_max) is evaluated in C++ without the
// attribute call.
qx::Own own_handle_visible, own_get_visibility, own_valid_visible;

using qx::borrow;

// cls.<name>(args..., entity_id=..., entity_name=..., workspace_id=...) for an overriding class.
template <typename... A>
py::object call_member(py::handle cls, const qx::Name& name, const CallbackContext& ctx, A&&... args) {
    // The guard lives until the return, so both the lookup of the member and its call run within
    // its scope.
    AppCall app;
    // The operand arguments go by position and the context by keyword, so an override has to
    // accept entity_id, entity_name and workspace_id under exactly these names.
    return py::getattr(cls, name)(std::forward<A>(args)..., py::arg("entity_id") = ctx.entity_id,
                                  py::arg("entity_name") = ctx.entity_name, py::arg("workspace_id") = ctx.workspace_id);
}

// A list of n references to one object: True and 3 give [True, True, True], and n = 0 gives an
// empty list.
py::list repeated(py::handle value, Py_ssize_t n) {
    // The list starts with n null slots, so every slot must be filled before Python code can see
    // it.
    py::list out(n);
    // PyList_SET_ITEM takes over a reference, so each slot gets a new one, borrowed and then
    // released; otherwise the list would drop references it does not own when it dies.
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, py::reinterpret_borrow<py::object>(value).release().ptr());
    return out;
}

}  // namespace

// ---- operands --------------------------------------------------------------------------------

bool is_lookup(py::handle obj) { return instance_of(obj, Lookup_cls); }
bool is_row_lookup(py::handle obj) { return instance_of(obj, RowLookup_cls); }
bool is_function_lookup(py::handle obj) { return instance_of(obj, FunctionLookup_cls); }
bool is_bool_operator(py::handle obj) { return instance_of(obj, BoolOperator_cls); }
bool is_dynamic_array_constraint(py::handle obj) { return instance_of(obj, DynamicArrayConstraint_cls); }

// Because all four arguments travel by keyword, a callback may declare them in any order or
// collect them in **kwargs. One that accepts neither raises a TypeError, which the evaluations
// below treat as a misused operand.
py::object call_callback(py::handle callback, py::handle params, const CallbackContext& ctx) {
    // The order of the names must match that of args below, as vectorcall pairs them by position:
    // entity_id is name 1 and args[1].
    py::handle kwnames =
        QX_ONCE(py::make_tuple(py::handle(QX_NAME("params")), py::handle(QX_NAME("entity_id")),
                               py::handle(QX_NAME("entity_name")), py::handle(QX_NAME("workspace_id"))));
    // These pointers are borrowed; the caller's handles have to keep the objects alive during the
    // call.
    PyObject* args[] = {params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(), ctx.workspace_id.ptr()};
    // Declared outside the block so that the guard has ended before a failed call is turned into a
    // C++ exception.
    PyObject* r;
    {
        AppCall app;
        // The count 0 means no positional arguments, so all four values are matched to kwnames.
        r = PyObject_Vectorcall(callback.ptr(), args, 0, kwnames.ptr());
    }
    // A null result means that the Python error is set; error_already_set takes it over.
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// A UserError("Too long") from a visible callback gives {"origin": "visible", "message": "Too
// long"}; a KeyError gives the message None.
py::dict callback_failure(const char* origin, py::error_already_set& e) {
    py::dict failure;
    qx::set_item(failure, QX_NAME("origin"), py::str(origin));
    // Only the text of a UserError, or of a subclass of it, enters the entry; for other exceptions
    // the details go to the log alone.
    qx::set_item(failure, QX_NAME("message"),
                 e.matches(ns[QX_NAME("UserError")]) ? py::object(py::str(e.value())) : py::none());
    // The exception is passed explicitly, because the logger's default asks sys.exc_info(), which
    // does not report an exception caught in C++.
    py::handle exc_info = qx::with_catching_frame(e);
    AppCall app;  // the app's handlers
    ns[QX_NAME("logger")].attr(QX_NAME("exception"))(py::str(""), py::arg("exc_info") = exc_info);
    return failure;
}

// The result is a bool or a list of bools, which get_visibility relies on when it compares
// lengths. Exceptions other than a TypeError or a missing parameter are left to the caller.
py::object valid_visible_evaluation(py::handle operand, py::handle params, const CallbackContext& ctx) {
    if (PyBool_Check(operand.ptr())) return borrow(operand);
    static const char* const NOT_A_BOOL =
        "' that is used to set visibility of an input field does not evaluate to a boolean, please check your "
        "logic. Visibility will be set to True.";
    py::object visibility;
    try {
        // Callability is tested first, so an operand whose class defines `__call__` is called as a
        // callback and does not reach evaluate.
        visibility = PyCallable_Check(operand.ptr()) ? call_callback(operand, params, ctx) : evaluate(operand, params);
    } catch (py::error_already_set& e) {
        // This covers a TypeError from anywhere in the evaluation, including the body of the
        // callback, so it ends as a warning and True and not as a failure entry.
        if (e.matches(PyExc_TypeError)) {
            warn("Operand '" + qx::shown(operand) + NOT_A_BOOL);
            return py::bool_(true);
        }
        if (e.matches(ns[QX_NAME("_ParamNotFoundError")])) {
            warn("Operand 'Lookup(" + qx::shown(e.value().attr(QX_NAME("_key"))) +
                 ")' that is used to set visibility of an input field points to a target which cannot be found in "
                 "the parametrization, please check your logic. Visibility will be set to True.");
            return py::bool_(true);
        }
        // A UserError, for example, leaves here and becomes a failure entry in handle_visible.
        throw;
    }
    // One wrong item replaces the whole list: [True, 3, False] becomes [True, True, True]. The
    // length is kept, so the row count can still be compared afterwards; an empty list passes
    // unchanged.
    if (PyList_Check(visibility.ptr())) {
        for (py::handle item : visibility)
            if (!PyBool_Check(item.ptr())) {
                warn("Operand '" + qx::shown(operand) +
                     "' that is used to set visibility of an input field does not evaluate to a list of booleans, "
                     "please check your logic. Visibility will be set to True.");
                return repeated(Py_True, PyList_GET_SIZE(visibility.ptr()));
            }
        return visibility;
    }
    // None, a tuple or a number ends here; even 1 becomes True only with a warning, since
    // PyBool_Check accepts no int.
    if (!PyBool_Check(visibility.ptr())) {
        warn("Operand '" + qx::shown(operand) + NOT_A_BOOL);
        return py::bool_(true);
    }
    return visibility;
}

namespace {

// ---- visibility ------------------------------------------------------------------------------

using Evaluation = py::object (*)(py::handle operand, py::handle params, const CallbackContext& ctx);

// cls.<name>(operand, params, ...) of a static evaluation member, in C++ while it is Field's own.
py::object evaluate_with(py::handle cls, const qx::Own& own, Evaluation body, py::handle operand, py::handle params,
                         const CallbackContext& ctx) {
    if (qx::class_keeps(cls, own)) return body(operand, params, ctx);
    return call_member(cls, own.name(), ctx, operand, params);
}

py::object valid_visible(py::handle cls, py::handle operand, py::handle params, const CallbackContext& ctx) {
    return evaluate_with(cls, own_valid_visible, valid_visible_evaluation, operand, params, ctx);
}

// Outside a dynamic array the operand gives its value as it is; inside one the result is a list
// with one entry per row, whichever kind of operand is used.
py::object get_visibility(py::handle cls, py::handle visible, py::handle params, py::handle dynamic_array_name,
                          const CallbackContext& ctx) {
    if (dynamic_array_name.is_none()) {
        // Both kinds need the rows of an array, and without an array name there are none to read.
        if (is_dynamic_array_constraint(visible) || is_row_lookup(visible)) {
            warn("Operand " + qx::shown(visible) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and visibility "
                 "will be set to True.");
            return py::bool_(true);
        }
        return valid_visible(cls, visible, params, ctx);
    }
    py::object rows = read_key(params, dynamic_array_name);
    // Without rows there is nothing to show or hide, so the operand is not even evaluated.
    if (rows.is_none()) return py::list();
    // A row lookup is evaluated once per row, with the row standing in for the params, so its
    // target is read from that row.
    if (is_row_lookup(visible)) {
        py::list out;
        for (py::handle row : rows) out.append(valid_visible(cls, visible, row, ctx));
        return out;
    }
    // Other operands are evaluated once against the full params, and the result is then fitted to
    // the rows.
    py::object visibility = valid_visible(cls, visible, params, ctx);
    Py_ssize_t n = py::len(rows);
    // A single bool counts for the whole array: False with 3 rows gives [False, False, False].
    if (PyBool_Check(visibility.ptr())) return repeated(visibility, n);
    // A list must have one entry per row; 2 values for 3 rows give a warning and [True, True,
    // True].
    if (static_cast<Py_ssize_t>(py::len(visibility)) != n) {
        if (PyCallable_Check(visible.ptr()))
            warn("Callback function '" + name_of(visible) +
                 "' used to set the visibility of a field within a dynamic array does not evaluate to the correct "
                 "amount of rows. Constraint is ignored and will be set to True for each row.");
        else
            warn("Operand " + qx::shown(visible) +
                 " that is used to set the visibility of a field within a dynamic array does not evaluate to the "
                 "correct amount of rows. Constraint is ignored and will be set to True for each row.");
        return repeated(Py_True, n);
    }
    return visibility;
}

std::pair<py::object, py::object> handle_visible(py::handle cls, py::handle constraint, py::handle params,
                                                 py::handle dynamic_array_name, const CallbackContext& ctx) {
    try {
        py::object visible =
            qx::class_keeps(cls, own_get_visibility)
                ? get_visibility(cls, constraint, params, dynamic_array_name, ctx)
                : call_member(cls, QX_NAME("_get_visibility"), ctx, constraint, params, dynamic_array_name);
        return {std::move(visible), py::none()};
    } catch (py::error_already_set& e) {
        // KeyboardInterrupt and SystemExit are not subclasses of Exception and pass through
        // unlogged.
        if (!e.matches(PyExc_Exception)) throw;
        return {py::none(), callback_failure("visible", e)};
    } catch (py::builtin_exception& b) {
        // pybind11's own C++ exceptions, such as a failed cast, are not Python errors yet.
        // set_error must come first, since error_already_set picks up the error that is set at
        // that moment.
        b.set_error();
        py::error_already_set e;
        return {py::none(), callback_failure("visible", e)};
    }
}

// ---- limits ----------------------------------------------------------------------------------

bool is_plain_number(py::handle v) { return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); }

// Completes a message that begins with "Operand '", hence the leading quote.
const char* const NOT_A_NUMBER =
    "' that is used to set the min / max of an input field does not evaluate to a number, please check your "
    "logic. Boundary will be set to None.";

// Differs from the visibility evaluation in its fallback, None for no boundary, and in having no
// shortcut for literals, which min_max does not send here.
py::object valid_min_max_evaluation(py::handle operand, py::handle params, const CallbackContext& ctx) {
    py::object value;
    try {
        value = PyCallable_Check(operand.ptr()) ? call_callback(operand, params, ctx) : evaluate(operand, params);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError)) {
            warn("Operand '" + qx::shown(operand) + NOT_A_NUMBER);
            return py::none();
        }
        if (e.matches(ns[QX_NAME("_ParamNotFoundError")])) {
            warn("Operand '" + qx::shown(e.value().attr(QX_NAME("_key"))) +
                 "' that is used to set the min / max of an input field points to a target which cannot be found in "
                 "the parametrization, please check your logic. Boundary will be set to None.");
            return py::none();
        }
        throw;
    }
    // As with visibility, one wrong item replaces all, and None counts as wrong inside a list: [1,
    // None, 3] becomes [None, None, None].
    if (PyList_Check(value.ptr())) {
        for (py::handle item : value)
            if (!is_plain_number(item)) {
                warn("Operand '" + qx::shown(operand) +
                     "' that is used to set the min / max of an input field does not evaluate to a list of numbers, "
                     "please check your logic. Boundary will be set to None.");
                return repeated(Py_None, PyList_GET_SIZE(value.ptr()));
            }
        return value;
    }
    // A single None is a valid answer, meaning no boundary, and gives no warning.
    if (value.is_none()) return value;
    // The test is for the exact types int and float, so True is refused although bool is a
    // subclass of int.
    if (!is_plain_number(value)) {
        warn("Operand '" + qx::shown(operand) + NOT_A_NUMBER);
        return py::none();
    }
    return value;
}

py::object valid_min_max(py::handle cls, py::handle operand, py::handle params, const CallbackContext& ctx) {
    return evaluate_with(cls, own_valid_min_max, valid_min_max_evaluation, operand, params, ctx);
}

// Unlike visibility, a single limit inside a dynamic array stays a single value and is not spread
// over the rows.
py::object min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dynamic_array_name,
                   const CallbackContext& ctx) {
    if (constraint.is_none()) return py::none();
    if (dynamic_array_name.is_none()) {
        if (is_row_lookup(constraint)) {
            warn("Operand " + qx::shown(constraint) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and will be set to "
                 "None.");
            return py::none();
        }
        // Only operands that need evaluation pass the number check; a literal such as 5 is
        // returned as it stands.
        if (is_lookup(constraint) || is_function_lookup(constraint) || PyCallable_Check(constraint.ptr()))
            return valid_min_max(cls, constraint, params, ctx);
        return borrow(constraint);
    }
    py::object rows = read_key(params, dynamic_array_name);
    // A list of the wrong length from a lookup is reported but kept, whereas one from a callback
    // is replaced below.
    if (is_lookup(constraint) || is_function_lookup(constraint)) {
        py::object value = valid_min_max(cls, constraint, params, ctx);
        if (PyList_Check(value.ptr()) && py::len(value) != py::len(rows))
            warn("Constraint '" + qx::shown(constraint) +
                 "' used to set the min or max of a field within a dynamic array does not evaluate to the correct "
                 "amount of rows.");
        return value;
    }
    if (PyCallable_Check(constraint.ptr())) {
        py::object value = valid_min_max(cls, constraint, params, ctx);
        if (PyList_Check(value.ptr())) {
            Py_ssize_t n = py::len(rows);
            // 2 limits for 3 rows give [None, None, None], so that no row takes the limit of
            // another.
            if (PyList_GET_SIZE(value.ptr()) != n) {
                warn("Callback function '" + name_of(constraint) +
                     "' used to set the min or max of a field within a dynamic array does not evaluate to the "
                     "correct amount of rows. Constraint is ignored and will be set to None for each row.");
                return repeated(Py_None, n);
            }
        }
        return value;
    }
    // Each row takes the place of the params, as in get_visibility, and gives one entry of the
    // list.
    if (is_row_lookup(constraint)) {
        py::list out;
        for (py::handle row : rows) out.append(valid_min_max(cls, constraint, row, ctx));
        return out;
    }
    return borrow(constraint);
}

}  // namespace

// ---- the walks -------------------------------------------------------------------------------

std::pair<py::object, py::object> own_visibility(py::handle self, py::handle params, py::handle dynamic_array_name,
                                                 const CallbackContext& ctx) {
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    // The test is made on the object and not on its class, matching the fallback, which looks the
    // member up on self.
    if (qx::object_keeps(self, own_handle_visible))
        return handle_visible(cls, field_attr(self, QX_NAME("_visible")), params, dynamic_array_name, ctx);
    // The result is read by index, so an override has to return the pair (visible, failure or
    // None).
    py::object r = call_member(self, QX_NAME("_handle_visible_constraint"), ctx, field_attr(self, QX_NAME("_visible")),
                               params, dynamic_array_name);
    return {r[py::int_(0)], r[py::int_(1)]};
}

std::pair<py::object, py::object> handle_visible_constraint(py::handle visible, py::handle params,
                                                            py::handle dynamic_array_name, const CallbackContext& ctx) {
    // Read at each call, so a Field that has been replaced in the module takes effect here.
    py::object field = ns[QX_NAME("Field")];
    if (qx::class_keeps(field, own_handle_visible))
        return handle_visible(field, visible, params, dynamic_array_name, ctx);
    py::object r = call_member(field, QX_NAME("_handle_visible_constraint"), ctx, visible, params, dynamic_array_name);
    return {r[py::int_(0)], r[py::int_(1)]};
}

py::object get_min_max(py::handle constraint, py::handle params, py::handle dynamic_array_name,
                       const CallbackContext& ctx) {
    py::object field = ns[QX_NAME("Field")];
    if (qx::class_keeps(field, own_get_min_max)) return min_max(field, constraint, params, dynamic_array_name, ctx);
    return call_member(field, QX_NAME("_get_min_max"), ctx, constraint, params, dynamic_array_name);
}

// Makes no check of its own: the caller must know, through own_get_min_max, that cls still takes
// `_get_min_max` from Field, or an override would be skipped. An override of the operand
// evaluation is still respected.
py::object own_min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dynamic_array_name,
                       const CallbackContext& ctx) {
    return min_max(cls, constraint, params, dynamic_array_name, ctx);
}

// Evaluates the operand alone, with no fitting to rows and no failure entry, so exceptions that
// are not repaired reach the caller.
py::object field_valid_visible(py::handle operand, py::handle params, const CallbackContext& ctx) {
    return valid_visible(ns[QX_NAME("Field")], operand, params, ctx);
}

// ---- Field's evaluation members --------------------------------------------------------------

py::object Field_handle_visible_constraint(const FieldHandleVisibleParams& p) {
    // The tuple has the shape that own_visibility reads from an override, so an override may
    // return the result of super() unchanged.
    auto r = handle_visible(p.cls, p.constraint, p.params, p.dynamic_array_name, context(p));
    return py::make_tuple(std::move(r.first), std::move(r.second));
}

// p.cls is passed on so that an override of `_get_valid_visible_evaluation` in that class also
// applies when Python code calls this member.
py::object Field_get_visibility(const FieldGetVisibilityParams& p) {
    return get_visibility(p.cls, p.visible, p.params, p.dynamic_array_name, context(p));
}

py::object Field_get_valid_visible_evaluation(const OperandParams& p) {
    return valid_visible_evaluation(p.operand, p.params, context(p));
}

py::object Field_get_min_max(const FieldGetMinMaxParams& p) {
    return min_max(p.cls, p.constraint, p.params, p.dynamic_array_name, context(p));
}

py::object Field_get_valid_min_max_evaluation(const OperandParams& p) {
    return valid_min_max_evaluation(p.operand, p.params, context(p));
}

// Must run after Field is built, as the members are taken from the finished class. The names have
// to stay equal to those used in the fallback calls, otherwise the C++ path and the override path
// would refer to different members.
void keep_own_evaluation(py::handle field_cls) {
    own_handle_visible = qx::Own::member(field_cls, QX_NAME("_handle_visible_constraint"));
    own_get_visibility = qx::Own::member(field_cls, QX_NAME("_get_visibility"));
    own_valid_visible = qx::Own::member(field_cls, QX_NAME("_get_valid_visible_evaluation"));
    own_get_min_max = qx::Own::member(field_cls, QX_NAME("_get_min_max"));
    own_valid_min_max = qx::Own::member(field_cls, QX_NAME("_get_valid_min_max_evaluation"));
}

}  // namespace parametrization
