// The registry of the kit's own hooks (`_generate_entity_type`, `_generate`) and their calls on
// the form's members: through the instance, as Python would, but with the C++ body at once where
// the lookup finds one of the kit's own functions; and the evaluated state they give.
#include "hooks.h"

#include "nesting.h"

#include <unordered_map>

namespace parametrization {

using qx::borrow;
using qx::set_item;

// ---- the registry ----------------------------------------------------------------------------

namespace {

struct OwnHook {
    Hook hook;
    qx::Body body;
    SplitGenerate split;  // Generate and GenerateGroup: the body in its split form, or null
};

std::unordered_map<PyObject*, OwnHook>& own_hooks() {
    static auto* hooks = new std::unordered_map<PyObject*, OwnHook>();
    return *hooks;
}

// The answers of `own_hook` by function, the absent ones too, in a small direct-mapped array; a
// registration empties it. A function that is no hook gives null also for an object that takes its
// address later: every hook is registered while the module loads and stays alive.
struct HookSlot {
    PyObject* fn = nullptr;
    const OwnHook* own = nullptr;
};
HookSlot hook_slots[128];

const OwnHook* own_hook(PyObject* fn) {
    HookSlot& slot = hook_slots[(reinterpret_cast<uintptr_t>(fn) >> 4) % 128];
    if (slot.fn == fn) return slot.own;
    auto found = own_hooks().find(fn);
    slot = {fn, found != own_hooks().end() ? &found->second : nullptr};
    return slot.own;
}

// owner.<name> as attribute lookup finds it, and the kit's hook when that is one bound to `self`.
struct FoundHook {
    py::object method;
    const OwnHook* own;
};

FoundHook found_own(py::handle fn) {
    if (!fn) return {py::object(), nullptr};
    return {py::object(), own_hook(fn.ptr())};
}

FoundHook lookup_hook(py::handle owner, py::handle self, const qx::Name& name, const WalkState& w) {
    if (owner.ptr() == self.ptr()) {
        FoundHook own = found_own(class_function(self, name, w.members));
        if (own.own) return own;
    }
    py::object method;
    {
        AppCall app;  // a property or `__getattr__` may answer
        method = qx::steal(PyObject_GetAttr(owner.ptr(), name.ptr()));
    }
    if (PyMethod_Check(method.ptr()) && PyMethod_GET_SELF(method.ptr()) == self.ptr()) {
        if (const OwnHook* own = own_hook(PyMethod_GET_FUNCTION(method.ptr()))) return {std::move(method), own};
    }
    return {std::move(method), nullptr};
}

// Runs a hook's body as its Python function would: with C++ exceptions turned into Python errors at
// the same place, and None for an empty result.
template <class F>
py::object translated(F&& run) {
    py::object result;
    try {
        result = run();
    } catch (py::builtin_exception& e) {
        e.set_error();
        throw py::error_already_set();
    } catch (py::error_already_set&) {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        throw py::error_already_set();
    } catch (const std::exception& e) {
        qx::raise(PyExc_RuntimeError, e.what());
    }
    return result ? result : py::none();
}

// The walk's levels (qx::Nesting): one where the walk goes down to a member, whether the kit's hook
// runs at once or an app's method is called (which may call the kit's again), so that every cycle
// of members that hold their containers takes one, and no more than one per member: a kit's body
// running its base class's (`super()`) stays on the member's level.
enum class Level { member, base };

py::object run_hook(const qx::Body& body, PyObject* const* args, Py_ssize_t n, WalkState& w, Level at = Level::member) {
    auto run = [&] { return translated([&] { return body(qx::Args{args, n}); }); };
    if (at == Level::base) return run();
    qx::Nesting level(w.nesting, FORM_LEVEL);
    return run();
}

// Runs the kit's own description hook `own` on `self`; an empty object when `own` is none of them.
py::object run_describe(const OwnHook* own, py::handle self, py::handle name, py::handle view_methods,
                        py::handle settings, WalkState& w, Level at = Level::member) {
    if (own && own->hook == Hook::Describe) {
        py::handle rest = QX_ONCE(py::dict());  // unread by these bodies
        PyObject* args[] = {self.ptr(), name.ptr(), rest.ptr()};
        return run_hook(own->body, args, 3, w, at);
    }
    if (own && own->hook == Hook::DescribeGroup) {
        PyObject* args[] = {self.ptr(), name.ptr(), settings ? view_methods.ptr() : Py_None,
                            settings ? settings.ptr() : Py_None};
        return run_hook(own->body, args, 4, w, at);
    }
    return py::object();
}

}  // namespace

void register_hook(py::handle cls, const qx::Name& name, Hook hook, qx::Body body, SplitGenerate split) {
    own_hooks()[qx::Own::member(cls, name).object().ptr()] = {hook, body, split};
    for (HookSlot& slot : hook_slots) slot = HookSlot();
}

// ---- the calls -------------------------------------------------------------------------------

py::object describe_with(py::handle owner, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings, WalkState& w) {
    py::handle kwnames = QX_ONCE(py::make_tuple(py::handle(QX_NAME("view_methods")), py::handle(QX_NAME("settings"))));
    FoundHook found = lookup_hook(owner, self, QX_NAME("_generate_entity_type"), w);
    py::object own = run_describe(found.own, self, name, view_methods, settings, w);
    if (own) return own;
    PyObject* args[] = {nullptr, name.ptr(), view_methods.ptr(), settings.ptr()};
    qx::Nesting level(w.nesting, FORM_LEVEL);  // an app's method may describe the member's again
    AppCall app;
    return qx::steal(PyObject_Vectorcall(found.method.ptr(), args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                         settings ? kwnames.ptr() : nullptr));
}

py::object describe_with(py::handle owner, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings) {
    WalkState w;
    return describe_with(owner, self, name, view_methods, settings, w);
}

py::object describe_base(py::handle cls, py::handle self, py::handle name, py::handle view_methods,
                         py::handle settings) {
    WalkState w;
    py::object own = run_describe(found_own(base_function(cls, self, QX_NAME("_generate_entity_type"))).own, self, name,
                                  view_methods, settings, w, Level::base);
    return own ? own : describe_with(qx::super(cls, self), self, name, view_methods, settings, w);
}

namespace {
py::object run_generate(const FoundHook& found, py::handle member, py::handle name, py::handle params,
                        const CallbackContext& ctx, WalkState& w) {
    py::handle kwnames = QX_ONCE(py::make_tuple(py::handle(QX_NAME("entity_id")), py::handle(QX_NAME("entity_name")),
                                                py::handle(QX_NAME("workspace_id"))));
    PyObject* args[] = {member.ptr(),           name.ptr(), params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(),
                        ctx.workspace_id.ptr(), Py_None};
    if (found.own && found.own->hook == Hook::Generate) return run_hook(found.own->body, args, 7, w);
    if (found.own && found.own->hook == Hook::GenerateGroup) return run_hook(found.own->body, args, 6, w);
    qx::Nesting level(w.nesting, FORM_LEVEL);  // an app's method may evaluate the member's again
    AppCall app;
    return qx::steal(
        PyObject_Vectorcall(found.method.ptr(), args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames.ptr()));
}
}  // namespace

py::object generate_member(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx) {
    WalkState w;
    return run_generate(lookup_hook(member, member, QX_NAME("_generate"), w), member, name, params, ctx, w);
}

py::object unpack_state(py::handle result, py::list& summary) {
    py::object state = qx::steal(PyObject_GetItem(result.ptr(), QX_NAME("parametrization").ptr()));
    py::object entries = qx::steal(PyObject_GetItem(result.ptr(), QX_NAME("callback_exceptions").ptr()));
    for_each_item(entries, [&](py::handle entry) {
        if (PyList_Append(summary.ptr(), entry.ptr()) < 0) throw py::error_already_set();
    });
    return state;
}

py::object generate_into(py::handle member, py::handle name, py::handle params, const CallbackContext& ctx,
                         py::list& summary, WalkState& w) {
    FoundHook found = lookup_hook(member, member, QX_NAME("_generate"), w);
    if (found.own && found.own->split) {
        qx::Nesting level(w.nesting, FORM_LEVEL);
        return translated([&] { return found.own->split(member, name, params, ctx, summary, w); });
    }
    return unpack_state(run_generate(found, member, name, params, ctx, w), summary);
}

py::object describe_member(py::handle self, py::handle name) {
    return describe_with(self, self, name, py::handle(), py::handle());
}

py::object describe_member(py::handle self, py::handle name, WalkState& w) {
    return describe_with(self, self, name, py::handle(), py::handle(), w);
}

// ---- the evaluated state ---------------------------------------------------------------------

void append_summary(py::list& summary, py::handle label, py::handle name, py::handle failures) {
    for_each_item(failures, [&](py::handle failure) {
        py::dict entry;
        qx::set_item(entry, QX_NAME("label"), label);
        qx::set_item(entry, QX_NAME("parametrization_path"), name);
        qx::set_item(entry, QX_NAME("message"),
                     py::reinterpret_borrow<py::object>(failure)[py::handle(QX_NAME("message"))]);
        summary.append(std::move(entry));
    });
}

py::object finish_state(py::handle spec, py::handle visible, py::handle failures, py::handle label, py::handle name,
                        py::handle dynamic_array_name, py::list& summary) {
    set_item(spec, QX_NAME("visible"), visible);
    set_item(spec, QX_NAME("callback_exceptions"), failures);
    if (dynamic_array_name.is_none()) append_summary(summary, label, name, failures);
    return borrow(spec);
}

py::dict result_of(py::handle spec, py::handle summary) {
    py::dict out;
    qx::set_item(out, QX_NAME("parametrization"), spec);
    qx::set_item(out, QX_NAME("callback_exceptions"), summary);
    return out;
}

py::dict evaluated_state(py::handle spec, py::handle visible, py::handle failures, py::handle label, py::handle name,
                         py::handle dynamic_array_name) {
    py::list summary;
    return result_of(finish_state(spec, visible, failures, label, name, dynamic_array_name, summary), summary);
}
}  // namespace parametrization
