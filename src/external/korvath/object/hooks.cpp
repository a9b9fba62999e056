// The checks of the constructors that do more than store: each raises ValueError with its fixed
// message, the first failing check winning. Enumerations are reached through the object, so a
// like-named member of another class never matches.
#include "module.h"

#include <unordered_set>

namespace korvath {
namespace {

const char* const DIRECTIONS[] = {"x", "y", "z", "rx", "ry", "rz"};

py::list members(const Ctx& c, const char* enumeration, std::initializer_list<const char*> names) {
    py::list out;
    for (const char* n : names) out.append(c.member((std::string(enumeration) + "." + n).c_str()));
    return out;
}

// A (plane, n) edge needs 0 < n <= the number of the plane's corner nodes.
void check_edge(py::handle edge) {
    py::object plane = qx::steal(PySequence_GetItem(edge.ptr(), 0));
    py::object number = qx::steal(PySequence_GetItem(edge.ptr(), 1));
    py::int_ count(py::len(plane.attr("corner_nodes")));
    if (qx::compare(number, py::int_(0), Py_GT) && qx::compare(number, count, Py_LE)) return;
    value_error("edge must be between 1 and number of edges on plane (" +
                std::to_string(py::len(plane.attr("corner_nodes"))) + ").");
}

void absolute_positions(Ctx& c) {
    if (c.equals("c_def", "CDef.ABSOLUTE") && (c.is_none("position_x1") || c.is_none("position_x2")))
        value_error("position_x1 and position_x2 must be set if c_def = " + qx::shown(c.arg("c_def")));
}

void edge_number(Ctx& c) {
    py::handle edge = c.arg("edge");
    if (PyTuple_Check(edge.ptr())) check_edge(edge);
}

void edge_number_if_corners(Ctx& c) {
    py::handle edge = c.arg("edge");
    if (!PyTuple_Check(edge.ptr())) return;
    py::object plane = qx::steal(PySequence_GetItem(edge.ptr(), 0));
    if (qx::truthy(plane.attr("_corner_nodes"))) check_edge(edge);
}

void line_support(Ctx& c) {
    py::list rotations = members(c, "Freedom", {"FREE", "RIGID", "FLEXIBLE", "NONLINEAR"});
    for (int i = 3; i < 6; ++i) {
        py::handle v = c.arg(DIRECTIONS[i]);
        if (!v.is_none() && !qx::contains(rotations, v))
            value_error(std::string(DIRECTIONS[i]) + " must be of type FREE | RIGID | FLEXIBLE | NONLINEAR");
    }
    py::list stiff = members(c, "Freedom", {"FLEXIBLE", "FLEXIBLE_PRESS_ONLY", "FLEXIBLE_TENSION_ONLY", "NONLINEAR"});
    for (const char* d : DIRECTIONS) {
        std::string s = std::string("stiffness_") + d;
        if (c.is_none(s.c_str()) && qx::contains(stiff, c.arg(d)))
            value_error(s + " must be defined when " + d + " = " + qx::shown(c.arg(d)));
    }
    py::object nonlinear = c.member("Freedom.NONLINEAR");
    for (const char* d : DIRECTIONS) {
        std::string f = std::string("function_") + d;
        if (c.is_none(f.c_str()) && equal(c.arg(d), nonlinear))
            value_error(f + " must be defined when " + d + " = " + qx::shown(c.arg(d)));
    }
}

void point_support_line(Ctx& c) {
    py::object flexible = c.member("Freedom.FLEXIBLE");
    for (const char* d : DIRECTIONS) {
        std::string s = std::string("stiffness_") + d;
        if (c.is_none(s.c_str()) && equal(c.arg(d), flexible))
            value_error(s + " must be defined when " + d + " = " + qx::shown(c.arg(d)));
    }
    py::handle repeat = c.arg("repeat");
    if (repeat.is_none()) return;
    if (qx::compare(repeat, py::int_(1), Py_LT)) value_error("repeat must be higher than 0");
    if (qx::compare(repeat, py::int_(1), Py_GT) && c.is_none("delta_x"))
        value_error("delta_x must be defined when repeat is higher than 1");
}

void solver_setup(Ctx& c) {
    py::handle theory = c.arg("bending_theory");
    if (qx::truthy(theory) && !qx::contains(py::make_tuple("mindlin", "kirchhoff"), theory))
        value_error("'bending_theory' should be one of 'mindlin' | 'kirchhoff'");
    py::handle solver = c.arg("solver_type");
    if (qx::truthy(solver) && !qx::contains(py::make_tuple("direct", "iterative"), solver))
        value_error("'solver_type' should be one of 'direct' | 'iterative'");
}

void subsoil(Ctx& c) {
    if (c.equals("c1z", "C1z.NONLINEAR_FUNCTION") && c.is_none("nonlinear_function"))
        value_error("nonlinear_function must be set with c1z = NONLINEAR_FUNCTION");
}

void selection(Ctx& c) {
    if (py::len(c.arg("objects")) == 0) value_error("Selection must have at least 1 object");
}

void plane(Ctx& c) {
    if (c.is_none("orthotropy") && c.equals("fem_model", "FEMModel.ORTHOTROPIC"))
        value_error("orthotropy must be defined when fem_model = " + qx::shown(c.arg("fem_model")));
}

void internal_edge(Ctx& c) {
    py::handle plane = c.arg("plane");
    py::object nodes = qx::steal(PyNumber_Add(plane.attr("corner_nodes").ptr(), plane.attr("internal_nodes").ptr()));
    if (!qx::contains(nodes, c.arg("node_1"))) value_error("Node 1 is not found as a corner or internal node of the plane");
    if (!qx::contains(nodes, c.arg("node_2"))) value_error("Node 2 is not found as a corner or internal node of the plane");
}

void cross_section_element(Ctx& c) {
    if (c.equals("element_type", "Type.POLYGON") && c.is_none("material"))
        value_error("GeneralCrossSectionElement of type Polygon should be assigned a material");
    if (c.equals("element_type", "Type.OPENING") && !c.is_none("material"))
        value_error("GeneralCrossSectionElement of type Opening cannot have a material assigned");
}

void rigid_arm_name(Ctx& c) {
    if (c.is_none("name")) c.set("name", py::str("N" + qx::str(c.arg("object_id"))));
}

void load_group(Ctx& c) {
    py::handle option = c.arg("load_option");
    if (c.equals("load_option", "LoadOption.PERMANENT")) {
        c.set("relation", py::none());
        c.set("load_type", py::none());
    } else if (c.equals("load_option", "LoadOption.VARIABLE")) {
        if (!py::isinstance(c.arg("relation"), c.member("RelationOption")))
            value_error("Relation type '" + qx::shown(c.arg("relation")) + "' is not a valid option'");
        if (!py::isinstance(c.arg("load_type"), c.member("LoadTypeOption")))
            value_error("Load type '" + qx::shown(c.arg("load_type")) + "' is not a valid option'");
    } else if (c.equals("load_option", "LoadOption.ACCIDENTAL")) {
        c.set("relation", c.member("RelationOption.EXCLUSIVE"));
        c.set("load_type", py::none());
    } else if (c.equals("load_option", "LoadOption.SEISMIC")) {
        if (!c.equals("relation", "RelationOption.EXCLUSIVE") && !c.equals("relation", "RelationOption.TOGETHER"))
            value_error("Relation type '" + qx::shown(c.arg("relation")) +
                        "' is not valid in combination with load type 'seismic'");
        c.set("load_type", py::none());
    } else {
        value_error("Load option '" + qx::shown(option) + "' is currently not implemented");
    }
}

void permanent_load_case(Ctx& c) {
    if (c.equals("load_type", "PermanentLoadType.SELF_WEIGHT")) {
        c.set("primary_effect", py::none());
    } else if (c.equals("load_type", "PermanentLoadType.PRIMARY_EFFECT")) {
        if (c.is_none("primary_effect")) value_error("Primary effect must be a valid load case'");
        c.set("direction", py::none());
    } else {
        c.set("direction", py::none());
        c.set("primary_effect", py::none());
    }
}

void variable_load_case(Ctx& c) {
    bool standard = c.equals("specification", "Specification.STANDARD");  // the argument as passed
    if (c.equals("load_type", "VariableLoadType.PRIMARY_EFFECT")) {
        if (c.is_none("primary_effect")) value_error("Primary effect must be a valid load case'");
        c.set("specification", c.member("Specification.STANDARD"));
    } else {
        c.set("primary_effect", py::none());
        if (c.is_none("specification"))
            value_error("Specification '" + qx::shown(c.arg("specification")) + "' is not a valid option'");
    }
    if (standard) {
        if (c.is_none("duration")) value_error("Duration '" + qx::shown(c.arg("duration")) + "' is not a valid option'");
    } else {
        c.set("duration", py::none());
    }
}

void result_class(Ctx& c) {
    py::handle combinations = c.arg("combinations"), nonlinear = c.arg("nonlinear_combinations");
    if (!qx::truthy(combinations) && !qx::truthy(nonlinear))
        value_error("A result class should at least consist of 'combinations' or 'nonlinear_combinations'.");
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

void free_surface_points(Ctx& c) {
    py::handle points = c.arg("points");
    Py_ssize_t count = points.is_none() || !qx::truthy(points) ? 0 : py::len(points);
    if (count < 3) value_error("Polygon must have at least 3 points");
    c.set("select", c.member(qx::truthy(c.arg("selection")) ? "Select.SELECT" : "Select.AUTO"));
}

void free_surface_magnitudes(Ctx& c) {
    py::object effective = c.self.attr("distribution");
    std::string given = qx::str(c.arg("distribution"));
    if (c.is_none("q2") &&
        (equal(effective, c.member("Distribution.DIR_X")) || equal(effective, c.member("Distribution.DIR_Y")) ||
         equal(effective, c.member("Distribution.POINTS"))))
        value_error("q2 should be defined with distribution = " + given + ".");
    if (c.is_none("q3") && equal(effective, c.member("Distribution.POINTS")))
        value_error("q3 should be defined with distribution = " + given + ".");
}

void thermal_surface_load(Ctx& c) {
    if (c.is_none("delta") && (c.is_none("top_delta") || c.is_none("bottom_delta")))
        value_error("top_delta and bottom_delta must be defined if delta = None");
}

void line_force_location(Ctx& c) {
    if (c.equals("c_sys", "CSys.LOCAL") && !c.equals("location", "Location.LENGTH"))
        value_error("location must be " + qx::shown(c.member("Location.LENGTH")) +
                    " with c_sys = " + qx::shown(c.arg("c_sys")) + ".");
}

}  // namespace

// Each hook with the parameters that it reads or sets, and the values that it adds.
const std::vector<Hook>& hook_table() {
    static const std::vector<Hook> table = {
        {"absolute_positions", absolute_positions, "c_def position_x1 position_x2"},
        {"edge_number", edge_number, "edge"},
        {"edge_number_if_corners", edge_number_if_corners, "edge"},
        {"line_support", line_support,
         "x y z rx ry rz stiffness_x stiffness_y stiffness_z stiffness_rx stiffness_ry stiffness_rz "
         "function_x function_y function_z function_rx function_ry function_rz"},
        {"point_support_line", point_support_line,
         "x y z rx ry rz stiffness_x stiffness_y stiffness_z stiffness_rx stiffness_ry stiffness_rz repeat delta_x"},
        {"solver_setup", solver_setup, "bending_theory solver_type"},
        {"subsoil", subsoil, "c1z nonlinear_function"},
        {"selection", selection, "objects"},
        {"plane", plane, "orthotropy fem_model"},
        {"internal_edge", internal_edge, "plane node_1 node_2"},
        {"cross_section_element", cross_section_element, "element_type material"},
        {"rigid_arm_name", rigid_arm_name, "name object_id"},
        {"load_group", load_group, "load_option relation load_type"},
        {"permanent_load_case", permanent_load_case, "load_type primary_effect direction"},
        {"variable_load_case", variable_load_case, "specification load_type primary_effect duration"},
        {"result_class", result_class, "combinations nonlinear_combinations"},
        {"free_surface_points", free_surface_points, "points selection", "select"},
        {"free_surface_magnitudes", free_surface_magnitudes, "distribution q2 q3"},
        {"thermal_surface_load", thermal_surface_load, "delta top_delta bottom_delta"},
        {"line_force_location", line_force_location, "c_sys location"},
    };
    return table;
}

}  // namespace korvath
