// What the files of module `geo` share.
#include "module.h"

namespace geo {

qx::Namespace ns;

py::object munchify(py::handle value) { return ns[N_munchify](value); }
py::object unmunchify(py::handle value) { return ns[N_unmunchify](value); }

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
