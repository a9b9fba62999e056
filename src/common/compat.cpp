// What the kit needs beyond CPython's and pybind11's public API, in one place.
#include "qx.h"

#include <atomic>
#include <unordered_set>
#include <vector>

#include <pybind11/pybind11.h>

// pybind11's object API (cast.h, pytypes.h, internals.h), which qx.h includes in place of the
// heavy pybind11.h, declares a few inline functions that only its class machinery defines: the
// type name in a failed conversion's message, and the types that pybind11 creates with its
// internals. Taking their addresses here emits one copy of each into the layer, which every
// module links; a pybind11 release that moves them shows up as a link error naming them. That
// machinery (detail/class.h) in turn calls inline functions that only pybind11.h defines
// (all_type_info_get_cache), so this file includes all of it: with hidden symbols, a module
// links only a copy that one of its own files or the layer emits.
namespace qx {

py::dict type_dict(py::handle type) {
    auto* t = reinterpret_cast<PyTypeObject*>(type.ptr());
#if PY_VERSION_HEX >= 0x030C0000
    // Since 3.12 the built-in static types keep their namespaces per interpreter and tp_dict is NULL.
    return py::reinterpret_steal<py::dict>(PyType_GetDict(t));
#else
    return py::reinterpret_borrow<py::dict>(t->tp_dict);
#endif
}

namespace {
std::atomic<uint64_t> changes_of_classes{0};
#if PY_VERSION_HEX >= 0x030C0000
int on_class_change(PyTypeObject*) {
    changes_of_classes.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
#endif
}  // namespace

uint64_t class_changes() { return changes_of_classes.load(std::memory_order_acquire); }

namespace {
// `type` and the classes that it reaches through its bases. A loop with a stack of its own: an
// app's classes may derive from one another to any depth.
std::unordered_set<PyObject*> ancestors(PyTypeObject* type) {
    std::unordered_set<PyObject*> found;
    std::vector<PyTypeObject*> open{type};
    while (!open.empty()) {
        PyTypeObject* t = open.back();
        open.pop_back();
        if (!found.insert(reinterpret_cast<PyObject*>(t)).second) continue;
        PyObject* bases = t->tp_bases;
        if (!bases || !PyTuple_Check(bases)) continue;
        for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(bases); i < n; ++i) {
            PyObject* base = PyTuple_GET_ITEM(bases, i);
            if (PyType_Check(base)) open.push_back(reinterpret_cast<PyTypeObject*>(base));
        }
    }
    return found;
}

// Every class of the method resolution order of `type` is `type` or one that it derives from
// through its bases, so that a change to any of them is one that the interpreter passes on to
// `type` (a metaclass's own `mro` may name others).
bool mro_of_ancestors(PyTypeObject* type) {
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro)) return false;
    std::unordered_set<PyObject*> reached = ancestors(type);
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(mro); i < n; ++i)
        if (!reached.count(PyTuple_GET_ITEM(mro, i))) return false;
    return true;
}
}  // namespace

bool watch_class(py::handle type) {
#if PY_VERSION_HEX >= 0x030C0000
    static const int id = [] {
        int made = PyType_AddWatcher(on_class_change);
        if (made < 0) PyErr_Clear();
        return made;
    }();
    // A class without a valid version tag reports no change: it is given one.
    auto* t = reinterpret_cast<PyTypeObject*>(type.ptr());
    if (id >= 0 && mro_of_ancestors(t) && PyType_Watch(id, type.ptr()) == 0 && PyUnstable_Type_AssignVersionTag(t))
        return true;
    PyErr_Clear();
#else
    (void)type;
#endif
    return false;
}

#if PY_VERSION_HEX < 0x030C0000
unsigned class_version(py::handle type) {
    auto* t = reinterpret_cast<PyTypeObject*>(type.ptr());
    if (!PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG)) {
        // The interpreter tags a class (its bases first) when a look-up in it misses: the type's own
        // attribute lookup (not the metaclass's) of a name that neither the metaclass nor the class
        // holds runs no Python code and fails.
        PyObject* found = PyType_Type.tp_getattro(type.ptr(), QX_NAME("__quenyx_version_probe__").ptr());
        if (found) {
            Py_DECREF(found);
        } else {
            PyErr_Clear();
        }
        if (!PyType_HasFeature(t, Py_TPFLAGS_VALID_VERSION_TAG)) return 0;
    }
    return mro_of_ancestors(t) ? t->tp_version_tag : 0;
}
#endif

py::object type_lookup(py::handle type, py::handle name) {
    // the order that attribute look-up follows: tp_mro of a ready type (what `__mro__` gives)
    PyObject* order = reinterpret_cast<PyTypeObject*>(type.ptr())->tp_mro;
    py::object mro = order ? borrow(order) : steal(PyObject_GetAttr(type.ptr(), QX_NAME("__mro__").ptr()));
    if (!PyTuple_Check(mro.ptr())) qx::raise(PyExc_TypeError, "__mro__ must be a tuple");
    for (py::handle base : py::reinterpret_borrow<py::tuple>(mro)) {
        if (!PyType_Check(base.ptr())) continue;
        PyObject* found = PyDict_GetItemWithError(type_dict(base).ptr(), name.ptr());
        if (found) return borrow(found);
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return py::object();
}

void shrink_new_bytes(PyObject*& bytes, Py_ssize_t size) {
    // _PyBytes_Resize is the documented way to finish a new bytes object of unknown final size
    // (in the C API reference since 3.0, with the same contract in 3.11 to 3.13); the public
    // alternative copies the whole object.
    if (_PyBytes_Resize(&bytes, size) < 0) throw py::error_already_set();
}

}  // namespace qx

namespace qx::compat {
namespace pd = pybind11::detail;
extern void* const pybind11_definitions[];
void* const pybind11_definitions[] = {
    reinterpret_cast<void*>(&pd::get_fully_qualified_tp_name), reinterpret_cast<void*>(&pd::make_static_property_type),
    reinterpret_cast<void*>(&pd::make_default_metaclass),      reinterpret_cast<void*>(&pd::make_object_base_type),
    reinterpret_cast<void*>(&pd::translate_exception),
};
}  // namespace qx::compat
