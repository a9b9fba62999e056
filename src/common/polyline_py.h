// Conversions between the geometry stand-in's Point/Polyline objects and the plain C++ paths of
// polyline.h, for the modules that run the polyline geometry.
#pragma once

#include <pybind11/pybind11.h>

#include <unordered_map>

#include "polyline.h"

namespace qx::polyline {
namespace py = pybind11;

poly::Pt point_of(py::handle point);
poly::Path path_of_points(py::handle points);      // a sequence of Point
poly::Path path_of(py::handle polyline);            // polyline.points
class PointPool;
poly::Path path_of(py::handle polyline, PointPool& pool);  // also adds its points to the pool

py::object point(const poly::Pt& p);               // a new quenyx.geometry.Point
py::list points(const poly::Path& path);
py::object polyline(const poly::Path& path);       // a new quenyx.geometry.Polyline

// The Point objects of input polylines by their coordinates, so that results hold the same
// objects where their points are input points (points are never changed in place).
class PointPool {
  public:
    void reserve(size_t n) { pool_.reserve(n); }
    void add(py::handle polyline);              // polyline.points
    void add_points(py::handle points);         // a sequence of Point
    poly::Path path_of_points(py::handle points);  // converts and adds
    py::list points(const poly::Path& path);
    py::object polyline(const poly::Path& path);

  private:
    struct Key {
        double x, y, z;
        bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct Hash {
        size_t operator()(const Key& k) const;
    };
    std::unordered_map<Key, py::object, Hash> pool_;
};

// Runs a geometry computation with the GIL released; refusals of the geometry become ValueError.
template <class F>
auto run(F&& f) -> decltype(f()) {
    try {
        py::gil_scoped_release unlocked;
        return f();
    } catch (const poly::Error& e) {
        throw py::value_error(e.what());
    }
}

}  // namespace qx::polyline
