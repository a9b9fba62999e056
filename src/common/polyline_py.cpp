// Point lists of the geometry stand-in to and from plain C++ paths.
#include "polyline_py.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>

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
    py::handle cls = QX_ONCE(qx::import("quenyx.geometry").attr("Point"));
    return cls;
}

}  // namespace

// A tuple: reading a point may run Python code (properties, __getattr__) that changes a list
// while its items are walked.
py::object point_sequence(py::handle points) {
    return qx::steal(PySequence_Fast(points.ptr(), "The points of a polyline must be a sequence"));
}

py::object point_items(py::handle points) {
    py::object seq = point_sequence(points);
    if (PyList_Check(seq.ptr())) {
        seq = qx::steal(PyList_AsTuple(seq.ptr()));
        // Our own copy, in no cycle: the collector need not walk its items.
        PyObject_GC_UnTrack(seq.ptr());
    }
    return seq;
}

bool same_items(py::handle a, py::handle b) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(a.ptr());
    if (n != PySequence_Fast_GET_SIZE(b.ptr())) return false;
    PyObject** x = PySequence_Fast_ITEMS(a.ptr());
    return std::equal(x, x + n, PySequence_Fast_ITEMS(b.ptr()));
}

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
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        qx::raise(PyExc_ValueError, "The coordinates of a point must be finite");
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
    py::handle empty = QX_ONCE(py::tuple());
    py::object obj =
        qx::steal(PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls.ptr()), empty.ptr(), nullptr));
    py::object xyz = qx::steal(PyTuple_New(3));
    for (Py_ssize_t k = 0; k < 3; ++k) {
        PyObject* value = PyFloat_FromDouble(k == 0 ? p.x : k == 1 ? p.y : p.z);
        if (!value) throw py::error_already_set();
        PyTuple_SET_ITEM(xyz.ptr(), k, value);
    }
    PyObject_GC_UnTrack(xyz.ptr());  // floats only: never in a cycle
    if (PyObject_SetAttr(obj.ptr(), QX_NAME("_xyz").ptr(), xyz.ptr()) < 0) throw py::error_already_set();
    return obj;
}

py::list points(const poly::Path& path) {
    py::list out(path.size());
    for (size_t i = 0; i < path.size(); ++i) PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), point(path[i]).release().ptr());
    return out;
}

// Polyline._of_points(points): a polyline of points the kit made itself, without re-checking them.
py::object polyline_of(py::handle points) {
    py::handle make = QX_ONCE(qx::import("quenyx.geometry").attr("Polyline").attr("_of_points"));
    return make(points);
}

py::object polyline(const poly::Path& path) { return polyline_of(points(path)); }

namespace {
uint64_t bits_of(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

// splitmix64 over the bits of the three coordinates
size_t hash_of(uint64_t x, uint64_t y, uint64_t z) {
    auto mix = [](uint64_t v) {
        v += 0x9e3779b97f4a7c15ull;
        v = (v ^ (v >> 30)) * 0xbf58476d1ce4e5b9ull;
        v = (v ^ (v >> 27)) * 0x94d049bb133111ebull;
        return v ^ (v >> 31);
    };
    return size_t(mix(x ^ mix(y ^ mix(z))));
}
}  // namespace

PointPool::~PointPool() {
    constexpr size_t ahead = 8;  // the objects are scattered: fetch each a few slots ahead
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (i + ahead < slots_.size() && slots_[i + ahead].object) __builtin_prefetch(slots_[i + ahead].object, 1);
        Py_XDECREF(slots_[i].object);
    }
}

PointPool::Key PointPool::key_of(const poly::Pt& p) {
    Key k{bits_of(p.x), bits_of(p.y), bits_of(p.z), 0};
    k.hash = hash_of(k.x, k.y, k.z);
    return k;
}

void PointPool::reserve(size_t n) {
    if (2 * n <= slots_.size()) return;
    size_t want = 16;
    while (want < 2 * n) want *= 2;  // at most half full
    if (want <= slots_.size()) return;
    std::vector<Slot> old(want, Slot{});
    old.swap(slots_);
    for (const Slot& s : old)
        if (s.object) slot(s.key) = s;
}

PointPool::Slot& PointPool::slot(const Key& k) {
    size_t mask = slots_.size() - 1;
    for (size_t i = k.hash & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (!s.object || (s.key.x == k.x && s.key.y == k.y && s.key.z == k.z)) return s;
    }
}

void PointPool::prefetch(const Key& k) const { __builtin_prefetch(&slots_[k.hash & (slots_.size() - 1)]); }

void PointPool::insert(const Key& k, PyObject* object) {
    reserve(used_ + 1);
    Slot& s = slot(k);
    if (s.object) return;
    s = {k, Py_NewRef(object)};
    ++used_;
}

// Table look-ups go in batches whose slots are fetched from memory first, since a pool of large
// polylines outgrows the caches.
static constexpr size_t pool_batch = 16;

void PointPool::add(const poly::Path& path, py::handle items) {
    PyObject** objects = PySequence_Fast_ITEMS(items.ptr());
    reserve(used_ + path.size());
    Key keys[pool_batch];
    for (size_t i0 = 0; i0 < path.size(); i0 += pool_batch) {
        size_t m = std::min(pool_batch, path.size() - i0);
        for (size_t k = 0; k < m; ++k) prefetch(keys[k] = key_of(path[i0 + k]));
        for (size_t k = 0; k < m; ++k) insert(keys[k], objects[i0 + k]);
    }
}

poly::Path PointPool::path_of_points(py::handle points) {
    py::object seq = point_items(points);
    poly::Path out = qx::polyline::path_of_points(seq);
    add(out, seq);
    return out;
}

poly::Path path_of(py::handle polyline, PointPool& pool) {
    return pool.path_of_points(polyline.attr(QX_NAME("points")));
}

py::list PointPool::points(const poly::Path& path) {
    std::vector<PyObject*> found;
    objects(path, {}, py::handle(), found);
    return list_of(found);
}

void PointPool::objects(const poly::Path& path, const poly::Path& source, py::handle items,
                        std::vector<PyObject*>& out) {
    auto bits_equal = [](const poly::Pt& u, const poly::Pt& v) {
        return bits_of(u.x) == bits_of(v.x) && bits_of(u.y) == bits_of(v.y) && bits_of(u.z) == bits_of(v.z);
    };
    PyObject** objects = items ? PySequence_Fast_ITEMS(items.ptr()) : nullptr;
    out.assign(path.size(), nullptr);
    reserve(used_ + 1);
    size_t j = 0;  // the source walks along with the path
    Key keys[pool_batch];
    for (size_t i0 = 0; i0 < path.size(); i0 += pool_batch) {
        size_t m = std::min(pool_batch, path.size() - i0);
        PyObject** found = &out[i0];
        for (size_t k = 0; k < m; ++k) {
            const poly::Pt& p = path[i0 + k];
            while (j < source.size() && source[j].x < p.x) ++j;
            for (size_t s = j; s < source.size() && source[s].x == p.x; ++s)
                if (bits_equal(source[s], p)) {
                    found[k] = objects[s];
                    break;
                }
            if (!found[k]) prefetch(keys[k] = key_of(p));
        }
        for (size_t k = 0; k < m; ++k) {
            if (found[k]) continue;
            found[k] = slot(keys[k]).object;
            if (!found[k]) {
                py::object made = point(path[i0 + k]);
                insert(keys[k], made.ptr());
                found[k] = made.ptr();
            }
        }
    }
}

py::list list_of(const std::vector<PyObject*>& objects) {
    py::list out(objects.size());
    constexpr size_t ahead = 8;  // the objects are scattered: fetch each a few items ahead
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i + ahead < objects.size()) __builtin_prefetch(objects[i + ahead], 1);
        PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), Py_NewRef(objects[i]));
    }
    return out;
}

py::object PointPool::polyline(const poly::Path& path) { return polyline_of(points(path)); }

}  // namespace qx::polyline
