// The field base of the input form: `_Field`, `Field`, the interactions, and the evaluation of
// visibility and limits that every member of the form shares.
#pragma once

#include "module.h"

#include <utility>

namespace parametrization {

// Class objects, bound by init_field_base and init_field.
extern py::handle FieldBase_cls;   // _Field
extern py::handle Field_cls;       // Field
extern py::handle Interaction_cls;

// The entity arguments that every app callback of the form receives beside `params`.
struct CallbackContext {
    py::handle entity_id, entity_name, workspace_id;
};

// Raises the TypeError "Signature of callback function ..." when `callback` is callable and the
// text of its signature lacks "**kwargs"; anything not callable passes.
void check_callback_signature(py::handle callback, py::handle label);

// Raises the ValueError "The '<argument>' in <kind> '<label>' exceeds the maximum number of
// characters (<length> / <limit>)" when `text` is not None and longer than `limit`.
void check_text_length(py::handle text, const char* argument, const char* kind, py::handle label,
                       Py_ssize_t limit);

// callback(params=..., entity_id=..., entity_name=..., workspace_id=...), nothing by position.
py::object call_callback(py::handle callback, py::handle params, const CallbackContext& ctx);

// The failure entry {"origin": origin, "message": str(e) for a UserError, else None} of a caught
// exception; logs the exception with its traceback on the module logger.
py::dict callback_failure(const char* origin, py::error_already_set& e);

// Field._handle_visible_constraint: the pair (visible, failure or None); never raises an Exception.
std::pair<py::object, py::object> handle_visible_constraint(py::handle visible, py::handle params,
                                                            py::handle dynamic_array_name,
                                                            const CallbackContext& ctx);

// Field._get_valid_visible_evaluation: one operand, evaluated and repaired to a bool or bool list.
py::object valid_visible_evaluation(py::handle operand, py::handle params, const CallbackContext& ctx);

// Field._get_min_max: the value of a limit operand, per row inside a dynamic array.
py::object get_min_max(py::handle constraint, py::handle params, py::handle dynamic_array_name,
                       const CallbackContext& ctx);

// Appends one {"label", "parametrization_path", "message"} entry per failure to `summary`.
void append_summary(py::list& summary, py::handle label, py::handle name, py::handle failures);

// The evaluated state {"parametrization": spec, "callback_exceptions": summary}: sets "visible" and
// "callback_exceptions" of `spec` (keys already in place) and summarises the failures outside a
// dynamic array (`dynamic_array_name` None).
py::dict evaluated_state(py::handle spec, py::handle visible, py::handle failures, py::handle label,
                         py::handle name, py::handle dynamic_array_name);

// Declares `_type` as an abstract read-only property "(self) -> str" with the given body.
void def_abstract_type(qx::Class& c, qx::Body body, const char* doc);

}  // namespace parametrization
