// What the files of module `views` share.
#include "module.h"

namespace views {
namespace {
PyObject* module_dict = nullptr;  // the module's namespace (borrowed: modules live for ever)
}  // namespace

void set_module(py::module_& m) { module_dict = m.attr("__dict__").ptr(); }

py::object global(const qx::Name& name) {
    PyObject* value = PyDict_GetItemWithError(module_dict, name.ptr());
    if (value) return py::reinterpret_borrow<py::object>(value);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name.ptr());
    throw py::error_already_set();
}

void store(qx::Args a, Py_ssize_t first, std::initializer_list<const qx::Name*> names) {
    for (const qx::Name* name : names) a[0].attr(*name) = a[first++];
}

Pair pair_of(py::handle item) {
    py::tuple t = py::reinterpret_steal<py::tuple>(PySequence_Tuple(item.ptr()));
    if (!t) throw py::error_already_set();
    if (t.size() != 2)
        throw py::value_error(t.size() > 2 ? std::string("too many values to unpack (expected 2)")
                                           : "not enough values to unpack (expected 2, got " +
                                                 std::to_string(t.size()) + ")");
    return {t[0], t[1]};
}

}  // namespace views
