// The evaluation of the form's operands (a bool, a constraint or an app callback) and the walks of
// visibility and limits that fields, buttons, containers and arrays share.
#pragma once

#include "guard.h"
#include "module.h"

#include <string>
#include <utility>

namespace parametrization {

// "(operand, params, *, entity_id, entity_name, workspace_id)": the evaluations of one operand.
QX_PARAMS(OperandParams, operand, params, entity_id, entity_name, workspace_id);

// The `__name__` of a callback, for messages.
inline std::string name_of(py::handle callable) { return qx::str(py::getattr(callable, QX_NAME("__name__"))); }

// isinstance tests against the constraint classes (constraints.h).
bool is_lookup(py::handle obj);
bool is_row_lookup(py::handle obj);
bool is_function_lookup(py::handle obj);
bool is_bool_operator(py::handle obj);
bool is_dynamic_array_constraint(py::handle obj);

// callback(params=..., entity_id=..., entity_name=..., workspace_id=...), nothing by position.
py::object call_callback(py::handle callback, py::handle params, const CallbackContext& ctx);

// The failure entry {"origin": origin, "message": str(e) for a UserError, else None} of a caught
// exception; logs the exception with its traceback on the module logger.
py::dict callback_failure(const char* origin, py::error_already_set& e);

// Field._get_valid_visible_evaluation: one operand, evaluated and repaired to a bool or bool list.
py::object valid_visible_evaluation(py::handle operand, py::handle params, const CallbackContext& ctx);

// Field._handle_visible_constraint, `Field` as the module binds it now: the pair (visible, failure
// or None); never raises an Exception.
std::pair<py::object, py::object> handle_visible_constraint(py::handle visible, py::handle params,
                                                            py::handle dynamic_array_name, const CallbackContext& ctx);

// self._handle_visible_constraint(self._visible, params, dynamic_array_name, ...): in C++ while
// the class of `self` takes the member from Field.
std::pair<py::object, py::object> own_visibility(py::handle self, py::handle params, py::handle dynamic_array_name,
                                                 const CallbackContext& ctx);

// Field._get_valid_visible_evaluation(operand, params, ...), `Field` as the module binds it now.
py::object field_valid_visible(py::handle operand, py::handle params, const CallbackContext& ctx);

// cls._get_min_max(constraint, params, dynamic_array_name, ...) where `cls` takes it from Field.
py::object own_min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dynamic_array_name,
                       const CallbackContext& ctx);

// Field._get_min_max, `Field` as the module binds it now: the value of a limit operand, per row inside a dynamic array.
py::object get_min_max(py::handle constraint, py::handle params, py::handle dynamic_array_name,
                       const CallbackContext& ctx);

// The bodies of Field's evaluation members; `keep_own_evaluation(Field)` takes them from its class
// dictionary once the class is built, so that a class still resolving a name to one of them is
// evaluated here without the attribute call.
QX_PARAMS(FieldHandleVisibleParams, cls, constraint, params, dynamic_array_name, entity_id, entity_name, workspace_id);
QX_PARAMS(FieldGetVisibilityParams, cls, visible, params, dynamic_array_name, entity_id, entity_name, workspace_id);
QX_PARAMS(FieldGetMinMaxParams, cls, constraint, params, dynamic_array_name, entity_id, entity_name, workspace_id);
py::object Field_handle_visible_constraint(const FieldHandleVisibleParams& p);
py::object Field_get_visibility(const FieldGetVisibilityParams& p);
py::object Field_get_valid_visible_evaluation(const OperandParams& p);
py::object Field_get_min_max(const FieldGetMinMaxParams& p);
py::object Field_get_valid_min_max_evaluation(const OperandParams& p);
void keep_own_evaluation(py::handle field_cls);
// Field's own `_get_min_max` and `_get_valid_min_max_evaluation`, as `keep_own_evaluation` found them.
extern qx::Own own_get_min_max, own_valid_min_max;

}  // namespace parametrization
