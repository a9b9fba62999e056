// The checks of the constructors that do more than store: each raises ValueError with its fixed
// message, the first failing check winning. Enumerations are reached through the object, so a
// like-named member of another class never matches.
#include "module.h"

#include <unordered_set>

namespace korvath {
namespace {

// Validates constructor arguments that depend on one another, and in a few cases rewrites them.
// Each hook takes the context of the object being built and a struct of named arguments; it either
// returns, having possibly set some of those arguments, or raises through value_error. hook_table
// pairs each function with the string by which class rows, such as those in free_loads.cpp and
// line_supports.cpp, name it, so a new hook needs an entry there as well.
const char* const DIRECTIONS[] = {"x", "y", "z", "rx", "ry", "rz"};

// Joins enumeration and name with a dot, so "Freedom" and "FREE" become the lookup "Freedom.FREE".
py::list members(const Ctx& c, const char* enumeration, std::initializer_list<const char*> names) {
    py::list out;
    for (const char* n : names) out.append(c.member((std::string(enumeration) + "." + n).c_str()));
    return out;
}

// A (plane, n) edge needs 0 < n <= the number of the plane's corner nodes.
void check_edge(py::handle edge) {
    py::object plane = qx::steal(PySequence_GetItem(edge.ptr(), 0));
    py::object number = qx::steal(PySequence_GetItem(edge.ptr(), 1));
    py::int_ count(py::len(plane.attr(QX_NAME("corner_nodes"))));
    // With four corner nodes, 1 to 4 return here, while 0 and 5 fall through to the error.
    if (qx::compare(number, py::int_(0), Py_GT) && qx::compare(number, count, Py_LE)) return;
    value_error("edge must be between 1 and number of edges on plane (" +
                std::to_string(py::len(plane.attr(QX_NAME("corner_nodes")))) + ").");
}

QX_HOOK_NAMES(AbsolutePositionsNames, c_def, position_x1, position_x2);
// Positions are tested for None rather than truth, so 0.0 counts as set.
void absolute_positions(Ctx& c, const AbsolutePositionsNames& p) {
    if (c.equals(p.c_def, "CDef.ABSOLUTE") && (p.position_x1.is_none() || p.position_x2.is_none()))
        value_error("position_x1 and position_x2 must be set if c_def = " + qx::shown(p.c_def));
}

QX_HOOK_NAMES(EdgeNumberNames, edge);
// An edge that is not a tuple, such as an InternalEdge, has no number to check and passes.
void edge_number(Ctx&, const EdgeNumberNames& p) {
    py::handle edge = p.edge;
    if (PyTuple_Check(edge.ptr())) check_edge(edge);
}

// Like edge_number, but skips the check while the plane's stored _corner_nodes is empty or None,
// as there is then no count to measure the number against.
void edge_number_if_corners(Ctx&, const EdgeNumberNames& p) {
    py::handle edge = p.edge;
    if (!PyTuple_Check(edge.ptr())) return;
    py::object plane = qx::steal(PySequence_GetItem(edge.ptr(), 0));
    if (qx::truthy(plane.attr(QX_NAME("_corner_nodes")))) check_edge(edge);
}

QX_HOOK_NAMES(LineSupportNames, x, y, z, rx, ry, rz, stiffness_x, stiffness_y, stiffness_z, stiffness_rx, stiffness_ry,
              stiffness_rz, function_x, function_y, function_z, function_rx, function_ry, function_rz);
// Runs three passes over the directions, and their order decides which message the caller sees. A
// NONLINEAR direction needs both a stiffness and a function: z = NONLINEAR with neither reports
// stiffness_z first. A direction left as None passes all three.
void line_support(Ctx& c, const LineSupportNames& p) {
    // The three arrays share the order of DIRECTIONS, so index i means the same direction in each
    // and in the message: 2 is z, stiffness_z and function_z.
    const Slot freedom[] = {p.x, p.y, p.z, p.rx, p.ry, p.rz};
    const Slot stiffness[] = {p.stiffness_x,  p.stiffness_y,  p.stiffness_z,
                              p.stiffness_rx, p.stiffness_ry, p.stiffness_rz};
    const Slot function[] = {p.function_x, p.function_y, p.function_z, p.function_rx, p.function_ry, p.function_rz};
    py::list rotations = members(c, "Freedom", {"FREE", "RIGID", "FLEXIBLE", "NONLINEAR"});
    // Starts at 3 to cover rx, ry and rz alone. The list lacks the press-only and tension-only
    // members, so ry = FLEXIBLE_PRESS_ONLY is refused here, while z = FLEXIBLE_PRESS_ONLY goes on
    // and needs stiffness_z.
    for (int i = 3; i < 6; ++i) {
        if (!freedom[i].is_none() && !qx::contains(rotations, freedom[i]))
            value_error(std::string(DIRECTIONS[i]) + " must be of type FREE | RIGID | FLEXIBLE | NONLINEAR");
    }
    py::list stiff = members(c, "Freedom", {"FLEXIBLE", "FLEXIBLE_PRESS_ONLY", "FLEXIBLE_TENSION_ONLY", "NONLINEAR"});
    for (int i = 0; i < 6; ++i)
        if (stiffness[i].is_none() && qx::contains(stiff, freedom[i]))
            value_error(std::string("stiffness_") + DIRECTIONS[i] + " must be defined when " + DIRECTIONS[i] + " = " +
                        qx::shown(freedom[i]));
    py::object nonlinear = c.member("Freedom.NONLINEAR");
    for (int i = 0; i < 6; ++i)
        if (function[i].is_none() && equal(freedom[i], nonlinear))
            value_error(std::string("function_") + DIRECTIONS[i] + " must be defined when " + DIRECTIONS[i] + " = " +
                        qx::shown(freedom[i]));
}

QX_HOOK_NAMES(PointSupportLineNames, x, y, z, rx, ry, rz, stiffness_x, stiffness_y, stiffness_z, stiffness_rx,
              stiffness_ry, stiffness_rz, repeat, delta_x);
// Requires a stiffness for FLEXIBLE alone, a narrower rule than in line_support, then checks
// repeat and delta_x together: repeat = 1 needs no delta_x, repeat = 2 does.
void point_support_line(Ctx& c, const PointSupportLineNames& p) {
    const Slot freedom[] = {p.x, p.y, p.z, p.rx, p.ry, p.rz};
    const Slot stiffness[] = {p.stiffness_x,  p.stiffness_y,  p.stiffness_z,
                              p.stiffness_rx, p.stiffness_ry, p.stiffness_rz};
    py::object flexible = c.member("Freedom.FLEXIBLE");
    for (int i = 0; i < 6; ++i)
        if (stiffness[i].is_none() && equal(freedom[i], flexible))
            value_error(std::string("stiffness_") + DIRECTIONS[i] + " must be defined when " + DIRECTIONS[i] + " = " +
                        qx::shown(freedom[i]));
    py::handle repeat = p.repeat;
    // None has to leave here, because the comparisons below need a number: None < 1 is a TypeError
    // in Python.
    if (repeat.is_none()) return;
    if (qx::compare(repeat, py::int_(1), Py_LT)) value_error("repeat must be higher than 0");
    if (qx::compare(repeat, py::int_(1), Py_GT) && p.delta_x.is_none())
        value_error("delta_x must be defined when repeat is higher than 1");
}

QX_HOOK_NAMES(SolverSetupNames, bending_theory, solver_type);
// Both settings are optional, and a None or empty value skips its check. The match is on exact
// lower-case text, so "Mindlin" is refused.
void solver_setup(Ctx&, const SolverSetupNames& p) {
    py::handle theory = p.bending_theory;
    if (qx::truthy(theory) && !qx::contains(py::make_tuple("mindlin", "kirchhoff"), theory))
        value_error("'bending_theory' should be one of 'mindlin' | 'kirchhoff'");
    py::handle solver = p.solver_type;
    if (qx::truthy(solver) && !qx::contains(py::make_tuple("direct", "iterative"), solver))
        value_error("'solver_type' should be one of 'direct' | 'iterative'");
}

QX_HOOK_NAMES(SubsoilNames, c1z, nonlinear_function);
// Works one way only: a nonlinear_function given with another c1z is accepted.
void subsoil(Ctx& c, const SubsoilNames& p) {
    if (c.equals(p.c1z, "C1z.NONLINEAR_FUNCTION") && p.nonlinear_function.is_none())
        value_error("nonlinear_function must be set with c1z = NONLINEAR_FUNCTION");
}

QX_HOOK_NAMES(SelectionNames, objects);
void selection(Ctx&, const SelectionNames& p) {
    if (py::len(p.objects) == 0) value_error("Selection must have at least 1 object");
}

QX_HOOK_NAMES(PlaneNames, orthotropy, fem_model);
void plane(Ctx& c, const PlaneNames& p) {
    if (p.orthotropy.is_none() && c.equals(p.fem_model, "FEMModel.ORTHOTROPIC"))
        value_error("orthotropy must be defined when fem_model = " + qx::shown(p.fem_model));
}

QX_HOOK_NAMES(InternalEdgeNames, plane, node_1, node_2);
void internal_edge(Ctx&, const InternalEdgeNames& p) {
    py::handle plane = p.plane;
    // Joins the two collections with Python's +, so their types must be addable, such as two
    // lists; a list and a tuple would raise TypeError. A node from either part satisfies the
    // checks below.
    py::object nodes =
        qx::steal(PyNumber_Add(plane.attr(QX_NAME("corner_nodes")).ptr(), plane.attr(QX_NAME("internal_nodes")).ptr()));
    if (!qx::contains(nodes, p.node_1)) value_error("Node 1 is not found as a corner or internal node of the plane");
    if (!qx::contains(nodes, p.node_2)) value_error("Node 2 is not found as a corner or internal node of the plane");
}

QX_HOOK_NAMES(CrossSectionElementNames, element_type, material);
// A polygon must have a material and an opening must not; other element types pass with or without
// one.
void cross_section_element(Ctx& c, const CrossSectionElementNames& p) {
    if (c.equals(p.element_type, "Type.POLYGON") && p.material.is_none())
        value_error("GeneralCrossSectionElement of type Polygon should be assigned a material");
    if (c.equals(p.element_type, "Type.OPENING") && !p.material.is_none())
        value_error("GeneralCrossSectionElement of type Opening cannot have a material assigned");
}

QX_HOOK_NAMES(RigidArmNames, name, object_id);
// Raises no error of its own, but fills in a missing name: object_id 7 gives "N7". An empty string
// is not None and is kept.
void rigid_arm_name(Ctx&, const RigidArmNames& p) {
    if (p.name.is_none()) p.name.set(py::str("N" + qx::str(p.object_id)));
}

QX_HOOK_NAMES(LoadGroupNames, load_option, relation, load_type);
// Brings relation and load_type in line with load_option, replacing some values instead of
// refusing them. Only VARIABLE keeps both as passed, once each proves to be a member of its
// enumeration.
void load_group(Ctx& c, const LoadGroupNames& p) {
    py::handle option = p.load_option;
    if (c.equals(option, "LoadOption.PERMANENT")) {
        p.relation.set(py::none());
        p.load_type.set(py::none());
    } else if (c.equals(option, "LoadOption.VARIABLE")) {
        if (!py::isinstance(p.relation, c.member("RelationOption")))
            value_error("Relation type '" + qx::shown(p.relation) + "' is not a valid option'");
        if (!py::isinstance(p.load_type, c.member("LoadTypeOption")))
            value_error("Load type '" + qx::shown(p.load_type) + "' is not a valid option'");
    } else if (c.equals(option, "LoadOption.ACCIDENTAL")) {
        // Whatever relation was passed is overwritten, so even TOGETHER becomes EXCLUSIVE.
        p.relation.set(c.member("RelationOption.EXCLUSIVE"));
        p.load_type.set(py::none());
    } else if (c.equals(option, "LoadOption.SEISMIC")) {
        if (!c.equals(p.relation, "RelationOption.EXCLUSIVE") && !c.equals(p.relation, "RelationOption.TOGETHER"))
            value_error("Relation type '" + qx::shown(p.relation) +
                        "' is not valid in combination with load type 'seismic'");
        p.load_type.set(py::none());
    } else {
        value_error("Load option '" + qx::shown(option) + "' is currently not implemented");
    }
}

QX_HOOK_NAMES(PermanentLoadCaseNames, load_type, primary_effect, direction);
// Keeps at most one of the two dependent values: direction for SELF_WEIGHT, primary_effect for
// PRIMARY_EFFECT, neither for other types.
void permanent_load_case(Ctx& c, const PermanentLoadCaseNames& p) {
    if (c.equals(p.load_type, "PermanentLoadType.SELF_WEIGHT")) {
        p.primary_effect.set(py::none());
    } else if (c.equals(p.load_type, "PermanentLoadType.PRIMARY_EFFECT")) {
        if (p.primary_effect.is_none()) value_error("Primary effect must be a valid load case'");
        p.direction.set(py::none());
    } else {
        p.direction.set(py::none());
        p.primary_effect.set(py::none());
    }
}

QX_HOOK_NAMES(VariableLoadCaseNames, specification, load_type, primary_effect, duration);
void variable_load_case(Ctx& c, const VariableLoadCaseNames& p) {
    // Must be worked out before p.specification is overwritten below. A PRIMARY_EFFECT case passed
    // with specification None therefore ends with STANDARD as its specification and None as its
    // duration.
    bool standard = c.equals(p.specification, "Specification.STANDARD");  // the argument as passed
    if (c.equals(p.load_type, "VariableLoadType.PRIMARY_EFFECT")) {
        if (p.primary_effect.is_none()) value_error("Primary effect must be a valid load case'");
        p.specification.set(c.member("Specification.STANDARD"));
    } else {
        p.primary_effect.set(py::none());
        if (p.specification.is_none())
            value_error("Specification '" + qx::shown(p.specification) + "' is not a valid option'");
    }
    // A duration is mandatory when STANDARD was passed; otherwise it is dropped, whatever its
    // value.
    if (standard) {
        if (p.duration.is_none()) value_error("Duration '" + qx::shown(p.duration) + "' is not a valid option'");
    } else {
        p.duration.set(py::none());
    }
}

QX_HOOK_NAMES(ResultClassNames, combinations, nonlinear_combinations);
void result_class(Ctx&, const ResultClassNames& p) {
    py::handle combinations = p.combinations, nonlinear = p.nonlinear_combinations;
    if (!qx::truthy(combinations) && !qx::truthy(nonlinear))
        value_error("A result class should at least consist of 'combinations' or 'nonlinear_combinations'.");
    // Compares the number of distinct object pointers with the number of items, so duplicates are
    // found by identity, not by Python equality: [a, a] gives one pointer for two items and fails.
    // An empty sequence gives 0 and 0 and passes.
    auto unique = [](py::handle items) {
        std::unordered_set<PyObject*> seen;
        Py_ssize_t n = 0;
        for (auto item : py::iter(items)) {
            seen.insert(item.ptr());
            ++n;
        }
        return static_cast<Py_ssize_t>(seen.size()) == n;
    };
    if (!unique(combinations)) value_error("A result class can only consist of a unique set of load combinations.");
    if (!unique(nonlinear))
        value_error("A result class can only consist of a unique set of nonlinear load combinations.");
}

QX_HOOK_NAMES(FreeSurfacePointsNames, points, selection, select);
// Also supplies select, which the FreeSurfaceLoad signature lacks: a non-empty selection gives
// Select.SELECT, an empty one or None gives Select.AUTO.
void free_surface_points(Ctx& c, const FreeSurfacePointsNames& p) {
    py::handle points = p.points;
    // None and an empty list both count as 0, which keeps len away from None.
    Py_ssize_t count = points.is_none() || !qx::truthy(points) ? 0 : py::len(points);
    if (count < 3) value_error("Polygon must have at least 3 points");
    p.select.set(c.member(qx::truthy(p.selection) ? "Select.SELECT" : "Select.AUTO"));
}

QX_HOOK_NAMES(FreeSurfaceMagnitudesNames, distribution, q2, q3);
void free_surface_magnitudes(Ctx& c, const FreeSurfaceMagnitudesNames& p) {
    // Reads the property, not the argument, so a distribution left as None is judged by its
    // default, Distribution.POINTS. The message still shows the argument as given and can read
    // "distribution = None".
    py::object effective = c.self.attr(QX_NAME("distribution"));
    std::string given = qx::str(p.distribution);
    // DIR_X, DIR_Y and POINTS need q2, and POINTS alone needs q3 as well.
    if (p.q2.is_none() &&
        (equal(effective, c.member("Distribution.DIR_X")) || equal(effective, c.member("Distribution.DIR_Y")) ||
         equal(effective, c.member("Distribution.POINTS"))))
        value_error("q2 should be defined with distribution = " + given + ".");
    if (p.q3.is_none() && equal(effective, c.member("Distribution.POINTS")))
        value_error("q3 should be defined with distribution = " + given + ".");
}

QX_HOOK_NAMES(ThermalSurfaceLoadNames, delta, top_delta, bottom_delta);
// A delta that is set, even to 0, is enough; without it, one of top_delta and bottom_delta alone
// does not do.
void thermal_surface_load(Ctx&, const ThermalSurfaceLoadNames& p) {
    if (p.delta.is_none() && (p.top_delta.is_none() || p.bottom_delta.is_none()))
        value_error("top_delta and bottom_delta must be defined if delta = None");
}

QX_HOOK_NAMES(LineForceLocationNames, c_sys, location);
// Only LOCAL restricts the location; with any other c_sys it goes unchecked.
void line_force_location(Ctx& c, const LineForceLocationNames& p) {
    if (c.equals(p.c_sys, "CSys.LOCAL") && !c.equals(p.location, "Location.LENGTH"))
        value_error("location must be " + qx::shown(c.member("Location.LENGTH")) +
                    " with c_sys = " + qx::shown(p.c_sys) + ".");
}

}  // namespace

// Each hook by name; the names that it reads and sets are its names struct's, and the values that
// it adds are listed here.
const std::vector<Hook>& hook_table() {
    // The strings are the names that rows use in .check, .after_base and .then. The third entry of
    // free_surface_points declares select as a value that the hook adds to the arguments.
    static const qx::Forever<std::vector<Hook>> table{
        {"absolute_positions", absolute_positions},
        {"edge_number", edge_number},
        {"edge_number_if_corners", edge_number_if_corners},
        {"line_support", line_support},
        {"point_support_line", point_support_line},
        {"solver_setup", solver_setup},
        {"subsoil", subsoil},
        {"selection", selection},
        {"plane", plane},
        {"internal_edge", internal_edge},
        {"cross_section_element", cross_section_element},
        {"rigid_arm_name", rigid_arm_name},
        {"load_group", load_group},
        {"permanent_load_case", permanent_load_case},
        {"variable_load_case", variable_load_case},
        {"result_class", result_class},
        {"free_surface_points", free_surface_points, "select"},
        {"free_surface_magnitudes", free_surface_magnitudes},
        {"thermal_surface_load", thermal_surface_load},
        {"line_force_location", line_force_location},
    };
    return *table;
}

}  // namespace korvath
