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
// by position, `=param` a parameter by keyword; by default `# $` and every other parameter by
// position, in order. Every parameter, container and class that a row names is checked when the
// row is built: a misspelled one fails the import.
#include "module.h"
#include "model.h"
#include "declared.h"

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace korvath {
namespace {

// One line of the table, holding plain pointers to literals. `add_methods` uses it in one of two
// ways: with `body` set, that function is registered as it is; without it, `compile` turns the
// remaining fields into a `Compiled` for `common_body`. In the first case the fields after `body`
// have no effect.
struct Row {
    const char* name;
    const char* signature;
    const char* doc;
    qx::Body body = nullptr;  // hand-written (bound to nothing), or nullptr for the common body
    // The default means no checks: the arguments go to the constructor as they come.
    const char* checks = "";
    // Has to be set when `body` is not, since `compile` makes a std::string of it, which a null
    // pointer does not allow. The same goes for `ctor`.
    const char* container = nullptr;
    // With the default, a name of None or "" is passed on as it is, without a number being made
    // for it.
    const char* naming = "";
    const char* ctor = nullptr;
    // Null picks the default list. A row sets it when the constructor's order differs from the
    // signature's, when a parameter goes by keyword, or when the number is left out.
    const char* args = nullptr;
};

// The places below are those of the parameters in the signature, found by name.
struct Check {
    // In tests the value itself, Each tests what iterating over it gives, and Edge tests a plane
    // edge against one of two fixed lists.
    enum Kind { In, Each, Edge } kind;
    // Set by a leading `?`: a false value, such as None or an empty list, skips the check.
    bool optional;
    // Index into the parsed arguments, so that no name has to be looked up during a call.
    Py_ssize_t place;
    // Stays null for Edge, whose two lists are named in `common_body`.
    py::object container;  // interned attribute name
    // True just for `_layers`, where the values of a dict are searched instead of the attribute
    // itself.
    bool layers;
    // Text of the error when the value is not in the container. Empty for Edge, which has its own
    // two messages.
    std::string message;
};

struct Arg {
    // Number passes the running number, Name the final name after the naming rule, and Param an
    // argument of the call unchanged.
    enum Kind { Number, Name, Param } kind;
    // Has a meaning for Param alone; Number and Name leave it at -1.
    Py_ssize_t place = -1;
    // When set, the value goes to the constructor under this keyword, which is the same word as
    // the parameter's name in the factory.
    py::object keyword;  // null: positional
};

// A row after `compile`: names have become argument indices or interned strings. It is filled once
// while the class is built and then just read, by each call of its factory.
struct Compiled {
    Py_ssize_t self = -1;
    // In the order of the row. The first check that fails decides the error, so the order is
    // visible to callers.
    std::vector<Check> checks;
    // Name of the list on the model that is counted for the number and gets the new object.
    py::object container;
    // Without the leading `=`, which is held in `always_prefix`. Empty means that no name is ever
    // made.
    std::string prefix;
    // When true, the made name is used whatever the caller gave, and the signature needs no `name`
    // parameter.
    bool always_prefix = false;
    // Stays negative when the signature has no `name`; `common_body` then starts from a null name.
    Py_ssize_t name = -1;
    std::unique_ptr<qx::Name> ctor;  // class name, looked up in the module at call time
    // In the order in which the constructor gets them; the positional ones depend on it.
    std::vector<Arg> args;
};

// The C call returns a new reference, hence `steal`. Interned text suits names that are used for
// attribute lookups again and again.
py::object interned(const std::string& s) { return qx::steal(PyUnicode_InternFromString(s.c_str())); }

py::object container_of(py::handle self, const py::object& name, bool layers) {
    py::object c = self.attr(name);
    // Searching a dict with `in` looks at its keys, while the check is about the layer objects; so
    // the values are searched.
    return layers ? c.attr(QX_NAME("values"))() : c;
}

// The body of every factory without one of its own; the compiled row is bound.
py::object common_body(Args a) {
    // Splits the raw arguments into `bound`, the capsule that `add_methods` attached, and
    // `params`, the caller's arguments in the order of the signature.
    declared::Call call(a);
    // The null name must match the capsule, which is made without one in `add_methods`;
    // PyCapsule_GetPointer fails when the names differ.
    const Compiled& c = *static_cast<const Compiled*>(PyCapsule_GetPointer(call.bound.ptr(), nullptr));
    const Args& params = call.params;
    py::handle self = params[c.self];
    // The checks come before anything is counted or made, so a refused argument leaves the model
    // as it was.
    for (const Check& k : c.checks) {
        py::handle value = params[k.place];
        // Goes by truth, not by None alone: for `?*selection@_planes` both None and an empty list
        // skip the check.
        if (k.optional && !qx::truthy(value)) continue;
        switch (k.kind) {
            case Check::In:
                // `require_in` gets the container as it is now, so an object made by an earlier
                // factory call is found.
                require_in(value, container_of(self, k.container, k.layers), k.message.c_str());
                break;
            case Check::Each:
                // Iterating over a dict gives its keys, which is how `*load_cases@_load_cases`
                // tests the load cases and not their factors. The same value goes to the
                // constructor afterwards, so it must allow more than one iteration.
                for (py::handle item : value)
                    require_in(item, container_of(self, k.container, k.layers), k.message.c_str());
                break;
            case Check::Edge:
                // An edge comes in two shapes: a tuple whose item 0 is the plane, or an
                // InternalEdge object. The type picks both the list to search and the message.
                if (PyTuple_Check(value.ptr())) {
                    // Gives a new reference, which `plane` takes over. The check concerns this
                    // item; the constructor later receives the whole tuple.
                    py::object plane = qx::steal(PySequence_GetItem(value.ptr(), 0));
                    require_in(plane, self.attr(QX_NAME("_planes")), "Plane not defined in current model");
                } else {
                    require_in(value, self.attr(QX_NAME("_internal_edges")),
                               "InternalEdge not defined in current model");
                }
                break;
        }
    }
    // Read from the object on each call, so the count below is that of this model and no other.
    py::object container = self.attr(c.container);
    // Counted before the append and used for both the number and the name, so that the two agree.
    Py_ssize_t length = py::len(container);
    // Numbers start at 1. Factories with the same container share one sequence: after two
    // rectangular cross-sections in `_cross_sections`, a circular one gets number 3.
    py::int_ number(length + 1);
    py::object name;
    // Without a `name` parameter `name` stays null here. `compile` lets such a row use `$` just
    // when the prefix is always applied, so it is filled below.
    if (c.name >= 0) name = qx::borrow(params[c.name]);
    // With prefix "B" and four beams, a name of None or "" becomes "B5", while "X" stays "X".
    // `always_prefix` is tested first, so that a null name is not asked for its truth value.
    if (c.always_prefix || (!c.prefix.empty() && !qx::truthy(name)))
        name = py::str(c.prefix + std::to_string(length + 1));
    // Collected in a list because the number of positional arguments depends on the row; the call
    // below needs a tuple.
    py::list positional;
    py::dict keywords;
    // For create_library_cross_section the list is `# $ material section profile`, so the
    // constructor gets material before section although the factory's callers give it last.
    for (const Arg& arg : c.args) {
        // The first branch is cast to py::object so that the branches of the conditional have one
        // common type. `Name` passes the name after the naming rule, not the caller's argument.
        py::object v = arg.kind == Arg::Number ? py::object(number)
                       : arg.kind == Arg::Name ? name
                                               : qx::borrow(params[arg.place]);
        // A null `keyword` counts as false and means by position.
        if (arg.keyword)
            qx::set_item(keywords, arg.keyword, v);
        else
            positional.append(v);
    }
    // Looked up in the module at each call, so a class that replaces the one of that name is used
    // from then on.
    py::object cls = ns[*c.ctor];
    // Any error of the constructor leaves through here, before the container has been touched.
    py::object obj = qx::steal(PyObject_Call(cls.ptr(), py::tuple(positional).ptr(), keywords.ptr()));
    // Comes after the constructor has succeeded: a failed call adds nothing and uses up no number.
    // From here on the object passes the checks of factories that refer to this container.
    container.attr("append")(obj);
    return obj;
}

// clang-format off
std::vector<Row>& rows() {
    // Built on the first call and never freed, so it needs no clean-up at exit. To read a row,
    // take create_internal_edge: plane, node_1 and node_2 are checked in turn. With two edges in
    // `_internal_edges` and no name given, the number is 3 and the name "ES3", and the call is
    // InternalEdge(3, "ES3", plane, node_1, node_2). The message texts must not hold a `;`, which
    // separates the checks.
    static auto* table = new std::vector<Row>{
    {.name = "create_layer",
     .signature = "(self, name: str = None, *, comment: str = None, structural_model_only: bool = None, current_used_activity: bool = None) -> Layer",
     .doc = "Method to construct a layer.\n\n:param name: name of the layer (default 'Layer{i}'); duplicate layer names are not allowed\n:param comment: optional comment\n:param structural_model_only: True if the layer is not taken into account for the calculation (default False)\n:param current_used_activity: True if the layer is visible on the screen (default True)\n",
     .body = Model_create_layer},
    {.name = "update_concrete_material",
     .signature = "(self, object_id: int, name: str, part: Concrete.ECPart, thermal_expansion: float = None, unit_mass: float = None, wet_density: float = None, e_modulus: float = None, poisson: float = None, g_modulus: float = None, log_decrement: float = None, specific_heat: float = None, thermal_conductivity: float = None, *, fck: float = None) -> Concrete",
     .doc = "Method to update specific properties of a concrete material that already exists in the KORVATH *.esa model file.\n",
     .body = Model_update_concrete_material},
    {.name = "create_nonlinear_function",
     .signature = "(self, name: str, function_type: NonLinearFunction.Type, positive_end: NonLinearFunction.Support, negative_end: NonLinearFunction.Support, impulse: List[Tuple[float, float]]) -> NonLinearFunction",
     .doc = "Method to construct a non-linear function.\n",
     .container = "_nonlinear_functions",
     .ctor = "NonLinearFunction"},
    {.name = "create_subsoil",
     .signature = "(self, name: str, *, stiffness: float, c1x: float = None, c1y: float = None, c1z: Subsoil.C1z = None, nonlinear_function: NonLinearFunction = None, c2x: float = None, c2y: float = None, is_drained: bool = None, water_air_in_clay_subgrade: bool = None, specific_weight: float = None, fi: float = None, sigma_oc: float = None, c: float = None, cu: float = None) -> Subsoil",
     .doc = "Method to construct a subsoil.\n",
     .checks = "?nonlinear_function@_nonlinear_functions=Non-linear function not defined in current model",
     .container = "_subsoils",
     .ctor = "Subsoil"},
    {.name = "create_orthotropy",
     .signature = "(self, name: str, material: Material, thickness: float, D11: float = None, D22: float = None, D12: float = None, D33: float = None, D44: float = None, D55: float = None, d11: float = None, d22: float = None, d12: float = None, d33: float = None, kxy: float = None, kyx: float = None) -> Orthotropy",
     .doc = "Method to construct an orthotropy.\n",
     .container = "_orthotropy_objects",
     .ctor = "Orthotropy"},
    {.name = "create_selection",
     .signature = "(self, name: str, objects: List[KorvathObject]) -> Selection",
     .doc = "::version(v14.1.0)\n\nMethod to construct a named selection.\n\n:param name: name that will be shown in KORVATH\n:param objects: objects that are part of the selection, created within this model\n",
     .body = Model_create_selection},
    {.name = "create_arbitrary_profile_span",
     .signature = "(self, length: float, type_of_css: ArbitraryProfileSpan.TypeOfCss, cross_section_start: CrossSection, cross_section_end: CrossSection, alignment: ArbitraryProfileSpan.Alignment) -> ArbitraryProfileSpan",
     .doc = "Method to construct an arbitrary profile span, which is needed to construct an arbitrary profile.\n",
     .body = Model_create_arbitrary_profile_span},
    {.name = "create_rectangular_cross_section",
     .signature = "(self, name: str, material: Material, width: float, height: float) -> RectangularCrossSection",
     .doc = "Method to construct a rectangular cross-section.\n",
     .container = "_cross_sections",
     .ctor = "RectangularCrossSection"},
    {.name = "create_circular_cross_section",
     .signature = "(self, name: str, material: Material, diameter: float) -> CircularCrossSection",
     .doc = "Method to construct a circular cross-section.\n",
     .container = "_cross_sections",
     .ctor = "CircularCrossSection"},
    {.name = "create_circular_hollow_cross_section",
     .signature = "(self, name: str, material: Material, diameter: float, thickness: float) -> CircularHollowCrossSection",
     .doc = "Method to construct a circular hollow cross-section.\n",
     .container = "_cross_sections",
     .ctor = "CircularHollowCrossSection"},
    {.name = "create_circular_composed_cross_section",
     .signature = "(self, name: str, material: Material, material_2: Material, diameter: float, thickness: float) -> CircularComposedCrossSection",
     .doc = "Method to construct a circular cross-section composed of two materials.\n",
     .container = "_cross_sections",
     .ctor = "CircularComposedCrossSection"},
    {.name = "create_numerical_cross_section",
     .signature = "(self, name: str, material: Material, *, A: float = None, Ay: float = None, Az: float = None, AL: float = None, AD: float = None, cYUCS: float = None, cZUCS: float = None, alpha: float = None, Iy: float = None, Iz: float = None, Wely: float = None, Welz: float = None, Wply: float = None, Wplz: float = None, Mply_plus: float = None, Mply_min: float = None, Mplz_plus: float = None, Mplz_min: float = None, dy: float = None, dz: float = None, It: float = None, Iw: float = None, beta_y: float = None, beta_z: float = None) -> NumericalCrossSection",
     .doc = "Method to construct a numerical cross-section.\n",
     .container = "_cross_sections",
     .ctor = "NumericalCrossSection",
     .args = "# $ material =A =Ay =Az =AL =AD =cYUCS =cZUCS =alpha =Iy =Iz =Wely =Welz =Wply =Wplz =Mply_plus =Mply_min =Mplz_plus =Mplz_min =dy =dz =It =Iw =beta_y =beta_z"},
    {.name = "create_library_cross_section",
     .signature = "(self, section: LibraryCrossSection.Section, profile: str, material: Material, *, name: str = None) -> LibraryCrossSection",
     .doc = "::version(v13.1.0)\n\nMethod to construct a cross-section from the KORVATH section library.\n",
     .container = "_cross_sections",
     .naming = "CS",
     .ctor = "LibraryCrossSection",
     .args = "# $ material section profile"},
    {.name = "create_general_cross_section_element",
     .signature = "(self, name: str, element_type: GeneralCrossSectionElement.Type, points: Sequence[Tuple[float, float]], *, material: Material = None) -> GeneralCrossSectionElement",
     .doc = "::version(v14.7.0)\n\nMethod to construct an element of a general cross-section.\n",
     .container = "_general_cross_section_elements",
     .ctor = "GeneralCrossSectionElement",
     .args = "$ element_type points =material"},
    {.name = "create_general_cross_section",
     .signature = "(self, elements: Sequence[GeneralCrossSectionElement], *, name: str = None) -> GeneralCrossSection",
     .doc = "::version(v14.7.0)\n\nMethod to construct a general cross-section from one polygon and its openings.\n",
     .body = Model_create_general_cross_section},
    {.name = "create_node",
     .signature = "(self, name: str, x: float, y: float, z: float) -> Node",
     .doc = "Method to construct a node.\n",
     .container = "_nodes",
     .ctor = "Node"},
    {.name = "create_beam",
     .signature = "(self, begin_node: Node, end_node: Node, cross_section: CrossSection, *, name: str = None, ez: float = None, lcs_rotation: float = None, layer: Layer = None) -> Beam",
     .doc = "Method to construct a beam.\n",
     .checks = "begin_node@_nodes=Begin node not defined in current model;end_node@_nodes=End node not defined in current model;" "cross_section@_cross_sections=Cross-section not defined in current model;?layer@_layers=Layer not defined in current model",
     .container = "_beams",
     .naming = "B",
     .ctor = "Beam"},
    {.name = "create_cross_link",
     .signature = "(self, beam_1: Beam, beam_2: Beam, *, name: str = None) -> CrossLink",
     .doc = "::version(v13.1.0)\n\nMethod to construct a cross link between two beams.\n",
     .checks = "beam_1@_beams=Beam 1 not defined in current model;beam_2@_beams=Beam 2 not defined in current model",
     .container = "_cross_links",
     .naming = "CL",
     .ctor = "CrossLink"},
    {.name = "create_arbitrary_profile",
     .signature = "(self, name: str, beam: Beam, c_def: ArbitraryProfile.CDef, cross_section: CrossSection, spans: List[ArbitraryProfileSpan]) -> ArbitraryProfile",
     .doc = "Method to construct an arbitrary profile.\n",
     .checks = "beam@_beams=Beam not defined in current model;cross_section@_cross_sections=Cross-section not defined in current model;" "*spans@_arbitrary_profile_spans=One or more spans not defined in current model",
     .container = "_arbitrary_profiles",
     .ctor = "ArbitraryProfile"},
    {.name = "create_hinge_on_beam",
     .signature = "(self, beam: Beam, position: HingeOnBeam.Position, *, name: str = None, freedom_ux: HingeOnBeam.Freedom = RIGID, freedom_uy: HingeOnBeam.Freedom = RIGID, freedom_uz: HingeOnBeam.Freedom = RIGID, freedom_fix: HingeOnBeam.Freedom = RIGID, freedom_fiy: HingeOnBeam.Freedom = FREE, freedom_fiz: HingeOnBeam.Freedom = RIGID, stiffness_ux: float = 0, stiffness_uy: float = 0, stiffness_uz: float = 0, stiffness_fix: float = 0, stiffness_fiy: float = 0, stiffness_fiz: float = 0) -> HingeOnBeam",
     .doc = "Method to construct a hinge on a beam.\n",
     .checks = "beam@_beams=Beam not defined in current model",
     .container = "_hinges_on_beam",
     .naming = "H",
     .ctor = "HingeOnBeam"},
    {.name = "create_section_on_beam",
     .signature = "(self, name: str, beam: Beam, c_def: SectionOnBeam.CDef, position_x: float, origin: SectionOnBeam.Origin, repeat: int, delta_x: float) -> SectionOnBeam",
     .doc = "Method to construct a section on a beam, which can be used to receive calculation results on its position.\n",
     .checks = "beam@_beams=Beam not defined in current model",
     .container = "_sections_on_beam",
     .ctor = "SectionOnBeam"},
    {.name = "create_section_on_plane",
     .signature = "(self, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], *, name: str, draw: SectionOnPlane.Draw = None, direction_of_cut: Tuple[float, float, float] = None) -> SectionOnPlane",
     .doc = "Method to construct a section on a plane, which can be used to receive calculation results on its position.\n",
     .container = "_sections_on_plane",
     .naming = "SE",
     .ctor = "SectionOnPlane"},
    {.name = "create_rigid_arm",
     .signature = "(self, name: str, master_node: Node, slave_node: Node, hinge_on_master: bool, hinge_on_slave: bool) -> RigidArm",
     .doc = "Method to construct a rigid arm.\n",
     .checks = "master_node@_nodes=Master node not defined in current model;slave_node@_nodes=Slave node not defined in current model",
     .container = "_rigid_arms",
     .ctor = "RigidArm"},
    {.name = "create_plane",
     .signature = "(self, corner_nodes: List[Node], thickness: float, *, material: Material, name: str = None, plane_type: Plane.Type = None, layer: Layer = None, internal_nodes: List[Node] = None, swap_orientation: bool = None, lcs_rotation: float = None, fem_model: Plane.FEMModel = None, orthotropy: Orthotropy = None) -> Plane",
     .doc = "Method to construct a 2D member.\n",
     .body = Model_create_plane},
    {.name = "create_circular_plane",
     .signature = "(self, center_node: Node, diameter: float, thickness: float, *, material: Material, axis: Union[Vector, Tuple[float, float, float]] = None, name: str = None, plane_type: Plane.Type = None, layer: Layer = None, internal_nodes: List[Node] = None, swap_orientation: bool = None, lcs_rotation: float = None, fem_model: Plane.FEMModel = None, orthotropy: Orthotropy = None) -> Plane",
     .doc = "Method to construct a circular 2D member.\n",
     .body = Model_create_circular_plane},
    {.name = "create_open_slab",
     .signature = "(self, name: str, plane: Plane, corner_nodes: List[Node]) -> OpenSlab",
     .doc = "Method to construct an opening in a plane.\n",
     .checks = "plane@_planes=Plane not defined in current model;*corner_nodes@_nodes=One or more corner nodes not defined in current model",
     .container = "_open_slabs",
     .ctor = "OpenSlab"},
    {.name = "create_internal_edge",
     .signature = "(self, plane: Plane, node_1: Node, node_2: Node, *, name: str = None) -> InternalEdge",
     .doc = "Method to construct an internal edge in a 2D member.\n",
     .checks = "plane@_planes=Plane not defined in current model;node_1@_nodes=Node 1 not defined in current model;" "node_2@_nodes=Node 2 not defined in current model",
     .container = "_internal_edges",
     .naming = "ES",
     .ctor = "InternalEdge"},
    {.name = "create_integration_strip",
     .signature = "(self, plane: Plane, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], width: float) -> IntegrationStrip",
     .doc = "Method to construct an integration strip, which can be used to receive calculation results on its position.\n",
     .checks = "plane@_planes=Plane not defined in current model",
     .container = "_integration_strips",
     .naming = "=CM",
     .ctor = "IntegrationStrip"},
    {.name = "create_averaging_strip",
     .signature = "(self, plane: Plane, *, strip_type: AveragingStrip.Type, point_1: Tuple[float, float, float], width: float, length: float, angle: float, direction: AveragingStrip.Direction, name: str = None) -> AveragingStrip",
     .doc = "::version(v14.3.0)\n\nMethod to construct an averaging strip, used for the automatic averaging of peak results.\n",
     .checks = "plane@_planes=Plane not defined in current model",
     .container = "_averaging_strips",
     .naming = "RS",
     .ctor = "AveragingStrip"},
    {.name = "create_point_support",
     .signature = "(self, name: str, node: Node, spring_type: PointSupport.Type, freedom: Tuple[PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom], stiffness: Tuple[float, float, float, float, float, float], c_sys: PointSupport.CSys, default_size: float = 0.2, *, angle: Tuple[float, float, float] = None) -> PointSupport",
     .doc = "Method to construct a point support.\n",
     .checks = "node@_nodes=Node not defined in current model",
     .container = "_point_supports",
     .ctor = "PointSupport"},
    {.name = "create_point_support_on_beam",
     .signature = "(self, beam: Beam, *, name: str = None, x: 'PointSupportLine.Freedom' = None, stiffness_x: float = None, y: 'PointSupportLine.Freedom' = None, stiffness_y: float = None, z: 'PointSupportLine.Freedom' = None, stiffness_z: float = None, rx: 'PointSupportLine.Freedom' = None, stiffness_rx: float = None, ry: 'PointSupportLine.Freedom' = None, stiffness_ry: float = None, rz: 'PointSupportLine.Freedom' = None, stiffness_rz: float = None, default_size: float = None, c_sys: 'PointSupportLine.CSys' = None, c_def: 'PointSupportLine.CDef' = None, position_x: float = None, origin: 'PointSupportLine.Origin' = None, repeat: int = None, delta_x: float = None) -> PointSupportLine",
     .doc = "Method to construct a point support on a beam.\n",
     .checks = "beam@_beams=Beam not defined in current model",
     .container = "_point_supports_line",
     .naming = "Sb",
     .ctor = "PointSupportLine"},
    {.name = "create_line_support_on_beam",
     .signature = "(self, beam: Beam, *, name: str = None, x: LineSupportLine.Freedom = None, stiffness_x: float = None, function_x: NonLinearFunction = None, y: LineSupportLine.Freedom = None, stiffness_y: float = None, function_y: NonLinearFunction = None, z: LineSupportLine.Freedom = None, stiffness_z: float = None, function_z: NonLinearFunction = None, rx: LineSupportLine.Freedom = None, stiffness_rx: float = None, function_rx: NonLinearFunction = None, ry: LineSupportLine.Freedom = None, stiffness_ry: float = None, function_ry: NonLinearFunction = None, rz: LineSupportLine.Freedom = None, stiffness_rz: float = None, function_rz: NonLinearFunction = None, c_sys: LineSupportLine.CSys = None, extent: LineSupportLine.Extent = None, c_def: LineSupportLine.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineSupportLine.Origin = None) -> LineSupportLine",
     .doc = "Method to construct a line support on a beam.\n",
     .checks = "beam@_beams=Beam not defined in current model;" "?function_x@_nonlinear_functions=function_x is not defined in current model;" "?function_y@_nonlinear_functions=function_y is not defined in current model;" "?function_z@_nonlinear_functions=function_z is not defined in current model;" "?function_rx@_nonlinear_functions=function_rx is not defined in current model;" "?function_ry@_nonlinear_functions=function_ry is not defined in current model;" "?function_rz@_nonlinear_functions=function_rz is not defined in current model",
     .container = "_line_supports_line",
     .naming = "Slb",
     .ctor = "LineSupportLine"},
    {.name = "create_line_support_on_plane",
     .signature = "(self, edge: Union[Tuple[Plane, int], InternalEdge], *, name: str = None, x: LineSupportSurface.Freedom = None, stiffness_x: float = None, y: LineSupportSurface.Freedom = None, stiffness_y: float = None, z: LineSupportSurface.Freedom = None, stiffness_z: float = None, rx: LineSupportSurface.Freedom = None, stiffness_rx: float = None, ry: LineSupportSurface.Freedom = None, stiffness_ry: float = None, rz: LineSupportSurface.Freedom = None, stiffness_rz: float = None, c_sys: LineSupportSurface.CSys = None, c_def: LineSupportSurface.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineSupportSurface.Origin = None) -> LineSupportSurface",
     .doc = "Method to construct a line support on a plane edge.\n",
     .checks = "edge",
     .container = "_line_supports_surface",
     .naming = "Sle",
     .ctor = "LineSupportSurface"},
    {.name = "create_surface_support",
     .signature = "(self, plane: Plane, subsoil: Subsoil, *, name: str = None) -> SurfaceSupportSurface",
     .doc = "Method to construct a surface support.\n",
     .checks = "plane@_planes=Plane not defined in current model;subsoil@_subsoils=Subsoil not defined in current model",
     .container = "_surface_supports",
     .naming = "SS",
     .ctor = "SurfaceSupportSurface"},
    {.name = "create_hinge_on_plane",
     .signature = "(self, edge: Union[Tuple[Plane, int], InternalEdge], *, name: str = None, ux: HingeOnPlane.Freedom = None, stiffness_ux: float = None, uy: HingeOnPlane.Freedom = None, stiffness_uy: float = None, uz: HingeOnPlane.Freedom = None, stiffness_uz: float = None, fix: HingeOnPlane.Freedom = None, stiffness_fix: float = None, c_def: HingeOnPlane.CDef = None, position_x1: float = None, position_x2: float = None, origin: HingeOnPlane.Origin = None) -> HingeOnPlane",
     .doc = "Method to construct a hinge on a plane edge.\n",
     .checks = "edge",
     .container = "_hinges_on_plane",
     .naming = "L",
     .ctor = "HingeOnPlane"},
    {.name = "create_load_group",
     .signature = "(self, name: str, load_option: LoadGroup.LoadOption, relation: LoadGroup.RelationOption = None, load_type: LoadGroup.LoadTypeOption = None) -> LoadGroup",
     .doc = "Method to construct a load group.\n",
     .container = "_load_groups",
     .ctor = "LoadGroup"},
    {.name = "create_permanent_load_case",
     .signature = "(self, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.PermanentLoadType, direction: LoadCase.Direction = None, primary_effect: LoadCase = None) -> PermanentLoadCase",
     .doc = "Method to construct a permanent load case.\n",
     .checks = "load_group@_load_groups=Load group not defined in current model;" "?primary_effect@_load_cases=Primary effect load case not defined in current model",
     .container = "_load_cases",
     .ctor = "PermanentLoadCase"},
    {.name = "create_variable_load_case",
     .signature = "(self, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.VariableLoadType, specification: LoadCase.Specification = None, duration: LoadCase.Duration = None, primary_effect: LoadCase = None) -> VariableLoadCase",
     .doc = "Method to construct a variable load case.\n",
     .checks = "load_group@_load_groups=Load group not defined in current model;" "?primary_effect@_load_cases=Primary effect load case not defined in current model",
     .container = "_load_cases",
     .ctor = "VariableLoadCase"},
    {.name = "create_load_combination",
     .signature = "(self, name: str, load_type: LoadCombination.Type, load_cases: Dict[LoadCase, float], *, description: str = None) -> LoadCombination",
     .doc = "Method to construct a load combination.\n\n:param description: description of the load combination ::version(v13.1.0)\n",
     .checks = "*load_cases@_load_cases=One or more load cases not defined in current model",
     .container = "_load_combinations",
     .ctor = "LoadCombination",
     .args = "# $ load_type load_cases =description"},
    {.name = "create_nonlinear_load_combination",
     .signature = "(self, load_type: NonLinearLoadCombination.Type, load_cases: Dict[LoadCase, float], *, name: str = None, description: str = None) -> NonLinearLoadCombination",
     .doc = "Method to construct a non-linear load combination.\n\n:param description: description of the load combination ::version(v13.1.0)\n",
     .checks = "*load_cases@_load_cases=One or more load cases not defined in current model",
     .container = "_nonlinear_load_combinations",
     .naming = "NC",
     .ctor = "NonLinearLoadCombination",
     .args = "# $ load_type load_cases =description"},
    {.name = "create_result_class",
     .signature = "(self, name: str, combinations: List[LoadCombination] = None, nonlinear_combinations: List[NonLinearLoadCombination] = None) -> ResultClass",
     .doc = "Method to construct a result class.\n",
     .body = Model_create_result_class},
    {.name = "create_point_load_node",
     .signature = "(self, node: Node, load_case: LoadCase, load: float, *, name: str = None, direction: PointLoadNode.Direction = None, c_sys: PointLoadNode.CSys = None, angle: Tuple[float, float, float] = None) -> PointLoadNode",
     .doc = "Method to construct a point load in a node.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;node@_nodes=Node not defined in current model",
     .container = "_point_loads_node",
     .naming = "F",
     .ctor = "PointLoadNode"},
    {.name = "create_point_load",
     .signature = "(self, name: str, load_case: LoadCase, beam: Beam, direction: PointLoad.Direction, load_type: PointLoad.Type, load_value: float, c_sys: PointLoad.CSys = None, c_def: PointLoad.CDef = None, position_x: float = None, origin: PointLoad.Origin = None, repeat: int = None, ey: float = None, ez: float = None, *, angle: Tuple[float, float, float] = None) -> PointLoad",
     .doc = "Method to construct a point load on a beam.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     .container = "_point_loads",
     .ctor = "PointLoad",
     .args = "# $ load_case beam direction load_type load_value c_sys c_def position_x origin repeat ey ez =angle"},
    {.name = "create_point_moment_node",
     .signature = "(self, node: Node, load_case: LoadCase, load: float, direction: PointMomentNode.Direction, name: str = None, c_sys: PointMomentNode.CSys = GLOBAL) -> PointMomentNode",
     .doc = "Method to construct a point moment in a node.\n",
     .checks = "node@_nodes=Node not defined in current model;load_case@_load_cases=Load case not defined in current model",
     .container = "_point_moments_node",
     .naming = "M",
     .ctor = "PointMomentNode"},
    {.name = "create_line_load",
     .signature = "(self, name: str, load_case: LoadCase, beam: Beam, load_type: LineLoad.Type, distribution: LineLoad.Distribution, load_start: float, load_end: float, direction: LineLoad.Direction, position_start: float, position_end: float, c_def: LineLoad.CDef, c_sys: LineLoad.CSys, origin: LineLoad.Origin, ey: float, ez: float) -> LineLoad",
     .doc = "Method to construct a line load on a beam.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     .container = "_line_loads",
     .ctor = "LineLoad",
     .args = "# $ load_case beam load_type distribution load_start load_end direction c_sys position_start position_end c_def origin ey ez"},
    {.name = "create_line_moment_on_beam",
     .signature = "(self, beam: Beam, load_case: LoadCase, m1: float, m2: float = None, *, name: str = None, direction: LineMomentOnBeam.Direction = None, c_def: LineMomentOnBeam.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineMomentOnBeam.Origin = None) -> LineMomentOnBeam",
     .doc = "Method to construct a line moment on a beam.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     .container = "_line_moments_on_beam",
     .naming = "LM",
     .ctor = "LineMomentOnBeam"},
    {.name = "create_line_moment_on_plane",
     .signature = "(self, edge: Union[Tuple[Plane, int], InternalEdge], m1: float, m2: float = None, *, load_case: LoadCase, name: str = None, direction: LineMomentOnPlane.Direction = None, c_def: LineMomentOnPlane.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineMomentOnPlane.Origin = None) -> LineMomentOnPlane",
     .doc = "Method to construct a line moment on a plane edge.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;edge",
     .container = "_line_moments_on_plane",
     .naming = "LMS",
     .ctor = "LineMomentOnPlane",
     .args = "# $ edge load_case m1 m2 direction c_def position_x1 position_x2 origin"},
    {.name = "create_line_load_on_plane",
     .signature = "(self, edge: Union[Tuple[Plane, int], InternalEdge], p1: float, p2: float = None, *, load_case: LoadCase, direction: LineForceSurface.Direction = None, name: str = None, location: LineForceSurface.Location = None, c_sys: LineForceSurface.CSys = None, c_def: LineForceSurface.CDef = None, position_x1: float = None, position_x2: float = None, origin: LineForceSurface.Origin = None) -> LineForceSurface",
     .doc = "Method to construct a line load on a plane edge.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;edge",
     .container = "_line_force_surface_list",
     .naming = "LFS",
     .ctor = "LineForceSurface",
     .args = "# $ edge load_case p1 p2 direction location c_sys c_def position_x1 position_x2 origin"},
    {.name = "create_surface_load",
     .signature = "(self, name: str, load_case: LoadCase, plane: Plane, direction: SurfaceLoad.Direction, load_type: SurfaceLoad.Type, load_value: float, c_sys: SurfaceLoad.CSys, location: SurfaceLoad.Location) -> SurfaceLoad",
     .doc = "Method to construct a surface load on a plane.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;plane@_planes=Plane not defined in current model",
     .container = "_surface_loads",
     .ctor = "SurfaceLoad"},
    {.name = "create_thermal_load",
     .signature = "(self, name: str, load_case: LoadCase, beam: Beam, distribution: ThermalLoad.Distribution, delta: float, left_delta: float, right_delta: float, top_delta: float, bottom_delta: float, position_start: float, position_end: float, c_def: ThermalLoad.CDef, origin: ThermalLoad.Origin) -> ThermalLoad",
     .doc = "Method to construct a thermal load on a beam.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;beam@_beams=Beam not defined in current model",
     .container = "_thermal_loads",
     .ctor = "ThermalLoad"},
    {.name = "create_thermal_surface_load",
     .signature = "(self, name: str, load_case: LoadCase, plane: Plane, delta: float = None, top_delta: float = None, bottom_delta: float = None) -> ThermalSurfaceLoad",
     .doc = "Method to construct a thermal load on a plane.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;plane@_planes=Plane not defined in current model",
     .container = "_thermal_surface_loads",
     .ctor = "ThermalSurfaceLoad"},
    {.name = "create_free_surface_load",
     .signature = "(self, name: str, load_case: LoadCase, direction: FreeSurfaceLoad.Direction, q1: float, q2: float = None, q3: float = None, points: List[Tuple[float, float]] = None, *, distribution: FreeSurfaceLoad.Distribution = None, selection: List[Plane] = None) -> FreeSurfaceLoad",
     .doc = "Method to construct a free surface load. The load can only be defined in the XY-plane.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model;" "?*selection@_planes=One or more planes are not defined in current model",
     .container = "_free_surface_loads",
     .ctor = "FreeSurfaceLoad",
     .args = "# $ load_case direction q1 q2 q3 points =distribution =selection"},
    {.name = "create_free_line_load",
     .signature = "(self, name: str, load_case: LoadCase, point_1: Tuple[float, float], point_2: Tuple[float, float], direction: FreeLineLoad.Direction, magnitude_1: float, magnitude_2: float) -> FreeLineLoad",
     .doc = "Method to construct a free line load.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model",
     .container = "_free_line_loads",
     .ctor = "FreeLineLoad"},
    {.name = "create_free_point_load",
     .signature = "(self, name: str, load_case: LoadCase, direction: FreePointLoad.Direction, magnitude: float, position: Tuple[float, float]) -> FreePointLoad",
     .doc = "Method to construct a free point load.\n",
     .checks = "load_case@_load_cases=Load case not defined in current model",
     .container = "_free_point_loads",
     .ctor = "FreePointLoad"},
    {.name = "generate_xml_input",
     .signature = "(self, as_file: bool = False) -> Union[Tuple[BytesIO, BytesIO], Tuple[File, File]]",
     .doc = "Generates the input file XML representation of the KORVATH model and corresponding .def file.\n\n" ":param as_file: return as File objects (True) or as BytesIO objects (False, default)\n",
     .body = Model_generate_xml_input},
    {.name = "_serialize",
     .signature = "(self) -> dict",
     .doc = nullptr,
     .body = Model_serialize},
    };
    // The same table each time, so references to its rows stay valid as long as nobody adds or
    // removes rows.
    return *table;
}
// clang-format on

// The row's checks, container, naming and arguments, each name found in the signature, the
// model's lists or the module.
Compiled* compile(qx::Module& m, const Row& r) {
    // Returned as a plain pointer that the caller has to delete; `add_methods` does so after
    // moving the content out.
    auto* c = new Compiled();
    // Gives the errors below their place: `refuse` is called with the factory's name and the
    // reason.
    declared::Row where(m, "Model");
    // The parsed signature, from which the argument indices come. Reordering parameters in a row's
    // signature therefore needs no change to its checks.
    declared::Signature params(where, r.name, r.signature);
    // `what` says which part of the row asked for the parameter, for use in the error text.
    auto place = [&](const std::string& name, const std::string& what) { return params.at(name, what); };
    // Tests the name against the model's own lists while the class is built. Without this, a
    // misspelled container would show up just when the factory is first called.
    auto container = [&](const std::string& name, const std::string& what) {
        if (!model_keeps(name)) where.refuse(r.name, what + " names '" + name + "', which is no list of the model");
        return interned(name);
    };
    // `common_body` reads `self` through this index too, so it must be in the signature text.
    c->self = place("self", "the factory");
    // The order of the text is kept in `checks`, and so is the order in which errors are reported.
    for (const std::string& spec : declared::words(r.checks, ';')) {
        std::string what = "check '" + spec + "'";
        // Begins as a required In check with no place yet; the markers in the text change it from
        // there.
        Check k{Check::In, false, -1, py::object(), false, ""};
        // This form has no container or message to split off, so it is finished here and skips the
        // parsing below. The parameter has to be called `edge`.
        if (spec == "edge") {
            k.kind = Check::Edge;
            k.place = place("edge", what);
            c->checks.push_back(std::move(k));
            continue;
        }
        // For "?layer@_layers=Layer not defined in current model", `at` is 6 and `eq` is 14. The
        // first `=` counts, so the message may hold further ones.
        size_t at = spec.find('@'), eq = spec.find('=');
        // Both signs must be there, with `@` first; otherwise the lengths in the cuts below would
        // make no sense.
        if (at == std::string::npos || eq == std::string::npos || eq < at)
            where.refuse(r.name, what + " is not of the form param@container=message");
        // In the example, p is "?layer" and cont is "_layers", 14 - 6 - 1 = 7 characters long.
        std::string p = spec.substr(0, at), cont = spec.substr(at + 1, eq - at - 1);
        size_t i = 0;
        // `?` has to come before `*`. In "*?selection" the `?` would stay in the name, and no
        // parameter is called that. An empty `p` does no harm, as index 0 of an empty std::string
        // reads the closing null character.
        if (p[i] == '?') k.optional = true, ++i;
        if (p[i] == '*') k.kind = Check::Each, ++i;
        // What is left after the markers is the parameter's name: "layer" in the example, with `i`
        // at 1.
        k.place = place(p.substr(i), what);
        // Derived from the name, so a row asks for the layer values simply by writing `_layers`.
        k.layers = cont == "_layers";
        k.container = container(cont, what);
        k.message = spec.substr(eq + 1);
        c->checks.push_back(std::move(k));
    }
    // Goes through the same test as the containers of the checks, so the list that gets the object
    // is known to the model.
    c->container = container(r.container, "the factory");
    std::string naming = r.naming;
    // "=CM" gives true and the prefix "CM", "B" gives false and "B", and "" gives false and "".
    c->always_prefix = !naming.empty() && naming[0] == '=';
    c->prefix = c->always_prefix ? naming.substr(1) : naming;
    // Uses `find` instead of `at` because the parameter may be absent, as in
    // create_integration_strip; a negative index then stands for that.
    c->name = params.find("name");
    // Tests that the class exists now, although just its name is kept. The module must therefore
    // hold the model classes before the factories are added.
    if (!PyObject_HasAttrString(m.ptr(), r.ctor))
        where.refuse(r.name, std::string("the factory makes '") + r.ctor + "', which the module does not have");
    // The name is kept and not the class, which `common_body` looks up for each object it makes.
    c->ctor = std::make_unique<qx::Name>(r.ctor);
    // The default list starts with the number and the name, so the constructor of a row without
    // `args` must take these two first.
    std::string args = "# $";
    if (r.args) {
        args = r.args;
    } else {
        // Parameters after the `*` of the signature go by position as well. For create_beam this
        // gives "# $ begin_node end_node cross_section ez lcs_rotation layer"; `name` is left out
        // because `$` stands for it. Inserting a parameter in such a signature shifts the later
        // constructor arguments.
        for (const auto& p : params.names())
            if (p != "self" && p != "name") args += " " + p;
    }
    // A given list replaces the default one completely: a parameter that it leaves out does not
    // reach the constructor.
    for (const std::string& t : declared::words(args)) {
        Arg a;
        // May be absent: create_general_cross_section_element starts its list with `$`, so its
        // class gets no number.
        if (t == "#") {
            a.kind = Arg::Number;
        } else if (t == "$") {
            a.kind = Arg::Name;
            // Keeps a null name from reaching the constructor. create_integration_strip passes
            // this test: it has no `name` parameter, but "=CM" makes a name each time.
            if (c->name < 0 && !c->always_prefix)
                where.refuse(r.name,
                             "argument '$' passes a name that the signature lacks and the naming does not make");
        } else {
            a.kind = Arg::Param;
            // "=material" and "material" both find the parameter `material`; the sign only decides
            // how it is passed.
            std::string p = t[0] == '=' ? t.substr(1) : t;
            a.place = place(p, "argument '" + t + "'");
            // The constructor must have a parameter of the same name, since the word serves for
            // both sides.
            if (t[0] == '=') a.keyword = interned(p);
        }
        c->args.push_back(std::move(a));
    }
    return c;
}

}  // namespace

// Needs HingeOnBeam, PointMomentNode and the classes that the rows name to be in the module
// already. A row that does not fit throws from `compile` and ends the loading.
void add_methods(qx::Class& cls, qx::Module& m) {
    py::object freedom = m.attr("HingeOnBeam").attr("Freedom");
    // Signatures are text, so a default that is an enum member is written as a word; this list
    // gives the object for each word. A row with a new word as default needs an entry here.
    qx::Defaults defaults = {{"RIGID", freedom.attr("RIGID")},
                             {"FREE", freedom.attr("FREE")},
                             {"GLOBAL", m.attr("PointMomentNode").attr("CSys").attr("GLOBAL")}};
    for (const Row& r : rows()) {
        // Just the defaults that the row uses: create_hinge_on_beam gets RIGID and FREE,
        // create_point_moment_node gets GLOBAL, and most rows get none.
        qx::Defaults used;
        std::string sig = r.signature;
        // Looks for "= RIGID" and the like in the text, so the space after the equals sign is
        // needed in the signatures.
        for (auto& d : defaults)
            if (sig.find("= " + d.first) != std::string::npos) used.push_back(d);
        // A hand-written body needs no bound row, so it is an ordinary method, and `compile` does
        // not look at its other fields.
        if (r.body) {
            cls.def({r.name, r.signature, r.body, r.doc, used});
            continue;
        }
        // Bind the compiled row to its function: the body receives it first.
        auto* holder = new Compiled();
        // The capsule holds the address of `holder` and does nothing when it goes away: the row is
        // meant to last as long as the process, because the function reads it on each call. It has
        // no name, as `common_body` expects.
        py::capsule cap(holder, [](void*) {});
        // The functions made here share `common_body` and differ in the capsule bound to them. The
        // last argument gives the qualified name, such as Model.create_beam.
        py::object fn =
            qx::closure(m, qx::Fn{r.name, r.signature, common_body, r.doc, used}, cap, std::string("Model.") + r.name);
        // The capsule already holds the address of `holder`, so the result is moved into that
        // object instead of replacing the pointer. This happens before the function is put on the
        // class, so no call meets an empty row.
        Compiled* compiled = compile(m, r);
        *holder = std::move(*compiled);
        // Deletes just the emptied shell; the checks, arguments and class name belong to `holder`
        // after the move.
        delete compiled;
        // Set as a plain class attribute, since the closure is already a finished Python function
        // and not a body for `def`.
        cls.attr(r.name, fn);
    }
}

}  // namespace korvath
