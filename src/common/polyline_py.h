// Conversions between the geometry stand-in's Point/Polyline objects and the plain C++ paths of
// polyline.h, for the modules that run the polyline geometry.
#pragma once

#include <pybind11/pybind11.h>

#include "polyline.h"

namespace qx::polyline {
namespace py = pybind11;

poly::Pt point_of(py::handle point);
poly::Path path_of_points(py::handle points);      // a sequence of Point
poly::Path path_of(py::handle polyline);            // polyline.points

py::object point(const poly::Pt& p);               // a new quenyx.geometry.Point
py::list points(const poly::Path& path);
py::object polyline(const poly::Path& path);       // a new quenyx.geometry.Polyline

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
