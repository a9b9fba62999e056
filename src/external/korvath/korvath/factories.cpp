// The factories of Model, one row each, in source order. A row either names a hand-written body
// or says what the common body does: the reference checks in order, the container, the naming
// rule and the constructor call.
//
// checks: `;`-separated; `param@_container=message` (the value must be in the container),
// `?param@...` (only when the value is true), `*param@...` (every element, in order),
// `?*param@...` (every element of a true value), `edge` (a plane edge: a tuple's plane in
// `_planes`, anything else in `_internal_edges`). `_layers` stands for the values of the layer
// dictionary.
// naming: "" (the `name` argument unchanged), a prefix (a false name becomes prefix + number),
// or "=PREFIX" (always prefix + number).
// args: the constructor's arguments, space-separated: `#` the number, `$` the name, a parameter
// by position, `=param` a parameter by keyword.
#include "module.h"
#include "model.h"

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace korvath {
namespace {

struct Row {
    const char* name;
    const char* signature;
    const char* doc;
    qx::Body body;  // hand-written (bound to nothing), or nullptr for the common body
    const char* checks = "";
    const char* container = nullptr;
    const char* naming = "";
    const char* ctor = nullptr;
    const char* args = "";
    qx::Defaults defaults = {};
};


struct Check {
    enum Kind { In, Each, Edge } kind;
    bool optional;
    int slot;
    py::object container;  // interned attribute name
    bool layers;
    std::string message;
};

struct Arg {
    enum Kind { Number, Name, Param } kind;
    int slot = -1;
    py::object keyword;  // null: positional
};

struct Compiled {
    std::vector<Check> checks;
    py::object container;
    bool layers_dict = false;
    std::string prefix;
    bool always_prefix = false;
    int name_slot = -1;
    std::unique_ptr<qx::Name> ctor;  // class name, looked up in the module at call time
    std::vector<Arg> args;
};


std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

py::object interned(const std::string& s) { return qx::steal(PyUnicode_InternFromString(s.c_str())); }

py::object container_of(py::handle self, const py::object& name, bool layers) {
    py::object c = self.attr(name);
    return layers ? c.attr(QX_NAME("values"))() : c;
}

py::object common_body(Args a) {
    const Compiled& c = *static_cast<const Compiled*>(PyCapsule_GetPointer(a[0].ptr(), nullptr));
    py::handle self = a[1];
    auto param = [&](int slot) { return a[1 + slot]; };
    for (const Check& k : c.checks) {
        py::handle value = param(k.slot);
        if (k.optional && !qx::truthy(value)) continue;
        switch (k.kind) {
            case Check::In:
                require_in(value, container_of(self, k.container, k.layers), k.message.c_str());
                break;
            case Check::Each:
                for (py::handle item : value)
                    require_in(item, container_of(self, k.container, k.layers), k.message.c_str());
                break;
            case Check::Edge:
                if (PyTuple_Check(value.ptr())) {
                    py::object plane = qx::steal(PySequence_GetItem(value.ptr(), 0));
                    require_in(plane, self.attr(QX_NAME("_planes")), "Plane not defined in current model");
                } else {
                    require_in(value, self.attr(QX_NAME("_internal_edges")), "InternalEdge not defined in current model");
                }
                break;
        }
    }
    py::object container = self.attr(c.container);
    Py_ssize_t length = PyObject_Length(container.ptr());
    if (length < 0) throw py::error_already_set();
    py::int_ number(length + 1);
    py::object name;
    if (c.name_slot >= 0) name = qx::borrow(param(c.name_slot));
    if (c.always_prefix || (!c.prefix.empty() && !qx::truthy(name)))
        name = py::str(c.prefix + std::to_string(length + 1));
    py::list positional;
    py::dict keywords;
    for (const Arg& arg : c.args) {
        py::object v = arg.kind == Arg::Number ? py::object(number)
                       : arg.kind == Arg::Name ? name
                                               : qx::borrow(param(arg.slot));
        if (arg.keyword) qx::set_item(keywords, arg.keyword, v);
        else positional.append(v);
    }
    py::object cls = ns[*c.ctor];
    py::object obj = qx::steal(PyObject_Call(cls.ptr(), py::tuple(positional).ptr(), keywords.ptr()));
    container.attr("append")(obj);
    return obj;
}

// clang-format off
std::vector<Row>& rows() {
    static auto* table = new std::vector<Row>{
    {"create_layer", "(self, name: str = None, *, comment: str = None, structural_model_only: bool = None, current_used_activity: bool = None) -> Layer",
     "Method to construct a layer.\n\n:param name: name of the layer (default 'Layer{i}'); duplicate layer names are not allowed\n:param comment: optional comment\n:param structural_model_only: True if the layer is not taken into account for the calculation (default False)\n:param current_used_activity: True if the layer is visible on the screen (default True)\n",
     Model_create_layer},
    {"update_concrete_material", "(self, object_id: int, name: str, part: Concrete.ECPart, thermal_expansion: float = None, unit_mass: float = None, wet_density: float = None, e_modulus: float = None, poisson: float = None, g_modulus: float = None, log_decrement: float = None, specific_heat: float = None, thermal_conductivity: float = None, *, fck: float = None) -> Concrete",
     "Method to update specific properties of a concrete material that already exists in the KORVATH *.esa model file.\n",
     Model_update_concrete_material},
    {"create_nonlinear_function", "(self, name: str, function_type: NonLinearFunction.Type, positive_end: NonLinearFunction.Support, negative_end: NonLinearFunction.Support, impulse: List[Tuple[float, float]]) -> NonLinearFunction",
     "Method to construct a non-linear function.\n", nullptr, "", "_nonlinear_functions", "", "NonLinearFunction",
     "# $ function_type positive_end negative_end impulse"},
    {"create_subsoil", "(self, name: str, *, stiffness: float, c1x: float = None, c1y: float = None, c1z: Subsoil.C1z = None, nonlinear_function: NonLinearFunction = None, c2x: float = None, c2y: float = None, is_drained: bool = None, water_air_in_clay_subgrade: bool = None, specific_weight: float = None, fi: float = None, sigma_oc: float = None, c: float = None, cu: float = None) -> Subsoil",
     "Method to construct a subsoil.\n", nullptr,
     "?nonlinear_function@_nonlinear_functions=Non-linear function not defined in current model", "_subsoils", "",
     "Subsoil", "# $ stiffness c1x c1y c1z nonlinear_function c2x c2y is_drained water_air_in_clay_subgrade specific_weight fi sigma_oc c cu"},
    {"create_orthotropy", "(self, name: str, material: Material, thickness: float, D11: float = None, D22: float = None, D12: float = None, D33: float = None, D44: float = None, D55: float = None, d11: float = None, d22: float = None, d12: float = None, d33: float = None, kxy: float = None, kyx: float = None) -> Orthotropy",
     "Method to construct an orthotropy.\n", nullptr, "", "_orthotropy_objects", "", "Orthotropy",
     "# $ material thickness D11 D22 D12 D33 D44 D55 d11 d22 d12 d33 kxy kyx"},
    {"create_selection", "(self, name: str, objects: List[KorvathObject]) -> Selection",
     "::version(v14.1.0)\n\nMethod to construct a named selection.\n\n:param name: name that will be shown in KORVATH\n:param objects: objects that are part of the selection, created within this model\n",
     Model_create_selection},
    {"create_arbitrary_profile_span", "(self, length: float, type_of_css: ArbitraryProfileSpan.TypeOfCss, cross_section_start: CrossSection, cross_section_end: CrossSection, alignment: ArbitraryProfileSpan.Alignment) -> ArbitraryProfileSpan",
     "Method to construct an arbitrary profile span, which is needed to construct an arbitrary profile.\n",
     Model_create_arbitrary_profile_span},
    {"create_rectangular_cross_section", "(self, name: str, material: Material, width: float, height: float) -> RectangularCrossSection",
     "Method to construct a rectangular cross-section.\n", nullptr, "", "_cross_sections", "",
     "RectangularCrossSection", "# $ material width height"},
    {"create_circular_cross_section", "(self, name: str, material: Material, diameter: float) -> CircularCrossSection",
     "Method to construct a circular cross-section.\n", nullptr, "", "_cross_sections", "", "CircularCrossSection",
     "# $ material diameter"},
    {"create_circular_hollow_cross_section", "(self, name: str, material: Material, diameter: float, thickness: float) -> CircularHollowCrossSection",
     "Method to construct a circular hollow cross-section.\n", nullptr, "", "_cross_sections", "",
     "CircularHollowCrossSection", "# $ material diameter thickness"},
    {"create_circular_composed_cross_section", "(self, name: str, material: Material, material_2: Material, diameter: float, thickness: float) -> CircularComposedCrossSection",
     "Method to construct a circular cross-section composed of two materials.\n", nullptr, "", "_cross_sections", "",
     "CircularComposedCrossSection", "# $ material material_2 diameter thickness"},
    {"create_numerical_cross_section", "(self, name: str, material: Material, *, A: float = None, Ay: float = None, Az: float = None, AL: float = None, AD: float = None, cYUCS: float = None, cZUCS: float = None, alpha: float = None, Iy: float = None, Iz: float = None, Wely: float = None, Welz: float = None, Wply: float = None, Wplz: float = None, Mply_plus: float = None, Mply_min: float = None, Mplz_plus: float = None, Mplz_min: float = None, dy: float = None, dz: float = None, It: float = None, Iw: float = None, beta_y: float = None, beta_z: float = None) -> NumericalCrossSection",
     "Method to construct a numerical cross-section.\n", nullptr, "", "_cross_sections", "", "NumericalCrossSection",
     "# $ material =A =Ay =Az =AL =AD =cYUCS =cZUCS =alpha =Iy =Iz =Wely =Welz =Wply =Wplz =Mply_plus =Mply_min =Mplz_plus =Mplz_min =dy =dz =It =Iw =beta_y =beta_z"},
    {"create_library_cross_section", "(self, section: LibraryCrossSection.Section, profile: str, material: Material, *, name: str = None) -> LibraryCrossSection",
     "::version(v13.1.0)\n\nMethod to construct a cross-section from the KORVATH section library.\n", nullptr, "",
     "_cross_sections", "CS", "LibraryCrossSection", "# $ material section profile"},
    {"create_general_cross_section_element", "(self, name: str, element_type: GeneralCrossSectionElement.Type, points: Sequence[Tuple[float, float]], *, material: Material = None) -> GeneralCrossSectionElement",
     "::version(v14.7.0)\n\nMethod to construct an element of a general cross-section.\n", nullptr, "",
     "_general_cross_section_elements", "", "GeneralCrossSectionElement", "$ element_type points =material"},
    {"create_general_cross_section", "(self, elements: Sequence[GeneralCrossSectionElement], *, name: str = None) -> GeneralCrossSection",
     "::version(v14.7.0)\n\nMethod to construct a general cross-section from one polygon and its openings.\n",
     Model_create_general_cross_section},
    {"create_node", "(self, name: str, x: float, y: float, z: float) -> Node",
     "Method to construct a node.\n", nullptr, "", "_nodes", "", "Node", "# $ x y z"},
    {"create_beam", "(self, begin_node: Node, end_node: Node, cross_section: CrossSection, *, name: str = None, ez: float = None, lcs_rotation: float = None, layer: Layer = None) -> Beam",
     "Method to construct a beam.\n", nullptr,
     "begin_node@_nodes=Begin node not defined in current model;end_node@_nodes=End node not defined in current model;"
     "cross_section@_cross_sections=Cross-section not defined in current model;?layer@_layers=Layer not defined in current model",
     "_beams", "B", "Beam", "# $ begin_node end_node cross_section ez lcs_rotation layer"},
    {"create_cross_link", "(self, beam_1: Beam, beam_2: Beam, *, name: str = None) -> CrossLink",
     "::version(v13.1.0)\n\nMethod to construct a cross link between two beams.\n", nullptr,
     "beam_1@_beams=Beam 1 not defined in current model;beam_2@_beams=Beam 2 not defined in current model",
     "_cross_links", "CL", "CrossLink", "# $ beam_1 beam_2"},
    {"create_arbitrary_profile", "(self, name: str, beam: Beam, c_def: ArbitraryProfile.CDef, cross_section: CrossSection, spans: List[ArbitraryProfileSpan]) -> ArbitraryProfile",
     "Method to construct an arbitrary profile.\n", nullptr,
     "beam@_beams=Beam not defined in current model;cross_section@_cross_sections=Cross-section not defined in current model;"
     "*spans@_arbitrary_profile_spans=One or more spans not defined in current model",
     "_arbitrary_profiles", "", "ArbitraryProfile", "# $ beam c_def cross_section spans"},
    {"create_hinge_on_beam", "(self, beam: Beam, position: HingeOnBeam.Position, *, name: str = None, freedom_ux: HingeOnBeam.Freedom = RIGID, freedom_uy: HingeOnBeam.Freedom = RIGID, freedom_uz: HingeOnBeam.Freedom = RIGID, freedom_fix: HingeOnBeam.Freedom = RIGID, freedom_fiy: HingeOnBeam.Freedom = FREE, freedom_fiz: HingeOnBeam.Freedom = RIGID, stiffness_ux: float = 0, stiffness_uy: float = 0, stiffness_uz: float = 0, stiffness_fix: float = 0, stiffness_fiy: float = 0, stiffness_fiz: float = 0) -> HingeOnBeam",
     "Method to construct a hinge on a beam.\n", nullptr, "beam@_beams=Beam not defined in current model",
     "_hinges_on_beam", "H", "HingeOnBeam",
     "# $ beam position freedom_ux freedom_uy freedom_uz freedom_fix freedom_fiy freedom_fiz stiffness_ux stiffness_uy stiffness_uz stiffness_fix stiffness_fiy stiffness_fiz"},
    {"create_section_on_beam", "(self, name: str, beam: Beam, c_def: SectionOnBeam.CDef, position_x: float, origin: SectionOnBeam.Origin, repeat: int, delta_x: float) -> SectionOnBeam",
     "Method to construct a section on a beam, which can be used to receive calculation results on its position.\n",
     nullptr, "beam@_beams=Beam not defined in current model", "_sections_on_beam", "", "SectionOnBeam",
     "# $ beam c_def position_x origin repeat delta_x"},
    {"create_section_on_plane", "(self, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], *, name: str, draw: SectionOnPlane.Draw = None, direction_of_cut: Tuple[float, float, float] = None) -> SectionOnPlane",
     "Method to construct a section on a plane, which can be used to receive calculation results on its position.\n",
     nullptr, "", "_sections_on_plane", "SE", "SectionOnPlane", "# $ point_1 point_2 draw direction_of_cut"},
    {"create_rigid_arm", "(self, name: str, master_node: Node, slave_node: Node, hinge_on_master: bool, hinge_on_slave: bool) -> RigidArm",
     "Method to construct a rigid arm.\n", nullptr,
     "master_node@_nodes=Master node not defined in current model;slave_node@_nodes=Slave node not defined in current model",
     "_rigid_arms", "", "RigidArm", "# $ master_node slave_node hinge_on_master hinge_on_slave"},
    {"create_plane", "(self, corner_nodes: List[Node], thickness: float, *, material: Material, name: str = None, plane_type: Plane.Type = None, layer: Layer = None, internal_nodes: List[Node] = None, swap_orientation: bool = None, lcs_rotation: float = None, fem_model: Plane.FEMModel = None, orthotropy: Orthotropy = None) -> Plane",
     "Method to construct a 2D member.\n", Model_create_plane},
    {"create_circular_plane", "(self, center_node: Node, diameter: float, thickness: float, *, material: Material, axis: Union[Vector, Tuple[float, float, float]] = None, name: str = None, plane_type: Plane.Type = None, layer: Layer = None, internal_nodes: List[Node] = None, swap_orientation: bool = None, lcs_rotation: float = None, fem_model: Plane.FEMModel = None, orthotropy: Orthotropy = None) -> Plane",
     "Method to construct a circular 2D member.\n", Model_create_circular_plane},
    {"create_open_slab", "(self, name: str, plane: Plane, corner_nodes: List[Node]) -> OpenSlab",
     "Method to construct an opening in a plane.\n", nullptr,
     "plane@_planes=Plane not defined in current model;*corner_nodes@_nodes=One or more corner nodes not defined in current model",
     "_open_slabs", "", "OpenSlab", "# $ plane corner_nodes"},
    {"create_internal_edge", "(self, plane: Plane, node_1: Node, node_2: Node, *, name: str = None) -> InternalEdge",
     "Method to construct an internal edge in a 2D member.\n", nullptr,
     "plane@_planes=Plane not defined in current model;node_1@_nodes=Node 1 not defined in current model;"
     "node_2@_nodes=Node 2 not defined in current model",
     "_internal_edges", "ES", "InternalEdge", "# $ plane node_1 node_2"},
    {"create_integration_strip", "(self, plane: Plane, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], width: float) -> IntegrationStrip",
     "Method to construct an integration strip, which can be used to receive calculation results on its position.\n",
     nullptr, "plane@_planes=Plane not defined in current model", "_integration_strips", "=CM", "IntegrationStrip",
     "# $ plane point_1 point_2 width"},
    {"create_averaging_strip", "(self, plane: Plane, *, strip_type: AveragingStrip.Type, point_1: Tuple[float, float, float], width: float, length: float, angle: float, direction: AveragingStrip.Direction, name: str = None) -> AveragingStrip",
     "::version(v14.3.0)\n\nMethod to construct an averaging strip, used for the automatic averaging of peak results.\n",
     nullptr, "plane@_planes=Plane not defined in current model", "_averaging_strips", "RS", "AveragingStrip",
     "# $ plane strip_type point_1 width length angle direction"},
    {"create_point_support", "(self, name: str, node: Node, spring_type: PointSupport.Type, freedom: Tuple[PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom], stiffness: Tuple[float, float, float, float, float, float], c_sys: PointSupport.CSys, default_size: float = 0.2, *, angle: Tuple[float, float, float] = None) -> PointSupport",
     "Method to construct a point support.\n", nullptr, "node@_nodes=Node not defined in current model",
     "_point_supports", "", "PointSupport", "# $ node spring_type freedom stiffness c_sys default_size angle"},
    {"create_point_support_on_beam", "(self, beam: Beam, *, name: str = None, x: 'PointSupportLine.Freedom' = None, stiffness_x: float = None, y: 'PointSupportLine.Freedom' = None, stiffness_y: float = None, z: 'PointSupportLine.Freedom' = None, stiffness_z: float = None, rx: 'PointSupportLine.Freedom' = None, stiffness_rx: float = None, ry: 'PointSupportLine.Freedom' = None, stiffness_ry: float = None, rz: 'PointSupportLine.Freedom' = None, stiffness_rz: float = None, default_size: float = None, c_sys: 'PointSupportLine.CSys' = None, c_def: 'PointSupportLine.CDef' = None, position_x: float = None, origin: 'PointSupportLine.Origin' = None, repeat: int = None, delta_x: float = None) -> PointSupportLine",
     "Method to construct a point support on a beam.\n", nullptr, "beam@_beams=Beam not defined in current model",
     "_point_supports_line", "Sb", "PointSupportLine",
     "# $ beam x stiffness_x y stiffness_y z stiffness_z rx stiffness_rx ry stiffness_ry rz stiffness_rz default_size c_sys c_def position_x origin repeat delta_x"},
    {"create_line_support_on_beam", "(self, beam: Beam, *, name: str = None, x: LineSupportLine.Freedom = None, stiffness_x: float = None, function_x: NonLinearFunction = None, y: LineSupportLine.Freedom = None, stiffness_y: float = None, function_y: NonLinearFunction = None, z: LineSupportLine.Freedom = None, stiffness_z: float = None, function_z: NonLinearFunction = None, rx: LineSupportLine.Freedom = None, stiffness_rx: float = None, function_rx: NonLinearFunction = None, ry: LineSupportLine.Freedom = None, stiffness_ry: float = None, function_ry: NonLinearFunction = None, rz: LineSupportLine.Freedom = None, stiffness_rz: float = None, function_rz: NonLinearFunction = None, c_sys: LineSupportLine.CSys = None, extent: LineSupportLine.Extent = None, c_def: LineSupportLine.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineSupportLine.Origin = None) -> LineSupportLine",
     "Method to construct a line support on a beam.\n", nullptr,
     "beam@_beams=Beam not defined in current model;"
     "?function_x@_nonlinear_functions=function_x is not defined in current model;"
     "?function_y@_nonlinear_functions=function_y is not defined in current model;"
     "?function_z@_nonlinear_functions=function_z is not defined in current model;"
     "?function_rx@_nonlinear_functions=function_rx is not defined in current model;"
     "?function_ry@_nonlinear_functions=function_ry is not defined in current model;"
     "?function_rz@_nonlinear_functions=function_rz is not defined in current model",
     "_line_supports_line", "Slb", "LineSupportLine",
     "# $ beam x stiffness_x function_x y stiffness_y function_y z stiffness_z function_z rx stiffness_rx function_rx ry stiffness_ry function_ry rz stiffness_rz function_rz c_sys extent c_def position_x1 position_x2 origin"},
    {"create_line_support_on_plane", "(self, edge: Union[Tuple[Plane, int], InternalEdge], *, name: str = None, x: LineSupportSurface.Freedom = None, stiffness_x: float = None, y: LineSupportSurface.Freedom = None, stiffness_y: float = None, z: LineSupportSurface.Freedom = None, stiffness_z: float = None, rx: LineSupportSurface.Freedom = None, stiffness_rx: float = None, ry: LineSupportSurface.Freedom = None, stiffness_ry: float = None, rz: LineSupportSurface.Freedom = None, stiffness_rz: float = None, c_sys: LineSupportSurface.CSys = None, c_def: LineSupportSurface.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineSupportSurface.Origin = None) -> LineSupportSurface",
     "Method to construct a line support on a plane edge.\n", nullptr, "edge", "_line_supports_surface", "Sle",
     "LineSupportSurface",
     "# $ edge x stiffness_x y stiffness_y z stiffness_z rx stiffness_rx ry stiffness_ry rz stiffness_rz c_sys c_def position_x1 position_x2 origin"},
    {"create_surface_support", "(self, plane: Plane, subsoil: Subsoil, *, name: str = None) -> SurfaceSupportSurface",
     "Method to construct a surface support.\n", nullptr,
     "plane@_planes=Plane not defined in current model;subsoil@_subsoils=Subsoil not defined in current model",
     "_surface_supports", "SS", "SurfaceSupportSurface", "# $ plane subsoil"},
    {"create_hinge_on_plane", "(self, edge: Union[Tuple[Plane, int], InternalEdge], *, name: str = None, ux: HingeOnPlane.Freedom = None, stiffness_ux: float = None, uy: HingeOnPlane.Freedom = None, stiffness_uy: float = None, uz: HingeOnPlane.Freedom = None, stiffness_uz: float = None, fix: HingeOnPlane.Freedom = None, stiffness_fix: float = None, c_def: HingeOnPlane.CDef = None, position_x1: float = None, position_x2: float = None, origin: HingeOnPlane.Origin = None) -> HingeOnPlane",
     "Method to construct a hinge on a plane edge.\n", nullptr, "edge", "_hinges_on_plane", "L", "HingeOnPlane",
     "# $ edge ux stiffness_ux uy stiffness_uy uz stiffness_uz fix stiffness_fix c_def position_x1 position_x2 origin"},
    {"create_load_group", "(self, name: str, load_option: LoadGroup.LoadOption, relation: LoadGroup.RelationOption = None, load_type: LoadGroup.LoadTypeOption = None) -> LoadGroup",
     "Method to construct a load group.\n", nullptr, "", "_load_groups", "", "LoadGroup",
     "# $ load_option relation load_type"},
    {"create_permanent_load_case", "(self, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.PermanentLoadType, direction: LoadCase.Direction = None, primary_effect: LoadCase = None) -> PermanentLoadCase",
     "Method to construct a permanent load case.\n", nullptr,
     "load_group@_load_groups=Load group not defined in current model;"
     "?primary_effect@_load_cases=Primary effect load case not defined in current model",
     "_load_cases", "", "PermanentLoadCase", "# $ description load_group load_type direction primary_effect"},
    {"create_variable_load_case", "(self, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.VariableLoadType, specification: LoadCase.Specification = None, duration: LoadCase.Duration = None, primary_effect: LoadCase = None) -> VariableLoadCase",
     "Method to construct a variable load case.\n", nullptr,
     "load_group@_load_groups=Load group not defined in current model;"
     "?primary_effect@_load_cases=Primary effect load case not defined in current model",
     "_load_cases", "", "VariableLoadCase",
     "# $ description load_group load_type specification duration primary_effect"},
    {"create_load_combination", "(self, name: str, load_type: LoadCombination.Type, load_cases: Dict[LoadCase, float], *, description: str = None) -> LoadCombination",
     "Method to construct a load combination.\n\n:param description: description of the load combination ::version(v13.1.0)\n",
     nullptr, "*load_cases@_load_cases=One or more load cases not defined in current model", "_load_combinations",
     "", "LoadCombination", "# $ load_type load_cases =description"},
    {"create_nonlinear_load_combination", "(self, load_type: NonLinearLoadCombination.Type, load_cases: Dict[LoadCase, float], *, name: str = None, description: str = None) -> NonLinearLoadCombination",
     "Method to construct a non-linear load combination.\n\n:param description: description of the load combination ::version(v13.1.0)\n",
     nullptr, "*load_cases@_load_cases=One or more load cases not defined in current model",
     "_nonlinear_load_combinations", "NC", "NonLinearLoadCombination", "# $ load_type load_cases =description"},
    {"create_result_class", "(self, name: str, combinations: List[LoadCombination] = None, nonlinear_combinations: List[NonLinearLoadCombination] = None) -> ResultClass",
     "Method to construct a result class.\n", Model_create_result_class},
    {"create_point_load_node", "(self, node: Node, load_case: LoadCase, load: float, *, name: str = None, direction: PointLoadNode.Direction = None, c_sys: PointLoadNode.CSys = None, angle: Tuple[float, float, float] = None) -> PointLoadNode",
     "Method to construct a point load in a node.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;node@_nodes=Node not defined in current model",
     "_point_loads_node", "F", "PointLoadNode", "# $ node load_case load direction c_sys angle"},
    {"create_point_load", "(self, name: str, load_case: LoadCase, beam: Beam, direction: PointLoad.Direction, load_type: PointLoad.Type, load_value: float, c_sys: PointLoad.CSys = None, c_def: PointLoad.CDef = None, position_x: float = None, origin: PointLoad.Origin = None, repeat: int = None, ey: float = None, ez: float = None, *, angle: Tuple[float, float, float] = None) -> PointLoad",
     "Method to construct a point load on a beam.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     "_point_loads", "", "PointLoad",
     "# $ load_case beam direction load_type load_value c_sys c_def position_x origin repeat ey ez =angle"},
    {"create_point_moment_node", "(self, node: Node, load_case: LoadCase, load: float, direction: PointMomentNode.Direction, name: str = None, c_sys: PointMomentNode.CSys = GLOBAL) -> PointMomentNode",
     "Method to construct a point moment in a node.\n", nullptr,
     "node@_nodes=Node not defined in current model;load_case@_load_cases=Load case not defined in current model",
     "_point_moments_node", "M", "PointMomentNode", "# $ node load_case load direction c_sys"},
    {"create_line_load", "(self, name: str, load_case: LoadCase, beam: Beam, load_type: LineLoad.Type, distribution: LineLoad.Distribution, load_start: float, load_end: float, direction: LineLoad.Direction, position_start: float, position_end: float, c_def: LineLoad.CDef, c_sys: LineLoad.CSys, origin: LineLoad.Origin, ey: float, ez: float) -> LineLoad",
     "Method to construct a line load on a beam.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     "_line_loads", "", "LineLoad",
     "# $ load_case beam load_type distribution load_start load_end direction c_sys position_start position_end c_def origin ey ez"},
    {"create_line_moment_on_beam", "(self, beam: Beam, load_case: LoadCase, m1: float, m2: float = None, *, name: str = None, direction: LineMomentOnBeam.Direction = None, c_def: LineMomentOnBeam.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineMomentOnBeam.Origin = None) -> LineMomentOnBeam",
     "Method to construct a line moment on a beam.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     "_line_moments_on_beam", "LM", "LineMomentOnBeam",
     "# $ beam load_case m1 m2 direction c_def position_x1 position_x2 origin"},
    {"create_line_moment_on_plane", "(self, edge: Union[Tuple[Plane, int], InternalEdge], m1: float, m2: float = None, *, load_case: LoadCase, name: str = None, direction: LineMomentOnPlane.Direction = None, c_def: LineMomentOnPlane.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineMomentOnPlane.Origin = None) -> LineMomentOnPlane",
     "Method to construct a line moment on a plane edge.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;edge", "_line_moments_on_plane", "LMS",
     "LineMomentOnPlane", "# $ edge load_case m1 m2 direction c_def position_x1 position_x2 origin"},
    {"create_line_load_on_plane", "(self, edge: Union[Tuple[Plane, int], InternalEdge], p1: float, p2: float = None, *, load_case: LoadCase, direction: LineForceSurface.Direction = None, name: str = None, location: LineForceSurface.Location = None, c_sys: LineForceSurface.CSys = None, c_def: LineForceSurface.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineForceSurface.Origin = None) -> LineForceSurface",
     "Method to construct a line load on a plane edge.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;edge", "_line_force_surface_list", "LFS",
     "LineForceSurface", "# $ edge load_case p1 p2 direction location c_sys c_def position_x1 position_x2 origin"},
    {"create_surface_load", "(self, name: str, load_case: LoadCase, plane: Plane, direction: SurfaceLoad.Direction, load_type: SurfaceLoad.Type, load_value: float, c_sys: SurfaceLoad.CSys, location: SurfaceLoad.Location) -> SurfaceLoad",
     "Method to construct a surface load on a plane.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;plane@_planes=Plane not defined in current model",
     "_surface_loads", "", "SurfaceLoad", "# $ load_case plane direction load_type load_value c_sys location"},
    {"create_thermal_load", "(self, name: str, load_case: LoadCase, beam: Beam, distribution: ThermalLoad.Distribution, delta: float, left_delta: float, right_delta: float, top_delta: float, bottom_delta: float, position_start: float, position_end: float, c_def: ThermalLoad.CDef, origin: ThermalLoad.Origin) -> ThermalLoad",
     "Method to construct a thermal load on a beam.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     "_thermal_loads", "", "ThermalLoad",
     "# $ load_case beam distribution delta left_delta right_delta top_delta bottom_delta position_start position_end c_def origin"},
    {"create_thermal_surface_load", "(self, name: str, load_case: LoadCase, plane: Plane, delta: float = None, top_delta: float = None, bottom_delta: float = None) -> ThermalSurfaceLoad",
     "Method to construct a thermal load on a plane.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;plane@_planes=Plane not defined in current model",
     "_thermal_surface_loads", "", "ThermalSurfaceLoad", "# $ load_case plane delta top_delta bottom_delta"},
    {"create_free_surface_load", "(self, name: str, load_case: LoadCase, direction: FreeSurfaceLoad.Direction, q1: float, q2: float = None, q3: float = None, points: List[Tuple[float, float]] = None, *, distribution: FreeSurfaceLoad.Distribution = None, selection: List[Plane] = None) -> FreeSurfaceLoad",
     "Method to construct a free surface load. The load can only be defined in the XY-plane.\n", nullptr,
     "load_case@_load_cases=Load case not defined in current model;"
     "?*selection@_planes=One or more planes are not defined in current model",
     "_free_surface_loads", "", "FreeSurfaceLoad", "# $ load_case direction q1 q2 q3 points =distribution =selection"},
    {"create_free_line_load", "(self, name: str, load_case: LoadCase, point_1: Tuple[float, float], point_2: Tuple[float, float], direction: FreeLineLoad.Direction, magnitude_1: float, magnitude_2: float) -> FreeLineLoad",
     "Method to construct a free line load.\n", nullptr, "load_case@_load_cases=Load case not defined in current model",
     "_free_line_loads", "", "FreeLineLoad", "# $ load_case point_1 point_2 direction magnitude_1 magnitude_2"},
    {"create_free_point_load", "(self, name: str, load_case: LoadCase, direction: FreePointLoad.Direction, magnitude: float, position: Tuple[float, float]) -> FreePointLoad",
     "Method to construct a free point load.\n", nullptr, "load_case@_load_cases=Load case not defined in current model",
     "_free_point_loads", "", "FreePointLoad", "# $ load_case direction magnitude position"},
    {"generate_xml_input", "(self, as_file: bool = False) -> Union[Tuple[BytesIO, BytesIO], Tuple[File, File]]",
     "Generates the input file XML representation of the KORVATH model and corresponding .def file.\n\n"
     ":param as_file: return as File objects (True) or as BytesIO objects (False, default)\n",
     Model_generate_xml_input},
    {"_serialize", "(self) -> dict", nullptr, Model_serialize},
    };
    return *table;
}
// clang-format on

Compiled* compile(const Row& r, py::handle fn) {
    auto* c = new Compiled();
    py::object code = fn.attr("__code__");
    py::tuple names = code.attr("co_varnames");
    size_t count = code.attr("co_argcount").cast<size_t>() + code.attr("co_kwonlyargcount").cast<size_t>();
    std::unordered_map<std::string, int> slots;
    for (size_t i = 1; i < count; ++i) slots[names[i].cast<std::string>()] = static_cast<int>(i);
    auto slot = [&](const std::string& name) {
        auto it = slots.find(name);
        if (it == slots.end()) throw std::logic_error("no parameter " + name + " in " + r.name);
        return it->second;
    };
    for (const std::string& spec : split(r.checks, ';')) {
        Check k{Check::In, false, -1, py::object(), false, ""};
        if (spec == "edge") {
            k.kind = Check::Edge;
            k.slot = slot("edge");
            c->checks.push_back(std::move(k));
            continue;
        }
        size_t at = spec.find('@'), eq = spec.find('=');
        std::string p = spec.substr(0, at), cont = spec.substr(at + 1, eq - at - 1);
        size_t i = 0;
        if (p[i] == '?') k.optional = true, ++i;
        if (p[i] == '*') k.kind = Check::Each, ++i;
        k.slot = slot(p.substr(i));
        k.layers = cont == "_layers";
        k.container = interned(cont);
        k.message = spec.substr(eq + 1);
        c->checks.push_back(std::move(k));
    }
    c->container = interned(r.container);
    std::string naming = r.naming;
    c->always_prefix = !naming.empty() && naming[0] == '=';
    c->prefix = c->always_prefix ? naming.substr(1) : naming;
    if (slots.count("name")) c->name_slot = slots["name"];
    c->ctor = std::make_unique<qx::Name>(r.ctor);
    for (const std::string& t : split(r.args, ' ')) {
        Arg a;
        if (t == "#") a.kind = Arg::Number;
        else if (t == "$") a.kind = Arg::Name;
        else {
            a.kind = Arg::Param;
            std::string p = t[0] == '=' ? t.substr(1) : t;
            a.slot = slot(p);
            if (t[0] == '=') a.keyword = interned(p);
        }
        c->args.push_back(std::move(a));
    }
    return c;
}

}  // namespace

void add_methods(qx::Class& cls, qx::Module& m) {
    py::object freedom = m.attr("HingeOnBeam").attr("Freedom");
    qx::Defaults defaults = {{"RIGID", freedom.attr("RIGID")},
                             {"FREE", freedom.attr("FREE")},
                             {"GLOBAL", m.attr("PointMomentNode").attr("CSys").attr("GLOBAL")}};
    for (const Row& r : rows()) {
        qx::Defaults used;
        std::string sig = r.signature;
        for (auto& d : defaults)
            if (sig.find("= " + d.first) != std::string::npos) used.push_back(d);
        if (r.body) {
            cls.def({r.name, r.signature, r.body, r.doc, used});
            continue;
        }
        // Bind the compiled row to its function: the body receives it first.
        auto* holder = new Compiled();
        py::capsule cap(holder, [](void*) {});
        py::object fn = qx::closure(m, qx::Fn{r.name, r.signature, common_body, r.doc, used}, cap,
                                    std::string("Model.") + r.name);
        Compiled* compiled = compile(r, fn);
        *holder = std::move(*compiled);
        delete compiled;
        cls.attr(r.name, fn);
    }
}

}  // namespace korvath
