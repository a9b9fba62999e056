// The interface base with the container protocol that every creating interface shares, and the
// interfaces of the model's geometry: references, materials, nodes, cross-sections, lines and
// beams, domains.
#include "module.h"

namespace brennix {
namespace {

// _Interface

py::object Interface_init(const qx::Self& p) {
    p.self.attr(QX_NAME("_instructions")) = ns[QX_NAME("_InstructionList")]();
    p.self.attr(QX_NAME("_objects")) = py::list();
    return {};
}

py::object Interface_serialize(const qx::Self& p) {
    return p.self.attr(QX_NAME("_instructions")).attr(QX_NAME("serialize"))();
}

// The container protocol over `_objects`, with the list's own results and errors.
QX_PARAMS(ContainerContainsParams, self, o);
py::object Container_contains(const ContainerContainsParams& p) {
    return py::bool_(qx::contains(p.self.attr(QX_NAME("_objects")), p.o));
}

QX_PARAMS(ContainerGetitemParams, self, i);
py::object Container_getitem(const ContainerGetitemParams& p) {
    return qx::steal(PyObject_GetItem(p.self.attr(QX_NAME("_objects")).ptr(), p.i.ptr()));
}

// The abstract members of the protocol on `_Interface`, one per signature.
template <class Params>
py::object abstract_operation(const Params&) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

py::object Container_iter(const qx::Self& p) {
    return qx::steal(PyObject_GetIter(p.self.attr(QX_NAME("_objects")).ptr()));
}

py::object Container_len(const qx::Self& p) {
    Py_ssize_t n = py::len(p.self.attr(QX_NAME("_objects")));
    return py::int_(n);
}

// ReferenceInterface

// `_<Kind>(next id, *values)`, added through `_add_reference`.
py::object new_reference(py::handle self, const qx::Name& kind, std::initializer_list<py::handle> values) {
    py::tuple args(values.size() + 1);
    args[0] = next_id(self);
    size_t i = 1;
    for (py::handle v : values) args[i++] = v;
    py::object reference = ns[kind](*args);
    self.attr(QX_NAME("_add_reference"))(reference);
    return reference;
}

QX_PARAMS(XyzParams, self, x, y, z);
QX_PARAMS(TwoPointsParams, self, point_1, point_2);
QX_PARAMS(ThreePointsParams, self, point_1, point_2, point_3);
QX_PARAMS(AngleParams, self, angle);

py::object References_create_point(const XyzParams& p) {
    return new_reference(p.self, QX_NAME("_ReferencePoint"), {p.x, p.y, p.z});
}
py::object References_create_vector(const TwoPointsParams& p) {
    return new_reference(p.self, QX_NAME("_ReferenceVector"), {p.point_1, p.point_2});
}
py::object References_create_axis(const TwoPointsParams& p) {
    return new_reference(p.self, QX_NAME("_ReferenceAxis"), {p.point_1, p.point_2});
}
py::object References_create_plane(const ThreePointsParams& p) {
    return new_reference(p.self, QX_NAME("_ReferencePlane"), {p.point_1, p.point_2, p.point_3});
}
py::object References_create_angle(const AngleParams& p) {
    return new_reference(p.self, QX_NAME("_ReferenceAngle"), {p.angle});
}

QX_PARAMS(AddReferenceParams, self, reference);
py::object References_add_reference(const AddReferenceParams& p) {
    py::handle reference = p.reference;
    py::object type = value_of(reference.attr(QX_NAME("_type")));
    py::object data = reference.attr(QX_NAME("_serialize"))();
    py::dict parameters = dict({{"Item", dict({{"ReferenceType", type}, {"ReferenceData", data}})}});
    record(p.self, "Add", parameters);
    keep_handle(p.self, qx::borrow(p.reference));
    return {};
}

// MaterialInterface

QX_PARAMS(CatalogParams, self, name, national_design_code);
py::object Materials_add_from_catalog(const CatalogParams& p) {
    py::dict parameters =
        dict({{"NationalDesignCode", value_of(p.national_design_code)}, {"MaterialName", qx::borrow(p.name)}});
    record(p.self, "AddFromCatalog", parameters);
    return keep_handle(p.self, ns[QX_NAME("Material")](next_id(p.self), p.name));
}

// The x-direction value where a direction-dependent one is None.
py::object or_x(py::handle value, py::handle x) { return qx::borrow(value.is_none() ? x : value); }

QX_PARAMS(ConcreteParams, self, e_x, e_y, e_z, nu_x, nu_y, nu_z, alpha_x, alpha_y, alpha_z, rho, f_ck, gamma_c,
          alpha_cc, phi_t, material_code, name);
py::object Materials_create_concrete_eurocode(const ConcreteParams& p) {
    py::object id = next_id(p.self);
    py::object name = unique_name(p.self, p.name, id, "Material");
    py::dict parameters = dict({
        {"NationalDesignName", py::str("")},
        {"MaterialDesignName", truthy(p.material_code) ? qx::borrow(p.material_code) : py::str("")},
        {"Name", name},
        {"FillColour", py::int_(0)},
        {"ContourColour", py::int_(0)},
        {"Ex", qx::borrow(p.e_x)},
        {"Ey", or_x(p.e_y, p.e_x)},
        {"Ez", or_x(p.e_z, p.e_x)},
        {"Nux", qx::borrow(p.nu_x)},
        {"Nuy", or_x(p.nu_y, p.nu_x)},
        {"Nuz", or_x(p.nu_z, p.nu_x)},
        {"Alfax", qx::borrow(p.alpha_x)},
        {"Alfay", or_x(p.alpha_y, p.alpha_x)},
        {"Alfaz", or_x(p.alpha_z, p.alpha_x)},
        {"Rho", qx::borrow(p.rho)},
        {"Fck", qx::borrow(p.f_ck)},
        {"GammaC", qx::borrow(p.gamma_c)},
        {"Alfacc", qx::borrow(p.alpha_cc)},
        {"Fit", qx::borrow(p.phi_t)},
    });
    record(p.self, "AddConcrete_EuroCode", parameters);
    return keep_handle(p.self, ns[QX_NAME("Material")](id, name));
}

// NodeInterface

py::object Nodes_create(const XyzParams& p) {
    py::dict parameters = dict({{"x", qx::borrow(p.x)}, {"y", qx::borrow(p.y)}, {"z", qx::borrow(p.z)}});
    record(p.self, "Add", parameters);
    return keep_handle(p.self, ns[QX_NAME("Node")](next_id(p.self), p.x, p.y, p.z));
}

// CrossSectionInterface

py::object new_cross_section(py::handle self, py::handle name_arg, const char* function,
                             std::initializer_list<Item> shape) {
    py::object id = next_id(self);
    py::object name = unique_name(self, name_arg, id, "Cross-section");
    py::dict parameters = dict({{"Name", name}});
    for (const Item& i : shape) qx::set_item(parameters, py::str(i.first), i.second);
    record(self, function, parameters);
    return keep_handle(self, ns[QX_NAME("CrossSection")](id, name));
}

QX_PARAMS(RectangularParams, self, width, height, process, name);
py::object CrossSections_create_rectangular(const RectangularParams& p) {
    return new_cross_section(
        p.self, p.name, "AddRectangular",
        {{"b", qx::borrow(p.width)}, {"h", qx::borrow(p.height)}, {"Process", value_of(p.process)}});
}

QX_PARAMS(CircularParams, self, diameter, name);
py::object CrossSections_create_circular(const CircularParams& p) {
    return new_cross_section(p.self, p.name, "AddCircle", {{"d", qx::borrow(p.diameter)}});
}

// LineInterface

py::object Lines_init(const qx::Self& p) {
    ns[QX_NAME("_Interface")].attr(QX_NAME("__init__"))(p.self);
    p.self.attr(QX_NAME("_members")) = py::dict();
    return {};
}

py::dict ellipse_arc() {
    py::dict integer_zero = dict({{"x", py::int_(0)}, {"y", py::int_(0)}, {"z", py::int_(0)}});
    return dict({{"Center", integer_zero},
                 {"NormalVector", dict({{"x", py::int_(0)}, {"y", py::int_(0)}, {"z", py::int_(0)}})},
                 {"Alfa", py::float_(0.0)},
                 {"Ratio", py::float_(0.0)},
                 {"StartAlfa", py::float_(0.0)},
                 {"EndAlfa", py::float_(0.0)}});
}

QX_PARAMS(LinesCreateParams, self, start_node, end_node, circle_arc);
py::object Lines_create(const LinesCreateParams& p) {
    bool arc_given = !p.circle_arc.is_none();
    py::object arc = arc_given
                         ? qx::borrow(p.circle_arc)
                         : ns[QX_NAME("CircleArc")](py::make_tuple(0.0, 0.0, 0.0), py::make_tuple(0.0, 0.0, 0.0), 0.0);
    py::object geom_type =
        ns[QX_NAME("Line")].attr(QX_NAME("_GeomType")).attr(arc_given ? "CIRCLE_ARC" : "STRAIGHT_LINE");
    py::dict parameters = dict({
        {"StartNode", id_of(p.start_node)},
        {"EndNode", id_of(p.end_node)},
        {"GeomType", value_of(geom_type)},
        {"GeomData", dict({{"CircleArc", arc.attr(QX_NAME("_serialize"))()}, {"EllipseArc", ellipse_arc()}})},
    });
    record(p.self, "Add", parameters);
    return keep_handle(p.self, ns[QX_NAME("Line")](next_id(p.self), p.self, p.start_node, p.end_node));
}

QX_PARAMS(LinesSplitByNumberParams, self, line, n);
py::object Lines_split_by_number(const LinesSplitByNumberParams& p) {
    record(p.self, "SplitByN", dict({{"N", qx::borrow(p.n)}, {"LineIndex", id_of(p.line)}}));
    return {};
}

QX_PARAMS(LinesDefineAsBeamParams, self, line, material, css_start, css_end, local_z_reference);
py::object Lines_define_as_beam(const LinesDefineAsBeamParams& p) {
    py::object start = id_of(p.css_start);
    py::dict parameters = dict({
        {"MaterialIndex", id_of(p.material)},
        {"StartCrossSectionIndex", start},
        {"EndCrossSectionIndex", p.css_end.is_none() ? start : id_of(p.css_end)},
        {"StartEccentricity", zero_point()},
        {"EndEccentricity", zero_point()},
        {"LineIndex", id_of(p.line)},
    });
    if (!p.local_z_reference.is_none()) p.self.attr(QX_NAME("_set_reference"))(p.line, p.local_z_reference);
    record(p.self, "DefineAsBeam", parameters);
    py::object member = ns[QX_NAME("Member")](p.line, ns[QX_NAME("Member")].attr(QX_NAME("_Type")).attr("BEAM"));
    qx::set_item(p.self.attr(QX_NAME("_members")), id_of(p.line), member);
    return member;
}

QX_PARAMS(LinesSetReferenceParams, self, line, reference);
py::object Lines_set_reference(const LinesSetReferenceParams& p) {
    bool vector = py::isinstance(p.reference, ns[QX_NAME("_ReferenceVector")]);
    if (!vector) model_error("reference must be of type 'vector'");
    py::dict value = dict({{"ReferenceIndex", id_of(p.reference)}, {"LineIndex", id_of(p.line)}});
    p.self.attr(QX_NAME("_instructions")).attr(QX_NAME("add_property"))("Reference", value);
    return {};
}

// DomainInterface

QX_PARAMS(DomainsCreateParams, self, lines, surface_type, thickness, material);
py::object Domains_create(const DomainsCreateParams& p) {
    py::dict attributes = dict({
        {"Thickness", qx::borrow(p.thickness)},
        {"SurfaceType", value_of(p.surface_type)},
        {"RefZId", py::int_(0)},
        {"RefXId", py::int_(0)},
        {"MaterialId", id_of(p.material)},
        {"ElasticFoundation", zero_point()},
        {"NonLinearity", dict({{"x", py::int_(0)}, {"y", py::int_(0)}, {"z", py::int_(0)}})},
        {"Resistance", zero_point()},
        {"Characteristics", py::int_(0)},
    });
    record(p.self, "Add", dict({{"LineIds", ids(p.lines)}, {"SurfaceAttr", attributes}}));
    return keep_handle(p.self, ns[QX_NAME("Domain")](next_id(p.self), p.self));
}

// A value that is given and not zero, else 0.0; and the flag 1 when given at all.
py::object given_value(py::handle v) { return !v.is_none() && truthy(v) ? qx::borrow(v) : py::float_(0.0); }
py::object given_flag(py::handle v) { return py::int_(v.is_none() ? 0 : 1); }

QX_PARAMS(MeshOnDomainsParams, self, domains, mesh_geometry, mesh_size, mesh_type, fit_to_point_loads,
          fit_to_line_loads, fit_to_surface_loads, quad_mesh_quality);
py::object Domains_generate_mesh_on_domains(const MeshOnDomainsParams& p) {
    py::object quality = qx::borrow(p.quad_mesh_quality);
    py::int_ one(1), six(6);
    int low = PyObject_RichCompareBool(quality.ptr(), one.ptr(), Py_LT);
    if (low < 0) throw py::error_already_set();
    int high = low ? 0 : PyObject_RichCompareBool(quality.ptr(), six.ptr(), Py_GT);
    if (high < 0) throw py::error_already_set();
    if (low || high) model_error("'quad_mesh_quality' must be in range 1-6");
    py::dict mesh = dict({
        {"MeshSize", qx::borrow(p.mesh_size)},
        {"MeshType", value_of(p.mesh_type)},
        {"IsFitToPointLoad", given_flag(p.fit_to_point_loads)},
        {"FitToPointLoadValue", given_value(p.fit_to_point_loads)},
        {"IsFitToLineLoad", given_flag(p.fit_to_line_loads)},
        {"FitToLineLoadValue", given_value(p.fit_to_line_loads)},
        {"IsFitToSurfaceLoad", given_flag(p.fit_to_surface_loads)},
        {"FitToSurfaceLoadValue", given_value(p.fit_to_surface_loads)},
        {"MeshGeometryType", value_of(p.mesh_geometry)},
        {"QuadMeshQuality", quality},
    });
    record(p.self, "GenerateMeshOnSelectedDomains", dict({{"MeshParameters", mesh}, {"DomainIds", ids(p.domains)}}));
    return {};
}

QX_PARAMS(EccentricityParams, self, domain, eccentricity_type, ecc_1, p1, ecc_2, p2, ecc_3, p3);
py::object Domains_set_eccentricity(const EccentricityParams& p) {
    py::handle type = p.eccentricity_type;
    py::object kinds = ns[QX_NAME("Domain")].attr(QX_NAME("EccentricityType"));
    auto is = [&](const char* member) {
        int r = PyObject_RichCompareBool(type.ptr(), kinds.attr(member).ptr(), Py_EQ);
        if (r < 0) throw py::error_already_set();
        return r != 0;
    };
    struct Need {
        const char* name;
        py::handle value;
    };
    std::vector<Need> needed;
    if (is("CONSTANT"))
        needed = {{"ecc_1", p.ecc_1}};
    else if (is("ONE_WAY"))
        needed = {{"ecc_1", p.ecc_1}, {"ecc_2", p.ecc_2}, {"p1", p.p1}, {"p2", p.p2}};
    else if (is("TWO_WAY"))
        needed = {{"ecc_1", p.ecc_1}, {"ecc_2", p.ecc_2}, {"p1", p.p1}, {"p2", p.p2}, {"ecc_3", p.ecc_3}, {"p3", p.p3}};
    for (const Need& n : needed)
        if (n.value.is_none())
            model_error(std::string("'") + n.name +
                        "' must be set for eccentricity_type = " + qx::shown(type.attr(QX_NAME("name"))));
    auto position = [](py::handle xyz) { return xyz.is_none() ? zero_point() : point(xyz); };
    py::dict eccentricity = dict({
        {"ExcentricityType", value_of(type)},
        {"exc1", given_value(p.ecc_1)},
        {"exc2", given_value(p.ecc_2)},
        {"exc3", given_value(p.ecc_3)},
        {"P1", position(p.p1)},
        {"P2", position(p.p2)},
        {"P3", position(p.p3)},
        {"GroupID", py::int_(0)},
    });
    record(p.self, "SetExcentricity", dict({{"Index", id_of(p.domain)}, {"DomainExcentricity", eccentricity}}));
    return {};
}

}  // namespace

// A concrete interface: its documentation and the container protocol typed for its handles.
qx::Class interface_class(qx::Module& m, const char* name, const char* handle, const char* property) {
    qx::Class c(m, name, py::make_tuple(ns[QX_NAME("_Interface")]));
    std::string doc = interface_doc(property);
    std::string getitem = std::string("(self, i: int) -> ") + handle;
    std::string iter = std::string("(self) -> Iterator[") + handle + "]";
    c.doc(doc.c_str())
        .def({"__contains__", "(self, o: object) -> bool", Container_contains})
        .def({"__getitem__", getitem.c_str(), Container_getitem})
        .def({"__iter__", iter.c_str(), Container_iter})
        .def({"__len__", "(self) -> int", Container_len});
    return c;
}

void init_interfaces(qx::Module& m) {
    qx::Class base(m, "_Interface", py::make_tuple(ns[QX_NAME("ABC")]));
    base.def({"__init__", "(self)", Interface_init})
        .def_abstract({"__contains__", "(self, o: object) -> bool", abstract_operation<ContainerContainsParams>})
        .def_abstract({"__getitem__", "(self, i: int) -> Object", abstract_operation<ContainerGetitemParams>})
        .def_abstract({"__iter__", "(self) -> Iterator[Object]", abstract_operation<qx::Self>})
        .def_abstract({"__len__", "(self) -> int", abstract_operation<qx::Self>})
        .def({"_serialize", "(self) -> dict", Interface_serialize});
    base.build();

    qx::Class references = interface_class(m, "ReferenceInterface", "Reference", "references");
    references
        .def({"create_point", "(self, x: float, y: float, z: float) -> Reference", References_create_point,
              "Create a reference point.\n\n:param x: x-position [m]\n:param y: y-position [m]\n"
              ":param z: z-position [m]"})
        .def({"create_vector",
              "(self, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float]) -> Reference",
              References_create_vector,
              "Create a reference vector.\n\n:param point_1: start point [m]\n:param point_2: end point [m]"})
        .def({"create_axis",
              "(self, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float]) -> Reference",
              References_create_axis,
              "Create a reference axis.\n\n:param point_1: start point [m]\n:param point_2: end point [m]"})
        .def({"create_plane",
              "(self, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], "
              "point_3: Tuple[float, float, float]) -> Reference",
              References_create_plane,
              "Create a reference plane.\n\n:param point_1: point 1 [m]\n:param point_2: point 2 [m]\n"
              ":param point_3: point 3 [m]"})
        .def({"create_angle", "(self, angle: float) -> Reference", References_create_angle,
              "Create a reference angle.\n\n:param angle: angle [rad]"})
        .def({"_add_reference", "(self, reference: Reference) -> None", References_add_reference});
    references.build();

    qx::Class materials = interface_class(m, "MaterialInterface", "Material", "materials");
    materials
        .def({"add_from_catalog", "(self, name: str, national_design_code: Material.DesignCode) -> Material",
              Materials_add_from_catalog,
              "Adds a material from the catalog.\n\n"
              ":param name: name of the material to be added, which must exist in the corresponding national "
              "design code\n"
              ":param national_design_code: national design code in which the material with name 'name' resides"})
        .def({"create_concrete_eurocode",
              "(self, *, e_x: float, e_y: float = None, e_z: float = None, nu_x: float, nu_y: float = None, "
              "nu_z: float = None, alpha_x: float = 0.0, alpha_y: float = None, alpha_z: float = None, "
              "rho: float, f_ck: float, gamma_c: float, alpha_cc: float, phi_t: float = 0.0, "
              "material_code: str = None, name: str = None) -> Material",
              Materials_create_concrete_eurocode,
              "Create a concrete material according to the Eurocode.\n\n"
              ":param e_x: Young's modulus of elasticity in local x-direction [kN/m2]\n"
              ":param e_y: Young's modulus of elasticity in local y-direction [kN/m2] (default: e_x)\n"
              ":param e_z: Young's modulus of elasticity in local z-direction [kN/m2] (default: e_x)\n"
              ":param nu_x: Poisson's ratio in local x-direction [-] (0 - 0.5)\n"
              ":param nu_y: Poisson's ratio in local y-direction [-] (0 - 0.5) (default: nu_x)\n"
              ":param nu_z: Poisson's ratio in local z-direction [-] (0 - 0.5) (default: nu_x)\n"
              ":param alpha_x: thermal expansion coefficient in local x-direction [1/C]\n"
              ":param alpha_y: thermal expansion coefficient in local y-direction [1/C] (default: alpha_x)\n"
              ":param alpha_z: thermal expansion coefficient in local z-direction [1/C] (default: alpha_x)\n"
              ":param rho: density [kg/m3]\n"
              ":param f_ck: characteristic compressive cylinder strength at 28 days [kN/m2]\n"
              ":param gamma_c: safety factor [-]\n"
              ":param alpha_cc: concrete strength-reduction factor for sustained loading [-]\n"
              ":param phi_t: creeping factor [-]\n"
              ":param material_code: material code name as shown in the user interface (default: auto)\n"
              ":param name: material name as shown in the user interface (default: auto)"});
    materials.build();

    qx::Class nodes = interface_class(m, "NodeInterface", "Node", "nodes");
    nodes.def({"create", "(self, x: float, y: float, z: float) -> Node", Nodes_create,
               "Create a node.\n\n:param x: x-position [m]\n:param y: y-position [m]\n:param z: z-position [m]"});
    nodes.build();

    qx::Defaults process = {{"OTHER", ns[QX_NAME("CrossSection")].attr(QX_NAME("Process")).attr("OTHER")}};
    qx::Class cross_sections = interface_class(m, "CrossSectionInterface", "CrossSection", "cross_sections");
    cross_sections
        .def({"create_rectangular",
              "(self, width: float, height: float, *, process: CrossSection.Process = OTHER, name: str = None) "
              "-> CrossSection",
              CrossSections_create_rectangular,
              "Create a rectangular cross-section.\n\n:param width: width [m]\n:param height: height [m]\n"
              ":param process: manufacturing process\n:param name: name of the cross-section (default: auto)",
              process})
        .def({"create_circular", "(self, diameter: float, *, name: str = None) -> CrossSection",
              CrossSections_create_circular,
              "Create a circular cross-section.\n\n:param diameter: diameter [m]\n"
              ":param name: name of the cross-section (default: auto)"});
    cross_sections.build();

    qx::Class lines = interface_class(m, "LineInterface", "Line", "lines");
    lines.def({"__init__", "(self)", Lines_init})
        .def({"create", "(self, start_node: Node, end_node: Node, circle_arc: CircleArc = None) -> Line", Lines_create,
              "Create a line between two nodes.\n\n:param start_node: start node\n:param end_node: end node\n"
              ":param circle_arc: circle arc (default: straight line)"})
        .def({"split_by_number", "(self, line: Line, n: int) -> None", Lines_split_by_number,
              "Split a line in n equal parts.\n\n:param line: line to split\n:param n: number of parts"})
        .def({"define_as_beam",
              "(self, line: Line, material: Material, css_start: CrossSection, css_end: CrossSection = None, *, "
              "local_z_reference: Reference = None) -> Member",
              Lines_define_as_beam,
              "Define a line as beam member.\n\n"
              ":param line: line to define as beam\n"
              ":param material: material of the beam\n"
              ":param css_start: cross-section at the start node\n"
              ":param css_end: cross-section at the end node (default: same as css_start)\n"
              ":param local_z_reference: vector reference for the local z-axis (default: automatic)"})
        .def({"_set_reference", "(self, line: Line, reference: Reference) -> None", Lines_set_reference});
    lines.build();

    std::string mesh_doc =
        std::string("Generate a mesh on one or more domains.\n\n:param domains: domains to mesh\n") + MESH_PARAMS;
    std::string eccentricity_doc =
        std::string("Set the eccentricity of a domain.\n\n:param domain: domain whose eccentricity is set\n") +
        ECCENTRICITY_PARAMS;
    qx::Defaults uniform = {{"UNIFORM", ns[QX_NAME("Domain")].attr(QX_NAME("MeshType")).attr("UNIFORM")}};
    qx::Class domains = interface_class(m, "DomainInterface", "Domain", "domains");
    domains
        .def({"create",
              "(self, lines: List[Line], *, surface_type: Domain.SurfaceType, thickness: float, material: Material) "
              "-> Domain",
              Domains_create,
              "Create a domain from lines.\n\n:param lines: boundary lines, forming a closed loop\n"
              ":param surface_type: finite element surface type\n:param thickness: thickness [m]\n"
              ":param material: material of the surface"})
        .def({"generate_mesh_on_domains",
              "(self, domains: List[Domain], mesh_geometry: Domain.MeshGeometry, mesh_size: float, *, "
              "mesh_type: Domain.MeshType = UNIFORM, fit_to_point_loads: float = None, "
              "fit_to_line_loads: float = None, fit_to_surface_loads: float = None, quad_mesh_quality: int = 2) "
              "-> None",
              Domains_generate_mesh_on_domains, mesh_doc.c_str(), uniform})
        .def({"set_eccentricity",
              "(self, domain: Domain, eccentricity_type: Domain.EccentricityType, *, ecc_1: float = None, "
              "p1: Tuple[float, float, float] = None, ecc_2: float = None, p2: Tuple[float, float, float] = None, "
              "ecc_3: float = None, p3: Tuple[float, float, float] = None) -> None",
              Domains_set_eccentricity, eccentricity_doc.c_str()});
    domains.build();
}

}  // namespace brennix
