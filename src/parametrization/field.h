// The field base of the input form: `_Field`, `Field`, the interactions, and the evaluation of
// visibility and limits that every member of the form shares.
#pragma once

#include "module.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace parametrization {

// Class objects, bound by init_field_base and init_field.
extern py::handle FieldBase_cls;   // _Field
extern py::handle Field_cls;       // Field
extern py::handle Interaction_cls;

extern py::handle AttrGroup_cls;   // _AttrGroup, bound by init_attr_group

// The entity arguments that every app callback of the form receives beside `params`.
struct CallbackContext {
    py::handle entity_id, entity_name, workspace_id;
};

// The context given as the three arguments a[first], a[first + 1], a[first + 2].
inline CallbackContext context(qx::Args a, Py_ssize_t first) { return {a[first], a[first + 1], a[first + 2]}; }


// The signature of the evaluated state of the select and reference fields.
inline const char* const GENERATE_ANY_SIG =
    "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
    "dynamic_array_name: str = None) -> Dict[str, Any]";
inline const char* const SELECT_TYPE_DOC = "Type of select field required for frontend.";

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

// self._handle_visible_constraint(self._visible, params, dynamic_array_name, ...): in C++ while
// the class of `self` takes the member from Field.
std::pair<py::object, py::object> own_visibility(py::handle self, py::handle params, py::handle dynamic_array_name,
                                                 const CallbackContext& ctx);

// self._generate_entity_type(name)
py::object describe_member(py::handle self, py::handle name);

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

// True when class `cls` resolves `name` to `own` (the kit's own member, as found in its class
// dictionary): the member then runs in C++ without the attribute call.
bool uses_own(py::handle cls, const qx::Name& name, py::handle own);
// cls.__dict__[name], kept for `uses_own`.
py::handle own_member(py::handle cls, const qx::Name& name);

// Checks `min_select` (at least 1) and `max_select` (None or not below it), storing each after its
// check as `_min_select` and `_max_select`.
void store_selection_limits(py::handle self, py::handle min_select, py::handle max_select);

// ---- member descriptions ---------------------------------------------------------------------

// Python's `a == b`.
using qx::equal;

// A new description opening with "name" (`_name` when truthy, else `name`), "description",
// "parametrization_path", "type" and "ui_name".
py::dict describe_head(py::handle self, py::handle name);
// "visible" None and an empty "callback_exceptions": the evaluated state fills them in.
void describe_tail(py::dict& d);
// `_default` through the field's own `_serialize_param`, None for no default.
py::object encoded_default(py::handle self);

// self.<method>(args..., [origin=...,] entity_id=..., entity_name=..., workspace_id=...
// [, dynamic_array_name=...]), the three identifiers taken from a[ctx], a[ctx + 1], a[ctx + 2];
// at most four positional arguments.
py::object call_method(py::handle self, const qx::Name& method, std::initializer_list<py::handle> args, qx::Args a,
                       Py_ssize_t ctx, py::handle dynamic_array_name = py::handle(), py::handle origin = py::handle());

// _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)
// of the fields whose only evaluated key is their visibility: self._default_generate(...).
py::object default_generate_body(qx::Args a);

// The signatures "(self, name, params, *, entity_id, entity_name, workspace_id,
// dynamic_array_name=None) -> dict" and "(self, name, **__) -> dict".
extern const char* const GENERATE_SIG;
extern const char* const DESCRIBE_SIG;

// The constructor `fn` (qualname "<Class>.__init__") wrapped by the runtime's
// `_removed_argument_deprecation("always_available", argument_index=..., upgrade_id=88)`.
py::object init_without_always_available(py::handle module, const qx::Fn& fn, const std::string& qualname,
                                         int argument_index);

// Appends the failure of a (value, failure) pair when it is truthy; returns the value.
py::object take(py::handle pair, py::list& failures);

// The members of an attribute group (containers, dynamic arrays, tables): the entries of its
// `_attrs` whose keys do not begin with "_", as (key, member), in order.
std::vector<std::pair<py::object, py::object>> group_members(py::handle group);

// Declares `_type` as an abstract read-only property "(self) -> str" with the given body.
void def_abstract_type(qx::Class& c, qx::Body body, const char* doc);

}  // namespace parametrization
