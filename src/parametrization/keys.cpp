// Parameter sets: their plain mappings and the walks of their dotted keys.
#include "param_sets.h"

namespace parametrization {

using qx::borrow;
using qx::steal;

// ---- plain mappings ----------------------------------------------------------------------------

py::handle munch_type() {
    py::handle t = QX_ONCE(qx::lookup<"munch">("Munch"));
    return t;
}

// Calls the type's `tp_new` directly with no arguments, so `__init__` does not run and the caller
// gets an empty mapping to fill.
py::object new_munch() {
    auto* type = reinterpret_cast<PyTypeObject*>(munch_type().ptr());
    py::handle no_args = QX_ONCE(py::tuple());
    return steal(type->tp_new(type, no_args.ptr(), nullptr));
}

// ---- dotted keys -----------------------------------------------------------------------------

py::object split_key(py::handle key) {
    // An exact str splits through the C API; anything else, a str subclass included, goes through
    // its own `split`, which may be overridden. "a.b" gives "a" and "b", and an empty string gives
    // one empty part.
    if (PyUnicode_CheckExact(key.ptr())) return steal(PyUnicode_Split(key.ptr(), QX_NAME(".").ptr(), -1));
    return key.attr(QX_NAME("split"))(py::handle(QX_NAME(".")));
}

py::tuple key_parts(py::handle key) { return qx::snapshot(split_key(key)); }

// Only a KeyError counts as a missing part and gives an empty object. Other errors, such as the
// TypeError of subscripting an int, reach the caller.
py::object subscript(py::handle container, PyObject* part) {
    PyObject* next = PyObject_GetItem(container.ptr(), part);
    if (next) return steal(next);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

namespace {

// Subscripts `params` with parts[0..n) in turn; an empty object when a part is missing (key error).
py::object walk(py::handle params, PyObject* const* parts, Py_ssize_t n) {
    py::object cur = borrow(params);
    for (Py_ssize_t i = 0; cur && i < n; ++i) cur = subscript(cur, parts[i]);
    return cur;
}

bool has_flat_key(py::handle params, py::handle key) {
    int found = PySequence_Contains(params.ptr(), key.ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

[[noreturn]] void raise_not_found(py::handle key) {
    qx::raise_object(qx::error_type(qx::errors::_ParamNotFoundError)(key));
}

}  // namespace

// The nested path wins over a flat key: with {"a": {"b": 1}, "a.b": 2}, "a.b" gives 1, and 2 is
// read only when the walk meets a KeyError. A stored None is a found value, since the test is for
// an empty object. `parts` must be a list or tuple.
py::object find_key_in(py::handle params, py::handle parts, py::handle key) {
    py::object found = walk(params, PySequence_Fast_ITEMS(parts.ptr()), PySequence_Fast_GET_SIZE(parts.ptr()));
    if (found) return found;
    if (has_flat_key(params, key)) return params[key];
    return py::object();
}

// Walks to the container of the last part and stores there, so a single part lands in `params`
// itself, new or not. If a container on the way is missing, an existing flat key is overwritten;
// without one nothing is stored and no error is raised.
void set_key_in(py::handle params, py::handle parts, py::handle key, py::handle value) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(parts.ptr());
    // Guards `items[n - 1]` below, which would otherwise read before the array.
    if (n == 0) qx::raise(PyExc_IndexError, "empty key");
    PyObject* const* items = PySequence_Fast_ITEMS(parts.ptr());
    py::object target = walk(params, items, n - 1);
    if (target) {
        if (PyObject_SetItem(target.ptr(), items[n - 1], value.ptr()) < 0) throw py::error_already_set();
    } else if (has_flat_key(params, key)) {
        if (PyObject_SetItem(params.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
    }
}

// The result is a borrowed reference, valid while `parts` holds it.
PyObject* single_text(py::handle parts) {
    if (PySequence_Fast_GET_SIZE(parts.ptr()) != 1) return nullptr;
    PyObject* part = PySequence_Fast_GET_ITEM(parts.ptr(), 0);
    return PyUnicode_CheckExact(part) ? part : nullptr;
}

// ---- the dotted-key functions ------------------------------------------------------------------

py::object find_key_recursive(py::handle params, py::handle key) { return find_key_in(params, key_parts(key), key); }

py::object get_key_recursive(py::handle params, py::handle key) {
    py::object found = find_key_recursive(params, key);
    if (!found) raise_not_found(key);
    return found;
}

void set_key_recursive(py::handle params, py::handle key, py::handle value) {
    set_key_in(params, key_parts(key), key, value);
}

}  // namespace parametrization
