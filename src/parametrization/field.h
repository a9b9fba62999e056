// The field base of the input form: `_Field`, `Field`, the interactions, and the evaluation of
// visibility and limits that every member of the form shares.
#pragma once

#include "module.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace parametrization {

// Class objects, bound by init_field_base and init_field.
extern py::handle FieldBase_cls;  // _Field
extern py::handle Field_cls;      // Field
extern py::handle Interaction_cls;

extern py::handle AttrGroup_cls;  // _AttrGroup, bound by init_attr_group

// The entity arguments that every app callback of the form receives beside `params`.
struct CallbackContext {
    py::handle entity_id, entity_name, workspace_id;
};

// The context among the named parameters of a body.
template <class P>
CallbackContext context(const P& p) {
    return {p.entity_id, p.entity_name, p.workspace_id};
}

// The parameters of a field's `_generate` (GENERATE_SIG) and of a container's description.
QX_PARAMS(GenerateParams, self, name, params, entity_id, entity_name, workspace_id, dynamic_array_name);
QX_PARAMS(DescribeGroupParams, self, name, view_methods, settings);
// "(operand, params, *, entity_id, entity_name, workspace_id)": the evaluations of one operand.
QX_PARAMS(OperandParams, operand, params, entity_id, entity_name, workspace_id);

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

// callback(params=..., entity_id=..., entity_name=..., workspace_id=...), nothing by position.
py::object call_callback(py::handle callback, py::handle params, const CallbackContext& ctx);

// The failure entry {"origin": origin, "message": str(e) for a UserError, else None} of a caught
// exception; logs the exception with its traceback on the module logger.
py::dict callback_failure(const char* origin, py::error_already_set& e);

// Field._handle_visible_constraint: the pair (visible, failure or None); never raises an Exception.
std::pair<py::object, py::object> handle_visible_constraint(py::handle visible, py::handle params,
                                                            py::handle dynamic_array_name, const CallbackContext& ctx);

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
py::dict evaluated_state(py::handle spec, py::handle visible, py::handle failures, py::handle label, py::handle name,
                         py::handle dynamic_array_name);
// The same in split form: appends the summary to `summary` and returns `spec`.
py::object finish_state(py::handle spec, py::handle visible, py::handle failures, py::handle label, py::handle name,
                        py::handle dynamic_array_name, py::list& summary);
// {"parametrization": spec, "callback_exceptions": summary}
py::dict result_of(py::handle spec, py::handle summary);
// The "parametrization" entry of an evaluated state; its "callback_exceptions" entries go to `summary`.
py::object unpack_state(py::handle result, py::list& summary);

// True when class `cls` resolves `name` to `own` (the kit's own member, as found in its class
// dictionary): the member then runs in C++ without the attribute call.
bool uses_own(py::handle cls, const qx::Name& name, py::handle own);
// True when `self.<name>` finds `own` of its class: `uses_own` for its type, with the generic
// attribute lookup and nothing of that name in the instance's dictionary.
bool binds_own(py::handle self, const qx::Name& name, py::handle own);
// True when the instance's dictionary holds one of `names`.
bool shadowed(py::handle self, std::initializer_list<const qx::Name*> names);
// cls.__dict__[name], kept for `uses_own`.
py::handle own_member(py::handle cls, const qx::Name& name);

// ---- the kit's own hooks without their Python call ----------------------------------------------
//
// The form calls its members' hooks through the instance, so that an app's subclass or an instance
// attribute takes effect. When the lookup finds one of the kit's own functions bound to the member,
// its C++ body runs at once, without the Python frame and argument binding of the function.

// The parameters with which a hook's body is called, after the member itself.
enum class Hook {
    Describe,       // "(self, name, **__)": name; the body reads self and name only
    DescribeGroup,  // "(self, name, *, view_methods=None, settings=None)"
    Generate,       // "(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)"
    GenerateGroup,  // "(self, name, params, *, entity_id, entity_name, workspace_id)"
};

// The `__name__` of a callback, for messages.
inline std::string name_of(py::handle callable) { return qx::str(py::getattr(callable, QX_NAME("__name__"))); }

// The split form of a `_generate` body, called with no `dynamic_array_name`: returns the state's
// "parametrization" entry and appends its "callback_exceptions" entries to `summary`, where the
// body builds the state dictionary {"parametrization": ..., "callback_exceptions": ...}.
using SplitGenerate = py::object (*)(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                                     py::list& summary);

// A field's state function, State(p, summary): the state's "parametrization" entry, its summary
// appended; as a `_generate` body (`whole_state`) and in split form (`split_state`).
using StateOf = py::object (*)(const GenerateParams& p, py::list& summary);
template <StateOf State>
py::object whole_state(const GenerateParams& p) {
    py::list summary;
    py::object spec = State(p, summary);
    return result_of(spec, summary);
}
template <StateOf State>
py::object split_state(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                       py::list& summary) {
    return State({self, name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id, py::handle(Py_None)}, summary);
}

// Makes `cls.__dict__[name]` one of the kit's own hooks, of the given kind, run by `body` (by
// `split` where the form takes the state apart at once).
void register_hook(py::handle cls, const qx::Name& name, Hook hook, qx::Body body, SplitGenerate split = nullptr);
// A field class's `_generate_entity_type` (Describe) and `_generate` (Generate).
inline void register_field_hooks(py::handle cls, qx::Body describe, qx::Body generate, SplitGenerate split = nullptr) {
    register_hook(cls, QX_NAME("_generate_entity_type"), Hook::Describe, describe);
    register_hook(cls, QX_NAME("_generate"), Hook::Generate, generate, split);
}

// owner._generate_entity_type(name, view_methods=..., settings=...), or (name) alone with `settings`
// empty; `owner` is the member `self` or a `super()` of it.
py::object describe_with(py::handle owner, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings);
// super(cls, self)._generate_entity_type(name, ...) as `describe_with` calls it.
py::object describe_base(py::handle cls, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings);
// member._generate(name, params, entity_id=..., entity_name=..., workspace_id=...)
py::object generate_member(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx);
// The same, taken apart: returns the state's "parametrization" entry and appends its
// "callback_exceptions" entries to `summary`.
py::object generate_into(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx,
                         py::list& summary);

// Class members as the method resolution order finds them (`qx::type_lookup`), kept while a
// `LookupScope` is open on the thread: the form's entry points open one for their call, during
// which the classes of its members are taken as they were when first looked at.
py::object class_member(py::handle type, py::handle name);
// The plain function of the class that `self.<name>` binds to `self`: generic attribute lookup,
// nothing under the name in the instance's dictionary. Empty otherwise, and outside a `LookupScope`.
py::object class_function(py::handle self, const qx::Name& name);
// obj.<name> as `get_attr` reads it, for the members of the form, whose instance dictionaries the
// kit's hook lookup has read already. Inside a `LookupScope`, where the type's lookup is the generic
// one and its class (as first looked at) holds no data descriptor of that name, the instance
// dictionary is read at once, then the class's plain value; everything else takes `get_attr`. The
// class side is then looked up once per scope, not through the interpreter's shared type cache.
py::object field_attr(py::handle obj, const qx::Name& name);
// True when attribute lookup on instances of `type` is the generic one: its `__getattribute__` slot
// is the generic lookup, or it takes `__getattribute__` from `object`.
bool generic_getattribute(py::handle type);
// isinstance(obj, cls) answered from the open scope where that is sound: 1 or 0, else -1.
int scoped_instance_test(py::handle obj, py::handle cls);
// True when isinstance(x, cls) is False for every instance x of `type` without running Python
// code: `cls` a plain class (its metaclass `type`) that `type` does not derive from, and the
// instances of `type` honest about their class (inside a scope for a class statement's type).
bool plain_non_instance(py::handle type, py::handle cls);
// compute(type), kept per `marker` (the address of the caller's own static) while a scope is open,
// for verdicts that depend on the classes alone.
bool type_verdict(py::handle type, const void* marker, bool (*compute)(py::handle type));
class LookupScope {
  public:
    LookupScope();
    ~LookupScope();
    LookupScope(const LookupScope&) = delete;
    LookupScope& operator=(const LookupScope&) = delete;

  private:
    void* saved_;
};

// Checks `min_select` (at least 1) and `max_select` (None or not below it), storing each after its
// check as `_min_select` and `_max_select`.
void store_selection_limits(py::handle self, py::handle min_select, py::handle max_select);

// ---- member descriptions ---------------------------------------------------------------------

// Calls f(item) for each item of `items` in order. An exact list is read by index, each item owned
// while f runs and the length read at every step, as its iterator would; other iterables through
// their iterator.
template <class F>
void for_each_item(py::handle items, F&& f) {
    if (PyList_CheckExact(items.ptr())) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
            py::object item = qx::borrow(PyList_GET_ITEM(items.ptr(), i));
            f(item);
        }
        return;
    }
    for (py::handle item : items) f(item);
}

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
                                  py::list& summary);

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
