// The small value classes: the point record, circle arcs and the instruction list.
#include "module.h"

namespace brennix {
namespace {

const qx::Name N_x("x"), N_y("y"), N_z("z"), N_center("center"), N_normal_vector("normal_vector"),
    N_alpha("alpha"), N__functions("_functions"), N__properties("_properties");

// _Point3D

py::object Point3D_init(Args a) {
    a[0].attr(N_x) = a[1];
    a[0].attr(N_y) = a[2];
    a[0].attr(N_z) = a[3];
    return {};
}

py::object Point3D_from_tuple(Args a) {
    py::dict p = point(a[1]);
    return a[0](p[N_x], p[N_y], p[N_z]);
}

py::object Point3D_serialize(Args a) {
    return dict({{"x", a[0].attr(N_x)}, {"y", a[0].attr(N_y)}, {"z", a[0].attr(N_z)}});
}

// CircleArc

py::object CircleArc_init(Args a) {
    a[0].attr(N_center) = a[1];
    a[0].attr(N_normal_vector) = a[2];
    a[0].attr(N_alpha) = a[3];
    return {};
}

py::object CircleArc_serialize(Args a) {
    py::object from_tuple = global(N__Point3D).attr(N_from_tuple);
    py::object center = from_tuple(a[0].attr(N_center)).attr(N_serialize)();
    py::object normal = from_tuple(a[0].attr(N_normal_vector)).attr(N_serialize)();
    return dict({{"Center", center}, {"NormalVector", normal}, {"Alfa", a[0].attr(N_alpha)}});
}

// _InstructionList

py::object InstructionList_init(Args a) {
    a[0].attr(N__functions) = py::list();
    a[0].attr(N__properties) = py::list();
    return {};
}

py::object InstructionList_add_function(Args a) {
    a[0].attr(N__functions).attr("append")(py::make_tuple(a[1], a[2]));
    return {};
}

py::object InstructionList_add_property(Args a) {
    a[0].attr(N__properties).attr("append")(py::make_tuple(a[1], a[2]));
    return {};
}

// The live lists, not copies: what is recorded later shows in a dictionary returned earlier.
py::object InstructionList_serialize(Args a) {
    return dict({{"Functions", a[0].attr(N__functions)}, {"Properties", a[0].attr(N__properties)}});
}

}  // namespace

void init_values(py::module_& m) {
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
