// What the files of module `geo` share.
#include "module.h"

namespace geo {

qx::Namespace ns;

py::list layers_of(py::handle self) {
    py::object layers = self.attr(QX_NAME("layers"));
    if (!PyList_Check(layers.ptr())) throw py::type_error("'layers' must be a list");
    return py::reinterpret_borrow<py::list>(layers);
}

py::object munchify(py::handle value) { return ns[QX_NAME("munchify")](value); }
py::object unmunchify(py::handle value) { return ns[QX_NAME("unmunchify")](value); }

namespace {
bool compare(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw py::error_already_set();
    return r != 0;
}
}  // namespace

bool less(py::handle a, py::handle b) { return compare(a, b, Py_LT); }

py::object abs_difference(py::handle a, py::handle b) {
    py::object difference = qx::steal(PyNumber_Subtract(a.ptr(), b.ptr()));
    return qx::steal(PyNumber_Absolute(difference.ptr()));
}

}  // namespace geo
