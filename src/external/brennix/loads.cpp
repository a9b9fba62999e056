// The load side of the model: node and line supports, load cases, loads, load combinations,
// result sections, the result requests and the calculation.
#include "module.h"

#include <vector>
#include "qx_signatures.h"

namespace brennix {
namespace {

// Implements the Python-facing classes for supports, load cases, loads, combinations, sections,
// result requests and the calculation. A creating method reads its arguments into a dict of ids
// and plain values, records that dict under a function name on its own interface, and returns a
// handle object built with the interface's next id. Result requests create no handles: they queue
// instructions in separate lists for forces, displacements and sections, which Results_serialize
// gathers. init_loads binds these functions to their signatures, docs and default values, and
// needs the Load and LineSupport classes to be in ns already.
const char* const DIRECTIONS_XYZ[] = {"x", "y", "z"};
// The order is a contract with the callers of per_direction: values are paired with these names by
// position, so the three translations must be passed before the three rotations, each in x, y, z
// order.
const char* const DIRECTIONS_6[] = {"x", "y", "z", "xx", "yy", "zz"};

// {"x": given[0], "y": given[1], ...} over the given directions; with `values`, the members' values.
template <size_t N>
py::dict per_direction(const char* const (&keys)[N], const py::handle (&given)[N], bool values = false) {
    // N is deduced from both arrays, so a call with five values for six directions does not
    // compile. With the keys x, y, z and the values 1, 2, 3 the result is {"x": 1, "y": 2, "z":
    // 3}. Enumeration arguments need `values` set, because the instruction must carry their plain
    // value instead of the Python member.
    py::dict out;
    for (size_t i = 0; i < N; ++i)
        qx::set_item(out, py::str(keys[i]), values ? value_of(given[i]) : qx::borrow(given[i]));
    return out;
}

// Looks the enumeration member up in ns on each call, so the result can be compared through
// qx::equal with the `_type` of a member object.
py::object member_type(const qx::Name& name) { return ns[QX_NAME("Member")].attr(QX_NAME("_Type")).attr(name); }

// NodeSupportInterface

QX_SIGNATURE(NodeSupportsInitParams, "(self, lines: LineInterface)");
py::object NodeSupports_init(const NodeSupportsInitParams& p) {
    // The base initializer is called explicitly because this `__init__` replaces the inherited
    // one. The line interface is kept as an attribute so that the members are looked up when a
    // support is created, not when the model is built.
    ns[QX_NAME("_Interface")].attr(QX_NAME("__init__"))(p.self);
    p.self.attr(QX_NAME("_lines")) = p.lines;
    return {};
}

QX_SIGNATURE(FindMemberParams, "(self, node: Node) -> Member");
// Finds the one member that ends at the node by walking over both ends of every member's line. It
// counts matching ends, and no match or more than one is an error, because the support is defined
// in the local system of a single member.
py::object NodeSupports_find_node_member(const FindMemberParams& p) {
    // The values are put in a list because the result is picked by index at the end, and the index
    // must refer to the same sequence that the loop walks.
    py::list members(p.self.attr(QX_NAME("_lines")).attr(QX_NAME("_members")).attr(QX_NAME("values"))());
    Py_ssize_t found = -1, count = 0, position = 0;
    for (py::handle member : members) {
        py::object line = member.attr(QX_NAME("_line"));
        for (const qx::Name* end : {&QX_NAME("_node1"), &QX_NAME("_node2")}) {
            // Handles have no equality of their own: this is the identity test of `==`.
            if (qx::equal(line.attr(*end), p.node)) {
                // Keeps the position of the first match only. A second match does not need its
                // position, since a count above one ends in an error below.
                if (found < 0) found = position;
                ++count;
            }
            // Advances for every end, matching or not, so that each member takes exactly two
            // positions. Member 0 has positions 0 and 1, member 1 has 2 and 3; the division by two
            // at the end relies on this.
            ++position;
        }
    }
    // Both checks must come before the return: without a match `found` is still -1, and -1 / 2 is
    // 0 in C++, which would silently return the first member.
    if (count == 0) model_error("node is not part of a member (line)");
    if (count > 1) model_error("cannot create a nodal support on a node that is part of 2 or more members");
    // Halving turns the end position back into a member index. With the members (n1, n2) and (n2,
    // n3), node n3 is found at position 3, and 3 / 2 gives member 1. Node n2 matches at positions
    // 1 and 2 and has been rejected by then.
    return members[found / 2];
}

QX_SIGNATURE(NodeSupportParams,
             "(self, node: Node, *, stiffness_x: float = 0.0, stiffness_y: float = 0.0, "
             "stiffness_z: float = 0.0, stiffness_xx: float = 0.0, stiffness_yy: float = 0.0, "
             "stiffness_zz: float = 0.0, resistance_x: float = 0.0, resistance_y: float = 0.0, "
             "resistance_z: float = 0.0, resistance_xx: float = 0.0, resistance_yy: float = 0.0, "
             "resistance_zz: float = 0.0, non_linearity_x: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_y: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_z: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_xx: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_yy: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_zz: LineSupport.NonLinearity = LINEAR) -> NodeSupport");
py::object NodeSupports_create_relative_to_member(const NodeSupportParams& p) {
    // Called through the Python attribute instead of the C++ function, so an override in a
    // subclass takes effect. Its errors for a free or shared node pass through before anything is
    // recorded.
    py::object member = p.self.attr(QX_NAME("_find_node_member"))(p.node);
    py::object type = member.attr(QX_NAME("_type"));
    // Finding a single member is not enough: it must also have been defined as a beam or a rib,
    // since a line of another type is refused here.
    if (!qx::equal(type, member_type(QX_NAME("BEAM"))) && !qx::equal(type, member_type(QX_NAME("RIB"))))
        model_error("node is not part of a member of one of following types: (beam, rib)");
    // Directions left out by the caller arrive as the signature's 0.0. A call with only
    // stiffness_z=1e10 therefore still sends all six keys, with 1e10 under "z" and 0.0 under the
    // others.
    py::dict stiffnesses = per_direction(
        DIRECTIONS_6, {p.stiffness_x, p.stiffness_y, p.stiffness_z, p.stiffness_xx, p.stiffness_yy, p.stiffness_zz});
    // The only one of the three dicts that asks for member values, because its arguments are
    // NonLinearity members while stiffnesses and resistances are already numbers.
    py::dict non_linearity = per_direction(DIRECTIONS_6,
                                           {p.non_linearity_x, p.non_linearity_y, p.non_linearity_z, p.non_linearity_xx,
                                            p.non_linearity_yy, p.non_linearity_zz},
                                           true);
    py::dict resistances = per_direction(DIRECTIONS_6, {p.resistance_x, p.resistance_y, p.resistance_z, p.resistance_xx,
                                                        p.resistance_yy, p.resistance_zz});
    // Node and member are passed by id, not as objects. BeamId is filled for a rib as well, since
    // both types pass the check above.
    py::dict parameters = dict({{QX_NAME("Stiffnesses"), stiffnesses},
                                {QX_NAME("NonLinearity"), non_linearity},
                                {QX_NAME("Resistances"), resistances},
                                {QX_NAME("NodeId"), id_of(p.node)},
                                {QX_NAME("BeamId"), id_of(member)}});
    record(p.self, "AddNodalBeamRelative", parameters);
    return keep_handle(p.self, ns[QX_NAME("NodeSupport")](next_id(p.self)));
}

// LineSupportInterface

QX_SIGNATURE(LineSupportParams,
             "(self, member: Member, k_x: float, k_y: float, k_z: float, *, "
             "non_linearity_x: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_y: LineSupport.NonLinearity = LINEAR, "
             "non_linearity_z: LineSupport.NonLinearity = LINEAR, resistance_fx: float = 0.0, "
             "resistance_fy: float = 0.0, resistance_fz: float = 0.0) -> LineSupport");
py::object LineSupports_create_on_member(const LineSupportParams& p) {
    // Stricter than the node support, which also accepts a rib. The check runs before the dict is
    // built, so a refused member leaves no instruction behind.
    if (!qx::equal(p.member.attr(QX_NAME("_type")), member_type(QX_NAME("BEAM"))))
        model_error("member must be of type 'beam'");
    // The three per-direction dicts share the keys x, y and z, although the resistance arguments
    // are named fx, fy and fz. Only the non-linearities are converted from enumeration members to
    // values.
    py::dict parameters =
        dict({{QX_NAME("BeamId"), id_of(p.member)},
              {QX_NAME("StiffnessesXYZ"), per_direction(DIRECTIONS_XYZ, {p.k_x, p.k_y, p.k_z})},
              {QX_NAME("NonLinearityXYZ"),
               per_direction(DIRECTIONS_XYZ, {p.non_linearity_x, p.non_linearity_y, p.non_linearity_z}, true)},
              {QX_NAME("ResistancesXYZ"),
               per_direction(DIRECTIONS_XYZ, {p.resistance_fx, p.resistance_fy, p.resistance_fz})}});
    record(p.self, "AddBeamElasticFoundation", parameters);
    return keep_handle(p.self, ns[QX_NAME("LineSupport")](next_id(p.self)));
}

// LoadCaseInterface, LoadCombinationInterface

QX_SIGNATURE(LoadCasesCreateParams, "(self, name: str = None) -> LoadCase");
py::object LoadCases_create(const LoadCasesCreateParams& p) {
    // The id is taken first because unique_name receives it together with the name, which may be
    // None. The same id then goes to the handle, so name and handle are based on one number.
    py::object id = next_id(p.self);
    py::object name = unique_name(p.self, p.name, id, "Load case");
    // The type is fixed: each load case made here is sent as STANDARD, and the method has no
    // argument to choose another.
    py::object standard = ns[QX_NAME("LoadCase")].attr(QX_NAME("_Type")).attr(QX_NAME("STANDARD"));
    record(p.self, "Add", dict({{QX_NAME("Name"), name}, {QX_NAME("LoadCaseType"), value_of(standard)}}));
    return keep_handle(p.self, ns[QX_NAME("LoadCase")](id, name));
}

QX_SIGNATURE(CombinationParams,
             "(self, combination_type: LoadCombination.Type, "
             "load_case_factors: Dict[LoadCase, float], *, name: str = None) -> LoadCombination");
py::object LoadCombinations_create(const CombinationParams& p) {
    py::object id = next_id(p.self);
    py::object name = unique_name(p.self, p.name, id, "Load combination");
    py::object type = value_of(p.combination_type);
    // Factors and ids travel as two parallel lists, matched by position. A Python dict yields keys
    // and values in the same order while it is not modified, so {case 1: 1.35, case 2: 1.5}
    // becomes the factors [1.35, 1.5] and the ids [1, 2]. Sorting or filtering one list alone
    // would assign factors to the wrong load cases.
    py::list factors(p.load_case_factors.attr(QX_NAME("values"))());
    py::list case_ids = ids(p.load_case_factors.attr(QX_NAME("keys"))());
    record(p.self, "Add",
           dict({{QX_NAME("Name"), name},
                 {QX_NAME("CombinationType"), type},
                 {QX_NAME("Factors"), factors},
                 {QX_NAME("LoadCaseIds"), case_ids}}));
    return keep_handle(p.self, ns[QX_NAME("LoadCombination")](id, name));
}

// LoadInterface

py::object element(py::handle sequence, Py_ssize_t i) {
    // PyObject_GetItem returns a new reference, hence steal and not borrow; borrowing would leak
    // one reference per call. It goes through the general item protocol, so a list works as well
    // as the tuple named in the signatures.
    return qx::steal(PyObject_GetItem(sequence.ptr(), py::int_(i).ptr()));
}

py::object new_load(py::handle self, const char* function, py::dict parameters) {
    // Shared last step of the four load methods. The parameters are complete when they arrive
    // here, so an error in reading an argument occurs before anything is recorded.
    record(self, function, parameters);
    return keep_handle(self, ns[QX_NAME("Load")](next_id(self)));
}

QX_SIGNATURE(DomainLinearParams,
             "(self, load_case: LoadCase, domain: Domain, load: Tuple[float, float, float], *, "
             "component: Load.Axis, point_1: Tuple[float, float, float], "
             "point_2: Tuple[float, float, float], point_3: Tuple[float, float, float], "
             "distribution_type: Load.DistributionType = GLOBAL, "
             "load_on_hole: bool = False) -> Load");
py::object Loads_create_domain_linear(const DomainLinearParams& p) {
    py::object axis = ns[QX_NAME("Load")].attr(QX_NAME("Axis"));
    // Only the three plain axes are accepted. Other members of Axis, and values that do not
    // compare equal to one of the three, are refused before the dict is built.
    if (!qx::equal(p.component, axis.attr(QX_NAME("X"))) && !qx::equal(p.component, axis.attr(QX_NAME("Y"))) &&
        !qx::equal(p.component, axis.attr(QX_NAME("Z"))))
        model_error("'component' must be one of (X, Y, Z)");
    // The three numbers of `load` are the intensities at point 1, 2 and 3, all acting in the
    // direction of `component`. They are not x, y and z parts, which is what the same argument
    // means in Loads_create_domain_constant.
    py::dict data = dict({
        {QX_NAME("LoadCaseId"), id_of(p.load_case)},
        {QX_NAME("DomainId"), id_of(p.domain)},
        {QX_NAME("DistributionType"), value_of(p.distribution_type)},
        {QX_NAME("LoadDistributionType"),
         value_of(ns[QX_NAME("Load")].attr(QX_NAME("_LoadDistributionType")).attr(QX_NAME("LINEAR")))},
        {QX_NAME("Component"), value_of(p.component)},
        {QX_NAME("P1"), element(p.load, 0)},
        {QX_NAME("P2"), element(p.load, 1)},
        {QX_NAME("P3"), element(p.load, 2)},
    });
    // Flattens the three points into nine keys made of the coordinate letter and the point number
    // counted from 1. For k = 1 and c = 2 the key is "z2" and the value is the third coordinate of
    // point_2.
    const char* const coordinates[] = {"x", "y", "z"};
    const py::handle points[] = {p.point_1, p.point_2, p.point_3};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            qx::set_item(data, py::str(std::string(coordinates[c]) + std::to_string(k + 1)), element(points[k], c));
    // The flag is inverted on purpose of its meaning: load_on_hole=False gives WindowLoad 1 and
    // True gives 0. Passing it on directly would swap the two behaviors described in the method's
    // documentation.
    qx::set_item(data, QX_NAME("WindowLoad"), py::int_(truthy(p.load_on_hole) ? 0 : 1));
    return new_load(p.self, "AddDomainLinear", dict({{QX_NAME("Data"), data}}));
}

QX_SIGNATURE(DomainConstantParams,
             "(self, load_case: LoadCase, domain: Domain, load: Tuple[float, float, float], *, "
             "distribution_type: Load.SurfaceDistributionType = SURFACE, "
             "system: Load.System = GLOBAL) -> Load");
py::object Loads_create_domain_constant(const DomainConstantParams& p) {
    // Here `load` holds one value per direction: (0, 0, -5) becomes qx 0, qy 0 and qz -5. The
    // `system` argument decides which coordinate system is sent along with them.
    py::dict data = dict({
        {QX_NAME("LoadCaseId"), id_of(p.load_case)},
        {QX_NAME("DomainId"), id_of(p.domain)},
        {QX_NAME("qx"), element(p.load, 0)},
        {QX_NAME("qy"), element(p.load, 1)},
        {QX_NAME("qz"), element(p.load, 2)},
        {QX_NAME("DistributionType"), value_of(p.distribution_type)},
        {QX_NAME("SystemGLR"), value_of(p.system)},
    });
    return new_load(p.self, "AddDomainConstant", dict({{QX_NAME("Data"), data}}));
}

QX_SIGNATURE(DomainWeightParams, "(self, load_case: LoadCase, domain: Domain) -> Load");
py::object Loads_create_domain_self_weight(const DomainWeightParams& p) {
    // Carries no magnitude or direction: the instruction consists of the two ids alone.
    return new_load(p.self, "AddDomainSelfWeight",
                    dict({{QX_NAME("DomainId"), id_of(p.domain)}, {QX_NAME("LoadCaseId"), id_of(p.load_case)}}));
}

QX_SIGNATURE(BeamWeightParams, "(self, load_case: LoadCase, member: Member) -> Load");
py::object Loads_create_beam_self_weight(const BeamWeightParams& p) {
    // The member's id is sent under LineId, the key that Results_line_forces uses too, whereas the
    // support instructions send a member's id under BeamId.
    return new_load(p.self, "AddBeamSelfWeight",
                    dict({{QX_NAME("LineId"), id_of(p.member)}, {QX_NAME("LoadCaseId"), id_of(p.load_case)}}));
}

// SectionInterface

QX_SIGNATURE(SectionsCreateParams,
             "(self, start_point: Tuple[float, float, float], "
             "end_point: Tuple[float, float, float], "
             "normal_vector: Tuple[float, float, float], *, name: str = None) -> Section");
py::object Sections_create(const SectionsCreateParams& p) {
    // Taken before the name for the same reason as in LoadCases_create: unique_name needs the id,
    // and the returned Section must carry the same one.
    py::object id = next_id(p.self);
    py::object name = unique_name(p.self, p.name, id, "Section");
    // The three coordinate arguments are converted before the section dict is put together, so a
    // failure in one of them leaves the interface without a new instruction.
    py::dict start = point(p.start_point), normal = point(p.normal_vector), end = point(p.end_point);
    // This block is constant and does not depend on the arguments. The load combinations that
    // results are really requested for are chosen later, per instruction, in section_request.
    py::dict block = dict({{QX_NAME("AnalysisType"), py::int_(0)},
                           {QX_NAME("CombinationType"), py::int_(0)},
                           {QX_NAME("EnvelopeUID"), py::int_(0)},
                           {QX_NAME("LoadCaseId"), py::int_(1)},
                           {QX_NAME("LoadCombinationId"), py::int_(1)},
                           {QX_NAME("LoadLevel"), py::int_(1)},
                           {QX_NAME("MinMaxType"), py::int_(2)},
                           {QX_NAME("ResultType"), py::int_(1)}});
    // Only the name, the start point, the normal and the end point come from the caller; the type
    // is fixed to SEGMENT and the remaining entries are constants. The end point goes under
    // SegmentEndP, separate from the start point P and the normal N.
    py::dict section = dict({
        {QX_NAME("SectionType"), value_of(ns[QX_NAME("Section")].attr(QX_NAME("_Type")).attr(QX_NAME("SEGMENT")))},
        {QX_NAME("Name"), name},
        {QX_NAME("Visible"), py::int_(0)},
        {QX_NAME("P"), start},
        {QX_NAME("N"), normal},
        {QX_NAME("SegmentEndP"), end},
        {QX_NAME("InAllResultBlocks"), py::int_(1)},
        {QX_NAME("ResultBlock"), block},
        {QX_NAME("ForAllResultComponents"), py::int_(1)},
        {QX_NAME("ResultComponent"), py::int_(0)},
        {QX_NAME("DisplayMode"), py::int_(0)},
        {QX_NAME("L"), py::int_(0)},
        {QX_NAME("R"), py::int_(0)},
        {QX_NAME("DiagOnBothSide"), py::int_(0)},
        {QX_NAME("DiagInPlane"), py::int_(0)},
    });
    record(p.self, "Add", dict({{QX_NAME("Section"), section}}));
    // Unlike the other handles created here, a Section also receives the interface itself, between
    // its id and its name.
    return keep_handle(p.self, ns[QX_NAME("Section")](id, p.self, name));
}

// ResultInterface. A request reads its selections once, builds every instruction and records
// them only when all were built: a failing element leaves every list as it was.

QX_SIGNATURE(ResultsInitParams,
             "(self, nodes: NodeInterface, node_supports: NodeSupportInterface, "
             "lines: LineInterface, sections: SectionInterface)");
py::object Results_init(const ResultsInitParams& p) {
    // The interfaces are stored, not their contents. A later request without a selection therefore
    // covers the objects that exist at the time of that request, including those created after
    // this constructor ran.
    p.self.attr(QX_NAME("_nodes")) = p.nodes;
    p.self.attr(QX_NAME("_node_supports")) = p.node_supports;
    p.self.attr(QX_NAME("_lines")) = p.lines;
    p.self.attr(QX_NAME("_sections")) = p.sections;
    // Forces and displacements get a list each, because Results_serialize puts them under
    // different keys. Section requests have no list here; they go to the one held by the section
    // interface.
    p.self.attr(QX_NAME("_force_instructions")) = ns[QX_NAME("_InstructionList")]();
    p.self.attr(QX_NAME("_displacement_instructions")) = ns[QX_NAME("_InstructionList")]();
    return {};
}

void record_all(py::handle instructions, const std::vector<std::pair<py::object, py::dict>>& built) {
    // Looked up once for the whole batch. The instructions are then added in the order in which
    // they were built, which keeps the order of the caller's selection.
    py::object add = instructions.attr(QX_NAME("add_function"));
    for (auto& [name, parameters] : built) add(name, parameters);
}

// One instruction per selected object: name by `by_load_case`, parameters {key: object.id}.
py::object per_object_request(py::handle instructions, const py::tuple& selection, py::handle by_load_case,
                              const char* by_case, const char* by_combination, const qx::Name& key) {
    // The flag selects only the function name. The parameters are the same either way and contain
    // no load case or combination id.
    py::str name(truthy(by_load_case) ? by_case : by_combination);
    std::vector<std::pair<py::object, py::dict>> built;
    // Reading an id can fail on a wrong object, so this loop only collects. For nodes with the ids
    // 3 and 5 it builds two entries, {NodeId: 3} and {NodeId: 5}, both with the same function
    // name.
    for (py::handle o : selection) built.emplace_back(name, dict({{key, id_of(o)}}));
    record_all(instructions, built);
    return {};
}

// A snapshot of the selection (or of all objects): reading an object's id may run app code that
// changes the list given.
py::tuple selection_or_all(py::handle selection, py::handle all) {
    // Only None stands for all objects. An empty list stays an empty selection and leads to no
    // instruction at all. `all` may be an interface as well as a dict view, as long as it can be
    // iterated.
    return qx::snapshot(selection.is_none() ? all : selection);
}

QX_SIGNATURE(DisplacementsParams, "(self, nodes: List[Node] = None, *, by_load_case: bool = True) -> None");
py::object Results_nodal_displacements(const DisplacementsParams& p) {
    return per_object_request(
        p.self.attr(QX_NAME("_displacement_instructions")), selection_or_all(p.nodes, p.self.attr(QX_NAME("_nodes"))),
        p.by_load_case, "NodalDisplacementByLoadCaseId", "NodalDisplacementByLoadCombinationId", QX_NAME("NodeId"));
}

QX_SIGNATURE(SupportForcesParams,
             "(self, node_supports: List[NodeSupport] = None, *, "
             "by_load_case: bool = True) -> None");
py::object Results_nodal_support_forces(const SupportForcesParams& p) {
    return per_object_request(p.self.attr(QX_NAME("_force_instructions")),
                              selection_or_all(p.node_supports, p.self.attr(QX_NAME("_node_supports"))), p.by_load_case,
                              "NodalSupportForceByLoadCaseId", "NodalSupportForceByLoadCombinationId",
                              QX_NAME("NodalSupportId"));
}

QX_SIGNATURE(LineForcesParams, "(self, members: List[Member] = None, *, by_load_case: bool = True) -> None");
py::object Results_line_forces(const LineForcesParams& p) {
    // Members are not an interface of their own, so the full set comes from the line interface's
    // `_members`. It is fetched even when a selection is given, but used only if that selection is
    // None.
    py::object members = p.self.attr(QX_NAME("_lines")).attr(QX_NAME("_members")).attr(QX_NAME("values"))();
    return per_object_request(p.self.attr(QX_NAME("_force_instructions")), selection_or_all(p.members, members),
                              p.by_load_case, "LineForcesByLoadCaseId", "LineForcesByLoadCombinationId",
                              QX_NAME("LineId"));
}

QX_SIGNATURE(SectionRequestParams,
             "(self, sections: List[Section], cases: List[LoadCombination], "
             "chain_index: int = 1) -> None");
// Common body of the two section requests, which differ only in the function name. It builds one
// instruction for each pair of combination and section.
py::object section_request(const SectionRequestParams& p, const char* function) {
    py::object interface = p.self.attr(QX_NAME("_sections"));
    // Both selections are copied before the first id is read, since reading ids may run Python
    // code that changes the lists. The sections need this most, as they are walked again for each
    // combination.
    py::tuple cases = qx::snapshot(p.cases);
    py::tuple sections = selection_or_all(p.sections, interface);
    py::str name(function);
    std::vector<std::pair<py::object, py::dict>> built;
    for (py::handle c : cases) {
        // Read once per combination and shared by all of its instructions, so these agree on the
        // id even if reading it runs Python code.
        py::object combination = id_of(c);
        // Sections vary fastest: two combinations and three sections give six instructions, first
        // the three sections of the first combination, then the three of the second. If either
        // selection is empty, nothing is built.
        for (py::handle s : sections)
            built.emplace_back(name, dict({{QX_NAME("Index"), id_of(s)},
                                           {QX_NAME("ChainIndex"), qx::borrow(p.chain_index)},
                                           {QX_NAME("LoadCombinationId"), combination},
                                           {QX_NAME("LoadLevelOrModeShapeOrTimeStep"), py::int_(1)},
                                           {QX_NAME("AnalysisType"), py::int_(0)}}));
    }
    // Added to the section interface's own list, not to one on this object. Results_serialize
    // reads that same list for its Sections key, so both places must change together.
    record_all(interface.attr(QX_NAME("_instructions")), built);
    return {};
}

py::object Results_section_surface_forces(const SectionRequestParams& p) {
    return section_request(p, "GetSegmentChainSurfaceForcesByLoadCombinationId");
}

py::object Results_section_surface_stresses(const SectionRequestParams& p) {
    return section_request(p, "GetSegmentChainSurfaceStressesByLoadCombinationId");
}

py::object Results_serialize(const qx::Self& p) {
    // Joins the two lists owned by this object with the one that section_request fills on the
    // section interface. A kind of request without instructions still has its key in the result.
    return dict(
        {{QX_NAME("Forces"), p.self.attr(QX_NAME("_force_instructions")).attr(QX_NAME("serialize"))()},
         {QX_NAME("Displacements"), p.self.attr(QX_NAME("_displacement_instructions")).attr(QX_NAME("serialize"))()},
         {QX_NAME("Sections"),
          p.self.attr(QX_NAME("_sections")).attr(QX_NAME("_instructions")).attr(QX_NAME("serialize"))()}});
}

// _CalculationInterface

py::object Calculations_init(const qx::Self& p) {
    // The list is made per instance, so calculations of different models stay apart. The attribute
    // has no leading underscore here, unlike the lists of ResultInterface.
    p.self.attr(QX_NAME("instructions")) = ns[QX_NAME("_InstructionList")]();
    return {};
}

py::object Calculations_create_linear_analysis(const qx::Self& p) {
    // The user interaction is fixed to AUTO_CORRECT. Model_serialize calls this method itself,
    // before it reads the interfaces, so the caller of a model does not have to ask for the
    // analysis.
    py::object auto_correct =
        ns[QX_NAME("_Calculation")].attr(QX_NAME("UserInteraction")).attr(QX_NAME("AUTO_CORRECT"));
    p.self.attr(QX_NAME("instructions"))
        .attr(QX_NAME("add_function"))("LinearAnalysis", dict({{QX_NAME("UserInteraction"), value_of(auto_correct)}}));
    return {};
}

py::object Calculations_serialize(const qx::Self& p) {
    // Returns what the list produces directly, without a dict around it; Model_serialize places it
    // under the key Calculation.
    return p.self.attr(QX_NAME("instructions")).attr(QX_NAME("serialize"))();
}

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

// Starts with a blank line because it is appended to a one-sentence summary in init_loads. The two
// section requests share it, having the same parameters.
const char* const SECTION_REQUEST_DOC =
    "\n\n:param sections: sections to request results on (None: all sections)\n"
    ":param cases: load combinations to request results for\n"
    ":param chain_index: index of the segment chain\n";

}  // namespace

void init_loads(qx::Module& m) {
    // The default values below are read from this class while the interfaces are being registered,
    // so Load must be in ns before init_loads runs, and so must LineSupport.
    py::object load = ns[QX_NAME("Load")];
    // Gives the bare word LINEAR in the signature texts its Python object. The node support
    // signature uses it six times and the line support signature three times, and both get it from
    // this one table.
    qx::Defaults linear = {{"LINEAR", ns[QX_NAME("LineSupport")].attr("NonLinearity").attr("LINEAR")}};

    // Of the classes made with interface_class here, this is the only one that registers its own
    // `__init__`, because it needs the line interface as an argument. Model_init must pass it
    // accordingly.
    qx::Class node_supports = interface_class(m, "NodeSupportInterface", "NodeSupport", "node_supports");
    node_supports.def({"__init__", NodeSupports_init})
        .def({"_find_node_member", NodeSupports_find_node_member})
        .def({"create_relative_to_member", NodeSupports_create_relative_to_member, NODE_SUPPORT_DOC, linear});
    node_supports.build();

    qx::Class line_supports = interface_class(m, "LineSupportInterface", "LineSupport", "line_supports");
    line_supports.def({"create_on_member", LineSupports_create_on_member, LINE_SUPPORT_DOC, linear});
    line_supports.build();

    qx::Class load_cases = interface_class(m, "LoadCaseInterface", "LoadCase", "load_cases");
    load_cases.def(
        {"create", LoadCases_create, "Create a load case.\n\n:param name: name of the load case (default: auto)"});
    load_cases.build();

    qx::Class loads = interface_class(m, "LoadInterface", "Load", "loads");
    loads
        .def({"create_domain_linear",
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
              Loads_create_domain_constant,
              "Create a constant distributed load on a domain.\n\n"
              ":param load_case: load case to which the load belongs\n"
              ":param domain: domain on which the load is applied\n"
              ":param load: magnitude of the load in x-, y- and z-direction [kN]\n"
              ":param distribution_type: distribution type\n"
              ":param system: coordinate system",
              {{"SURFACE", load.attr("SurfaceDistributionType").attr("SURFACE")},
               {"GLOBAL", load.attr("System").attr("GLOBAL")}}})
        .def({"create_domain_self_weight", Loads_create_domain_self_weight,
              "Create the self-weight load of a domain.\n\n:param load_case: load case to which the load belongs\n"
              ":param domain: domain whose self-weight is applied"})
        .def({"create_beam_self_weight", Loads_create_beam_self_weight,
              "Create the self-weight load of a beam.\n\n:param load_case: load case to which the load belongs\n"
              ":param member: beam whose self-weight is applied"});
    loads.build();

    qx::Class combinations = interface_class(m, "LoadCombinationInterface", "LoadCombination", "load_combinations");
    combinations.def({"create", LoadCombinations_create,
                      "Create a load combination.\n\n:param combination_type: load combination type\n"
                      ":param load_case_factors: factor per load case of the combination\n"
                      ":param name: name of the load combination (default: auto)"});
    combinations.build();

    qx::Class sections = interface_class(m, "SectionInterface", "Section", "sections");
    sections.def({"create", Sections_create,
                  "Create a section (segment) from coordinates, to obtain results from.\n\n"
                  ":param start_point: (x, y, z) position of the start point [m]\n"
                  ":param end_point: (x, y, z) position of the end point [m]\n"
                  ":param normal_vector: (x, y, z) components of the normal vector of the section plane [m]\n"
                  ":param name: name of the section (default: auto)"});
    sections.build();

    // Named variables, because the definitions below take c_str() pointers into them. As locals of
    // this function they outlive results.build(); a temporary string would be gone at the end of
    // its own statement.
    std::string forces_doc = qx::cat({"Request the surface forces on sections.", SECTION_REQUEST_DOC});
    std::string stresses_doc = qx::cat({"Request the surface stresses on sections.", SECTION_REQUEST_DOC});
    // Made with qx::Class directly instead of interface_class, as is the calculation class below:
    // both have their own `__init__` and create no handle objects.
    qx::Class results(m, "ResultInterface");
    results.def({"__init__", Results_init})
        .def({"nodal_displacements", Results_nodal_displacements,
              "Request the displacements of nodes.\n\n:param nodes: nodes to request results on (None: all nodes)\n"
              ":param by_load_case: True for results per load case, False per load combination"})
        .def({"nodal_support_forces", Results_nodal_support_forces,
              "Request the forces of node supports.\n\n"
              ":param node_supports: node supports to request results on (None: all node supports)\n"
              ":param by_load_case: True for results per load case, False per load combination"})
        .def({"line_forces", Results_line_forces,
              "Request the line forces of members.\n\n"
              ":param members: members to request results on (None: all members)\n"
              ":param by_load_case: True for results per load case, False per load combination"})
        .def({"section_surface_forces", Results_section_surface_forces, forces_doc.c_str()})
        .def({"section_surface_stresses", Results_section_surface_stresses, stresses_doc.c_str()})
        .def({"_serialize", "(self) -> dict", Results_serialize});
    results.build();

    qx::Class calculations(m, "_CalculationInterface");
    calculations.def({"__init__", "(self)", Calculations_init})
        .def({"create_linear_analysis", "(self) -> None", Calculations_create_linear_analysis})
        .def({"_serialize", "(self) -> dict", Calculations_serialize});
    calculations.build();
}

}  // namespace brennix
