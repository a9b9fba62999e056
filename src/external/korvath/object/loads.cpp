// Loads on beams, nodes, plane edges and planes.
#include "module.h"

#include <initializer_list>

namespace korvath {
using namespace rows;

namespace {
// The optional part of a line moment's record, on a beam and on a plane edge.
constexpr std::initializer_list<Field> MOMENT_TAIL = {{"m1"},
                                                      {"m2", S, SET},
                                                      {"direction", V, SET},
                                                      {"c_def", V, SET},
                                                      {"position_x1", S, SET},
                                                      {"position_x2", S, SET},
                                                      {"origin", V, SET}};

// Joins the fields that differ between the two line moments with the tail they share. For the
// beam, a head of beam and load_case plus the seven tail entries gives nine fields, from beam to
// origin. The plane edge version differs only in its first entry, which is edge with the EDGE
// kind. An empty head would give the tail alone.
std::vector<Field> moment(std::vector<Field> head) {
    // Appending at the end keeps the target and the load case ahead of the moment values, in the
    // same order as the constructor arguments. The tail is copied, so both rows can draw on the
    // same constant.
    head.insert(head.end(), MOMENT_TAIL.begin(), MOMENT_TAIL.end());
    // The parameter is a local copy, so returning it moves the vector out and the caller's list is
    // not touched.
    return head;
}

// This is a macro and not a constant because the compiler joins only adjacent string literals, and
// a const char* could not be glued to the prefixes below. It names the attributes both line
// moments store, and each class puts its own target in front.
#define QX_MOMENT_STORE "_load_case m1 m2 _direction _c_def _position_x1 _position_x2 _origin"
// The shared end of both constructor signatures, including the closing parenthesis, so a prefix
// must open the parenthesis and end with a comma and a space. The required load_case and m1 come
// first because Python does not accept a parameter without a default after one that has a default.
#define QX_MOMENT_PARAMS                                                                                  \
    "load_case: LoadCase, m1: float, m2: float = None, direction: Direction = None, c_def: CDef = None, " \
    "position_x1: float = None, position_x2: float = None, origin: Origin = None)"
// After joining, the text reads self, object_id, name, beam, load_case, m1 and then the optional
// arguments from m2 to origin. The argument names must agree with BEAM_MOMENT_STORE and with the
// fields that moment builds, or the three descriptions of the class drift apart.
const char* const BEAM_MOMENT = "(self, object_id: int, name: str, beam: Beam, " QX_MOMENT_PARAMS;
// Same as the beam version except for the target, which is either a pair of a plane and an edge
// number or an InternalEdge. That is why the plane has to be worked out from the edge and is not
// an argument of its own.
const char* const EDGE_MOMENT =
    "(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], 'InternalEdge'], " QX_MOMENT_PARAMS;
// The space inside the quotes separates the first name from the shared ones. Without it the two
// would run together as _beam_load_case.
const char* const BEAM_MOMENT_STORE = "_beam " QX_MOMENT_STORE;
// Only the edge is stored, with no separate plane attribute. EDGE_PLANE relies on this _edge name
// as its source, so renaming it here means changing it there too.
const char* const EDGE_MOMENT_STORE = "_edge " QX_MOMENT_STORE;
#undef QX_MOMENT_STORE
#undef QX_MOMENT_PARAMS

// Shared by the LineLoad, PointLoad and ThermalLoad rows, each of which stores the matching _beam
// attribute. A row that uses it must have that name in its .store.
const Prop BEAM = {"beam", PropKind::Attr, "Beam"};
// Seven of the rows below use this property, and each of them lists _load_case in its .store.
// Changing the return type here changes it for all seven.
const Prop LOAD_CASE = {"load_case", PropKind::Attr, "LoadCase"};
// Used by the point load and the point moment on a node, which both store _node.
const Prop NODE = {"node", PropKind::Attr, "Node"};
// The source is named explicitly because the attribute behind the property is _edge and not
// _plane. The edge_plane form then turns the stored edge, which may be a tuple or an InternalEdge,
// into its plane. LineMomentOnPlane and LineForceSurface share this entry.
const Prop EDGE_PLANE = {
    .name = "plane", .kind = PropKind::Attr, .ret = "Plane", .source = "_edge", .form = edge_plane};
}  // namespace

// Describes the load classes in one table and passes it to build. Fields marked SET belong to
// constructor arguments that default to None. LineLoad requires all its arguments, so none of its
// fields has the mark. To make an argument optional, change both its default in the signature and
// the mark on its field.
void init_loads(qx::Module& m) {
    // Constructed on the first call, which is also when moment runs to fill the two line moment
    // rows. In LineForceSurface, c_sys, location, c_def and origin default to None, but their
    // properties name a fallback such as CSys.LOCAL, so their return types are not Optional. The
    // positions have no fallback and stay Optional. Its distribution is neither an argument nor a
    // record field: the property depends on whether p2 is None, so it cannot disagree with the
    // load values.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "LineLoad",
         .init = {.signature = "(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, load_type: Type, "
                               "distribution: Distribution, load_start: float, load_end: float, direction: Direction, "
                               "c_sys: CSys, position_start: float, position_end: float, c_def: CDef, origin: Origin, "
                               "ey: float, ez: float)",
                  .factory = "create_line_load",
                  .store = "_load_case _beam load_type distribution load_start load_end direction c_sys position_start "
                           "position_end c_def origin ey ez"},
         .props = {BEAM, LOAD_CASE},
         .fields = {{"beam", ID},
                    {"load_type", V},
                    {"load_case", ID},
                    {"direction", V},
                    {"distribution", V},
                    {"load_start"},
                    {"load_end"},
                    {"c_sys", V},
                    {"position_start"},
                    {"position_end"},
                    {"c_def", V},
                    {"origin", V},
                    {"ey"},
                    {"ez"}}},

        {.name = "LineMomentOnBeam",
         .init = {.signature = BEAM_MOMENT,
                  .factory = "create_line_moment_on_beam",
                  .store = BEAM_MOMENT_STORE,
                  .after_base = "absolute_positions"},
         .fields = moment({{"beam", ID}, {"load_case", ID}})},

        {.name = "LineMomentOnPlane",
         .init = {.signature = EDGE_MOMENT,
                  .factory = "create_line_moment_on_plane",
                  .store = EDGE_MOMENT_STORE,
                  .after_base = "edge_number absolute_positions"},
         .props = {EDGE_PLANE},
         .fields = moment({{"edge", EDGE}, {"load_case", ID}})},

        {.name = "LineForceSurface",
         .init = {.signature = "(self, object_id: int, name: str, edge: Union[Tuple['Plane', int], 'InternalEdge'], "
                               "load_case: LoadCase, p1: float, p2: float = None, direction: Direction = None, "
                               "location: Location = None, c_sys: CSys = None, c_def: CDef = None, "
                               "position_x1: float = None, position_x2: float = None, origin: Origin = None)",
                  .factory = "create_line_load_on_plane",
                  .store = "_edge _load_case direction p1 p2 _c_sys _location _c_def _position_x1 _position_x2 _origin",
                  .after_base = "edge_number_if_corners absolute_positions line_force_location"},
         .props = {EDGE_PLANE,
                   LOAD_CASE,
                   {"c_sys", PropKind::TruthyOr, "'LineForceSurface.CSys'", "CSys.LOCAL"},
                   {"location", PropKind::TruthyOr, "'LineForceSurface.Location'", "Location.LENGTH"},
                   {.name = "distribution",
                    .kind = PropKind::NoneSwitch,
                    .ret = "'LineForceSurface.Distribution'",
                    .deflt = "Distribution.UNIFORM",
                    .alt = "Distribution.TRAPEZOIDAL",
                    .source = "p2"},
                   {"c_def", PropKind::TruthyOr, "'LineForceSurface.CDef'", "CDef.RELATIVE"},
                   {"position_x1", PropKind::Attr, "Optional[float]"},
                   {"position_x2", PropKind::Attr, "Optional[float]"},
                   {"origin", PropKind::TruthyOr, "'LineForceSurface.Origin'", "Origin.FROM_START"}},
         .fields = {{"edge", EDGE},
                    {"load_case", ID},
                    {"p1"},
                    {"p2", S, SET},
                    {"direction", V, SET},
                    {"c_sys", V, SET},
                    {"location", V, SET},
                    {"c_def", V, SET},
                    {"position_x1", S, SET},
                    {"position_x2", S, SET},
                    {"origin", V, SET}}},

        {.name = "PointLoadNode",
         .init = {.signature =
                      "(self, object_id: int, name: str, node: Node, load_case: LoadCase, load: float, "
                      "direction: Direction = None, c_sys: CSys = None, angle: Tuple[float, float, float] = None)",
                  .factory = "create_point_load_node",
                  .store = "_node _load_case load direction c_sys angle"},
         .props = {NODE, LOAD_CASE},
         .fields =
             {{"node", ID}, {"load_case", ID}, {"load"}, {"direction", V, SET}, {"c_sys", V, SET}, {"angle", S, SET}}},

        {.name = "PointLoad",
         .init = {.signature =
                      "(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, direction: Direction, "
                      "load_type: Type, load_value: float, c_sys: CSys = None, c_def: CDef = None, "
                      "position_x: float = None, origin: Origin = None, repeat: int = None, ey: float = None, "
                      "ez: float = None, *, angle: Tuple[float, float, float] = None)",
                  .factory = "create_point_load",
                  .store = "_load_case _beam direction load_type load_value c_sys c_def position_x origin repeat ey ez "
                           "angle"},
         .props = {BEAM, LOAD_CASE},
         .fields = {{"beam", ID},
                    {"load_case", ID},
                    {"direction", V},
                    {"load_type", V},
                    {"load_value"},
                    {"c_sys", V, SET},
                    {"c_def", V, SET},
                    {"position_x", S, SET},
                    {"origin", V, SET},
                    {"repeat", S, SET},
                    {"ey", S, SET},
                    {"ez", S, SET},
                    {"angle", S, SET}}},

        {.name = "PointMomentNode",
         .init = {.signature = "(self, object_id: int, name: str, node: Node, load_case: LoadCase, load: float, "
                               "direction: Direction, c_sys: CSys)",
                  .factory = "create_point_moment_node",
                  .store = "_node _load_case load direction c_sys"},
         .props = {NODE, LOAD_CASE},
         .fields = {{"node", ID}, {"load_case", ID}, {"load"}, {"direction", V}, {"c_sys", V}}},

        {.name = "SurfaceLoad",
         .init = {.signature =
                      "(self, object_id: int, name: str, load_case: LoadCase, plane: Plane, direction: Direction, "
                      "load_type: Type, load_value: float, c_sys: CSys, location: Location)",
                  .factory = "create_surface_load",
                  .store = "_load_case _plane direction load_type load_value c_sys location"},
         .props = {{"plane", PropKind::Attr, "Plane"}, LOAD_CASE},
         .fields = {{"plane", ID},
                    {"load_case", ID},
                    {"direction", V},
                    {"load_type", V},
                    {"load_value"},
                    {"c_sys", V},
                    {"location", V}}},

        {.name = "ThermalLoad",
         .init = {.signature = "(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, "
                               "distribution: Distribution, delta: float, left_delta: float, right_delta: float, "
                               "top_delta: float, bottom_delta: float, position_start: float, position_end: float, "
                               "c_def: CDef, origin: Origin)",
                  .factory = "create_thermal_load",
                  .store = "_load_case _beam distribution delta left_delta right_delta top_delta bottom_delta "
                           "position_start position_end c_def origin"},
         .props = {BEAM, LOAD_CASE},
         .fields = {{"beam", ID},
                    {"load_case", ID},
                    {"distribution", V},
                    {"delta"},
                    {"left_delta"},
                    {"right_delta"},
                    {"top_delta"},
                    {"bottom_delta"},
                    {"c_def", V},
                    {"position_start"},
                    {"position_end"},
                    {"origin", V}}},

        {.name = "ThermalSurfaceLoad",
         .init = {.signature = "(self, object_id: int, name: str, load_case: LoadCase, plane: Plane, "
                               "delta: float = None, top_delta: float = None, bottom_delta: float = None)",
                  .factory = "create_thermal_surface_load",
                  .store = "_load_case _plane delta top_delta bottom_delta",
                  .then = "thermal_surface_load"},
         .fields = {{"plane", ID}, {"load_case", ID}, {"delta"}, {"top_delta"}, {"bottom_delta"}}},
    };
    // Later calls reuse the same rows but still run build on the module they are given. The last
    // row, ThermalSurfaceLoad, differs from most others: its three delta arguments default to
    // None, yet their fields have no SET mark, and it names an extra step in .then.
    build(m, *table);
}

}  // namespace korvath
