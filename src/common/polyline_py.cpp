// Point lists of the geometry stand-in to and from plain C++ paths.
#include "polyline_py.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qx.h"

namespace qx::polyline {
namespace {


double number(PyObject* value) {
    double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

double coordinate(py::handle point, const qx::Name& name) {
    py::object value = qx::steal(PyObject_GetAttr(point.ptr(), name.ptr()));
    return number(value.ptr());
}

py::handle point_class() {
    static py::handle cls = qx::keep(qx::import("quenyx.geometry").attr("Point"));
    return cls;
}

// The points as a tuple: reading a point may run Python code (properties, __getattr__) that
// changes a list while its items are walked.
py::object point_items(py::handle points) {
    py::object seq = qx::steal(PySequence_Fast(points.ptr(), "The points of a polyline must be a sequence"));
    if (PyList_Check(seq.ptr())) seq = qx::steal(PyList_AsTuple(seq.ptr()));
    return seq;
}

}  // namespace

poly::Pt point_of(py::handle point) {
    // The stand-in's Point keeps its coordinates as the float tuple `_xyz`.
    PyObject* xyz = PyObject_GetAttr(point.ptr(), QX_NAME("_xyz").ptr());
    if (xyz && PyTuple_CheckExact(xyz) && PyTuple_GET_SIZE(xyz) == 3 && PyFloat_CheckExact(PyTuple_GET_ITEM(xyz, 0)) &&
        PyFloat_CheckExact(PyTuple_GET_ITEM(xyz, 1)) && PyFloat_CheckExact(PyTuple_GET_ITEM(xyz, 2))) {
        poly::Pt p{PyFloat_AS_DOUBLE(PyTuple_GET_ITEM(xyz, 0)), PyFloat_AS_DOUBLE(PyTuple_GET_ITEM(xyz, 1)),
                   PyFloat_AS_DOUBLE(PyTuple_GET_ITEM(xyz, 2))};
        Py_DECREF(xyz);
        return p;
    }
    Py_XDECREF(xyz);
    PyErr_Clear();
    poly::Pt p{coordinate(point, QX_NAME("x")), coordinate(point, QX_NAME("y")), 0};
    PyObject* z = PyObject_GetAttr(point.ptr(), QX_NAME("z").ptr());
    if (z) {
        py::object held = qx::steal(z);
        p.z = number(z);
    } else {
        PyErr_Clear();
    }
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw py::value_error("The coordinates of a point must be finite");
    return p;
}

poly::Path path_of_points(py::handle points) {
    py::object seq = point_items(points);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
    poly::Path out;
    out.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(point_of(items[i]));
    return out;
}

poly::Path path_of(py::handle polyline) { return path_of_points(polyline.attr(QX_NAME("points"))); }

py::object point(const poly::Pt& p) {
    // object.__new__(Point) with its coordinate tuple: the constructor's checks hold for computed values.
    py::handle cls = point_class();
    static py::handle empty = qx::keep(py::tuple());
    py::object obj = qx::steal(PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls.ptr()), empty.ptr(), nullptr));
    py::object xyz = qx::steal(Py_BuildValue("(ddd)", p.x, p.y, p.z));
    if (PyObject_SetAttr(obj.ptr(), QX_NAME("_xyz").ptr(), xyz.ptr()) < 0) throw py::error_already_set();
    return obj;
}

py::list points(const poly::Path& path) {
    py::list out(path.size());
    for (size_t i = 0; i < path.size(); ++i) PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), point(path[i]).release().ptr());
    return out;
}

namespace {
// Polyline._of_points(points): a polyline of points the kit made itself, without re-checking them.
py::object polyline_of(py::list points) {
    static py::handle make = qx::keep(qx::import("quenyx.geometry").attr("Polyline").attr("_of_points"));
    return make(points);
}
}  // namespace

py::object polyline(const poly::Path& path) { return polyline_of(points(path)); }

size_t PointPool::Hash::operator()(const Key& k) const {
    // splitmix64 over the bits of the three coordinates
    auto mix = [](uint64_t z) {
        z += 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    };
    uint64_t bits[3];
    std::memcpy(&bits[0], &k.x, 8);
    std::memcpy(&bits[1], &k.y, 8);
    std::memcpy(&bits[2], &k.z, 8);
    return size_t(mix(bits[0] ^ mix(bits[1] ^ mix(bits[2]))));
}

void PointPool::add(py::handle polyline) { add_points(polyline.attr(QX_NAME("points"))); }

void PointPool::add_points(py::handle points) { path_of_points(points); }

poly::Path PointPool::path_of_points(py::handle points) {
    py::object seq = point_items(points);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
    if (pool_.size() + size_t(n) > pool_.bucket_count()) pool_.reserve(pool_.size() + size_t(n));
    poly::Path out;
    out.reserve(size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        poly::Pt p = point_of(items[i]);
        out.push_back(p);
        pool_.emplace(Key{p.x, p.y, p.z}, qx::borrow(items[i]));
    }
    return out;
}

poly::Path path_of(py::handle polyline, PointPool& pool) { return pool.path_of_points(polyline.attr(QX_NAME("points"))); }

py::list PointPool::points(const poly::Path& path) {
    py::list out(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const poly::Pt& p = path[i];
        auto found = pool_.find(Key{p.x, p.y, p.z});
        py::object obj = found != pool_.end() ? found->second : point(p);
        PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), obj.release().ptr());
    }
    return out;
}

py::object PointPool::polyline(const poly::Path& path) { return polyline_of(points(path)); }

}  // namespace qx::polyline
