// Section prototypes: shapes of a member's cross-section apart from any model.
#include "module.h"
#include "qx_signatures.h"

namespace olvinder {

namespace {

// Defines cross-section shapes as small classes that keep their dimensions on the instance and
// describe themselves through two properties, `_type` and `_parameters`. One abstract base splits
// into a 1D branch, with a rectangle and a general outline as concrete shapes, and a 2D branch
// that carries a thickness. The free functions are the method bodies, and init_prototypes attaches
// them. It finishes each base before the classes derived from it, because they fetch the base from
// the module by name.
py::object nothing(const qx::Self&) { return py::none(); }
// Sets the Python exception first and then throws error_already_set, which carries the pending
// exception through C++ frames until pybind11 hands it back to Python.
[[noreturn]] void not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}
// The return type is there only to fit the body signature; control never comes back from the call.
py::object abstract_body(const qx::Self&) { not_implemented(); }

QX_SIGNATURE(RectParams, "(self, width: float, height: float)");
py::object rect_init(const RectParams& p) {
    p.self.attr(QX_NAME("_width")) = p.width;
    p.self.attr(QX_NAME("_height")) = p.height;
    return py::none();
}
py::object rect_type(const qx::Self&) { return ns[QX_NAME("CrossSectionType")].attr(QX_NAME("RECT")); }
// Builds a new dict on each access, so a caller may change it without touching the section. A
// section of width 0.3 and height 0.5 gives Width 0.3 and Height 0.5.
py::object rect_parameters(const qx::Self& p) {
    py::dict d;
    d[QX_NAME("Width")] = p.self.attr(QX_NAME("_width"));
    d[QX_NAME("Height")] = p.self.attr(QX_NAME("_height"));
    return d;
}

QX_SIGNATURE(GeneralParams,
             "(self, outline: Sequence[Tuple[float, float]], *, "
             "openings: Sequence[Sequence[Tuple[float, float]]] = None)");
// Openings that are left out stay None and do not become an empty list, so code reading
// `_openings` has to allow for both.
py::object general_init(const GeneralParams& p) {
    p.self.attr(QX_NAME("_outline")) = p.outline;
    p.self.attr(QX_NAME("_openings")) = p.openings;
    return py::none();
}
py::object general_type(const qx::Self&) { return ns[QX_NAME("CrossSectionType")].attr(QX_NAME("GENERAL")); }
// A general shape has no named dimensions: its geometry is in `_outline` and `_openings`.
py::object empty_parameters(const qx::Self&) { return py::dict(); }

QX_PARAMS(PlateParams, self, thickness);
// Although `__init__` is abstract in the 2D base, it has this working body, so a subclass can
// store the thickness by calling it through super().
py::object plate_init(const PlateParams& p) {
    p.self.attr(QX_NAME("_thickness")) = p.thickness;
    return py::none();
}

// The three abstract members of a prototype base.
qx::Class& abstract_members(qx::Class& c, const char* init_signature, qx::Body init) {
    // With all three abstract, ABCMeta refuses to create an instance until a subclass has replaced
    // each of them, as RectSection and GeneralShape do.
    return c.def_abstract({"__init__", init_signature, init})
        .property({"_type", "(self) -> CrossSectionType", abstract_body}, nullptr, true)
        .property({"_parameters", "(self) -> dict", abstract_body}, nullptr, true);
}

}  // namespace

void init_prototypes(qx::Module& m) {
    // release() gives up ownership without dropping the reference, so the plain handle stays valid
    // for all the class statements below.
    py::handle meta = qx::lookup<"abc">("ABCMeta").release();
    py::object abc = m.attr("ABC");

    qx::Class base(m, "_SectionPrototype", py::make_tuple(abc), meta);
    base.doc("Abstract base class of all section prototypes.");
    abstract_members(base, "(self) -> None", nothing);
    base.build();

    // `_SectionPrototype` must stand before `ABC` in the bases: it derives from `ABC` itself, and
    // the reverse order has no consistent method resolution order.
    qx::Class one_d(m, "SectionPrototype1D", py::make_tuple(m.attr("_SectionPrototype"), abc), meta);
    one_d.doc("Abstract base class of all 1D (beam-like) section prototypes.");
    // Unlike the root base, whose initializer does nothing, this one raises NotImplementedError
    // when a subclass reaches it through super().
    abstract_members(one_d, "(self) -> None", abstract_body);
    one_d.build();

    qx::Class rect(m, "RectSection", py::make_tuple(m.attr("SectionPrototype1D")), meta);
    rect.def({"__init__", rect_init,
              "Rectangular section.\n\nThe origin is located in the centroid of this section.\n\n"
              ":param width: Width of the section.\n:param height: Height of the section."})
        .property("_type", rect_type)
        .property("_parameters", rect_parameters);
    rect.build();

    qx::Class general(m, "GeneralShape", py::make_tuple(m.attr("SectionPrototype1D")), meta);
    general
        .def({"__init__", general_init,
              "General cross-section, defined by a set of coordinates.\n\n"
              ":param outline: vertices (y, z) of the outline, at least 3 (automatically closed).\n"
              ":param openings: one or more openings, each of at least 3 vertices (y, z) (automatically closed)."})
        .property("_type", general_type)
        .property("_parameters", empty_parameters);
    general.build();

    qx::Class two_d(m, "_SectionPrototype2D", py::make_tuple(m.attr("_SectionPrototype"), abc), meta);
    two_d.doc("Abstract base class of all 2D (plate-like) section prototypes.");
    abstract_members(two_d, "(self, thickness: float)", plate_init);
    two_d.build();
}

}  // namespace olvinder
