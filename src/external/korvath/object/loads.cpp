// Loads on beams, nodes, plane edges and planes.
#include "module.h"

namespace korvath {
using namespace rows;

namespace {
// The optional part of a line moment's record, on a beam and on a plane edge.
const std::vector<Field> MOMENT_TAIL = {
    {"m1", "m1"},
    {"m2", "m2", S, SET},
    {"direction", "_direction", V, SET},
    {"c_def", "_c_def", V, SET},
    {"position_x1", "_position_x1", S, SET},
    {"position_x2", "_position_x2", S, SET},
    {"origin", "_origin", V, SET}};

std::vector<Field> moment(std::vector<Field> head) {
    head.insert(head.end(), MOMENT_TAIL.begin(), MOMENT_TAIL.end());
    return head;
}

const char* const MOMENT_STORE = "_load_case m1 m2 _direction _c_def _position_x1 _position_x2 _origin";
const char* const MOMENT_PARAMS =
    "load_case: LoadCase, m1: float, m2: float = None, direction: Direction = None, c_def: CDef = None, "
    "position_x1: float = None, position_x2: float = None, origin: Origin = None)";
const std::string BEAM_MOMENT = std::string("(self, object_id: int, name: str, beam: Beam, ") + MOMENT_PARAMS;
const std::string EDGE_MOMENT =
    std::string("(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], 'InternalEdge'], ") + MOMENT_PARAMS;
const std::string BEAM_MOMENT_STORE = std::string("_beam ") + MOMENT_STORE;
const std::string EDGE_MOMENT_STORE = std::string("_edge ") + MOMENT_STORE;

const Prop BEAM = {"beam", PropKind::Attr, "_beam", "Beam"};
const Prop LOAD_CASE = {"load_case", PropKind::Attr, "_load_case", "LoadCase"};
const Prop NODE = {"node", PropKind::Attr, "_node", "Node"};
}  // namespace

void init_loads(qx::Module& m) {
    static const std::vector<Row> table = {
        {"LineLoad", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, load_type: Type, "
          "distribution: Distribution, load_start: float, load_end: float, direction: Direction, c_sys: CSys, "
          "position_start: float, position_end: float, c_def: CDef, origin: Origin, ey: float, ez: float)",
          "create_line_load", nullptr, "object_id name",
          "_load_case _beam load_type distribution load_start load_end direction c_sys position_start "
          "position_end c_def origin ey ez"},
         {BEAM, LOAD_CASE},
         {{"beam", "_beam", ID},
          {"load_type", "load_type", V},
          {"load_case", "_load_case", ID},
          {"direction", "direction", V},
          {"distribution", "distribution", V},
          {"load_start", "load_start"},
          {"load_end", "load_end"},
          {"c_sys", "c_sys", V},
          {"position_start", "position_start"},
          {"position_end", "position_end"},
          {"c_def", "c_def", V},
          {"origin", "origin", V},
          {"ey", "ey"},
          {"ez", "ez"}}},

        {"LineMomentOnBeam", "KorvathObject", nullptr,
         {BEAM_MOMENT.c_str(), "create_line_moment_on_beam", nullptr, "object_id name", BEAM_MOMENT_STORE.c_str(), {},
          {hooks::absolute_positions}},
         {},
         moment({{"beam", "_beam", ID}, {"load_case", "_load_case", ID}})},

        {"LineMomentOnPlane", "KorvathObject", nullptr,
         {EDGE_MOMENT.c_str(), "create_line_moment_on_plane", nullptr, "object_id name", EDGE_MOMENT_STORE.c_str(), {},
          {hooks::edge_number, hooks::absolute_positions}},
         {{"plane", PropKind::EdgePlane, "_edge", "Plane"}},
         moment({{"edge", "_edge", EDGE}, {"load_case", "_load_case", ID}})},

        {"LineForceSurface", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, edge: Union[Tuple['Plane', int], 'InternalEdge'], load_case: LoadCase, "
          "p1: float, p2: float = None, direction: Direction = None, location: Location = None, c_sys: CSys = None, "
          "c_def: CDef = None, position_x1: float = None, position_x2: float = None, origin: Origin = None)",
          "create_line_load_on_plane", nullptr, "object_id name",
          "_edge _load_case direction p1 p2 _c_sys _location _c_def _position_x1 _position_x2 _origin", {},
          {hooks::edge_number_if_corners, hooks::absolute_positions, hooks::line_force_location}},
         {{"plane", PropKind::EdgePlane, "_edge", "Plane"},
          LOAD_CASE,
          {"c_sys", PropKind::TruthyOr, "_c_sys", "'LineForceSurface.CSys'", "CSys.LOCAL"},
          {"location", PropKind::TruthyOr, "_location", "'LineForceSurface.Location'", "Location.LENGTH"},
          {"distribution", PropKind::NoneSwitch, "p2", "'LineForceSurface.Distribution'", "Distribution.UNIFORM",
           "Distribution.TRAPEZOIDAL"},
          {"c_def", PropKind::TruthyOr, "_c_def", "'LineForceSurface.CDef'", "CDef.RELATIVE"},
          {"position_x1", PropKind::Attr, "_position_x1", "Optional[float]"},
          {"position_x2", PropKind::Attr, "_position_x2", "Optional[float]"},
          {"origin", PropKind::TruthyOr, "_origin", "'LineForceSurface.Origin'", "Origin.FROM_START"}},
         {{"edge", "_edge", EDGE},
          {"load_case", "_load_case", ID},
          {"p1", "p1"},
          {"p2", "p2", S, SET},
          {"direction", "direction", V, SET},
          {"c_sys", "_c_sys", V, SET},
          {"location", "_location", V, SET},
          {"c_def", "_c_def", V, SET},
          {"position_x1", "_position_x1", S, SET},
          {"position_x2", "_position_x2", S, SET},
          {"origin", "_origin", V, SET}}},

        {"PointLoadNode", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, node: Node, load_case: LoadCase, load: float, direction: Direction = None, "
          "c_sys: CSys = None, angle: Tuple[float, float, float] = None)",
          "create_point_load_node", nullptr, "object_id name", "_node _load_case load direction c_sys angle"},
         {NODE, LOAD_CASE},
         {{"node", "_node", ID},
          {"load_case", "_load_case", ID},
          {"load", "load"},
          {"direction", "direction", V, SET},
          {"c_sys", "c_sys", V, SET},
          {"angle", "angle", S, SET}}},

        {"PointLoad", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, direction: Direction, load_type: Type, "
          "load_value: float, c_sys: CSys = None, c_def: CDef = None, position_x: float = None, origin: Origin = None, "
          "repeat: int = None, ey: float = None, ez: float = None, *, angle: Tuple[float, float, float] = None)",
          "create_point_load", nullptr, "object_id name",
          "_load_case _beam direction load_type load_value c_sys c_def position_x origin repeat ey ez angle"},
         {BEAM, LOAD_CASE},
         {{"beam", "_beam", ID},
          {"load_case", "_load_case", ID},
          {"direction", "direction", V},
          {"load_type", "load_type", V},
          {"load_value", "load_value"},
          {"c_sys", "c_sys", V, SET},
          {"c_def", "c_def", V, SET},
          {"position_x", "position_x", S, SET},
          {"origin", "origin", V, SET},
          {"repeat", "repeat", S, SET},
          {"ey", "ey", S, SET},
          {"ez", "ez", S, SET},
          {"angle", "angle", S, SET}}},

        {"PointMomentNode", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, node: Node, load_case: LoadCase, load: float, direction: Direction, "
          "c_sys: CSys)",
          "create_point_moment_node", nullptr, "object_id name", "_node _load_case load direction c_sys"},
         {NODE, LOAD_CASE},
         {{"node", "_node", ID},
          {"load_case", "_load_case", ID},
          {"load", "load"},
          {"direction", "direction", V},
          {"c_sys", "c_sys", V}}},

        {"SurfaceLoad", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, plane: Plane, direction: Direction, load_type: Type, "
          "load_value: float, c_sys: CSys, location: Location)",
          "create_surface_load", nullptr, "object_id name",
          "_load_case _plane direction load_type load_value c_sys location"},
         {{"plane", PropKind::Attr, "_plane", "Plane"}, LOAD_CASE},
         {{"plane", "_plane", ID},
          {"load_case", "_load_case", ID},
          {"direction", "direction", V},
          {"load_type", "load_type", V},
          {"load_value", "load_value"},
          {"c_sys", "c_sys", V},
          {"location", "location", V}}},

        {"ThermalLoad", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, distribution: Distribution, "
          "delta: float, left_delta: float, right_delta: float, top_delta: float, bottom_delta: float, "
          "position_start: float, position_end: float, c_def: CDef, origin: Origin)",
          "create_thermal_load", nullptr, "object_id name",
          "_load_case _beam distribution delta left_delta right_delta top_delta bottom_delta position_start "
          "position_end c_def origin"},
         {BEAM, LOAD_CASE},
         {{"beam", "_beam", ID},
          {"load_case", "_load_case", ID},
          {"distribution", "distribution", V},
          {"delta", "delta"},
          {"left_delta", "left_delta"},
          {"right_delta", "right_delta"},
          {"top_delta", "top_delta"},
          {"bottom_delta", "bottom_delta"},
          {"c_def", "c_def", V},
          {"position_start", "position_start"},
          {"position_end", "position_end"},
          {"origin", "origin", V}}},

        {"ThermalSurfaceLoad", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, plane: Plane, delta: float = None, "
          "top_delta: float = None, bottom_delta: float = None)",
          "create_thermal_surface_load", nullptr, "object_id name", "_load_case _plane delta top_delta bottom_delta",
          {}, {}, {hooks::thermal_surface_load}},
         {},
         {{"plane", "_plane", ID},
          {"load_case", "_load_case", ID},
          {"delta", "delta"},
          {"top_delta", "top_delta"},
          {"bottom_delta", "bottom_delta"}}},
    };
    build(m, table);
}

}  // namespace korvath
