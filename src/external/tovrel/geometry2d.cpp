// The 2D geometry values: points, curves, curve lists (boundaries and PL-lines) and layers.
#include "module.h"

#include "declared.h"
#include "qx_signatures.h"

namespace tovrel {
namespace {

// Defines the Python value classes for 2D geometry, which build on one another: two points make a
// curve, connected curves make a curve list, and a layer lies between two boundaries, which are
// curve lists. Curves order their end points from left to right, and the connection check, the
// list of points and the area calculation all rely on that order. Points, curves and curve lists
// compare and hash by content, with equality and hash reading the same stored attributes.
// init_geometry2d builds the classes and stores the class handles that the comparisons test
// against.
py::object not_implemented() { return qx::borrow(Py_NotImplemented); }

// ---- _Point ----------------------------------------------------------------------------------

QX_SIGNATURE(PointInitParams, "(self, x: float, y: float)");
py::object Point_init(const PointInitParams& p) {
    // The coordinates are stored as given, without conversion. An int and a float of the same
    // value still compare and hash alike in Python, so _Point(1, 2) equals _Point(1.0, 2.0).
    p.self.attr(QX_NAME("_x")) = p.x;
    p.self.attr(QX_NAME("_y")) = p.y;
    return py::none();
}

py::object Point_x(const qx::Self& p) { return p.self.attr(QX_NAME("_x")); }
py::object Point_y(const qx::Self& p) { return p.self.attr(QX_NAME("_y")); }

QX_SIGNATURE(PointEqParams, "(self, other)");
py::object Point_eq(const PointEqParams& p) {
    // Returning NotImplemented instead of False lets Python ask the other operand; if that gives
    // no answer either, == ends up False.
    if (!py::isinstance(p.other, Point_cls)) return not_implemented();
    // Compares exactly, with no tolerance: an x of 0.1 + 0.2 does not equal an x of 0.3. Curves
    // count as connected only if their shared points pass this test.
    return py::bool_(qx::equal(p.self.attr(QX_NAME("_x")), p.other.attr(QX_NAME("_x"))) &&
                     qx::equal(p.self.attr(QX_NAME("_y")), p.other.attr(QX_NAME("_y"))));
}

py::object Point_hash(const qx::Self& p) {
    // Hashes the same two values that Point_eq compares. The two must change together, or equal
    // points could land in different places in a set or dict.
    return py::int_(py::hash(py::make_tuple(p.self.attr(QX_NAME("_x")), p.self.attr(QX_NAME("_y")))));
}

py::object Point_repr(const qx::Self& p) {
    return qx::text("_Point(" + qx::shown(p.self.attr(QX_NAME("_x"))) + ", " + qx::shown(p.self.attr(QX_NAME("_y"))) +
                    ")");
}

// ---- _Curve ----------------------------------------------------------------------------------

QX_SIGNATURE(CurveInitParams, "(self, p1: _Point, p2: _Point)");
// Stores the two points with the smaller x first, whatever order they are given in.
py::object Curve_init(const CurveInitParams& p) {
    py::handle p1 = p.p1, p2 = p.p2;
    if (qx::equal(p1, p2)) fail("Curve cannot consist of duplicate points");
    // Swaps only if the second x is strictly smaller: (5, 0) and (2, 1) are stored as (2, 1) and
    // (5, 0). On a vertical curve both x are equal and the given order stays, so there the order
    // still matters when curves are compared.
    bool swap = qx::less(p2.attr(QX_NAME("x")), p1.attr(QX_NAME("x")));
    p.self.attr(QX_NAME("_p1")) = swap ? p2 : p1;
    p.self.attr(QX_NAME("_p2")) = swap ? p1 : p2;
    return py::none();
}

py::object Curve_p1(const qx::Self& p) { return p.self.attr(QX_NAME("_p1")); }
py::object Curve_p2(const qx::Self& p) { return p.self.attr(QX_NAME("_p2")); }

QX_SIGNATURE(CurveEqParams, "(self, other)");
py::object Curve_eq(const CurveEqParams& p) {
    if (!py::isinstance(p.other, Curve_cls)) return not_implemented();
    return py::bool_(qx::equal(p.self.attr(QX_NAME("_p1")), p.other.attr(QX_NAME("_p1"))) &&
                     qx::equal(p.self.attr(QX_NAME("_p2")), p.other.attr(QX_NAME("_p2"))));
}

py::object Curve_hash(const qx::Self& p) {
    // The tuple's hash calls the hash of each point, so it stays in step with Curve_eq as long as
    // the points keep theirs in step.
    return py::int_(py::hash(py::make_tuple(p.self.attr(QX_NAME("_p1")), p.self.attr(QX_NAME("_p2")))));
}

py::object Curve_repr(const qx::Self& p) {
    return qx::text("_Curve(" + qx::repr(p.self.attr(QX_NAME("_p1"))) + ", " + qx::repr(p.self.attr(QX_NAME("_p2"))) +
                    ")");
}

// ---- _CurveList ------------------------------------------------------------------------------

// The connection check runs also under `python -O`: it is no assert statement.
QX_SIGNATURE(CurveListInitParams, "(self, curves: List[_Curve])");
// Accepts curves only if each one starts where the one before it ends. As a curve runs from
// smaller to larger x, an accepted list never goes back to the left.
py::object CurveList_init(const CurveListInitParams& p) {
    py::handle curves = p.curves;
    Py_ssize_t n = py::len(curves);
    // Looks at neighbouring pairs: three curves give the pairs (0, 1) and (1, 2). With no curve or
    // a single one there is no pair, and the list is accepted.
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        py::object pair = qx::steal(PySequence_GetSlice(curves.ptr(), i, i + 2));
        py::object first = pair[py::int_(0)], second = pair[py::int_(1)];
        if (!qx::equal(first.attr(QX_NAME("p2")), second.attr(QX_NAME("p1"))))
            qx::raise(PyExc_AssertionError, "Curves must be connected");
    }
    // Keeps a reference to the given list, not a copy. It should not be changed afterwards,
    // because the connection check is not repeated and the hash follows the content.
    p.self.attr(QX_NAME("_curves")) = curves;
    return py::none();
}

// Turns the stored curves into a tuple, because a list cannot be hashed and never equals a tuple
// with the same items. Equality and hash both go through here, which keeps them consistent.
py::object curves_tuple(py::handle list) {
    return qx::steal(PySequence_Tuple(py::object(list.attr(QX_NAME("_curves"))).ptr()));
}

QX_SIGNATURE(CurveListEqParams, "(self, other)");
py::object CurveList_eq(const CurveListEqParams& p) {
    // The subclasses pass this test too, so a _PlLine and a _Boundary with equal curves compare
    // equal.
    if (!py::isinstance(p.other, CurveList_cls)) return not_implemented();
    return py::bool_(qx::equal(curves_tuple(p.self), curves_tuple(p.other)));
}

py::object CurveList_hash(const qx::Self& p) { return py::int_(py::hash(curves_tuple(p.self))); }

py::object CurveList_curves(const qx::Self& p) {
    // Returns a new list, so a caller can change it without touching the stored one.
    return qx::steal(PySequence_List(py::object(p.self.attr(QX_NAME("_curves"))).ptr()));
}

// Takes the start of each curve and then the end of the last one, so a shared point appears once:
// n curves give n + 1 points. An empty curve list raises an IndexError at the last step, since it
// has no last curve.
py::object CurveList_points(const qx::Self& p) {
    py::object curves = p.self.attr(QX_NAME("_curves"));
    py::list out;
    for (py::handle c : curves) out.append(c.attr(QX_NAME("p1")));
    out.append(curves[py::int_(-1)].attr(QX_NAME("p2")));
    return out;
}

QX_SIGNATURE(CurveListAreaAboveHorizontalParams, "(self, y: float = 0.0) -> float");
// Adds up one trapezoid per curve: its width times its mean height above y. With y = 1, a curve
// from (0, 2) to (4, 4) gives 4 * (3 - 1) = 8, and a following one to (6, 0) gives 2 * (2 - 1) =
// 2, together 10. The area is signed, so parts below the line are subtracted. Vertical curves add
// nothing, and an empty list gives 0.0.
py::object CurveList_area_above_horizontal(const CurveListAreaAboveHorizontalParams& p) {
    py::object area = py::float_(0.0), two = py::int_(2);
    for (py::handle c : p.self.attr(QX_NAME("_curves"))) {
        py::object p1 = c.attr(QX_NAME("p1")), p2 = c.attr(QX_NAME("p2"));
        py::object x1 = p1.attr(QX_NAME("x")), y1 = p1.attr(QX_NAME("y")), x2 = p2.attr(QX_NAME("x")),
                   y2 = p2.attr(QX_NAME("y"));
        // True division keeps the half when both heights are integers: 1 and 2 give 1.5.
        py::object height = qx::steal(PyNumber_Subtract(
            qx::steal(PyNumber_TrueDivide(qx::steal(PyNumber_Add(y1.ptr(), y2.ptr())).ptr(), two.ptr())).ptr(),
            p.y.ptr()));
        py::object width = qx::steal(PyNumber_Subtract(x2.ptr(), x1.ptr()));
        area = qx::steal(PyNumber_Add(area.ptr(), qx::steal(PyNumber_Multiply(width.ptr(), height.ptr())).ptr()));
    }
    return area;
}

// ---- _Layer ----------------------------------------------------------------------------------

py::object Layer_material(const qx::Self& p) { return p.self.attr(QX_NAME("_material")); }
// The layer getters read underscored attributes, the names under which declared::init stores
// arguments when no other prefix is given.
py::object Layer_boundary_top(const qx::Self& p) { return p.self.attr(QX_NAME("_boundary_top")); }
py::object Layer_boundary_bottom(const qx::Self& p) { return p.self.attr(QX_NAME("_boundary_bottom")); }
py::object Layer_pl_line_top(const qx::Self& p) { return p.self.attr(QX_NAME("_pl_line_top")); }
py::object Layer_pl_line_bottom(const qx::Self& p) { return p.self.attr(QX_NAME("_pl_line_bottom")); }

}  // namespace

void init_geometry2d(qx::Module& m) {
    qx::Class point(m, "_Point");
    point.def({"__init__", Point_init})
        .attr("x", typed_property(point, "x", "float", Point_x))
        .attr("y", typed_property(point, "y", "float", Point_y))
        .def({"__eq__", Point_eq})
        .def({"__hash__", "(self)", Point_hash})
        .def({"__repr__", "(self)", Point_repr});
    Point_cls = qx::keep(point.build());

    qx::Class curve(m, "_Curve");
    curve.def({"__init__", Curve_init})
        .attr("p1", typed_property(curve, "p1", "_Point", Curve_p1))
        .attr("p2", typed_property(curve, "p2", "_Point", Curve_p2))
        .def({"__eq__", Curve_eq})
        .def({"__hash__", "(self)", Curve_hash})
        .def({"__repr__", "(self)", Curve_repr});
    Curve_cls = qx::keep(curve.build());

    qx::Class list(m, "_CurveList");
    list.doc(" Boundaries and Pl-lines are curve lists. ")
        .def({"__init__", CurveList_init})
        .def({"__eq__", CurveList_eq})
        .def({"__hash__", "(self)", CurveList_hash})
        .attr("curves", typed_property(list, "curves", "List[_Curve]", CurveList_curves))
        .attr("points", typed_property(list, "points", "List[_Point]", CurveList_points))
        .def({"area_above_horizontal", CurveList_area_above_horizontal,
              " Area above horizontal line defined by y-coordinate. "});
    CurveList_cls = qx::keep(list.build());

    // The base class handle is read at this moment, so _CurveList must already be built. _PlLine
    // and _Boundary add no methods of their own and inherit the connection check, comparison and
    // area calculation.
    qx::Class pl_line(m, "_PlLine", py::make_tuple(CurveList_cls));
    pl_line.doc(" Piezometric level line. ");
    PlLine_cls = qx::keep(pl_line.build());
    qx::Class boundary(m, "_Boundary", py::make_tuple(CurveList_cls));
    boundary.doc(" Boundary. ");
    Boundary_cls = qx::keep(boundary.build());

    qx::Class layer(m, "_Layer");
    declared::init(layer, {.signature = "(self, boundary_top: _Boundary, boundary_bottom: _Boundary, material: str, "
                                        "pl_line_top: Union[_PlLine, int], pl_line_bottom: Union[_PlLine, int])"});
    layer.attr("material", typed_property(layer, "material", "str", Layer_material))
        .attr("boundary_top", typed_property(layer, "boundary_top", "_Boundary", Layer_boundary_top))
        .attr("boundary_bottom", typed_property(layer, "boundary_bottom", "_Boundary", Layer_boundary_bottom))
        .attr("pl_line_top", typed_property(layer, "pl_line_top", "Union[_PlLine, int]", Layer_pl_line_top))
        .attr("pl_line_bottom", typed_property(layer, "pl_line_bottom", "Union[_PlLine, int]", Layer_pl_line_bottom));
    Layer_cls = qx::keep(layer.build());
}

}  // namespace tovrel
