// What the files of module `brennix` share.
#include "module.h"

namespace brennix {

// Classes such as ModelError, Node and Material are fetched from here by name when a function
// runs, so a name has to be present by the first call that uses it.
qx::Namespace ns;

const char* const HANDLE_DOC = "Do not use this __init__ directly, but create the object from :class:`Model`";

const char* const MESH_PARAMS =
    ":param mesh_geometry: mesh geometry type\n"
    ":param mesh_size: average mesh size [m]\n"
    ":param mesh_type: contour division method\n"
    ":param fit_to_point_loads: fit the mesh to point loads\n"
    ":param fit_to_line_loads: fit the mesh to line loads\n"
    ":param fit_to_surface_loads: fit the mesh to surface loads\n"
    ":param quad_mesh_quality: smoothing quality, 1 to 6\n";

const char* const ECCENTRICITY_PARAMS =
    ":param eccentricity_type: type of eccentricity\n"
    ":param ecc_1: eccentricity at reference point 1 [m]\n"
    ":param p1: (x, y, z) position of reference point 1 [m]\n"
    ":param ecc_2: eccentricity at reference point 2 [m]\n"
    ":param p2: (x, y, z) position of reference point 2 [m]\n"
    ":param ecc_3: eccentricity at reference point 3 [m]\n"
    ":param p3: (x, y, z) position of reference point 3 [m]\n";

std::string interface_doc(const char* property) {
    return std::string("Do not use this __init__ directly, but use :attr:`Model.") + property + "`";
}

// Callers put no return after this call and rely on it to leave by exception.
void model_error(const std::string& message) { qx::raise(ns[QX_NAME("ModelError")], message); }

py::dict dict(std::initializer_list<Item> items) {
    py::dict out;
    for (const Item& i : items) qx::set_item(out, i.first, i.second);
    return out;
}

py::dict point(py::handle xyz) {
    // Read by index, as `xyz[0]`: a sequence shorter than three gives the IndexError of indexing.
    py::object x = qx::steal(PyObject_GetItem(xyz.ptr(), py::int_(0).ptr()));
    py::object y = qx::steal(PyObject_GetItem(xyz.ptr(), py::int_(1).ptr()));
    py::object z = qx::steal(PyObject_GetItem(xyz.ptr(), py::int_(2).ptr()));
    py::dict out;
    qx::set_item(out, QX_NAME("x"), x);
    qx::set_item(out, QX_NAME("y"), y);
    qx::set_item(out, QX_NAME("z"), z);
    return out;
}

// Builds a new dict on each call, so two fields filled from it, such as both eccentricities of a
// beam, do not share one mutable object.
py::dict zero_point() {
    return dict({{QX_NAME("x"), py::float_(0.0)}, {QX_NAME("y"), py::float_(0.0)}, {QX_NAME("z"), py::float_(0.0)}});
}

py::object id_of(py::handle obj) { return obj.attr(QX_NAME("id")); }
py::object value_of(py::handle member) { return member.attr(QX_NAME("value")); }

// Keeps the order and any duplicates of the input; an empty input gives an empty list.
py::list ids(py::handle items) {
    py::list out;
    for (py::handle o : py::iter(items)) out.append(id_of(o));
    return out;
}

void record(py::handle self, const char* function, py::handle parameters) {
    self.attr(QX_NAME("_instructions")).attr(QX_NAME("add_function"))(function, parameters);
}

// Ids start at 1 and follow the length of `_objects`: with three handles stored the next id is 4.
// Call it before keep_handle appends the new handle, or the id comes out one too high.
py::object next_id(py::handle self) {
    Py_ssize_t n = py::len(self.attr(QX_NAME("_objects")));
    return py::int_(n + 1);
}

py::object keep_handle(py::handle self, py::object handle) {
    self.attr(QX_NAME("_objects")).attr(QX_NAME("append"))(handle);
    return handle;
}

// A None or empty name becomes the id as text, so id 3 gets "3". That default goes through the
// same check and is refused if an earlier object is already named "3". Call this before recording,
// so that a refused name leaves no instruction behind.
py::object unique_name(py::handle self, py::handle name, py::handle id, const char* kind) {
    py::object resolved = truthy(name) ? qx::borrow(name) : py::object(py::str(id));
    for (py::handle existing : py::iter(self.attr(QX_NAME("_objects")))) {
        // The comparison returns -1 when it raised a Python error, which must be passed on and not
        // read as a match.
        int equal = PyObject_RichCompareBool(existing.attr(QX_NAME("name")).ptr(), resolved.ptr(), Py_EQ);
        if (equal < 0) throw py::error_already_set();
        if (equal) model_error(std::string(kind) + " with name '" + qx::shown(resolved) + "' already exists");
    }
    return resolved;
}

}  // namespace brennix
