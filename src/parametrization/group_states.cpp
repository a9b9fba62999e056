// The descriptions and evaluated states of groups (`_Group._generate_entity_type` and
// `_Group._generate`), with the shell route: the description of a container made inside its
// evaluated state, which leaves out what no code of the app can see.
#include "constraints.h"
#include "form_tree.h"
#include "params.h"

#include <algorithm>
#include <unordered_set>
#include <vector>
#include "qx_signatures.h"

namespace parametrization::tree {

namespace {

using qx::borrow;
using qx::steal;

// ---- the container's own description inside its evaluated state ----------------------------------
//
// The evaluated state of a container replaces the content of its own description by the children's
// evaluated states. While a container whose description is the kit's own makes that description,
// the kit's own descriptions of its field children (pure functions of the fields) are not made; an
// app's override of a child's description, and the descriptions of dynamic arrays and tables (which
// warn about their rows), still run as they would otherwise.

thread_local bool describing_shell = false;  // per thread: another thread's descriptions stay whole

struct ShellMode {
    bool saved;
    explicit ShellMode(bool on) : saved(describing_shell) { describing_shell = on; }
    ~ShellMode() { describing_shell = saved; }
};

// This module's classes as the module built them, each with a copy of its dictionary then; kept once
// the class statements have run.
struct KitClass {
    PyObject* cls;
    PyObject* built;  // a copy of its dictionary
};
qx::Forever<std::vector<KitClass>> kit_classes;
qx::Forever<std::unordered_set<PyObject*>> kit_class_set;
qx::Forever<std::unordered_set<PyObject*>> kit_descriptions;  // their own `_generate_entity_type` functions

}  // namespace

void keep_kit_classes() {
    py::object module_name = borrow(ns.dict()["__name__"]);
    // Read from a snapshot of the namespace: comparing `__module__` may run Python code.
    py::list values = steal(PyDict_Values(ns.dict().ptr()));
    for (py::handle value : values) {
        if (!PyType_Check(value.ptr())) continue;
        py::dict dict = qx::type_dict(value);
        PyObject* where = PyDict_GetItemWithError(dict.ptr(), QX_NAME("__module__").ptr());
        if (!where && PyErr_Occurred()) throw py::error_already_set();
        if (!where || !qx::equal(where, module_name)) continue;
        kit_classes->push_back({qx::keep(borrow(value)).ptr(), qx::keep(steal(PyDict_Copy(dict.ptr()))).ptr()});
        kit_class_set->insert(value.ptr());
        if (PyObject* fn = PyDict_GetItemWithError(dict.ptr(), QX_NAME("_generate_entity_type").ptr()))
            kit_descriptions->insert(qx::keep(borrow(fn)).ptr());
        else if (PyErr_Occurred())
            throw py::error_already_set();
    }
}

namespace {

// True when `type` is one of this module's classes (not an app's subclass of one).
bool kit_class(py::handle type) { return kit_class_set->count(type.ptr()) > 0; }

// True when every class of this module in the method resolution order of `type` holds what it held
// when built: no member of the kit replaced, added or removed by the app.
bool kit_classes_as_built(py::handle type) {
    PyObject* mro = reinterpret_cast<PyTypeObject*>(type.ptr())->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro, i);
        if (!kit_class(base)) continue;
        auto kit =
            std::find_if(kit_classes->begin(), kit_classes->end(), [&](const KitClass& k) { return k.cls == base; });
        // The names that the dictionary holds beyond those it was built with: `copy` stores
        // `__slotnames__` in the class of an object that it copies.
        py::dict now = qx::type_dict(base);
        Py_ssize_t added = PyDict_GET_SIZE(now.ptr()) - PyDict_GET_SIZE(kit->built);
        Py_ssize_t pos = 0;
        PyObject *k, *v;
        while (PyDict_Next(now.ptr(), &pos, &k, &v)) {
            PyObject* built = PyDict_GetItemWithError(kit->built, k);
            if (!built && PyErr_Occurred()) throw py::error_already_set();
            if (built == v) continue;
            if (built || !PyUnicode_Check(k) || PyUnicode_CompareWithASCIIString(k, "__slotnames__") != 0) return false;
            --added;
        }
        if (added != 0) return false;
    }
    return true;
}

// True when instances of `type` take `_generate_entity_type` from a class of this module.
bool kit_description_type(py::handle type) {
    py::object fn = class_member(type, QX_NAME("_generate_entity_type"));
    return fn && kit_descriptions->count(fn.ptr());
}

bool kit_description(py::handle obj) { return kit_description_type(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))); }

// True when the text `k` names a member that the kit's descriptions call on a field or on an object
// that it holds (an interaction).
bool description_hook(PyObject* k) {
    const qx::Name* hooks[2] = {nullptr, nullptr};
    switch (PyUnicode_GET_LENGTH(k)) {
        case 21:
            hooks[0] = &QX_NAME("_generate_entity_type");
            break;
        case 16:
            hooks[0] = &QX_NAME("_serialize_param"), hooks[1] = &QX_NAME("_validate_column");
            break;
        case 20:
            hooks[0] = &QX_NAME("_validate_parameters");
            break;
        case 10:
            hooks[0] = &QX_NAME("_serialize");
            break;
        case 9:
            hooks[0] = &QX_NAME("_validate");
            break;
        default:
            return false;
    }
    // The names are interned: an interned text is one of them only as that very object.
    bool interned = PyUnicode_CheckExact(k) && PyUnicode_CHECK_INTERNED(k);
    for (const qx::Name* hook : hooks)
        if (hook && (k == hook->ptr() || (!interned && PyUnicode_Compare(k, hook->ptr()) == 0))) return true;
    return false;
}

// A value that is read as it is: an atom of the parameter sets, or a function (a callback, which a
// description only tests).
bool atom(PyObject* v) { return is_atom(v) || PyFunction_Check(v); }

// A value whose reading runs no Python code: an atom, an object of one of the kit's classes whose
// own attributes are such values, or an exact list or tuple of such values; `depth` bounds the
// nesting.
bool inert(PyObject* v, int depth = 2) {
    if (atom(v)) return true;
    if (depth == 0) return false;
    if (PyList_CheckExact(v) || PyTuple_CheckExact(v)) {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(v);
        PyObject** items = PySequence_Fast_ITEMS(v);
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!inert(items[i], depth - 1)) return false;
        return true;
    }
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(v));
    static const char marker = 0;
    if (!type_verdict(type, &marker,
                      [](py::handle t) { return kit_class(t) && generic_getattribute(t) && kit_classes_as_built(t); }))
        return false;
    // Of the objects that a field holds, descriptions call members of its interaction only.
    bool calls = PyType_IsSubtype(Py_TYPE(v), reinterpret_cast<PyTypeObject*>(Interaction_cls.ptr()));
    PyObject* dict = PyObject_GenericGetDict(v, nullptr);
    if (!dict) {
        PyErr_Clear();
        return false;
    }
    py::object owned = steal(dict);
    if (!PyDict_CheckExact(dict)) return false;
    Py_ssize_t pos = 0;
    PyObject *k, *value;
    while (PyDict_Next(dict, &pos, &k, &value))
        if (!PyUnicode_Check(k) || (calls && description_hook(k)) || !inert(value, depth - 1)) return false;
    return true;
}

// True when an instance dictionary holds inert values only, none under a member that a description
// calls; `lasting` when all of them are atoms: the contents of a container or an object may
// change without a change to the dictionary.
bool inert_entries(py::handle d, bool& lasting) {
    lasting = true;
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(d.ptr(), &pos, &k, &v)) {
        if (!PyUnicode_Check(k) || description_hook(k)) return false;
        if (atom(v)) continue;
        if (!inert(v)) return false;
        lasting = false;
    }
    return true;
}

// True when a shell description may leave this child out, its description being unseen by any
// code of the app: a field of one of the kit's classes (no app subclass, no attribute group),
// none of the members that its description calls set on the instance, whose dictionary holds
// inert values only.
bool shell_skipped(py::handle child) {
    static const char marker = 0;
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(child.ptr()));
    if (!type_verdict(type, &marker, [](py::handle t) {
            return kit_class(t) && kit_description_type(t) && plain_non_instance(t, AttrGroup_cls) &&
                   generic_getattribute(t) && kit_classes_as_built(t);
        }))
        return false;
    PyObject* dict = PyObject_GenericGetDict(child.ptr(), nullptr);
    if (!dict) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return true;
    }
    py::object owned = steal(dict);
    if (!PyDict_CheckExact(dict)) return false;
    static const char entries_marker = 0;
    return dict_verdict(owned, &entries_marker, inert_entries);
}

// True when the shell description of a group with these `_attrs` leaves every child out: an exact
// dictionary or OrderedDict of texts whose public entries `shell_skipped` leaves out, taken in any
// order from a strong snapshot.
bool shell_idle(py::handle attrs) {
    PyObject* d = attrs.ptr();
    if (!PyODict_CheckExact(d) && !PyDict_CheckExact(d)) return false;
    std::vector<py::object> children;
    children.reserve(static_cast<size_t>(PyDict_GET_SIZE(d)));
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    while (PyDict_Next(d, &pos, &k, &v)) {
        if (!PyUnicode_CheckExact(k)) return false;
        if (!is_private(k)) children.push_back(borrow(v));
    }
    for (const py::object& child : children)
        if (!shell_skipped(child)) return false;
    return true;
}

// True when a shell description may leave out this section or tab: one of the kit's own classes
// (no app subclass) with the kit's own members, whose store holds the settings that its
// description reads and children that the description leaves out. That description then runs no
// code of the app, raises nothing and is unseen, and the container's own evaluated state, made
// before in the same call, carries it.
bool shell_skipped_group(py::handle child) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(child.ptr()));
    bool section = type.ptr() == Section_cls.ptr();
    if (!section && type.ptr() != Tab_cls.ptr()) return false;
    static const char marker = 0;
    if (!type_verdict(type, &marker, [](py::handle t) {
            const qx::Own& own = t.ptr() == Section_cls.ptr() ? own_section_describe : own_group_describe;
            py::object kind = class_member(t, QX_NAME("_type"));
            if (!generic_getattribute(t) || !qx::class_keeps(t, own_getattr) || !qx::class_keeps(t, own) ||
                !qx::class_keeps(Group_cls, own_group_describe) || !kind || !PyUnicode_CheckExact(kind.ptr()))
                return false;
            for (const qx::Name* name :
                 {&QX_NAME("_attrs"), &QX_NAME("_title"), &QX_NAME("_description"), &QX_NAME("_initially_expanded")})
                if (class_member(t, *name)) return false;
            return true;
        }))
        return false;
    PyObject* dict = PyObject_GenericGetDict(child.ptr(), nullptr);
    if (!dict) {
        PyErr_Clear();
        return false;
    }
    py::object owned = steal(dict);
    if (!PyDict_CheckExact(dict) || PyDict_GET_SIZE(dict) != 1) return false;
    PyObject* found = PyDict_GetItemWithError(dict, QX_NAME("_attrs").ptr());
    if (!found) {
        if (PyErr_Occurred()) throw py::error_already_set();
        return false;
    }
    py::object attrs = borrow(found);
    if (!PyODict_CheckExact(found) && !PyDict_CheckExact(found)) return false;
    for (const qx::Name* name : {&QX_NAME("_title"), &QX_NAME("_description"), &QX_NAME("_initially_expanded")}) {
        if (!section && name == &QX_NAME("_initially_expanded")) continue;
        int has = PyDict_Contains(found, name->ptr());
        if (has < 0) throw py::error_already_set();
        if (!has) return false;
    }
    return shell_idle(attrs);
}
}  // namespace

py::object Group_generate_entity_type(const GroupGenerateEntityTypeParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods, settings = p.settings;
    if (!view_methods.is_none()) {
        AppCall app;
        get_attr(self, QX_NAME("_validate"))(name, py::arg("view_methods") = view_methods);
    }
    WalkState w;
    py::list content;
    if (describing_shell) {
        py::object attrs = attrs_of(self);
        std::vector<std::pair<py::object, py::object>> children;
        if (!shell_idle(attrs)) children = children_in(attrs);
        bool plain = view_methods.is_none() && settings.is_none();  // nothing to validate or to set
        for (auto& [key, child] : children) {
            if (shell_skipped(child) || (plain && shell_skipped_group(child))) continue;
            // The kit's groups describe their own children in the same way; everything else in full.
            ShellMode mode(kit_description(child) && instance_of(child, Group_cls));
            describe(child, child_name(name, key), view_methods, settings, w);
        }
    } else {
        for_each_child(self, [&](py::handle key, py::handle child) {
            content.append(describe(child, child_name(name, key), view_methods, settings, w));
        });
    }
    py::handle shape =
        QX_ONCE(dict_shape({"title", "type", "name", "description", "parametrization_path", "content", "visible"}));
    py::dict d = from_shape(shape);
    qx::set_item(d, QX_NAME("title"), setting(self, QX_NAME("_title")));
    qx::set_item(d, QX_NAME("type"), get_attr(self, QX_NAME("_type")));
    qx::set_item(d, QX_NAME("name"), name);
    set_shaped(d, QX_NAME("description"), setting(self, QX_NAME("_description")));
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("content"), content);
    return d;
}

// The evaluated state of a group, its summary appended to `entries`.
py::object group_state(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                       py::list& entries, WalkState& w) {
    py::list content;
    for_each_child(self, [&](py::handle key, py::handle child) {
        content.append(generate_into(child, child_name(name, key), params, ctx, entries, w));
    });
    py::object state;
    {
        ShellMode mode(kit_description(self));
        state = describe_with(self, self, name, py::handle(), py::handle(), w);
    }
    qx::set_item(state, QX_NAME("content"), content);
    auto [visible, failure] = handle_visible_constraint(setting(self, QX_NAME("_visible")), params, py::none(), ctx);
    py::list failures;
    if (!failure.is_none()) failures.append(failure);
    qx::set_item(state, QX_NAME("callback_exceptions"), failures);
    qx::set_item(state, QX_NAME("visible"), visible);
    append_summary(entries, setting(self, QX_NAME("_title")), name, failures);
    return state;
}

py::object Group_generate(const GroupGenerateParams& p) {
    py::list entries;
    WalkState w;
    py::object state = group_state(p.self, p.name, p.params, context(p), entries, w);
    return result_of(state, entries);
}

}  // namespace parametrization::tree
