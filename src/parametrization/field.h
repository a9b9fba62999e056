// The field author's API of the input form: the field base `_Field`, `Field` and the interactions,
// and what a field family's file uses to check its arguments, describe its fields and give their
// evaluated state. The hooks (hooks.h), the lookup cache and its guards (lookup.h) and the
// operand evaluation (operands.h) come with it.
#pragma once

#include "hooks.h"
#include "lookup.h"
#include "operands.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace parametrization {

// Class objects, bound by init_field_base and init_field.
extern py::handle FieldBase_cls;  // _Field
extern py::handle Field_cls;      // Field
extern py::handle Interaction_cls;

extern py::handle AttrGroup_cls;  // _AttrGroup, bound by init_attr_group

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
void check_text_length(py::handle text, const char* argument, const char* kind, py::handle label, Py_ssize_t limit);

// A field class's `_generate_entity_type` (Describe) and `_generate` (Generate) as the kit's own
// hooks (hooks.h).
inline void register_field_hooks(py::handle cls, qx::Body describe, qx::Body generate, SplitGenerate split = nullptr) {
    register_hook(cls, QX_NAME("_generate_entity_type"), Hook::Describe, describe);
    register_hook(cls, QX_NAME("_generate"), Hook::Generate, generate, split);
}

// Checks `min_select` (at least 1) and `max_select` (None or not below it), storing each after its
// check as `_min_select` and `_max_select`.
void store_selection_limits(py::handle self, py::handle min_select, py::handle max_select);

// ---- member descriptions ---------------------------------------------------------------------

// Python's `a == b`.
using qx::equal;

// A new description opening with "name" (`_name` when truthy, else `name`), "description",
// "parametrization_path", "type" and "ui_name".
py::dict describe_head(py::handle self, py::handle name);
// The same in a copy of `shape` (see `dict_shape`), whose first keys are those five.
py::dict describe_head(py::handle self, py::handle name, py::handle shape);

// The shape of a description: a dictionary of `keys` in their order, each None, made once where it
// is used (`QX_ONCE(dict_shape({...}))`). A copy of it (`from_shape`) has its final table at once,
// where a dictionary filled key by key is reallocated as it grows; the description then sets every
// one of its keys.
py::object dict_shape(std::initializer_list<const char*> keys);
py::dict from_shape(py::handle shape);
// Stores `value` at `key` of a description made from a shape: a None leaves the entry, None already.
inline void set_shaped(py::dict& d, const qx::Name& key, py::handle value) {
    if (value.ptr() != Py_None) qx::set_item(d, key, value);
}
// The keys that `describe_head` and `describe_tail` set.
#define QX_HEAD_KEYS "name", "description", "parametrization_path", "type", "ui_name"
#define QX_TAIL_KEYS "visible", "callback_exceptions"

// "visible" None and an empty "callback_exceptions": the evaluated state fills them in. A
// description made from a shape has "visible" None already.
void describe_tail(py::dict& d, bool shaped = false);
// `_default` through the field's own `_serialize_param`, None for no default.
py::object encoded_default(py::handle self);

// self.<method>(args..., [origin=...,] entity_id=..., entity_name=..., workspace_id=...
// [, dynamic_array_name=...]); at most four positional arguments.
py::object call_method(py::handle self, const qx::Name& method, std::initializer_list<py::handle> args,
                       const CallbackContext& ctx, py::handle dynamic_array_name = py::handle(),
                       py::handle origin = py::handle());

// _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)
// of the fields whose only evaluated key is their visibility: self._default_generate(...).
py::object default_generate_body(const GenerateParams& p);
py::object default_generate_split(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                                  py::list& summary, WalkState& w);

// The signatures "(self, name, params, *, entity_id, entity_name, workspace_id,
// dynamic_array_name=None) -> dict" and "(self, name, **__) -> dict".
extern const char* const GENERATE_SIG;
extern const char* const DESCRIBE_SIG;

// The constructor `init` wrapped by the runtime's `_removed_argument_deprecation("always_available",
// argument_index=..., upgrade_id=88)`: it still accepts the argument, which it ignores, and the
// decorator reports its use.
py::object without_always_available(py::object init, int argument_index);

// Appends the failure of a (value, failure) pair when it is truthy; returns the value.
py::object take(py::handle pair, py::list& failures);

// The members of an attribute group (containers, dynamic arrays, tables): the entries of its
// `_attrs` whose keys do not begin with "_", as (key, member), in order.
std::vector<std::pair<py::object, py::object>> group_members(py::handle group);

// Declares `_type` as an abstract read-only property "(self) -> str" with the given body.
void def_abstract_type(qx::Class& c, qx::Body body, const char* doc);

}  // namespace parametrization
