// Conversions between the geometry module's Point/Polyline objects and the plain C++ paths of
// polyline.h, for the modules that run the polyline geometry.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

#include "polyline.h"
#include "qx.h"

namespace qx::polyline {
namespace py = pybind11;

poly::Pt point_of(py::handle point);
poly::Path path_of_points(py::handle points);  // a sequence of Point
poly::Path path_of(py::handle polyline);       // polyline.points
class PointPool;
poly::Path path_of(py::handle polyline, PointPool& pool);  // also adds its points to the pool

// The points as a list or tuple (PySequence_Fast), with the TypeError of a non-sequence.
py::object point_sequence(py::handle points);
// The points as a tuple (a tuple stays itself): a list can change while its points are read.
py::object point_items(py::handle points);
// Two lists or tuples hold the same objects in the same order.
bool same_items(py::handle a, py::handle b);

py::object point(const poly::Pt& p);  // a new quenyx.geometry.Point
py::list points(const poly::Path& path);
py::object polyline(const poly::Path& path);              // a new quenyx.geometry.Polyline
py::object polyline_of(py::handle points);                // a new Polyline holding this list of Point
py::list list_of(const std::vector<PyObject*>& objects);  // a new list of these objects

// The Point objects of input polylines by their coordinates (bit for bit), so that results hold
// the same objects where their points are input points (points are never changed in place); the
// points that results make are added too, so that equal computed points are one object.
class PointPool {
  public:
    PointPool() = default;
    PointPool(const PointPool&) = delete;
    PointPool& operator=(const PointPool&) = delete;
    ~PointPool();

    void reserve(size_t n);
    // The points of a converted path: `items`, the tuple it was made from (point_items).
    void add(const poly::Path& path, py::handle items);
    poly::Path path_of_points(py::handle points);  // converts and adds
    py::list points(const poly::Path& path);
    // The objects of the path's points (borrowed: the pool or `items` holds them), taking first
    // the points of `source` (converted from the tuple `items`, not added) that the path passes
    // in order, as a profile's parts do.
    void objects(const poly::Path& path, const poly::Path& source, py::handle items, std::vector<PyObject*>& out);
    py::object polyline(const poly::Path& path);

  private:
    struct Key {
        uint64_t x, y, z;  // the coordinates' bits
        size_t hash;
    };
    struct Slot {
        Key key;
        PyObject* object = nullptr;  // owned; null: empty slot
    };
    static Key key_of(const poly::Pt& p);
    Slot& slot(const Key& k);  // the slot of these coordinates, empty when they are not held
    void prefetch(const Key& k) const;
    void insert(const Key& k, PyObject* object);  // borrowed; kept when the coordinates are held already
    std::vector<Slot> slots_;                     // open addressing, linear probing, a power of two long
    size_t used_ = 0;
};

// Runs a geometry computation with the GIL released; refusals of the geometry become ValueError.
template <class F>
auto run(F&& f) -> decltype(f()) {
    try {
        py::gil_scoped_release unlocked;
        return f();
    } catch (const poly::Error& e) {
        qx::raise(PyExc_ValueError, e.what());
    }
}

}  // namespace qx::polyline
