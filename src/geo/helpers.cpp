// What the files of module `geo` share.
#include "module.h"

namespace geo {

// Holds the namespace object through which the module's functions look up Python classes and
// helpers by name when they run, beside small conversions and checks that the layer and layout
// code calls.
qx::Namespace ns;

py::list layers_of(py::handle self) {
    py::object layers = self.attr(QX_NAME("layers"));
    // Subclasses of list pass as well; a tuple does not.
    if (!PyList_Check(layers.ptr())) qx::raise(PyExc_TypeError, "'layers' must be a list");
    return py::reinterpret_borrow<py::list>(layers);
}

py::object munchify(py::handle value) { return ns[QX_NAME("munchify")](value); }
py::object unmunchify(py::handle value) { return ns[QX_NAME("unmunchify")](value); }

py::object abs_difference(py::handle a, py::handle b) {
    py::object difference = qx::steal(PyNumber_Subtract(a.ptr(), b.ptr()));
    return qx::steal(PyNumber_Absolute(difference.ptr()));
}

}  // namespace geo
