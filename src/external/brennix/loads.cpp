// The load side of the model: node and line supports, load cases, loads, load combinations,
// result sections, the result requests and the calculation.
#include "module.h"

#include <vector>

namespace brennix {
namespace {


const char* const DIRECTIONS_XYZ[] = {"x", "y", "z"};
const char* const DIRECTIONS_6[] = {"x", "y", "z", "xx", "yy", "zz"};

// {"x": a[first], "y": a[first + 1], ...} over the given directions, values through `read`.
template <size_t N>
py::dict per_direction(Args a, Py_ssize_t first, const char* const (&keys)[N], bool values = false) {
    py::dict out;
    for (size_t i = 0; i < N; ++i) {
        py::handle v = a[first + static_cast<Py_ssize_t>(i)];
        qx::set_item(out, py::str(keys[i]), values ? value_of(v) : qx::borrow(v));
    }
    return out;
}

py::object member_type(const char* name) { return global(QX_NAME("Member")).attr(QX_NAME("_Type")).attr(name); }

// NodeSupportInterface

py::object NodeSupports_init(Args a) {
    global(QX_NAME("_Interface")).attr(QX_NAME("__init__"))(a[0]);
    a[0].attr(QX_NAME("_lines")) = a[1];
    return {};
}

py::object NodeSupports_find_node_member(Args a) {
    py::list members(a[0].attr(QX_NAME("_lines")).attr(QX_NAME("_members")).attr(QX_NAME("values"))());
    Py_ssize_t found = -1, count = 0, position = 0;
    for (py::handle member : members) {
        py::object line = member.attr(QX_NAME("_line"));
        for (const qx::Name* end : {&QX_NAME("_node1"), &QX_NAME("_node2")}) {
            // Handles have no equality of their own: this is the identity test of `==`.
            if (qx::equal(line.attr(*end), a[1])) {
                if (found < 0) found = position;
                ++count;
            }
            ++position;
        }
    }
    if (count == 0) model_error("node is not part of a member (line)");
    if (count > 1) model_error("cannot create a nodal support on a node that is part of 2 or more members");
    return members[found / 2];
}

py::object NodeSupports_create_relative_to_member(Args a) {
    // a: self, node, stiffness x..zz (2-7), resistance x..zz (8-13), non-linearity x..zz (14-19)
    py::object member = a[0].attr(QX_NAME("_find_node_member"))(a[1]);
    py::object type = member.attr(QX_NAME("_type"));
    if (!qx::equal(type, member_type("BEAM")) && !qx::equal(type, member_type("RIB")))
        model_error("node is not part of a member of one of following types: (beam, rib)");
    py::dict parameters = dict({{"Stiffnesses", per_direction(a, 2, DIRECTIONS_6)},
                                {"NonLinearity", per_direction(a, 14, DIRECTIONS_6, true)},
                                {"Resistances", per_direction(a, 8, DIRECTIONS_6)},
                                {"NodeId", id_of(a[1])},
                                {"BeamId", id_of(member)}});
    record(a[0], "AddNodalBeamRelative", parameters);
    return keep_handle(a[0], global(QX_NAME("NodeSupport"))(next_id(a[0])));
}

// LineSupportInterface

py::object LineSupports_create_on_member(Args a) {
    // a: self, member, k_x..k_z (2-4), non-linearity x..z (5-7), resistance fx..fz (8-10)
    if (!qx::equal(a[1].attr(QX_NAME("_type")), member_type("BEAM"))) model_error("member must be of type 'beam'");
    py::dict parameters = dict({{"BeamId", id_of(a[1])},
                                {"StiffnessesXYZ", per_direction(a, 2, DIRECTIONS_XYZ)},
                                {"NonLinearityXYZ", per_direction(a, 5, DIRECTIONS_XYZ, true)},
                                {"ResistancesXYZ", per_direction(a, 8, DIRECTIONS_XYZ)}});
    record(a[0], "AddBeamElasticFoundation", parameters);
    return keep_handle(a[0], global(QX_NAME("LineSupport"))(next_id(a[0])));
}

// LoadCaseInterface, LoadCombinationInterface

py::object LoadCases_create(Args a) {
    py::object id = next_id(a[0]);
    py::object name = unique_name(a[0], a[1], id, "Load case");
    py::object standard = global(QX_NAME("LoadCase")).attr(QX_NAME("_Type")).attr("STANDARD");
    record(a[0], "Add", dict({{"Name", name}, {"LoadCaseType", value_of(standard)}}));
    return keep_handle(a[0], global(QX_NAME("LoadCase"))(id, name));
}

py::object LoadCombinations_create(Args a) {
    py::object id = next_id(a[0]);
    py::object name = unique_name(a[0], a[3], id, "Load combination");
    py::object type = value_of(a[1]);
    py::list factors(a[2].attr(QX_NAME("values"))());
    py::list case_ids = ids(a[2].attr(QX_NAME("keys"))());
    record(a[0], "Add", dict({{"Name", name}, {"CombinationType", type}, {"Factors", factors}, {"LoadCaseIds", case_ids}}));
    return keep_handle(a[0], global(QX_NAME("LoadCombination"))(id, name));
}

// LoadInterface

py::object element(py::handle sequence, Py_ssize_t i) {
    return qx::steal(PyObject_GetItem(sequence.ptr(), py::int_(i).ptr()));
}

py::object new_load(Args a, const char* function, py::dict parameters) {
    record(a[0], function, parameters);
    return keep_handle(a[0], global(QX_NAME("Load"))(next_id(a[0])));
}

py::object Loads_create_domain_linear(Args a) {
    // a: self, load_case, domain, load, component, point_1, point_2, point_3, distribution_type, load_on_hole
    py::object axis = global(QX_NAME("Load")).attr(QX_NAME("Axis"));
    if (!qx::equal(a[4], axis.attr("X")) && !qx::equal(a[4], axis.attr("Y")) && !qx::equal(a[4], axis.attr("Z")))
        model_error("'component' must be one of (X, Y, Z)");
    py::dict data = dict({
        {"LoadCaseId", id_of(a[1])},
        {"DomainId", id_of(a[2])},
        {"DistributionType", value_of(a[8])},
        {"LoadDistributionType", value_of(global(QX_NAME("Load")).attr(QX_NAME("_LoadDistributionType")).attr("LINEAR"))},
        {"Component", value_of(a[4])},
        {"P1", element(a[3], 0)},
        {"P2", element(a[3], 1)},
        {"P3", element(a[3], 2)},
    });
    const char* const coordinates[] = {"x", "y", "z"};
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c)
            qx::set_item(data, py::str(std::string(coordinates[c]) + std::to_string(p + 1)), element(a[5 + p], c));
    qx::set_item(data, py::str("WindowLoad"), py::int_(truthy(a[9]) ? 0 : 1));
    return new_load(a, "AddDomainLinear", dict({{"Data", data}}));
}

py::object Loads_create_domain_constant(Args a) {
    // a: self, load_case, domain, load, distribution_type, system
    py::dict data = dict({
        {"LoadCaseId", id_of(a[1])},
        {"DomainId", id_of(a[2])},
        {"qx", element(a[3], 0)},
        {"qy", element(a[3], 1)},
        {"qz", element(a[3], 2)},
        {"DistributionType", value_of(a[4])},
        {"SystemGLR", value_of(a[5])},
    });
    return new_load(a, "AddDomainConstant", dict({{"Data", data}}));
}

py::object Loads_create_domain_self_weight(Args a) {
    return new_load(a, "AddDomainSelfWeight", dict({{"DomainId", id_of(a[2])}, {"LoadCaseId", id_of(a[1])}}));
}

py::object Loads_create_beam_self_weight(Args a) {
    return new_load(a, "AddBeamSelfWeight", dict({{"LineId", id_of(a[2])}, {"LoadCaseId", id_of(a[1])}}));
}

// SectionInterface

py::object Sections_create(Args a) {
    // a: self, start_point, end_point, normal_vector, name
    py::object id = next_id(a[0]);
    py::object name = unique_name(a[0], a[4], id, "Section");
    py::dict start = point(a[1]), normal = point(a[3]), end = point(a[2]);
    py::dict block = dict({{"AnalysisType", py::int_(0)}, {"CombinationType", py::int_(0)}, {"EnvelopeUID", py::int_(0)},
                           {"LoadCaseId", py::int_(1)}, {"LoadCombinationId", py::int_(1)}, {"LoadLevel", py::int_(1)},
                           {"MinMaxType", py::int_(2)}, {"ResultType", py::int_(1)}});
    py::dict section = dict({
        {"SectionType", value_of(global(QX_NAME("Section")).attr(QX_NAME("_Type")).attr("SEGMENT"))},
        {"Name", name},
        {"Visible", py::int_(0)},
        {"P", start},
        {"N", normal},
        {"SegmentEndP", end},
        {"InAllResultBlocks", py::int_(1)},
        {"ResultBlock", block},
        {"ForAllResultComponents", py::int_(1)},
        {"ResultComponent", py::int_(0)},
        {"DisplayMode", py::int_(0)},
        {"L", py::int_(0)},
        {"R", py::int_(0)},
        {"DiagOnBothSide", py::int_(0)},
        {"DiagInPlane", py::int_(0)},
    });
    record(a[0], "Add", dict({{"Section", section}}));
    return keep_handle(a[0], global(QX_NAME("Section"))(id, a[0], name));
}

// ResultInterface. A request reads its selections once, builds every instruction and records
// them only when all were built: a failing element leaves every list as it was.

py::object Results_init(Args a) {
    a[0].attr(QX_NAME("_nodes")) = a[1];
    a[0].attr(QX_NAME("_node_supports")) = a[2];
    a[0].attr(QX_NAME("_lines")) = a[3];
    a[0].attr(QX_NAME("_sections")) = a[4];
    a[0].attr(QX_NAME("_force_instructions")) = global(QX_NAME("_InstructionList"))();
    a[0].attr(QX_NAME("_displacement_instructions")) = global(QX_NAME("_InstructionList"))();
    return {};
}

void record_all(py::handle instructions, const std::vector<std::pair<py::object, py::dict>>& built) {
    py::object add = instructions.attr(QX_NAME("add_function"));
    for (auto& [name, parameters] : built) add(name, parameters);
}

// One instruction per selected object: name by `by_load_case`, parameters {key: object.id}.
py::object per_object_request(py::handle instructions, py::list selection, py::handle by_load_case,
                              const char* by_case, const char* by_combination, const char* key) {
    py::str name(truthy(by_load_case) ? by_case : by_combination);
    std::vector<std::pair<py::object, py::dict>> built;
    for (py::handle o : selection) built.emplace_back(name, dict({{key, id_of(o)}}));
    record_all(instructions, built);
    return {};
}

py::list selection_or_all(py::handle selection, py::handle all) {
    return py::list(py::reinterpret_borrow<py::object>(selection.is_none() ? all : selection));
}

py::object Results_nodal_displacements(Args a) {
    return per_object_request(a[0].attr(QX_NAME("_displacement_instructions")), selection_or_all(a[1], a[0].attr(QX_NAME("_nodes"))),
                              a[2], "NodalDisplacementByLoadCaseId", "NodalDisplacementByLoadCombinationId", "NodeId");
}

py::object Results_nodal_support_forces(Args a) {
    return per_object_request(a[0].attr(QX_NAME("_force_instructions")), selection_or_all(a[1], a[0].attr(QX_NAME("_node_supports"))),
                              a[2], "NodalSupportForceByLoadCaseId", "NodalSupportForceByLoadCombinationId",
                              "NodalSupportId");
}

py::object Results_line_forces(Args a) {
    py::object members = a[0].attr(QX_NAME("_lines")).attr(QX_NAME("_members")).attr(QX_NAME("values"))();
    return per_object_request(a[0].attr(QX_NAME("_force_instructions")), selection_or_all(a[1], members), a[2],
                              "LineForcesByLoadCaseId", "LineForcesByLoadCombinationId", "LineId");
}

py::object section_request(Args a, const char* function) {
    // a: self, sections, cases, chain_index
    py::object interface = a[0].attr(QX_NAME("_sections"));
    py::list cases(a.object(2));
    py::list sections = selection_or_all(a[1], interface);
    py::str name(function);
    std::vector<std::pair<py::object, py::dict>> built;
    for (py::handle c : cases) {
        py::object combination = id_of(c);
        for (py::handle s : sections)
            built.emplace_back(name, dict({{"Index", id_of(s)},
                                           {"ChainIndex", a.object(3)},
                                           {"LoadCombinationId", combination},
                                           {"LoadLevelOrModeShapeOrTimeStep", py::int_(1)},
                                           {"AnalysisType", py::int_(0)}}));
    }
    record_all(interface.attr(QX_NAME("_instructions")), built);
    return {};
}

py::object Results_section_surface_forces(Args a) {
    return section_request(a, "GetSegmentChainSurfaceForcesByLoadCombinationId");
}

py::object Results_section_surface_stresses(Args a) {
    return section_request(a, "GetSegmentChainSurfaceStressesByLoadCombinationId");
}

py::object Results_serialize(Args a) {
    return dict({{"Forces", a[0].attr(QX_NAME("_force_instructions")).attr(QX_NAME("serialize"))()},
                 {"Displacements", a[0].attr(QX_NAME("_displacement_instructions")).attr(QX_NAME("serialize"))()},
                 {"Sections", a[0].attr(QX_NAME("_sections")).attr(QX_NAME("_instructions")).attr(QX_NAME("serialize"))()}});
}

// _CalculationInterface

py::object Calculations_init(Args a) {
    a[0].attr(QX_NAME("instructions")) = global(QX_NAME("_InstructionList"))();
    return {};
}

py::object Calculations_create_linear_analysis(Args a) {
    py::object auto_correct = global(QX_NAME("_Calculation")).attr(QX_NAME("UserInteraction")).attr("AUTO_CORRECT");
    a[0].attr(QX_NAME("instructions")).attr(QX_NAME("add_function"))("LinearAnalysis", dict({{"UserInteraction", value_of(auto_correct)}}));
    return {};
}

py::object Calculations_serialize(Args a) { return a[0].attr(QX_NAME("instructions")).attr(QX_NAME("serialize"))(); }

const char* const NODE_SUPPORT_DOC =
    "Create a support on a node, in the local coordinate system of the member that ends at the node.\n\n"
    ":param node: node to create the support on; it must be an end point of a member of type beam or rib\n"
    ":param stiffness_x: translational stiffness in local x-direction [kN/m]\n"
    ":param stiffness_y: translational stiffness in local y-direction [kN/m]\n"
    ":param stiffness_z: translational stiffness in local z-direction [kN/m]\n"
    ":param stiffness_xx: rotational stiffness around local x-axis [kNm/rad]\n"
    ":param stiffness_yy: rotational stiffness around local y-axis [kNm/rad]\n"
    ":param stiffness_zz: rotational stiffness around local z-axis [kNm/rad]\n"
    ":param resistance_x: translational resistance in local x-direction [kN/m]\n"
    ":param resistance_y: translational resistance in local y-direction [kN/m]\n"
    ":param resistance_z: translational resistance in local z-direction [kN/m]\n"
    ":param resistance_xx: rotational resistance around local x-axis [kNm/m]\n"
    ":param resistance_yy: rotational resistance around local y-axis [kNm/m]\n"
    ":param resistance_zz: rotational resistance around local z-axis [kNm/m]\n"
    ":param non_linearity_x: translational non-linear behavior in local x-direction\n"
    ":param non_linearity_y: translational non-linear behavior in local y-direction\n"
    ":param non_linearity_z: translational non-linear behavior in local z-direction\n"
    ":param non_linearity_xx: rotational non-linear behavior around local x-axis\n"
    ":param non_linearity_yy: rotational non-linear behavior around local y-axis\n"
    ":param non_linearity_zz: rotational non-linear behavior around local z-axis\n";

const char* const LINE_SUPPORT_DOC =
    "Create an elastic line support on a member, in its local coordinate system.\n\n"
    ":param member: member (beam) to create the line support on\n"
    ":param k_x: stiffness in local x-direction [kN/m/m]\n"
    ":param k_y: stiffness in local y-direction [kN/m/m]\n"
    ":param k_z: stiffness in local z-direction [kN/m/m]\n"
    ":param non_linearity_x: non-linear behavior in local x-direction\n"
    ":param non_linearity_y: non-linear behavior in local y-direction\n"
    ":param non_linearity_z: non-linear behavior in local z-direction\n"
    ":param resistance_fx: resistance in local x-direction [kN/m]\n"
    ":param resistance_fy: resistance in local y-direction [kN/m]\n"
    ":param resistance_fz: resistance in local z-direction [kN/m]\n";

const char* const SECTION_REQUEST_DOC =
    "\n\n:param sections: sections to request results on (None: all sections)\n"
    ":param cases: load combinations to request results for\n"
    ":param chain_index: index of the segment chain\n";

}  // namespace

void init_loads(qx::Module& m) {
    py::object load = global(QX_NAME("Load"));
    qx::Defaults linear = {{"LINEAR", global(QX_NAME("LineSupport")).attr("NonLinearity").attr("LINEAR")}};

    qx::Class node_supports = interface_class(m, "NodeSupportInterface", "NodeSupport", "node_supports");
    node_supports.def({"__init__", "(self, lines: LineInterface)", NodeSupports_init})
        .def({"_find_node_member", "(self, node: Node) -> Member", NodeSupports_find_node_member})
        .def({"create_relative_to_member",
              "(self, node: Node, *, stiffness_x: float = 0.0, stiffness_y: float = 0.0, stiffness_z: float = 0.0, "
              "stiffness_xx: float = 0.0, stiffness_yy: float = 0.0, stiffness_zz: float = 0.0, "
              "resistance_x: float = 0.0, resistance_y: float = 0.0, resistance_z: float = 0.0, "
              "resistance_xx: float = 0.0, resistance_yy: float = 0.0, resistance_zz: float = 0.0, "
              "non_linearity_x: LineSupport.NonLinearity = LINEAR, non_linearity_y: LineSupport.NonLinearity = LINEAR, "
              "non_linearity_z: LineSupport.NonLinearity = LINEAR, non_linearity_xx: LineSupport.NonLinearity = LINEAR, "
              "non_linearity_yy: LineSupport.NonLinearity = LINEAR, non_linearity_zz: LineSupport.NonLinearity = LINEAR"
              ") -> NodeSupport",
              NodeSupports_create_relative_to_member, NODE_SUPPORT_DOC, linear});
    node_supports.build();

    qx::Class line_supports = interface_class(m, "LineSupportInterface", "LineSupport", "line_supports");
    line_supports.def({"create_on_member",
                       "(self, member: Member, k_x: float, k_y: float, k_z: float, *, "
                       "non_linearity_x: LineSupport.NonLinearity = LINEAR, "
                       "non_linearity_y: LineSupport.NonLinearity = LINEAR, "
                       "non_linearity_z: LineSupport.NonLinearity = LINEAR, resistance_fx: float = 0.0, "
                       "resistance_fy: float = 0.0, resistance_fz: float = 0.0) -> LineSupport",
                       LineSupports_create_on_member, LINE_SUPPORT_DOC, linear});
    line_supports.build();

    qx::Class load_cases = interface_class(m, "LoadCaseInterface", "LoadCase", "load_cases");
    load_cases.def({"create", "(self, name: str = None) -> LoadCase", LoadCases_create,
                    "Create a load case.\n\n:param name: name of the load case (default: auto)"});
    load_cases.build();

    qx::Class loads = interface_class(m, "LoadInterface", "Load", "loads");
    loads
        .def({"create_domain_linear",
              "(self, load_case: LoadCase, domain: Domain, load: Tuple[float, float, float], *, "
              "component: Load.Axis, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], "
              "point_3: Tuple[float, float, float], distribution_type: Load.DistributionType = GLOBAL, "
              "load_on_hole: bool = False) -> Load",
              Loads_create_domain_linear,
              "Create a linearly varying distributed load on a domain.\n\n"
              ":param load_case: load case to which the load belongs\n"
              ":param domain: domain on which the load is applied\n"
              ":param load: the load at point 1, 2 and 3 [kN]\n"
              ":param component: direction of the load (X, Y or Z)\n"
              ":param point_1: (x, y, z) position of point 1 [m]\n"
              ":param point_2: (x, y, z) position of point 2 [m]\n"
              ":param point_3: (x, y, z) position of point 3 [m]\n"
              ":param distribution_type: distribution type\n"
              ":param load_on_hole: True to apply the load on the holes of the domain as well; False (default) "
              "lets the load disappear on holes",
              {{"GLOBAL", load.attr("DistributionType").attr("GLOBAL")}}})
        .def({"create_domain_constant",
              "(self, load_case: LoadCase, domain: Domain, load: Tuple[float, float, float], *, "
              "distribution_type: Load.SurfaceDistributionType = SURFACE, system: Load.System = GLOBAL) -> Load",
              Loads_create_domain_constant,
              "Create a constant distributed load on a domain.\n\n"
              ":param load_case: load case to which the load belongs\n"
              ":param domain: domain on which the load is applied\n"
              ":param load: magnitude of the load in x-, y- and z-direction [kN]\n"
              ":param distribution_type: distribution type\n"
              ":param system: coordinate system",
              {{"SURFACE", load.attr("SurfaceDistributionType").attr("SURFACE")},
               {"GLOBAL", load.attr("System").attr("GLOBAL")}}})
        .def({"create_domain_self_weight", "(self, load_case: LoadCase, domain: Domain) -> Load",
              Loads_create_domain_self_weight,
              "Create the self-weight load of a domain.\n\n:param load_case: load case to which the load belongs\n"
              ":param domain: domain whose self-weight is applied"})
        .def({"create_beam_self_weight", "(self, load_case: LoadCase, member: Member) -> Load",
              Loads_create_beam_self_weight,
              "Create the self-weight load of a beam.\n\n:param load_case: load case to which the load belongs\n"
              ":param member: beam whose self-weight is applied"});
    loads.build();

    qx::Class combinations =
        interface_class(m, "LoadCombinationInterface", "LoadCombination", "load_combinations");
    combinations.def({"create",
                      "(self, combination_type: LoadCombination.Type, load_case_factors: Dict[LoadCase, float], *, "
                      "name: str = None) -> LoadCombination",
                      LoadCombinations_create,
                      "Create a load combination.\n\n:param combination_type: load combination type\n"
                      ":param load_case_factors: factor per load case of the combination\n"
                      ":param name: name of the load combination (default: auto)"});
    combinations.build();

    qx::Class sections = interface_class(m, "SectionInterface", "Section", "sections");
    sections.def({"create",
                  "(self, start_point: Tuple[float, float, float], end_point: Tuple[float, float, float], "
                  "normal_vector: Tuple[float, float, float], *, name: str = None) -> Section",
                  Sections_create,
                  "Create a section (segment) from coordinates, to obtain results from.\n\n"
                  ":param start_point: (x, y, z) position of the start point [m]\n"
                  ":param end_point: (x, y, z) position of the end point [m]\n"
                  ":param normal_vector: (x, y, z) components of the normal vector of the section plane [m]\n"
                  ":param name: name of the section (default: auto)"});
    sections.build();

    std::string forces_doc = std::string("Request the surface forces on sections.") + SECTION_REQUEST_DOC;
    std::string stresses_doc = std::string("Request the surface stresses on sections.") + SECTION_REQUEST_DOC;
    qx::Class results(m, "ResultInterface");
    results
        .def({"__init__",
              "(self, nodes: NodeInterface, node_supports: NodeSupportInterface, lines: LineInterface, "
              "sections: SectionInterface)",
              Results_init})
        .def({"nodal_displacements", "(self, nodes: List[Node] = None, *, by_load_case: bool = True) -> None",
              Results_nodal_displacements,
              "Request the displacements of nodes.\n\n:param nodes: nodes to request results on (None: all nodes)\n"
              ":param by_load_case: True for results per load case, False per load combination"})
        .def({"nodal_support_forces",
              "(self, node_supports: List[NodeSupport] = None, *, by_load_case: bool = True) -> None",
              Results_nodal_support_forces,
              "Request the forces of node supports.\n\n"
              ":param node_supports: node supports to request results on (None: all node supports)\n"
              ":param by_load_case: True for results per load case, False per load combination"})
        .def({"line_forces", "(self, members: List[Member] = None, *, by_load_case: bool = True) -> None",
              Results_line_forces,
              "Request the line forces of members.\n\n"
              ":param members: members to request results on (None: all members)\n"
              ":param by_load_case: True for results per load case, False per load combination"})
        .def({"section_surface_forces",
              "(self, sections: List[Section], cases: List[LoadCombination], chain_index: int = 1) -> None",
              Results_section_surface_forces, forces_doc.c_str()})
        .def({"section_surface_stresses",
              "(self, sections: List[Section], cases: List[LoadCombination], chain_index: int = 1) -> None",
              Results_section_surface_stresses, stresses_doc.c_str()})
        .def({"_serialize", "(self) -> dict", Results_serialize});
    results.build();

    qx::Class calculations(m, "_CalculationInterface");
    calculations.def({"__init__", "(self)", Calculations_init})
        .def({"create_linear_analysis", "(self) -> None", Calculations_create_linear_analysis})
        .def({"_serialize", "(self) -> dict", Calculations_serialize});
    calculations.build();
}

}  // namespace brennix
