// Line supports: the abstract base with the six-direction data and its checks, on beams and on
// plane edges.
#include "module.h"

namespace korvath {
using namespace rows;

namespace {
// Describes the line support classes as rows for build: an abstract LineSupport with the data of
// six directions, one class on a beam and one on a plane edge. The macros and constants ahead of
// the table hold the text that signatures, base arguments, stored attributes and properties have
// in common. Both concrete rows forward their direction values to the base, whose line_support
// hook checks them; the edge row adds hooks for the edge number and the absolute positions. Names
// are matched as text, so a rename must reach all of the lists.
#define QX_DIRECTION_PARAMS(FREEDOM)                                                                      \
    "x: " FREEDOM " = None, stiffness_x: float = None, function_x: NonLinearFunction = None, y: " FREEDOM \
    " = None, stiffness_y: float = None, function_y: NonLinearFunction = None, z: " FREEDOM               \
    " = None, stiffness_z: float = None, function_z: NonLinearFunction = None, rx: " FREEDOM              \
    " = None, stiffness_rx: float = None, function_rx: NonLinearFunction = None, ry: " FREEDOM            \
    " = None, stiffness_ry: float = None, function_ry: NonLinearFunction = None, rz: " FREEDOM            \
    " = None, stiffness_rz: float = None, function_rz: NonLinearFunction = None"
// Follows the parameter order of QX_DIRECTION_PARAMS exactly: freedom, stiffness and function for
// x, then for y, and so on to rz. The base receives these by position, so a change of order in one
// macro must be made in the other too.
#define QX_DIRECTION_ARGS                                                                                     \
    "x stiffness_x function_x y stiffness_y function_y z stiffness_z function_z rx stiffness_rx function_rx " \
    "ry stiffness_ry function_ry rz stiffness_rz function_rz"
// Serves both as base arguments and as stored attribute names, so these five are stored without
// the leading underscore that the direction values get.
#define QX_PLACEMENT "c_sys c_def position_x1 position_x2 origin"
// The order fixes each value's place in the freedom tuple, z being the third. The names must match
// those in BASE_STORE.
const char* const FREEDOMS = "_x,_y,_z,_rx,_ry,_rz";
const char* const STIFFNESSES = "_stiffness_x,_stiffness_y,_stiffness_z,_stiffness_rx,_stiffness_ry,_stiffness_rz";
// The base constructor takes 25 values after self: id and name, three for each of six directions,
// and five for placement. LineSupportSurface has no function parameters, so its own list puts ~ in
// those six places to keep the later values aligned.
const char* const BASE_ARGS = "object_id name " QX_DIRECTION_ARGS " " QX_PLACEMENT;
// Grouped by kind, not by direction, so it does not follow the signature's order; an entry finds
// its parameter by name, _stiffness_x taking stiffness_x.
const char* const BASE_STORE =
    "_x _y _z _rx _ry _rz _stiffness_x _stiffness_y _stiffness_z _stiffness_rx "
    "_stiffness_ry _stiffness_rz _function_x _function_y _function_z _function_rx "
    "_function_ry _function_rz " QX_PLACEMENT;
#undef QX_DIRECTION_ARGS
#undef QX_PLACEMENT
// Needs one entry for each name in FREEDOMS, six in all.
const char* const FREEDOM_TUPLE =
    "Tuple['LineSupport.Freedom', 'LineSupport.Freedom', 'LineSupport.Freedom', 'LineSupport.Freedom', "
    "'LineSupport.Freedom', 'LineSupport.Freedom']";
const char* const STIFFNESS_TUPLE =
    "Tuple[Optional[float], Optional[float], Optional[float], Optional[float], Optional[float], Optional[float]]";
}  // namespace

void init_line_supports(qx::Module& m) {
    // QX_DIRECTION_PARAMS needs a string literal, since it is joined to its neighbours at compile
    // time: the base passes "Freedom", giving "x: Freedom = None", and the beam row passes
    // "LineSupport.Freedom". The freedom property shows a direction left as None as Freedom.RIGID,
    // while the line_support hook sees the plain None and asks for no stiffness.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "LineSupport",
         .doc = " Abstract base class of all line supports. ",
         .init = {.signature = "(self, object_id: int, name: str, " QX_DIRECTION_PARAMS(
                      "Freedom") ", c_sys: CSys = None, "
                                 "c_def: CDef = None, position_x1: float = None, position_x2: float = None, "
                                 "origin: Origin = None)",
                  .store = BASE_STORE,
                  .after_base = "line_support",
                  .abstract = true},
         .props = {{"constraint", PropKind::Const, "'LineSupport.Constraint'", "Constraint.CUSTOM"},
                   {.name = "freedom",
                    .kind = PropKind::TupleNoneOr,
                    .ret = FREEDOM_TUPLE,
                    .deflt = "Freedom.RIGID",
                    .source = FREEDOMS},
                   {.name = "stiffness", .kind = PropKind::Tuple, .ret = STIFFNESS_TUPLE, .source = STIFFNESSES},
                   {"function_x", PropKind::Attr, "Optional[NonLinearFunction]"},
                   {"function_y", PropKind::Attr, "Optional[NonLinearFunction]"},
                   {"function_z", PropKind::Attr, "Optional[NonLinearFunction]"},
                   {"function_rx", PropKind::Attr, "Optional[NonLinearFunction]"},
                   {"function_ry", PropKind::Attr, "Optional[NonLinearFunction]"},
                   {"function_rz", PropKind::Attr, "Optional[NonLinearFunction]"}},
         .record = Record::Inherited},

        {.name = "LineSupportLine",
         .bases = "LineSupport",
         .init =
             {.signature = "(self, object_id: int, name: str, beam: Beam, " QX_DIRECTION_PARAMS(
                  "LineSupport.Freedom") ", c_sys: LineSupport.CSys = None, extent: LineSupport.Extent = None, "
                                         "c_def: LineSupport.CDef = None, position_x1: float = None, position_x2: float = None, "
                                         "origin: LineSupport.Origin = None)",
              .factory = "create_line_support_on_beam",
              .base_args = BASE_ARGS,
              .store = "_beam extent"},
         .props = {{"beam", PropKind::Attr, "Beam"}, {"spring_type", PropKind::Const, "LineSupport.Type", "Type.LINE"}},
         .fields = {{"beam", ID},
                    {"freedom", VS},
                    {"stiffness", S6, ANY, STIFFNESSES},
                    {"function_x", ID, SET},
                    {"function_y", ID, SET},
                    {"function_z", ID, SET},
                    {"function_rx", ID, SET},
                    {"function_ry", ID, SET},
                    {"function_rz", ID, SET},
                    {"c_sys", V, SET},
                    {"extent", V, SET},
                    {"c_def", V, SET},
                    {"position_x1", S, SET},
                    {"position_x2", S, SET},
                    {"origin", V, SET}}},

        {.name = "LineSupportSurface",
         .bases = "LineSupport",
         .init = {.signature =
                      "(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], 'InternalEdge'], "
                      "x: LineSupport.Freedom = None, stiffness_x: float = None, y: LineSupport.Freedom = None, "
                      "stiffness_y: float = None, z: LineSupport.Freedom = None, stiffness_z: float = None, "
                      "rx: LineSupport.Freedom = None, stiffness_rx: float = None, "
                      "ry: LineSupport.Freedom = None, stiffness_ry: float = None, "
                      "rz: LineSupport.Freedom = None, stiffness_rz: float = None, "
                      "c_sys: LineSupport.CSys = None, c_def: LineSupport.CDef = None, "
                      "position_x1: float = None, position_x2: float = None, origin: LineSupport.Origin = None)",
                  .factory = "create_line_support_on_plane",
                  .base_args = "object_id name x stiffness_x ~ y stiffness_y ~ z stiffness_z ~ rx stiffness_rx ~ ry "
                               "stiffness_ry ~ rz stiffness_rz ~ c_sys c_def position_x1 position_x2 origin",
                  .store = "_edge",
                  .after_base = "edge_number absolute_positions"},
         .props = {{.name = "plane", .kind = PropKind::Attr, .ret = "Plane", .source = "_edge", .form = edge_plane}},
         .fields = {{"edge", EDGE},
                    {"freedom", V6, ANY, FREEDOMS},
                    {"stiffness", S6, ANY, STIFFNESSES},
                    {"c_sys", V, SET},
                    {"c_def", V, SET},
                    {"position_x1", S, SET},
                    {"position_x2", S, SET},
                    {"origin", V, SET}}},
    };
#undef QX_DIRECTION_PARAMS
    // The signatures already hold the expanded text, so undefining the macro just above does not
    // affect the rows.
    build(m, *table);
}

}  // namespace korvath
