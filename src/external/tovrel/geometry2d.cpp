// The 2D geometry values: points, curves, curve lists (boundaries and PL-lines) and layers.
#include "module.h"

namespace tovrel {
namespace {

py::object not_implemented() { return qx::borrow(Py_NotImplemented); }

// ---- _Point ----------------------------------------------------------------------------------

py::object Point_init(qx::Args a) {
    a[0].attr("_x") = a[1];
    a[0].attr("_y") = a[2];
    return py::none();
}

py::object Point_x(qx::Args a) { return a[0].attr("_x"); }
py::object Point_y(qx::Args a) { return a[0].attr("_y"); }

py::object Point_eq(qx::Args a) {
    if (!is_a(a[1], Point_cls)) return not_implemented();
    return py::bool_(eq(a[0].attr("_x"), a[1].attr("_x")) && eq(a[0].attr("_y"), a[1].attr("_y")));
}

py::object Point_hash(qx::Args a) { return py::int_(py::hash(py::make_tuple(a[0].attr("_x"), a[0].attr("_y")))); }

py::object Point_repr(qx::Args a) {
    return py::str("_Point(" + s(a[0].attr("_x")) + ", " + s(a[0].attr("_y")) + ")");
}

// ---- _Curve ----------------------------------------------------------------------------------

py::object Curve_init(qx::Args a) {
    py::handle p1 = a[1], p2 = a[2];
    if (eq(p1, p2)) fail("Curve cannot consist of duplicate points");
    bool swap = lt(p2.attr("x"), p1.attr("x"));
    a[0].attr("_p1") = swap ? p2 : p1;
    a[0].attr("_p2") = swap ? p1 : p2;
    return py::none();
}

py::object Curve_p1(qx::Args a) { return a[0].attr("_p1"); }
py::object Curve_p2(qx::Args a) { return a[0].attr("_p2"); }

py::object Curve_eq(qx::Args a) {
    if (!is_a(a[1], Curve_cls)) return not_implemented();
    return py::bool_(eq(a[0].attr("_p1"), a[1].attr("_p1")) && eq(a[0].attr("_p2"), a[1].attr("_p2")));
}

py::object Curve_hash(qx::Args a) { return py::int_(py::hash(py::make_tuple(a[0].attr("_p1"), a[0].attr("_p2")))); }

py::object Curve_repr(qx::Args a) {
    return py::str("_Curve(" + qx::repr(a[0].attr("_p1")) + ", " + qx::repr(a[0].attr("_p2")) + ")");
}

// ---- _CurveList ------------------------------------------------------------------------------

// The connection check runs also under `python -O`: it is no assert statement.
py::object CurveList_init(qx::Args a) {
    py::handle curves = a[1];
    Py_ssize_t n = PyObject_Length(curves.ptr());
    if (n < 0) throw py::error_already_set();
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        py::object pair = qx::steal(PySequence_GetSlice(curves.ptr(), i, i + 2));
        py::object first = pair[py::int_(0)], second = pair[py::int_(1)];
        if (!eq(first.attr("p2"), second.attr("p1")))
            qx::raise(PyExc_AssertionError, "Curves must be connected");
    }
    a[0].attr("_curves") = curves;
    return py::none();
}

py::object curves_tuple(py::handle list) {
    return qx::steal(PySequence_Tuple(py::object(list.attr("_curves")).ptr()));
}

py::object CurveList_eq(qx::Args a) {
    if (!is_a(a[1], CurveList_cls)) return not_implemented();
    return py::bool_(eq(curves_tuple(a[0]), curves_tuple(a[1])));
}

py::object CurveList_hash(qx::Args a) { return py::int_(py::hash(curves_tuple(a[0]))); }

py::object CurveList_curves(qx::Args a) {
    return qx::steal(PySequence_List(py::object(a[0].attr("_curves")).ptr()));
}

py::object CurveList_points(qx::Args a) {
    py::object curves = a[0].attr("_curves");
    py::list out;
    for (py::handle c : curves) out.append(c.attr("p1"));
    out.append(curves[py::int_(-1)].attr("p2"));
    return std::move(out);
}

py::object CurveList_area_above_horizontal(qx::Args a) {
    py::object area = py::float_(0.0), two = py::int_(2);
    for (py::handle c : a[0].attr("_curves")) {
        py::object p1 = c.attr("p1"), p2 = c.attr("p2");
        py::object x1 = p1.attr("x"), y1 = p1.attr("y"), x2 = p2.attr("x"), y2 = p2.attr("y");
        py::object height = qx::steal(PyNumber_Subtract(
            qx::steal(PyNumber_TrueDivide(qx::steal(PyNumber_Add(y1.ptr(), y2.ptr())).ptr(), two.ptr())).ptr(), a[1].ptr()));
        py::object width = qx::steal(PyNumber_Subtract(x2.ptr(), x1.ptr()));
        area = qx::steal(PyNumber_Add(area.ptr(), qx::steal(PyNumber_Multiply(width.ptr(), height.ptr())).ptr()));
    }
    return area;
}

// ---- _Layer ----------------------------------------------------------------------------------

const char* const LAYER_FIELDS[] = {"_boundary_top", "_boundary_bottom", "_material", "_pl_line_top", "_pl_line_bottom"};

py::object Layer_init(qx::Args a) {
    for (int i = 0; i < 5; ++i) a[0].attr(LAYER_FIELDS[i]) = a[i + 1];
    return py::none();
}

py::object Layer_material(qx::Args a) { return a[0].attr("_material"); }
py::object Layer_boundary_top(qx::Args a) { return a[0].attr("_boundary_top"); }
py::object Layer_boundary_bottom(qx::Args a) { return a[0].attr("_boundary_bottom"); }
py::object Layer_pl_line_top(qx::Args a) { return a[0].attr("_pl_line_top"); }
py::object Layer_pl_line_bottom(qx::Args a) { return a[0].attr("_pl_line_bottom"); }

}  // namespace

void init_geometry2d(qx::Module& m) {
    qx::Class point(m, "_Point");
    point.def({"__init__", "(self, x: float, y: float)", Point_init})
        .attr("x", typed_property(point, "x", "float", Point_x))
        .attr("y", typed_property(point, "y", "float", Point_y))
        .def({"__eq__", "(self, other)", Point_eq})
        .def({"__hash__", "(self)", Point_hash})
        .def({"__repr__", "(self)", Point_repr});
    Point_cls = qx::keep(point.build());

    qx::Class curve(m, "_Curve");
    curve.def({"__init__", "(self, p1: _Point, p2: _Point)", Curve_init})
        .attr("p1", typed_property(curve, "p1", "_Point", Curve_p1))
        .attr("p2", typed_property(curve, "p2", "_Point", Curve_p2))
        .def({"__eq__", "(self, other)", Curve_eq})
        .def({"__hash__", "(self)", Curve_hash})
        .def({"__repr__", "(self)", Curve_repr});
    Curve_cls = qx::keep(curve.build());

    qx::Class list(m, "_CurveList");
    list.doc(" Boundaries and Pl-lines are curve lists. ")
        .def({"__init__", "(self, curves: List[_Curve])", CurveList_init})
        .def({"__eq__", "(self, other)", CurveList_eq})
        .def({"__hash__", "(self)", CurveList_hash})
        .attr("curves", typed_property(list, "curves", "List[_Curve]", CurveList_curves))
        .attr("points", typed_property(list, "points", "List[_Point]", CurveList_points))
        .def({"area_above_horizontal", "(self, y: float = 0.0) -> float", CurveList_area_above_horizontal,
              " Area above horizontal line defined by y-coordinate. "});
    CurveList_cls = qx::keep(list.build());

    qx::Class pl_line(m, "_PlLine", py::make_tuple(CurveList_cls));
    pl_line.doc(" Piezometric level line. ");
    PlLine_cls = qx::keep(pl_line.build());
    qx::Class boundary(m, "_Boundary", py::make_tuple(CurveList_cls));
    boundary.doc(" Boundary. ");
    Boundary_cls = qx::keep(boundary.build());

    qx::Class layer(m, "_Layer");
    layer.def({"__init__",
               "(self, boundary_top: _Boundary, boundary_bottom: _Boundary, material: str, "
               "pl_line_top: Union[_PlLine, int], pl_line_bottom: Union[_PlLine, int])",
               Layer_init})
        .attr("material", typed_property(layer, "material", "str", Layer_material))
        .attr("boundary_top", typed_property(layer, "boundary_top", "_Boundary", Layer_boundary_top))
        .attr("boundary_bottom", typed_property(layer, "boundary_bottom", "_Boundary", Layer_boundary_bottom))
        .attr("pl_line_top", typed_property(layer, "pl_line_top", "Union[_PlLine, int]", Layer_pl_line_top))
        .attr("pl_line_bottom", typed_property(layer, "pl_line_bottom", "Union[_PlLine, int]", Layer_pl_line_bottom));
    Layer_cls = qx::keep(layer.build());
}

}  // namespace tovrel
