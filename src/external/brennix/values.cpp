// The small value classes: the point record, circle arcs and the instruction list.
#include "module.h"
#include "qx_signatures.h"

namespace brennix {
namespace {

// _Point3D

QX_SIGNATURE(Point3DInitParams, "(self, x: float, y: float, z: float)");
// The three values are stored as given, with no conversion or range check here, so serialize
// returns the same objects.
py::object Point3D_init(const Point3DInitParams& p) {
    p.self.attr(QX_NAME("x")) = p.x;
    p.self.attr(QX_NAME("y")) = p.y;
    p.self.attr(QX_NAME("z")) = p.z;
    return {};
}

// The components go through point(), which indexes 0, 1 and 2, so a list or array works as well as
// a tuple, and (1, 2, 3, 9) gives x=1, y=2, z=3. Calling cls rather than a fixed class gives a
// subclass its own type.
QX_SIGNATURE(Point3DFromTupleParams, "(cls, xyz: Tuple[float, float, float]) -> _Point3D");
py::object Point3D_from_tuple(const Point3DFromTupleParams& p) {
    py::dict xyz = point(p.xyz);
    return p.cls(xyz[QX_NAME("x")], xyz[QX_NAME("y")], xyz[QX_NAME("z")]);
}

py::object Point3D_serialize(const qx::Self& p) {
    return dict({{QX_NAME("x"), p.self.attr(QX_NAME("x"))},
                 {QX_NAME("y"), p.self.attr(QX_NAME("y"))},
                 {QX_NAME("z"), p.self.attr(QX_NAME("z"))}});
}

// CircleArc

QX_SIGNATURE(CircleArcInitParams,
             "(self, center: Tuple[float, float, float], "
             "normal_vector: Tuple[float, float, float], alpha: float)");
// Center and normal are kept as the caller's own sequences and are not indexed here. One with too
// few components is therefore accepted by the constructor and fails later, in _serialize.
py::object CircleArc_init(const CircleArcInitParams& p) {
    p.self.attr(QX_NAME("center")) = p.center;
    p.self.attr(QX_NAME("normal_vector")) = p.normal_vector;
    p.self.attr(QX_NAME("alpha")) = p.alpha;
    return {};
}

py::object CircleArc_serialize(const qx::Self& p) {
    // Looked up in the module's globals at each call, so this works whatever order the classes
    // were built in.
    py::object from_tuple = ns[QX_NAME("_Point3D")].attr(QX_NAME("from_tuple"));
    py::object center = from_tuple(p.self.attr(QX_NAME("center"))).attr(QX_NAME("serialize"))();
    py::object normal = from_tuple(p.self.attr(QX_NAME("normal_vector"))).attr(QX_NAME("serialize"))();
    // The keys are not the attribute names: alpha goes out as "Alfa". An arc with center (0, 0,
    // 0), normal (0, 0, 1) and alpha 1.5 gives "Center" and "NormalVector" as x/y/z dictionaries
    // and "Alfa" 1.5.
    return dict({{QX_NAME("Center"), center},
                 {QX_NAME("NormalVector"), normal},
                 {QX_NAME("Alfa"), p.self.attr(QX_NAME("alpha"))}});
}

// _InstructionList

py::object InstructionList_init(const qx::Self& p) {
    // Fresh lists for each instance, so two instruction lists do not share their records.
    p.self.attr(QX_NAME("_functions")) = py::list();
    p.self.attr(QX_NAME("_properties")) = py::list();
    return {};
}

QX_SIGNATURE(AddFunctionParams, "(self, name: str, parameters: dict) -> None");
// Records keep call order. The tuple holds the parameters dictionary itself, so changing that
// dictionary after the call also changes what was recorded.
py::object InstructionList_add_function(const AddFunctionParams& p) {
    p.self.attr(QX_NAME("_functions")).attr(QX_NAME("append"))(py::make_tuple(p.name, p.parameters));
    return {};
}

QX_SIGNATURE(AddPropertyParams, "(self, name: str, value: Any) -> None");
// Properties go to a list of their own, so the order between a property and a function recorded
// around it is not kept.
py::object InstructionList_add_property(const AddPropertyParams& p) {
    p.self.attr(QX_NAME("_properties")).attr(QX_NAME("append"))(py::make_tuple(p.name, p.value));
    return {};
}

// The live lists, not copies: what is recorded later shows in a dictionary returned earlier.
py::object InstructionList_serialize(const qx::Self& p) {
    return dict({{QX_NAME("Functions"), p.self.attr(QX_NAME("_functions"))},
                 {QX_NAME("Properties"), p.self.attr(QX_NAME("_properties"))}});
}

}  // namespace

void init_values(qx::Module& m) {
    qx::Class point3d(m, "_Point3D");
    point3d.def({"__init__", Point3D_init})
        .def_class({"from_tuple", Point3D_from_tuple})
        .def({"serialize", "(self) -> dict", Point3D_serialize});
    point3d.build();

    // The method is _serialize here but serialize on the other two classes, so callers cannot
    // treat the three alike.
    qx::Class arc(m, "CircleArc");
    arc.def({"__init__", CircleArc_init,
             ":param center: (x, y, z) position of the center point [m]\n"
             ":param normal_vector: (x, y, z) components of the normal vector [m]\n"
             ":param alpha: angle of the arc [rad] (counterclockwise positive, measured from the start point)"})
        .def({"_serialize", "(self) -> dict", CircleArc_serialize});
    arc.build();

    qx::Class instructions(m, "_InstructionList");
    instructions.def({"__init__", "(self)", InstructionList_init})
        .def({"add_function", InstructionList_add_function})
        .def({"add_property", InstructionList_add_property})
        .def({"serialize", "(self) -> dict", InstructionList_serialize});
    instructions.build();
}

}  // namespace brennix
