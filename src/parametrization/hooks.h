// The kit's own hooks without their Python call, and the evaluated state that `_generate` gives.
//
// The form calls its members' hooks through the instance, so that an app's subclass or an instance
// attribute takes effect. When the lookup finds one of the kit's own functions bound to the member,
// its C++ body runs at once, without the Python frame and argument binding of the function.
#pragma once

#include "lookup.h"
#include "qx_signatures.h"

namespace parametrization {

// The parameters of a field's `_generate` (GENERATE_SIG) and of a container's description.
QX_PARAMS(GenerateParams, self, name, params, entity_id, entity_name, workspace_id, dynamic_array_name);
QX_SIGNATURE(DescribeGroupParams,
             "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
             "settings: Optional[_EntityTypeSettings] = None) -> dict");

// Where the form's walk names its RecursionError (qx::Nesting): a member may hold its container.
inline constexpr const char* FORM_LEVEL = " while describing or evaluating the form";

// The parameters with which a hook's body is called, after the member itself.
enum class Hook {
    Describe,       // "(self, name, **__)": name; the body reads self and name only
    DescribeGroup,  // "(self, name, *, view_methods=None, settings=None)"
    Generate,       // "(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)"
    GenerateGroup,  // "(self, name, params, *, entity_id, entity_name, workspace_id)"
};

// The split form of a `_generate` body, called with no `dynamic_array_name`: returns the state's
// "parametrization" entry and appends its "callback_exceptions" entries to `summary`, where the
// body builds the state dictionary {"parametrization": ..., "callback_exceptions": ...}.
using SplitGenerate = py::object (*)(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                                     py::list& summary, WalkState& w);

// Makes `cls.__dict__[name]` one of the kit's own hooks, of the given kind, run by `body` (by
// `split` where the form takes the state apart at once).
void register_hook(py::handle cls, const qx::Name& name, Hook hook, qx::Body body, SplitGenerate split = nullptr);

// owner._generate_entity_type(name, view_methods=..., settings=...), or (name) alone with `settings`
// empty; `owner` is the member `self` or a `super()` of it. The walk's state `w` is that of the
// caller's walk over its members; the form without it reads the thread's.
py::object describe_with(py::handle owner, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings, WalkState& w);
py::object describe_with(py::handle owner, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings);
// super(cls, self)._generate_entity_type(name, ...) as `describe_with` calls it.
py::object describe_base(py::handle cls, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings);
// self._generate_entity_type(name)
py::object describe_member(py::handle self, py::handle name);
py::object describe_member(py::handle self, py::handle name, WalkState& w);
// member._generate(name, params, entity_id=..., entity_name=..., workspace_id=...)
py::object generate_member(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx);
// The same, taken apart: returns the state's "parametrization" entry and appends its
// "callback_exceptions" entries to `summary`.
py::object generate_into(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx,
                         py::list& summary, WalkState& w);

// ---- the evaluated state ---------------------------------------------------------------------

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

// A field's state function, State(p, summary): the state's "parametrization" entry, its summary
// appended; as a `_generate` body (`whole_state`) and in split form (`split_state`).
using StateOf = py::object (*)(const GenerateParams& p, py::list& summary, WalkState& w);
template <StateOf State>
py::object whole_state(const GenerateParams& p) {
    WalkState w;
    py::list summary;
    py::object spec = State(p, summary, w);
    return result_of(spec, summary);
}
template <StateOf State>
py::object split_state(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                       py::list& summary, WalkState& w) {
    return State({self, name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id, py::handle(Py_None)}, summary,
                 w);
}

}  // namespace parametrization
