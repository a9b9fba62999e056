// The handles that the interfaces return, with their nested enumerations, and the reference
// record builder.
#include "module.h"

#include "declared.h"

#include <vector>
#include "qx_signatures.h"

namespace brennix {
namespace {

// ---- the nested enumerations, one row each ----------------------------------------------------

const qx::Forever<std::vector<declared::EnumRow>> ENUMS{
    {"Reference", "_Type", {{"POINT", 1}, {"VECTOR", 2}, {"AXIS", 3}, {"PLANE", 4}, {"ANGLE", 5}}},
    {"Material",
     "DesignCode",
     {{"OTHER", 0},
      {"HUNGARIAN_MSZ", 1},
      {"EURO_CODE", 2},
      {"ROMANIAN_STAS", 4},
      {"DUTCH_NEN", 5},
      {"GERMAN_DIN1045_1", 6},
      {"SWISS_SIA26X", 7},
      {"EURO_CODE_GER", 8},
      {"ITALIAN", 9},
      {"EURO_CODE_AUSTRIAN", 10},
      {"EURO_CODE_UK", 11},
      {"EURO_CODE_NL", 12},
      {"EURO_CODE_FIN", 13},
      {"EURO_CODE_RO", 14},
      {"EURO_CODE_HU", 15},
      {"EURO_CODE_CZ", 16},
      {"EURO_CODE_B", 17},
      {"EURO_CODE_PL", 18},
      {"EURO_CODE_DK", 19},
      {"EURO_CODE_S", 20},
      {"US", 21},
      {"CA_NBCC", 22},
      {"CA_ONTARIO", 23},
      {"CA_BRIDGE", 24},
      {"EURO_CODE_SK", 25}},
     "National design code."},
    {"CrossSection", "Process", {{"OTHER", 0}, {"ROLLED", 1}, {"WELDED", 2}, {"COLD_FORMED", 3}}},
    {"Line", "_GeomType", {{"STRAIGHT_LINE", 0}, {"CIRCLE_ARC", 1}}},
    {"Member", "_Type", {{"BEAM", 1}, {"RIB", 2}}},
    {"Domain",
     "SurfaceType",
     {{"HOLE", 0}, {"MEMBRANE_STRESS", 1}, {"MEMBRANE_STRAIN", 2}, {"PLATE", 3}, {"SHELL", 4}},
     "Finite element type."},
    {"Domain", "MeshType", {{"ADAPTIVE", 0}, {"UNIFORM", 1}}, "Contour division method."},
    {"Domain", "MeshGeometry", {{"TRIANGLE", 0}, {"QUAD", 1}, {"MIXED", 2}}, "Mesh geometry type."},
    {"Domain",
     "EccentricityType",
     {{"CONSTANT", 1}, {"ONE_WAY", 2}, {"TWO_WAY", 3}, {"TOP_ALIGNED", 4}, {"BOTTOM_ALIGNED", 5}},
     "Type of eccentricity."},
    {"LineSupport",
     "NonLinearity",
     {{"LINEAR", 0}, {"TENSION_ONLY", 1}, {"COMPRESSION_ONLY", 2}},
     "Type of non-linear behavior."},
    {"LoadCase", "_Type", {{"STANDARD", 0}}},
    {"Load", "DistributionType", {{"GLOBAL", 0}, {"LOCAL", 1}, {"PROJECTED", 2}}},
    {"Load", "SurfaceDistributionType", {{"SURFACE", 0}, {"PROJECTED", 1}}},
    {"Load", "System", {{"GLOBAL", 0}, {"LOCAL", 1}, {"REFERENCE", 2}}},
    {"Load", "_LoadDistributionType", {{"CONSTANT", 0}, {"LINEAR", 1}}},
    {"Load", "Axis", {{"X", 0}, {"Y", 1}, {"Z", 2}, {"XX", 3}, {"YY", 4}, {"ZZ", 5}}},
    {"LoadCombination",
     "Type",
     {{"OTHER", 0},           {"SLS_1", 1},   {"SLS_CHAR", 1}, {"SLS_2", 2},   {"SLS_FREQ", 2},    {"SLS_3", 3},
      {"SLS_QUASI", 3},       {"ULS_1", 4},   {"ULS", 4},      {"ULS_2", 5},   {"ULS_SEISMIC", 5}, {"ULS_3", 6},
      {"ULS_EXCEPTIONAL", 6}, {"ULS_ALL", 7}, {"ULS_AB", 8},   {"ULS_A", 9},   {"ULS_B", 10},      {"ULS_ALL_AB", 11},
      {"ULS_A1", 12},         {"ULS_A2", 13}, {"ULS_A3", 14},  {"ULS_A4", 15}, {"ULS_A5", 16},     {"ULS_A6", 17},
      {"ULS_A7", 18},         {"ULS_A8", 19}}},
    {"_Calculation",
     "UserInteraction",
     {{"USER_INTERACTION", 0},
      {"AUTO_CORRECT", 1},
      {"NO_AUTO_CORRECT", 2},
      {"AUTO_CORRECT_NO_SHOW", 3},
      {"NO_AUTO_CORRECT_NO_SHOW", 4}}},
    {"Section", "_Type", {{"PLANE", 0}, {"SEGMENT", 1}}},
};

// Starts a handle class: documentation first, then its enumerations in table order, which
// `enums` (a dict by enumeration name) receives where the class's own defaults need them.
qx::Class handle_class(qx::Module& m, const char* name, py::tuple bases, const char* doc, py::object* enums = nullptr) {
    // The class is returned unfinished: the caller adds its methods and properties and then calls
    // build(). The bases must already exist, since they are passed in as objects.
    qx::Class c(m, name, std::move(bases));
    if (doc) c.doc(doc);
    // Handles without a row in the table, such as Node, take this path as well. With Python's
    // Enum, names that share a value are aliases of the first one listed: ULS_1 and ULS are both
    // 4, so ULS is another name for ULS_1. The order of the pairs in a row therefore matters.
    py::dict made = declared::nest_enumerations(c, *ENUMS, ns[QX_NAME("Enum")]);
    if (enums) *enums = made;
    return c;
}

// The base is looked up at the moment of the call, so its class has to be built before a class
// that derives from it is started.
py::tuple bases(const qx::Name& base) { return py::make_tuple(ns[base]); }

// Object

QX_SIGNATURE(ObjectInitParams, "(self, id_: int)");
py::object Object_init(const ObjectInitParams& p) {
    // The id goes into a private attribute that the `id` property reads back. The other
    // constructors reach this line through init_object, so a handle that skips that call has no
    // id.
    p.self.attr(QX_NAME("_id")) = p.id_;
    return {};
}

py::object Object_id(const qx::Self& p) { return p.self.attr(QX_NAME("_id")); }

// `Object.__init__(self, id_)` from the constructors of the handles.
void init_object(py::handle self, py::handle id) { ns[QX_NAME("Object")].attr(QX_NAME("__init__"))(self, id); }

// Reference and its five kinds

py::object raise_not_implemented(const qx::Self&) {
    // The Python error must be pending before error_already_set is constructed, because that
    // constructor picks up the current error. This body serves both the `_type` property and the
    // `_serialize` method of Reference.
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

// This macro lists only parameter names; the typed Python signature stands in the KINDS table in
// init_handles. Keep the two in step when adding a parameter. The same goes for the other
// reference constructors.
QX_PARAMS(ReferencePointInitParams, self, id_, x, y, z);
py::object ReferencePoint_init(const ReferencePointInitParams& p) {
    init_object(p.self, p.id_);
    // The coordinates are stored without a leading underscore, unlike those of Node.
    // ReferenceData_serialize reads them under these exact names.
    p.self.attr(QX_NAME("x")) = p.x;
    p.self.attr(QX_NAME("y")) = p.y;
    p.self.attr(QX_NAME("z")) = p.z;
    return {};
}

// One constructor serves both the vector and the axis, since both consist of two points. What
// tells the classes apart is their `_type` and the keyword their serializer passes.
QX_PARAMS(TwoPointsInitParams, self, id_, point_1, point_2);
py::object ReferenceTwoPoints_init(const TwoPointsInitParams& p) {
    init_object(p.self, p.id_);
    // The points are kept just as they were given. They are not checked or converted until
    // ReferenceData_serialize passes them to from_tuple.
    p.self.attr(QX_NAME("point_1")) = p.point_1;
    p.self.attr(QX_NAME("point_2")) = p.point_2;
    return {};
}

QX_PARAMS(ReferencePlaneInitParams, self, id_, point_1, point_2, point_3);
py::object ReferencePlane_init(const ReferencePlaneInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("point_1")) = p.point_1;
    p.self.attr(QX_NAME("point_2")) = p.point_2;
    p.self.attr(QX_NAME("point_3")) = p.point_3;
    return {};
}

QX_PARAMS(ReferenceAngleInitParams, self, id_, angle);
py::object ReferenceAngle_init(const ReferenceAngleInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("angle")) = p.angle;
    return {};
}

// `_ReferenceData(<kind>=self).serialize()`
py::object reference_record(py::handle self, const qx::Name& argument) {
    // The keyword is chosen at run time, so it travels through a dict. For an angle reference of
    // 0.5 the call becomes _ReferenceData(angle=self): its record holds 0.5 under "Beta", while
    // point, vector, axis and plane are filled with zero placeholders. The record itself does not
    // say which kind is the real one.
    py::dict kwargs;
    qx::set_item(kwargs, argument, self);
    return ns[QX_NAME("_ReferenceData")](**kwargs).attr(QX_NAME("serialize"))();
}

// Each of these five passes the keyword under which the _ReferenceData constructor expects its own
// kind. A wrong word would put the object in another slot, where serialization looks for different
// attributes.
py::object ReferencePoint_serialize(const qx::Self& p) { return reference_record(p.self, QX_NAME("point")); }
py::object ReferenceVector_serialize(const qx::Self& p) { return reference_record(p.self, QX_NAME("vector")); }
py::object ReferenceAxis_serialize(const qx::Self& p) { return reference_record(p.self, QX_NAME("axis")); }
py::object ReferencePlane_serialize(const qx::Self& p) { return reference_record(p.self, QX_NAME("plane")); }
py::object ReferenceAngle_serialize(const qx::Self& p) { return reference_record(p.self, QX_NAME("angle")); }

// _ReferenceData: every kind that is not given is a zero placeholder with number 0.

py::object zero_triple() { return py::make_tuple(0.0, 0.0, 0.0); }

// All five kinds are optional and default to None, which lets reference_record name just one of
// them.
QX_SIGNATURE(ReferenceDataInitParams,
             "(self, point: _ReferencePoint = None, vector: _ReferenceVector = None, "
             "axis: _ReferenceAxis = None, plane: _ReferencePlane = None, "
             "angle: _ReferenceAngle = None)");
py::object ReferenceData_init(const ReferenceDataInitParams& p) {
    py::handle self = p.self;
    // Missing kinds are filled in here so that serialization can read all five without testing for
    // None. The placeholder classes are looked up when a record is made, not when this class is
    // defined, so they only need to exist by then.
    self.attr(QX_NAME("point")) =
        truthy(p.point) ? qx::borrow(p.point) : ns[QX_NAME("_ReferencePoint")](0, 0.0, 0.0, 0.0);
    self.attr(QX_NAME("vector")) =
        truthy(p.vector) ? qx::borrow(p.vector) : ns[QX_NAME("_ReferenceVector")](0, zero_triple(), zero_triple());
    self.attr(QX_NAME("axis")) =
        truthy(p.axis) ? qx::borrow(p.axis) : ns[QX_NAME("_ReferenceAxis")](0, zero_triple(), zero_triple());
    // A plane is fixed by three points, so its placeholder takes three zero triples after the
    // number, where vector and axis take two.
    self.attr(QX_NAME("plane")) = truthy(p.plane)
                                      ? qx::borrow(p.plane)
                                      : ns[QX_NAME("_ReferencePlane")](0, zero_triple(), zero_triple(), zero_triple());
    self.attr(QX_NAME("angle")) = truthy(p.angle) ? qx::borrow(p.angle) : ns[QX_NAME("_ReferenceAngle")](0, 0.0);
    return {};
}

py::object ReferenceData_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::object Point3D = ns[QX_NAME("_Point3D")];
    // Reads one stored tuple from a reference, turns it into a _Point3D and serializes that. It
    // captures the enclosing locals by reference, which is fine because it is used only within
    // this call.
    auto from = [&](py::handle reference, const qx::Name& field) {
        return Point3D.attr(QX_NAME("from_tuple"))(reference.attr(field)).attr(QX_NAME("serialize"))();
    };
    py::object pt = self.attr(QX_NAME("point")), v = self.attr(QX_NAME("vector")), ax = self.attr(QX_NAME("axis")),
               pl = self.attr(QX_NAME("plane"));
    // The point reference has separate x, y and z attributes and no tuple, so it cannot go through
    // the helper above and its _Point3D is built directly.
    py::object point_record =
        Point3D(pt.attr(QX_NAME("x")), pt.attr(QX_NAME("y")), pt.attr(QX_NAME("z"))).attr(QX_NAME("serialize"))();
    // All five sections are written whichever kind was given. They land in the dict in the order
    // Point, Vector, Axis, Plane, Beta, which a Python dict preserves.
    py::dict out = dict({{QX_NAME("Point"), dict({{QX_NAME("P"), point_record}})}});
    qx::set_item(out, QX_NAME("Vector"),
                 dict({{QX_NAME("P1"), from(v, QX_NAME("point_1"))}, {QX_NAME("P2"), from(v, QX_NAME("point_2"))}}));
    qx::set_item(out, QX_NAME("Axis"),
                 dict({{QX_NAME("P1"), from(ax, QX_NAME("point_1"))}, {QX_NAME("P2"), from(ax, QX_NAME("point_2"))}}));
    qx::set_item(out, QX_NAME("Plane"),
                 dict({{QX_NAME("P1"), from(pl, QX_NAME("point_1"))},
                       {QX_NAME("P2"), from(pl, QX_NAME("point_2"))},
                       {QX_NAME("P3"), from(pl, QX_NAME("point_3"))}}));
    // The first `angle` is the reference object held by this record, the second is the number
    // inside it. The key is nested as well: an angle of 0.5 gives {"Beta": {"Beta": 0.5}}.
    qx::set_item(out, QX_NAME("Beta"), dict({{QX_NAME("Beta"), self.attr(QX_NAME("angle")).attr(QX_NAME("angle"))}}));
    return out;
}

// Handles with a name: Material, CrossSection, LoadCase, LoadCombination

QX_SIGNATURE(NamedInitParams, "(self, id_: int, name: str)");
// Registered as the constructor of four classes, so a change here affects all of them. Section has
// a name too but needs its own constructor, because it also keeps an interface.
py::object Named_init(const NamedInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("_name")) = p.name;
    return {};
}

// Depends only on `_name`, which is why Section can use it too although it has a different
// constructor.
py::object Named_name(const qx::Self& p) { return p.self.attr(QX_NAME("_name")); }

// Node

QX_SIGNATURE(NodeInitParams, "(self, id_: int, x: float, y: float, z: float)");
// The coordinates are stored privately and exposed through properties that are registered with
// getters only. Changing the values behind a handle would not inform the model it came from.
py::object Node_init(const NodeInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("_x")) = p.x;
    p.self.attr(QX_NAME("_y")) = p.y;
    p.self.attr(QX_NAME("_z")) = p.z;
    return {};
}

py::object Node_x(const qx::Self& p) { return p.self.attr(QX_NAME("_x")); }
py::object Node_y(const qx::Self& p) { return p.self.attr(QX_NAME("_y")); }
py::object Node_z(const qx::Self& p) { return p.self.attr(QX_NAME("_z")); }

// Line

QX_SIGNATURE(LineInitParams, "(self, id_: int, interface: LineInterface, node1: Node, node2: Node)");
// The line keeps the interface that its methods forward to, so a handle is enough to act on the
// model. As Python attributes, the interface and both nodes stay alive as long as the line does.
py::object Line_init(const LineInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("_interface")) = p.interface;
    p.self.attr(QX_NAME("_node1")) = p.node1;
    p.self.attr(QX_NAME("_node2")) = p.node2;
    return {};
}

// Start and end follow from the order of the constructor arguments: node1 is the start and node2
// the end.
py::object Line_start_node(const qx::Self& p) { return p.self.attr(QX_NAME("_node1")); }
py::object Line_end_node(const qx::Self& p) { return p.self.attr(QX_NAME("_node2")); }

QX_SIGNATURE(LineSplitByNumberParams, "(self, n: int) -> None");
py::object Line_split_by_number(const LineSplitByNumberParams& p) {
    // The interface does the work and is told which line is meant by the handle itself. The number
    // is passed on unchecked, and whatever the call returns is dropped.
    p.self.attr(QX_NAME("_interface")).attr(QX_NAME("split_by_number"))(p.self, p.n);
    return {};
}

QX_SIGNATURE(LineDefineAsBeamParams,
             "(self, material: Material, css_start: CrossSection, "
             "css_end: CrossSection = None, *, local_z_reference: Reference = None) -> Member");
py::object Line_define_as_beam(const LineDefineAsBeamParams& p) {
    // The z reference is passed by keyword even when it is None. In the same way a css_end of None
    // is forwarded untouched: the documented fallback to css_start is not applied here but left to
    // the interface.
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("local_z_reference"), p.local_z_reference);
    return p.self.attr(QX_NAME("_interface"))
        .attr(QX_NAME("define_as_beam"))(p.self, p.material, p.css_start, p.css_end, **kwargs);
}

// Member

QX_SIGNATURE(MemberInitParams, "(self, line: Line, type_: Member._Type)");
py::object Member_init(const MemberInitParams& p) {
    init_object(p.self, id_of(p.line));
    p.self.attr(QX_NAME("_line")) = p.line;
    p.self.attr(QX_NAME("_type")) = p.type_;
    return {};
}

// Domain

QX_SIGNATURE(DomainInitParams, "(self, id_: int, interface: DomainInterface)");
// The interface is kept because both domain methods only forward to it.
py::object Domain_init(const DomainInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("_interface")) = p.interface;
    return {};
}

// UNIFORM in this text is a bare name, not a value. init_handles supplies the enumeration member
// it stands for through mesh_defaults, so a renamed default has to change in both places.
QX_SIGNATURE(DomainMeshParams,
             "(self, mesh_geometry: Domain.MeshGeometry, mesh_size: float, *, "
             "mesh_type: Domain.MeshType = UNIFORM, fit_to_point_loads: float = None, "
             "fit_to_line_loads: float = None, fit_to_surface_loads: float = None, "
             "quad_mesh_quality: int = 2) -> None");
py::object Domain_generate_mesh(const DomainMeshParams& p) {
    // The interface method works on several domains at once, so this single one is wrapped in a
    // list. The remaining settings are passed on as given, including those left at None.
    py::list domains;
    domains.append(p.self);
    p.self.attr(QX_NAME("_interface"))
        .attr(QX_NAME("generate_mesh_on_domains"))(
            domains, p.mesh_geometry, p.mesh_size, py::arg("mesh_type") = p.mesh_type,
            py::arg("fit_to_point_loads") = p.fit_to_point_loads, py::arg("fit_to_line_loads") = p.fit_to_line_loads,
            py::arg("fit_to_surface_loads") = p.fit_to_surface_loads,
            py::arg("quad_mesh_quality") = p.quad_mesh_quality);
    return {};
}

QX_SIGNATURE(DomainEccentricityParams,
             "(self, eccentricity_type: Domain.EccentricityType, *, ecc_1: float = None, "
             "p1: Tuple[float, float, float] = None, ecc_2: float = None, "
             "p2: Tuple[float, float, float] = None, ecc_3: float = None, "
             "p3: Tuple[float, float, float] = None) -> None");
// All three eccentricities and points are forwarded, whether set or None. Which of them a given
// eccentricity type needs is not checked here, so a missing value goes unnoticed at this level.
py::object Domain_set_eccentricity(const DomainEccentricityParams& p) {
    p.self.attr(QX_NAME("_interface"))
        .attr(QX_NAME("set_eccentricity"))(p.self, p.eccentricity_type, py::arg("ecc_1") = p.ecc_1,
                                           py::arg("p1") = p.p1, py::arg("ecc_2") = p.ecc_2, py::arg("p2") = p.p2,
                                           py::arg("ecc_3") = p.ecc_3, py::arg("p3") = p.p3);
    return {};
}

// Section

QX_SIGNATURE(SectionInitParams, "(self, id_: int, interface: SectionInterface, name: str)");
// Combines what a named handle and a domain store: `_name` has to keep this spelling for
// Named_name to find it.
py::object Section_init(const SectionInitParams& p) {
    init_object(p.self, p.id_);
    p.self.attr(QX_NAME("_interface")) = p.interface;
    p.self.attr(QX_NAME("_name")) = p.name;
    return {};
}

}  // namespace

void init_handles(qx::Module& m) {
    // The order of the definitions below matters. Object comes first because the handle classes
    // look it up as their base, and Reference comes before its kinds for the same reason.
    qx::Class object(m, "Object", py::make_tuple(ns[QX_NAME("ABC")]));
    object.doc("Abstract base class of all Brennix objects. Do not use this __init__ directly.")
        .def({"__init__", Object_init})
        .property({"id", "(self) -> int", Object_id, "Object id."});
    // Has to be finished here, since the next statement already reads Object from the namespace.
    object.build();

    // Object must stand before ABC. It derives from ABC itself, and with the two swapped Python
    // could not find a consistent method resolution order and would refuse the class.
    qx::Class reference =
        handle_class(m, "Reference", py::make_tuple(ns[QX_NAME("Object")], ns[QX_NAME("ABC")]), HANDLE_DOC);
    // Neither member has a usable default: both raise NotImplementedError. The kinds created in
    // the loop below replace the two of them.
    reference.property("_type", raise_not_implemented, nullptr, nullptr, true)
        .def_abstract({"_serialize", "(self) -> dict", raise_not_implemented});
    reference.build();
    // Taken from the finished class, where handle_class has nested the enumeration. The loop below
    // picks one member from it for each kind.
    py::object kinds = ns[QX_NAME("Reference")].attr("_Type");

    // One row describes one concrete reference class. `member` is the name of a Reference._Type
    // member, so a spelling that does not exist there fails when the module is initialized, not at
    // first use.
    struct Kind {
        const char* name;
        const char* signature;
        qx::Body init;
        qx::Body serialize;
        const char* member;
    };
    // Init and serializer must fit together within a row: the constructor has to store the
    // attributes that serialization later reads for that kind.
    const Kind KINDS[] = {
        {"_ReferencePoint", "(self, id_: int, x: float, y: float, z: float)", ReferencePoint_init,
         ReferencePoint_serialize, "POINT"},
        {"_ReferenceVector",
         "(self, id_: int, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float])",
         ReferenceTwoPoints_init, ReferenceVector_serialize, "VECTOR"},
        {"_ReferenceAxis", "(self, id_: int, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float])",
         ReferenceTwoPoints_init, ReferenceAxis_serialize, "AXIS"},
        {"_ReferencePlane",
         "(self, id_: int, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], "
         "point_3: Tuple[float, float, float])",
         ReferencePlane_init, ReferencePlane_serialize, "PLANE"},
        {"_ReferenceAngle", "(self, id_: int, angle: float)", ReferenceAngle_init, ReferenceAngle_serialize, "ANGLE"},
    };
    for (const Kind& k : KINDS) {
        qx::Class c(m, k.name, bases(QX_NAME("Reference")));
        // A plain class attribute takes the place of the raising property of the base, so
        // instances read their kind directly. For _ReferenceAngle it is the member ANGLE, with the
        // value 5.
        c.attr("_type", kinds.attr(k.member))
            .def({"__init__", k.signature, k.init})
            .def({"_serialize", "(self) -> dict", k.serialize});
        c.build();
    }

    // A helper, not a handle: it has no Object base, no id and no row in the enumeration table, so
    // it is started directly without handle_class.
    qx::Class data(m, "_ReferenceData");
    data.def({"__init__", ReferenceData_init}).def({"serialize", "(self) -> dict", ReferenceData_serialize});
    data.build();

    // The nested DesignCode enumeration is in place before the methods are added, as handle_class
    // does that part first.
    qx::Class material = handle_class(m, "Material", bases(QX_NAME("Object")), HANDLE_DOC);
    // The null third argument is the setter, so the name cannot be assigned through this property.
    // The other handles with a name do the same.
    material.def({"__init__", Named_init}).property("name", Named_name, nullptr, "Name of the material.");
    material.build();

    qx::Class node = handle_class(m, "Node", bases(QX_NAME("Object")), HANDLE_DOC);
    node.def({"__init__", Node_init})
        .property({"x", "(self) -> float", Node_x, "X-coordinate."})
        .property({"y", "(self) -> float", Node_y, "Y-coordinate."})
        .property({"z", "(self) -> float", Node_z, "Z-coordinate."});
    node.build();

    qx::Class cross_section = handle_class(m, "CrossSection", bases(QX_NAME("Object")), HANDLE_DOC);
    cross_section.def({"__init__", Named_init}).property("name", Named_name, nullptr, "Name of the cross-section.");
    cross_section.build();

    qx::Class line = handle_class(m, "Line", bases(QX_NAME("Object")), HANDLE_DOC);
    line.def({"__init__", Line_init})
        .property("start_node", Line_start_node, nullptr, "Start node of the line.")
        .property("end_node", Line_end_node, nullptr, "End node of the line.")
        .def({"split_by_number", Line_split_by_number,
              "Split the line in n equal parts.\n\n:param n: number of parts after the split"})
        .def({"define_as_beam", Line_define_as_beam,
              "Define the line as beam member.\n\n"
              ":param material: material of the beam\n"
              ":param css_start: cross-section at the start node\n"
              ":param css_end: cross-section at the end node (default: same as css_start)\n"
              ":param local_z_reference: vector reference for the local z-axis (default: automatic)"});
    line.build();

    qx::Class member = handle_class(m, "Member", bases(QX_NAME("Object")), HANDLE_DOC);
    member.def({"__init__", Member_init});
    member.build();

    // Filled by the next call with the domain's enumerations by name. Domain is the only handle
    // that asks for them, because one of its methods has an enumeration member as its default.
    py::object enums;
    qx::Class domain = handle_class(m, "Domain", bases(QX_NAME("Object")), HANDLE_DOC, &enums);
    // The shared parameter text is appended at run time. Both strings are named locals so that the
    // c_str() pointers used below remain valid while the class is defined and built.
    std::string mesh_doc = std::string("Generate a mesh on the domain.\n\n") + MESH_PARAMS;
    std::string eccentricity_doc = std::string("Set the eccentricity of the domain.\n\n") + ECCENTRICITY_PARAMS;
    // Ties the word UNIFORM in the generate_mesh signature to the member Domain.MeshType.UNIFORM,
    // whose value is 1. It is taken from the dict because the class itself has not been built yet
    // at this point.
    qx::Defaults mesh_defaults = {{"UNIFORM", enums["MeshType"].attr("UNIFORM")}};
    domain.def({"__init__", Domain_init})
        .def({"generate_mesh", Domain_generate_mesh, mesh_doc.c_str(), mesh_defaults})
        .def({"set_eccentricity", Domain_set_eccentricity, eccentricity_doc.c_str()});
    domain.build();

    // Handles of the load side, in module order.
    handle_class(m, "NodeSupport", bases(QX_NAME("Object")), HANDLE_DOC).build();
    // Defines nothing beyond its enumeration and so inherits the constructor of Object, which
    // takes just an id. NodeSupport, Load and _Calculation work the same way.
    handle_class(m, "LineSupport", bases(QX_NAME("Object")), HANDLE_DOC).build();
    qx::Class load_case = handle_class(m, "LoadCase", bases(QX_NAME("Object")), HANDLE_DOC);
    load_case.def({"__init__", Named_init}).property("name", Named_name, nullptr, "Name of the load case.");
    load_case.build();
    handle_class(m, "Load", bases(QX_NAME("Object")), HANDLE_DOC).build();
    // The nested Type enumeration is separate from the handle's own name: the constructor stores
    // only id and name, so the type of a combination cannot be read from its handle.
    qx::Class combination = handle_class(m, "LoadCombination", bases(QX_NAME("Object")), HANDLE_DOC);
    combination.def({"__init__", Named_init}).property("name", Named_name, nullptr, "Name of the load combination.");
    combination.build();
    handle_class(m, "_Calculation", bases(QX_NAME("Object")), HANDLE_DOC).build();
    qx::Class section = handle_class(m, "Section", bases(QX_NAME("Object")), HANDLE_DOC);
    // Reuses the shared name getter with a constructor of its own; the interface it stores gets no
    // public property.
    section.def({"__init__", Section_init}).property("name", Named_name, nullptr, "Name of the section.");
    section.build();
    // Has to stay the last step, because a class created after this check would not be counted as
    // an owner.
    declared::check_owners(m, *ENUMS);  // every enumeration found its owner
}

}  // namespace brennix
