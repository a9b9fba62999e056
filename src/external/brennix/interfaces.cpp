// The interface base with the container protocol that every creating interface shares, and the
// interfaces of the model's geometry: references, materials, nodes, cross-sections, lines and
// beams, domains.
#include "module.h"

namespace brennix {
namespace {


py::object abstract_operation(Args) {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

// _Interface

py::object Interface_init(Args a) {
    a[0].attr(QX_NAME("_instructions")) = global(QX_NAME("_InstructionList"))();
    a[0].attr(QX_NAME("_objects")) = py::list();
    return {};
}

py::object Interface_serialize(Args a) { return a[0].attr(QX_NAME("_instructions")).attr(QX_NAME("serialize"))(); }

// The container protocol over `_objects`, with the list's own results and errors.
py::object Container_contains(Args a) {
    int r = PySequence_Contains(a[0].attr(QX_NAME("_objects")).ptr(), a[1].ptr());
    if (r < 0) throw py::error_already_set();
    return py::bool_(r != 0);
}

py::object Container_getitem(Args a) { return qx::steal(PyObject_GetItem(a[0].attr(QX_NAME("_objects")).ptr(), a[1].ptr())); }

py::object Container_iter(Args a) { return qx::steal(PyObject_GetIter(a[0].attr(QX_NAME("_objects")).ptr())); }

py::object Container_len(Args a) {
    Py_ssize_t n = PyObject_Length(a[0].attr(QX_NAME("_objects")).ptr());
    if (n < 0) throw py::error_already_set();
    return py::int_(n);
}

// ReferenceInterface

py::object new_reference(Args a, const qx::Name& kind, int arguments) {
    py::object id = next_id(a[0]);
    py::tuple args(arguments + 1);
    args[0] = id;
    for (int i = 0; i < arguments; ++i) args[i + 1] = a[i + 1];
    py::object reference = global(kind)(*args);
    a[0].attr(QX_NAME("_add_reference"))(reference);
    return reference;
}

py::object References_create_point(Args a) { return new_reference(a, QX_NAME("_ReferencePoint"), 3); }
py::object References_create_vector(Args a) { return new_reference(a, QX_NAME("_ReferenceVector"), 2); }
py::object References_create_axis(Args a) { return new_reference(a, QX_NAME("_ReferenceAxis"), 2); }
py::object References_create_plane(Args a) { return new_reference(a, QX_NAME("_ReferencePlane"), 3); }
py::object References_create_angle(Args a) { return new_reference(a, QX_NAME("_ReferenceAngle"), 1); }

py::object References_add_reference(Args a) {
    py::handle reference = a[1];
    py::object type = value_of(reference.attr(QX_NAME("_type")));
    py::object data = reference.attr(QX_NAME("_serialize"))();
    py::dict parameters = dict({{"Item", dict({{"ReferenceType", type}, {"ReferenceData", data}})}});
    record(a[0], "Add", parameters);
    keep_handle(a[0], a.object(1));
    return {};
}

// MaterialInterface

py::object Materials_add_from_catalog(Args a) {
    py::dict parameters = dict({{"NationalDesignCode", value_of(a[2])}, {"MaterialName", a.object(1)}});
    record(a[0], "AddFromCatalog", parameters);
    return keep_handle(a[0], global(QX_NAME("Material"))(next_id(a[0]), a[1]));
}

// The x-direction value where a direction-dependent one is None.
py::object or_x(Args a, Py_ssize_t i, Py_ssize_t x) { return a.is_none(i) ? a.object(x) : a.object(i); }

py::object Materials_create_concrete_eurocode(Args a) {
    // a: self, e_x, e_y, e_z, nu_x, nu_y, nu_z, alpha_x, alpha_y, alpha_z, rho, f_ck, gamma_c,
    //    alpha_cc, phi_t, material_code, name
    py::object id = next_id(a[0]);
    py::object name = unique_name(a[0], a[16], id, "Material");
    py::dict parameters = dict({
        {"NationalDesignName", py::str("")},
        {"MaterialDesignName", truthy(a[15]) ? a.object(15) : py::str("")},
        {"Name", name},
        {"FillColour", py::int_(0)},
        {"ContourColour", py::int_(0)},
        {"Ex", a.object(1)},
        {"Ey", or_x(a, 2, 1)},
        {"Ez", or_x(a, 3, 1)},
        {"Nux", a.object(4)},
        {"Nuy", or_x(a, 5, 4)},
        {"Nuz", or_x(a, 6, 4)},
        {"Alfax", a.object(7)},
        {"Alfay", or_x(a, 8, 7)},
        {"Alfaz", or_x(a, 9, 7)},
        {"Rho", a.object(10)},
        {"Fck", a.object(11)},
        {"GammaC", a.object(12)},
        {"Alfacc", a.object(13)},
        {"Fit", a.object(14)},
    });
    record(a[0], "AddConcrete_EuroCode", parameters);
    return keep_handle(a[0], global(QX_NAME("Material"))(id, name));
}

// NodeInterface

py::object Nodes_create(Args a) {
    py::dict parameters = dict({{"x", a.object(1)}, {"y", a.object(2)}, {"z", a.object(3)}});
    record(a[0], "Add", parameters);
    return keep_handle(a[0], global(QX_NAME("Node"))(next_id(a[0]), a[1], a[2], a[3]));
}

// CrossSectionInterface

py::object new_cross_section(Args a, py::handle name_arg, const char* function, std::initializer_list<Item> shape) {
    py::object id = next_id(a[0]);
    py::object name = unique_name(a[0], name_arg, id, "Cross-section");
    py::dict parameters = dict({{"Name", name}});
    for (const Item& i : shape) qx::set_item(parameters, py::str(i.first), i.second);
    record(a[0], function, parameters);
    return keep_handle(a[0], global(QX_NAME("CrossSection"))(id, name));
}

py::object CrossSections_create_rectangular(Args a) {
    return new_cross_section(a, a[4], "AddRectangular",
                             {{"b", a.object(1)}, {"h", a.object(2)}, {"Process", value_of(a[3])}});
}

py::object CrossSections_create_circular(Args a) {
    return new_cross_section(a, a[2], "AddCircle", {{"d", a.object(1)}});
}

// LineInterface

py::object Lines_init(Args a) {
    global(QX_NAME("_Interface")).attr(QX_NAME("__init__"))(a[0]);
    a[0].attr(QX_NAME("_members")) = py::dict();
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

py::object Lines_create(Args a) {
    bool arc_given = !a.is_none(3);
    py::object arc = arc_given ? a.object(3)
                               : global(QX_NAME("CircleArc"))(py::make_tuple(0.0, 0.0, 0.0), py::make_tuple(0.0, 0.0, 0.0), 0.0);
    py::object geom_type = global(QX_NAME("Line")).attr(QX_NAME("_GeomType")).attr(arc_given ? "CIRCLE_ARC" : "STRAIGHT_LINE");
    py::dict parameters = dict({
        {"StartNode", id_of(a[1])},
        {"EndNode", id_of(a[2])},
        {"GeomType", value_of(geom_type)},
        {"GeomData", dict({{"CircleArc", arc.attr(QX_NAME("_serialize"))()}, {"EllipseArc", ellipse_arc()}})},
    });
    record(a[0], "Add", parameters);
    return keep_handle(a[0], global(QX_NAME("Line"))(next_id(a[0]), a[0], a[1], a[2]));
}

py::object Lines_split_by_number(Args a) {
    record(a[0], "SplitByN", dict({{"N", a.object(2)}, {"LineIndex", id_of(a[1])}}));
    return {};
}

py::object Lines_define_as_beam(Args a) {
    // a: self, line, material, css_start, css_end, local_z_reference
    py::object start = id_of(a[3]);
    py::dict parameters = dict({
        {"MaterialIndex", id_of(a[2])},
        {"StartCrossSectionIndex", start},
        {"EndCrossSectionIndex", a.is_none(4) ? start : id_of(a[4])},
        {"StartEccentricity", zero_point()},
        {"EndEccentricity", zero_point()},
        {"LineIndex", id_of(a[1])},
    });
    if (!a.is_none(5)) a[0].attr(QX_NAME("_set_reference"))(a[1], a[5]);
    record(a[0], "DefineAsBeam", parameters);
    py::object member = global(QX_NAME("Member"))(a[1], global(QX_NAME("Member")).attr(QX_NAME("_Type")).attr("BEAM"));
    qx::set_item(a[0].attr(QX_NAME("_members")), id_of(a[1]), member);
    return member;
}

py::object Lines_set_reference(Args a) {
    int vector = PyObject_IsInstance(a[2].ptr(), global(QX_NAME("_ReferenceVector")).ptr());
    if (vector < 0) throw py::error_already_set();
    if (!vector) model_error("reference must be of type 'vector'");
    py::dict value = dict({{"ReferenceIndex", id_of(a[2])}, {"LineIndex", id_of(a[1])}});
    a[0].attr(QX_NAME("_instructions")).attr(QX_NAME("add_property"))("Reference", value);
    return {};
}

// DomainInterface

py::object Domains_create(Args a) {
    // a: self, lines, surface_type, thickness, material
    py::dict attributes = dict({
        {"Thickness", a.object(3)},
        {"SurfaceType", value_of(a[2])},
        {"RefZId", py::int_(0)},
        {"RefXId", py::int_(0)},
        {"MaterialId", id_of(a[4])},
        {"ElasticFoundation", zero_point()},
        {"NonLinearity", dict({{"x", py::int_(0)}, {"y", py::int_(0)}, {"z", py::int_(0)}})},
        {"Resistance", zero_point()},
        {"Characteristics", py::int_(0)},
    });
    record(a[0], "Add", dict({{"LineIds", ids(a[1])}, {"SurfaceAttr", attributes}}));
    return keep_handle(a[0], global(QX_NAME("Domain"))(next_id(a[0]), a[0]));
}

// A value that is given and not zero, else 0.0; and the flag 1 when given at all.
py::object given_value(py::handle v) { return !v.is_none() && truthy(v) ? qx::borrow(v) : py::float_(0.0); }
py::object given_flag(py::handle v) { return py::int_(v.is_none() ? 0 : 1); }

py::object Domains_generate_mesh_on_domains(Args a) {
    // a: self, domains, mesh_geometry, mesh_size, mesh_type, fit_point, fit_line, fit_surface, quality
    py::object quality = a.object(8);
    py::int_ one(1), six(6);
    int low = PyObject_RichCompareBool(quality.ptr(), one.ptr(), Py_LT);
    if (low < 0) throw py::error_already_set();
    int high = low ? 0 : PyObject_RichCompareBool(quality.ptr(), six.ptr(), Py_GT);
    if (high < 0) throw py::error_already_set();
    if (low || high) model_error("'quad_mesh_quality' must be in range 1-6");
    py::dict mesh = dict({
        {"MeshSize", a.object(3)},
        {"MeshType", value_of(a[4])},
        {"IsFitToPointLoad", given_flag(a[5])},
        {"FitToPointLoadValue", given_value(a[5])},
        {"IsFitToLineLoad", given_flag(a[6])},
        {"FitToLineLoadValue", given_value(a[6])},
        {"IsFitToSurfaceLoad", given_flag(a[7])},
        {"FitToSurfaceLoadValue", given_value(a[7])},
        {"MeshGeometryType", value_of(a[2])},
        {"QuadMeshQuality", quality},
    });
    record(a[0], "GenerateMeshOnSelectedDomains", dict({{"MeshParameters", mesh}, {"DomainIds", ids(a[1])}}));
    return {};
}

py::object Domains_set_eccentricity(Args a) {
    // a: self, domain, eccentricity_type, ecc_1, p1, ecc_2, p2, ecc_3, p3
    py::handle type = a[2];
    py::object kinds = global(QX_NAME("Domain")).attr(QX_NAME("EccentricityType"));
    auto is = [&](const char* member) {
        int r = PyObject_RichCompareBool(type.ptr(), kinds.attr(member).ptr(), Py_EQ);
        if (r < 0) throw py::error_already_set();
        return r != 0;
    };
    struct Need {
        const char* name;
        Py_ssize_t index;
    };
    std::vector<Need> needed;
    if (is("CONSTANT")) needed = {{"ecc_1", 3}};
    else if (is("ONE_WAY")) needed = {{"ecc_1", 3}, {"ecc_2", 5}, {"p1", 4}, {"p2", 6}};
    else if (is("TWO_WAY")) needed = {{"ecc_1", 3}, {"ecc_2", 5}, {"p1", 4}, {"p2", 6}, {"ecc_3", 7}, {"p3", 8}};
    for (const Need& n : needed)
        if (a.is_none(n.index))
            model_error(std::string("'") + n.name + "' must be set for eccentricity_type = " +
                        qx::str(type.attr(QX_NAME("name"))));
    auto position = [&](Py_ssize_t i) { return a.is_none(i) ? zero_point() : point(a[i]); };
    py::dict eccentricity = dict({
        {"ExcentricityType", value_of(type)},
        {"exc1", given_value(a[3])},
        {"exc2", given_value(a[5])},
        {"exc3", given_value(a[7])},
        {"P1", position(4)},
        {"P2", position(6)},
        {"P3", position(8)},
        {"GroupID", py::int_(0)},
    });
    record(a[0], "SetExcentricity", dict({{"Index", id_of(a[1])}, {"DomainExcentricity", eccentricity}}));
    return {};
}

}  // namespace

// A concrete interface: its documentation and the container protocol typed for its handles.
qx::Class interface_class(qx::Module& m, const char* name, const char* handle, const char* property) {
    qx::Class c(m, name, py::make_tuple(global(QX_NAME("_Interface"))));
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
    qx::Class base(m, "_Interface", py::make_tuple(global(QX_NAME("ABC"))));
    base.def({"__init__", "(self)", Interface_init})
        .def_abstract({"__contains__", "(self, o: object) -> bool", abstract_operation})
        .def_abstract({"__getitem__", "(self, i: int) -> Object", abstract_operation})
        .def_abstract({"__iter__", "(self) -> Iterator[Object]", abstract_operation})
        .def_abstract({"__len__", "(self) -> int", abstract_operation})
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

    qx::Defaults process = {{"OTHER", global(QX_NAME("CrossSection")).attr(QX_NAME("Process")).attr("OTHER")}};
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
    qx::Defaults uniform = {{"UNIFORM", global(QX_NAME("Domain")).attr(QX_NAME("MeshType")).attr("UNIFORM")}};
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
