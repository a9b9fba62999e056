// The small value classes: the point record, circle arcs and the instruction list.
#include "module.h"

namespace brennix {
namespace {


// _Point3D

py::object Point3D_init(Args a) {
    a[0].attr(QX_NAME("x")) = a[1];
    a[0].attr(QX_NAME("y")) = a[2];
    a[0].attr(QX_NAME("z")) = a[3];
    return {};
}

py::object Point3D_from_tuple(Args a) {
    py::dict p = point(a[1]);
    return a[0](p[QX_NAME("x")], p[QX_NAME("y")], p[QX_NAME("z")]);
}

py::object Point3D_serialize(Args a) {
    return dict({{"x", a[0].attr(QX_NAME("x"))}, {"y", a[0].attr(QX_NAME("y"))}, {"z", a[0].attr(QX_NAME("z"))}});
}

// CircleArc

py::object CircleArc_init(Args a) {
    a[0].attr(QX_NAME("center")) = a[1];
    a[0].attr(QX_NAME("normal_vector")) = a[2];
    a[0].attr(QX_NAME("alpha")) = a[3];
    return {};
}

py::object CircleArc_serialize(Args a) {
    py::object from_tuple = global(QX_NAME("_Point3D")).attr(QX_NAME("from_tuple"));
    py::object center = from_tuple(a[0].attr(QX_NAME("center"))).attr(QX_NAME("serialize"))();
    py::object normal = from_tuple(a[0].attr(QX_NAME("normal_vector"))).attr(QX_NAME("serialize"))();
    return dict({{"Center", center}, {"NormalVector", normal}, {"Alfa", a[0].attr(QX_NAME("alpha"))}});
}

// _InstructionList

py::object InstructionList_init(Args a) {
    a[0].attr(QX_NAME("_functions")) = py::list();
    a[0].attr(QX_NAME("_properties")) = py::list();
    return {};
}

py::object InstructionList_add_function(Args a) {
    a[0].attr(QX_NAME("_functions")).attr("append")(py::make_tuple(a[1], a[2]));
    return {};
}

py::object InstructionList_add_property(Args a) {
    a[0].attr(QX_NAME("_properties")).attr("append")(py::make_tuple(a[1], a[2]));
    return {};
}

// The live lists, not copies: what is recorded later shows in a dictionary returned earlier.
py::object InstructionList_serialize(Args a) {
    return dict({{"Functions", a[0].attr(QX_NAME("_functions"))}, {"Properties", a[0].attr(QX_NAME("_properties"))}});
}

}  // namespace

void init_values(qx::Module& m) {
    qx::Class point3d(m, "_Point3D");
    point3d.def({"__init__", "(self, x: float, y: float, z: float)", Point3D_init})
        .def_class({"from_tuple", "(cls, xyz: Tuple[float, float, float]) -> _Point3D", Point3D_from_tuple})
        .def({"serialize", "(self) -> dict", Point3D_serialize});
    point3d.build();

    qx::Class arc(m, "CircleArc");
    arc.def({"__init__",
             "(self, center: Tuple[float, float, float], normal_vector: Tuple[float, float, float], alpha: float)",
             CircleArc_init,
             ":param center: (x, y, z) position of the center point [m]\n"
             ":param normal_vector: (x, y, z) components of the normal vector [m]\n"
             ":param alpha: angle of the arc [rad] (counterclockwise positive, measured from the start point)"})
        .def({"_serialize", "(self) -> dict", CircleArc_serialize});
    arc.build();

    qx::Class instructions(m, "_InstructionList");
    instructions.def({"__init__", "(self)", InstructionList_init})
        .def({"add_function", "(self, name: str, parameters: dict) -> None", InstructionList_add_function})
        .def({"add_property", "(self, name: str, value: Any) -> None", InstructionList_add_property})
        .def({"serialize", "(self) -> dict", InstructionList_serialize});
    instructions.build();
}

}  // namespace brennix
