// Private module behind the polyline operations of the geometry stand-in (quenyx.geometry):
// each function takes Polyline objects and runs the plain C++ geometry with the GIL released.
#include "polyline_py.h"

#include <algorithm>
#include <cmath>

#include <pybind11/pybind11.h>  // py::class_ / py::cpp_function
#include "qx.h"

namespace py = pybind11;
namespace pl = qx::polyline;
using poly::Path;

namespace {

// The tolerance comes from the paths alone. Operations on two lines pass both, so that one
// tolerance serves the whole comparison; a separate query point has no influence on it.
double eps_of(std::initializer_list<const Path*> paths) { return poly::tolerance(paths); }

// Creates Python objects, so call it with the GIL held, after pl::run has returned, and with the
// pool that read the input paths.
py::list polylines(const std::vector<Path>& paths, pl::PointPool& pool) {
    py::list out;
    for (const Path& p : paths) out.append(pool.polyline(p));
    return out;
}

// True for an empty path. One NaN or infinite coordinate makes it false.
bool finite(const Path& p) {
    return std::all_of(p.begin(), p.end(), [](const poly::Pt& q) { return std::isfinite(q.x) && std::isfinite(q.y); });
}

}  // namespace

QX_MODULE(_polyline, module) {
    auto m = py::reinterpret_borrow<py::module_>(module);
    // The stand-in constructors' check: every item of the list is exactly of type `kind`.
    m.def("all_of_type", [](py::handle items, py::handle kind) {
        // The unchecked list macros below need a real list, so this test must come first; a tuple
        // or a list subclass gives false. An empty list passes, and an item whose type is a
        // subclass of `kind` fails.
        if (!PyList_CheckExact(items.ptr())) return false;
        Py_ssize_t n = PyList_GET_SIZE(items.ptr());
        for (Py_ssize_t i = 0; i < n; ++i)
            if (reinterpret_cast<PyObject*>(Py_TYPE(PyList_GET_ITEM(items.ptr(), i))) != kind.ptr()) return false;
        return true;
    });
    m.def("is_monotonic_ascending_x", [](py::handle line, bool strict) {
        Path p = pl::path_of(line);
        // Computed directly instead of through pl::run, so the GIL stays held here, as it does in
        // on_path.
        return poly::monotonic_ascending_x(p, strict, eps_of({&p}));
    });
    m.def("envelope", [](py::handle a, py::handle b, bool lowest) {
        // One pool serves both the reading of the input and the building of the result, so it is
        // created first and lives until the polyline is made.
        pl::PointPool pool;
        Path pa = pl::path_of(a, pool), pb = pl::path_of(b, pool);
        // The lambda touches only plain C++ values captured by reference. pl::run finishes before
        // its result is passed to pool.polyline, which makes the Python object.
        return pool.polyline(pl::run([&] { return poly::envelope(pa, pb, lowest, eps_of({&pa, &pb})); }));
    });
    m.def("at_x", [](py::handle line, double x) {
        Path p = pl::path_of(line);
        return pl::points(pl::run([&] { return poly::at_x(p, x, eps_of({&p})); }));
    });
    m.def("intersections", [](py::handle a, py::handle b) {
        Path pa = pl::path_of(a), pb = pl::path_of(b);
        return pl::points(pl::run([&] { return poly::intersections(pa, pb, eps_of({&pa, &pb})); }));
    });
    m.def("on_path", [](py::handle line, py::handle point) {
        Path p = pl::path_of(line);
        poly::Pt q = pl::point_of(point);
        return poly::on_path(p, q, eps_of({&p}));
    });
    m.def("between", [](py::handle line, py::handle a, py::handle b, bool inclusive) {
        pl::PointPool pool;
        Path p = pl::path_of(line, pool);
        // The points are converted before pl::run because their handles are Python objects, which
        // must not be touched without the GIL.
        poly::Pt qa = pl::point_of(a), qb = pl::point_of(b);
        return pool.polyline(pl::run([&] { return poly::between(p, qa, qb, inclusive, eps_of({&p})); }));
    });
    m.def("split", [](py::handle line, py::handle point) {
        pl::PointPool pool;
        Path p = pl::path_of(line, pool);
        poly::Pt q = pl::point_of(point);
        auto parts = pl::run([&] { return poly::split(p, q, eps_of({&p})); });
        return py::make_tuple(pool.polyline(parts.first), pool.polyline(parts.second));
    });
    m.def("concatenate", [](py::handle a, py::handle b) {
        pl::PointPool pool;
        Path pa = pl::path_of(a, pool), pb = pl::path_of(b, pool);
        return pool.polyline(pl::run([&] { return poly::concatenate(pa, pb, eps_of({&pa, &pb})); }));
    });
    m.def("combine", [](py::handle a, py::handle b) {
        pl::PointPool pool;
        Path pa = pl::path_of(a, pool), pb = pl::path_of(b, pool);
        return pool.polyline(pl::run([&] { return poly::combine(pa, pb, eps_of({&pa, &pb})); }));
    });
    m.def("equal", [](py::handle a, py::handle b) {
        py::object items_a = pl::point_items(a.attr(QX_NAME("points")));
        Path pa = pl::path_of_points(items_a);
        py::object points_b = pl::point_sequence(b.attr(QX_NAME("points")));
        // NaN differs from itself, so identical items prove equality only when the coordinates are
        // finite; otherwise the full comparison decides. That is why pa is built before this test,
        // while pb is built only if the shortcut fails.
        if (pl::same_items(items_a, points_b) && finite(pa)) return true;  // one line, read twice
        Path pb = pl::path_of_points(points_b);
        return pl::run([&] { return poly::equal(pa, pb, eps_of({&pa, &pb})); });
    });
    m.def("overlaps", [](py::handle a, py::handle b) {
        pl::PointPool pool;
        Path pa = pl::path_of(a, pool), pb = pl::path_of(b, pool);
        return polylines(pl::run([&] { return poly::overlaps(pa, pb, eps_of({&pa, &pb})); }), pool);
    });
}
