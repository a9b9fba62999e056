// Point lists of the geometry module to and from plain C++ paths.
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

// The geometry module's Point and Polyline, and whether its Point keeps its coordinates as the
// stand-in does: a tuple `_xyz` of three floats on the instance, which read-only properties x, y
// and z of the class return. Where that holds, `_xyz` is read in place of the three properties.
struct Geometry {
    py::object point, polyline;
    py::object x, y, z;  // Point's x, y and z as checked; null: no fast read
};

// The three floats of `xyz` when it is a tuple of exactly three floats.
bool floats_of(PyObject* xyz, poly::Pt& out) {
    if (!PyTuple_CheckExact(xyz) || PyTuple_GET_SIZE(xyz) != 3) return false;
    PyObject *a = PyTuple_GET_ITEM(xyz, 0), *b = PyTuple_GET_ITEM(xyz, 1), *c = PyTuple_GET_ITEM(xyz, 2);
    if (!PyFloat_CheckExact(a) || !PyFloat_CheckExact(b) || !PyFloat_CheckExact(c)) return false;
    out = {PyFloat_AS_DOUBLE(a), PyFloat_AS_DOUBLE(b), PyFloat_AS_DOUBLE(c)};
    return true;
}

// The attribute of the class, or null (no error) where it has none.
py::object class_attr(py::handle cls, const qx::Name& name) {
    PyObject* value = PyObject_GetAttr(cls.ptr(), name.ptr());
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
    }
    return py::reinterpret_steal<py::object>(value);
}

// Point's x, y and z, when each is a read-only property and a probe point gives through them the
// coordinates that its `_xyz` holds.
void check_fast_read(Geometry& g) {
    py::object x = class_attr(g.point, QX_NAME("x")), y = class_attr(g.point, QX_NAME("y")),
               z = class_attr(g.point, QX_NAME("z"));
    for (const py::object& d : {x, y, z})
        if (!d || !PyObject_TypeCheck(d.ptr(), &PyProperty_Type) || !d.attr("fset").is_none()) return;
    PyObject* made = PyObject_CallFunction(g.point.ptr(), "ddd", 0.5, -1.25, 2.0);
    if (!made) {
        PyErr_Clear();
        return;
    }
    py::object probe = qx::steal(made);
    PyObject* xyz = PyObject_GetAttr(probe.ptr(), QX_NAME("_xyz").ptr());
    if (!xyz) {
        PyErr_Clear();
        return;
    }
    py::object held = qx::steal(xyz);
    poly::Pt p;
    if (!floats_of(xyz, p) || p.x != 0.5 || p.y != -1.25 || p.z != 2.0) return;
    if (coordinate(probe, QX_NAME("x")) != 0.5 || coordinate(probe, QX_NAME("y")) != -1.25 ||
        coordinate(probe, QX_NAME("z")) != 2.0)
        return;
    g.x = std::move(x);
    g.y = std::move(y);
    g.z = std::move(z);
}

// Made on first use (making it runs Python code) and never changed.
const Geometry& geometry() {
    static constinit qx::Once<Geometry> known;
    return known.get([] {
        Geometry made;
        py::handle module = qx::import<"quenyx.geometry">();
        made.point = module.attr("Point");
        made.polyline = module.attr("Polyline");
        check_fast_read(made);
        return made;
    });
}

// The class still has the checked x, y and z, the generic attribute look-up and no `_xyz` of its
// own (which would shadow the instance's); app code can change a class at any time.
bool class_unchanged(const Geometry& g) {
    if (!g.x) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(g.point.ptr());
    if (PyType_GetSlot(type, Py_tp_getattro) != reinterpret_cast<void*>(PyObject_GenericGetAttr)) return false;
    return class_attr(g.point, QX_NAME("x")).is(g.x) && class_attr(g.point, QX_NAME("y")).is(g.y) &&
           class_attr(g.point, QX_NAME("z")).is(g.z) && !class_attr(g.point, QX_NAME("_xyz"));
}

poly::Pt checked(const poly::Pt& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        qx::raise(PyExc_ValueError, "The coordinates of a point must be finite");
    return p;
}

// Reads the points of one conversion: the class is checked again after any point whose reading
// may have run Python code.
class Reader {
  public:
    poly::Pt operator()(PyObject* point) {
        poly::Pt p;
        if (Py_TYPE(point) == reinterpret_cast<PyTypeObject*>(g_.point.ptr())) {
            if (fast_ < 0) fast_ = class_unchanged(g_);
            if (fast_) {
                PyObject* xyz = PyObject_GetAttr(point, QX_NAME("_xyz").ptr());
                if (xyz) {
                    bool read = floats_of(xyz, p);
                    Py_DECREF(xyz);
                    if (read) return checked(p);
                } else {
                    PyErr_Clear();
                }
            }
        }
        fast_ = -1;
        return checked(general(point));
    }

  private:
    static poly::Pt general(py::handle point) {
        poly::Pt p{coordinate(point, QX_NAME("x")), coordinate(point, QX_NAME("y")), 0};
        PyObject* z = PyObject_GetAttr(point.ptr(), QX_NAME("z").ptr());
        if (z) {
            py::object held = qx::steal(z);
            p.z = number(z);
        } else {
            PyErr_Clear();
        }
        return p;
    }

    const Geometry& g_ = geometry();
    int fast_ = -1;  // the class checked: 1 unchanged, 0 changed, -1 to check
};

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

poly::Pt point_of(py::handle point) { return Reader()(point.ptr()); }

poly::Path path_of_points(py::handle points) {
    py::object seq = point_items(points);
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
    PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
    poly::Path out;
    out.reserve(size_t(n));
    Reader read;
    for (Py_ssize_t i = 0; i < n; ++i) out.push_back(read(items[i]));
    return out;
}

poly::Path path_of(py::handle polyline) { return path_of_points(polyline.attr(QX_NAME("points"))); }

py::object point(const poly::Pt& p) {
    // Point(x, y, z): the geometry module's own constructor, for any implementation of it.
    PyObject* args[3] = {PyFloat_FromDouble(p.x), PyFloat_FromDouble(p.y), PyFloat_FromDouble(p.z)};
    PyObject* made =
        args[0] && args[1] && args[2] ? PyObject_Vectorcall(geometry().point.ptr(), args, 3, nullptr) : nullptr;
    for (PyObject* a : args) Py_XDECREF(a);
    if (!made) throw py::error_already_set();
    return qx::steal(made);
}

py::list points(const poly::Path& path) {
    py::list out(path.size());
    for (size_t i = 0; i < path.size(); ++i) PyList_SET_ITEM(out.ptr(), Py_ssize_t(i), point(path[i]).release().ptr());
    return out;
}

// Polyline(points)
py::object polyline_of(py::handle points) {
    PyObject* arg = points.ptr();
    PyObject* made = PyObject_Vectorcall(geometry().polyline.ptr(), &arg, 1, nullptr);
    if (!made) throw py::error_already_set();
    return qx::steal(made);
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
