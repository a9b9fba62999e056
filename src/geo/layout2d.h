// What the files of the two-dimensional layouts share (layer2d.cpp, layout2d.cpp, split.cpp,
// combine.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "module.h"
#include "polyline_py.h"

namespace geo {
namespace pl = qx::polyline;

// float(value), with Python's TypeError for what is not a number.
inline double as_double(py::handle value) {
    double d = PyFloat_AsDouble(value.ptr());
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

// The kit's closeness test with ISCLOSE_RTOL and ISCLOSE_ATOL.
bool isclose(py::handle a, py::handle b);

// The profiles that a split is making, while it builds its layers: the layer constructor takes
// their paths from here instead of reading every point back. One is current at a time in each
// thread; a list counts only while it holds the objects it was made with.
class MadeProfiles {
  public:
    MadeProfiles();
    ~MadeProfiles();
    MadeProfiles(const MadeProfiles&) = delete;
    MadeProfiles& operator=(const MadeProfiles&) = delete;

    // A points list made from `path` with these objects (which stay alive meanwhile).
    void add(py::handle list, const std::vector<PyObject*>& objects, const poly::Path& path);
    // The path of a points list that the current split made, or null.
    static const poly::Path* find(py::handle points);
    // Both points lists were made by the current split from one path of finite points (so that
    // they are equal lines).
    static bool same_line(py::handle a, py::handle b);

  private:
    struct Made {
        py::object list;
        const std::vector<PyObject*>* objects;
        const poly::Path* path;
    };
    std::vector<Made> made_;
    MadeProfiles* outer_;
};

// The profiles that the cuts of one split made (each layer polyline's points list, the objects it
// was made with and its path), while the split runs: cutting a piece again takes their paths instead
// of reading every point back. A list counts only while it holds those objects (points are never
// changed in place). One is current per thread (split.cpp).
class KeptProfiles {
  public:
    KeptProfiles();
    ~KeptProfiles();
    KeptProfiles(const KeptProfiles&) = delete;
    KeptProfiles& operator=(const KeptProfiles&) = delete;

    // One profile of a cut, shared by the lists made from it.
    struct Profile {
        py::object items;  // a tuple of the objects, held so that none is replaced unseen
        poly::Path path;
    };
    using Shared = std::shared_ptr<const Profile>;

    // A split is running in this thread: what its cuts make is kept.
    static bool active();
    // Kept by the current one, if any, while `list` holds the objects of `profile`.
    static void keep(py::handle list, const Shared& profile);
    // The profile of `list`, whose items now are those of the list or tuple `items`, or null.
    static Shared find(py::handle list, py::handle items);
    // Drops what is kept of `list` (its piece is being cut; a piece that a line misses is read
    // again by the next).
    static void forget(py::handle list);

  private:
    struct Kept {
        py::object list;
        Shared profile;
    };
    std::unordered_map<PyObject*, Kept> kept_;  // by list
    KeptProfiles* outer_;
};

// Polyline(points), Polyline([])
py::object new_polyline(py::handle points);
py::object empty_polyline();

// receiver.combine_with(other)
inline py::object combined(py::handle receiver, py::handle other) {
    return receiver.attr(QX_NAME("combine_with"))(other);
}

// SoilLayer2D(soil, top, bottom, layer.properties, layer.piezo_line_top, layer.piezo_line_bottom)
py::object layer_like(py::handle layer, py::handle top, py::handle bottom);

// Bodies of SoilLayout2D that stand in their own files.
QX_SIGNATURE(SplitParams, "(self, polyline: Polyline) -> Tuple['SoilLayout2D', 'SoilLayout2D']");
py::object SoilLayout2D_split_into_top_and_bottom(const SplitParams& p);  // split.cpp
QX_SIGNATURE(CombineParams, "(cls, *soil_layouts_2d: 'SoilLayout2D') -> 'SoilLayout2D'");
py::object SoilLayout2D_combine_soil_layouts_2d(const CombineParams& p);  // combine.cpp
QX_SIGNATURE(CombineTopBottomParams,
             "(cls, top_soil_layout: 'SoilLayout2D', "
             "bottom_soil_layout: 'SoilLayout2D') -> 'SoilLayout2D'");
py::object SoilLayout2D_combine_top_bottom_layouts(const CombineTopBottomParams& p);
void init_layout_functions_2d(qx::Module& m);  // _loop_through_*, _follow_*, _check_soil_layouts

}  // namespace geo
