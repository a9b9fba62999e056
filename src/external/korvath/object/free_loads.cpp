// Free loads: given by plan coordinates, on a point, a line or a polygon.
#include "module.h"

namespace korvath {
using namespace rows;

// Describes the Python classes for free loads as rows of data and hands them to build in one go.
// FreeLoad is the abstract base that holds what the point, line and surface loads share; each of
// those three names it in .bases and forwards the shared arguments to it through .base_args.
// Signatures, attribute names and hook names are plain text, so the rows and the hooks in
// hooks.cpp must agree on spelling. Only the surface load attaches hooks: one checks the points
// and settles the selection mode, the other checks the magnitudes against the distribution.
void init_free_loads(qx::Module& m) {
    // The base's parameters end in select, validity, load_type, c_sys, and each .base_args list
    // follows that order, not its own signature's: FreePointLoad takes load_type, validity,
    // select, system, yet passes select first, and its system fills the base's c_sys.
    // FreeSurfaceLoad has no select parameter; free_surface_points adds that value, so it has to
    // run before the base arguments are gathered. free_surface_magnitudes reads the distribution
    // property, so _distribution must be stored before it runs. With no distribution given, the
    // property yields Distribution.POINTS, and both q2 and q3 are required.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "FreeLoad",
         .doc = " Abstract base class of all free loads. ",
         .init = {.signature = "(self, object_id: int, name: str, load_case: LoadCase, direction: Direction, "
                               "select: Select, validity: Validity = None, load_type: Type = None, c_sys: CSys = None)",
                  .doc = "Do not use this __init__ directly, but create the object by "
                         ":meth:`~.korvath.Model.create_free_point_load`, "
                         ":meth:`~.korvath.Model.create_free_line_load` or "
                         ":meth:`~.korvath.Model.create_free_surface_load`",
                  .store = "_load_case direction _validity _load_type _select _c_sys",
                  .abstract = true},
         .props = {{"load_case", PropKind::Attr, "LoadCase"}},
         .record = Record::Inherited},

        {.name = "FreeLineLoad",
         .bases = "FreeLoad",
         .init = {.signature =
                      "(self, object_id: int, name: str, load_case: LoadCase, point_1: Tuple[float, float], "
                      "point_2: Tuple[float, float], direction: FreeLoad.Direction, magnitude_1: float, "
                      "magnitude_2: float, distribution: Distribution = Distribution.TRAPEZOIDAL, "
                      "validity: FreeLoad.Validity = FreeLoad.Validity(0), "
                      "load_type: FreeLoad.Type = FreeLoad.Type(0), select: FreeLoad.Select = FreeLoad.Select(0), "
                      "system: FreeLoad.CSys = FreeLoad.CSys(0), "
                      "location: FreeLoad.Location = FreeLoad.Location(0))",
                  .factory = "create_free_line_load",
                  .base_args = "object_id name load_case direction select validity load_type system",
                  .store = "point_1 point_2 magnitude_1 magnitude_2 _distribution _location"},
         .fields = {{"point_1"},
                    {"point_2"},
                    {"load_case", ID},
                    {"direction", V},
                    {"distribution", V},
                    {"magnitude_1"},
                    {"magnitude_2"},
                    {"select", V},
                    {"location", V},
                    {"load_type", V, SET},
                    {"validity", V, SET},
                    {"c_sys", V, SET}}},

        {.name = "FreePointLoad",
         .bases = "FreeLoad",
         .init = {.signature =
                      "(self, object_id: int, name: str, load_case: LoadCase, direction: FreeLoad.Direction, "
                      "magnitude: float, position: Tuple[float, float], "
                      "load_type: FreeLoad.Type = FreeLoad.Type(0), "
                      "validity: FreeLoad.Validity = FreeLoad.Validity(0), "
                      "select: FreeLoad.Select = FreeLoad.Select(0), system: FreeLoad.CSys = FreeLoad.CSys(0))",
                  .factory = "create_free_point_load",
                  .base_args = "object_id name load_case direction select validity load_type system"},
         .fields = {{"load_case", ID},
                    {"direction", V},
                    {"select", V},
                    {"magnitude"},
                    {"position"},
                    {"load_type", V, SET},
                    {"validity", V, SET},
                    {"c_sys", V, SET}}},

        {.name = "FreeSurfaceLoad",
         .bases = "FreeLoad",
         .init = {.signature =
                      "(self, object_id: int, name: str, load_case: LoadCase, direction: FreeLoad.Direction, "
                      "q1: float, q2: float = None, q3: float = None, points: List[Tuple[float, float]] = None, "
                      "distribution: Distribution = None, load_type: FreeLoad.Type = None, "
                      "validity: FreeLoad.Validity = None, system: FreeLoad.CSys = None, "
                      "location: FreeLoad.Location = None, selection: List[Plane] = None)",
                  .factory = "create_free_surface_load",
                  .base_args = "object_id name load_case direction select validity load_type system",
                  .store = "q1 _q2 _q3 _points _distribution _location _selection",
                  .check = "free_surface_points",
                  .then = "free_surface_magnitudes"},
         .props = {{"q2", PropKind::Attr, "Optional[float]"},
                   {"q3", PropKind::Attr, "Optional[float]"},
                   {"points", PropKind::ListOrEmpty, "Optional[List[Tuple[float, float]]]"},
                   {"distribution", PropKind::NoneOr, "'FreeSurfaceLoad.Distribution'", "Distribution.POINTS"},
                   {"selection", PropKind::ListOrEmpty, "Optional[List[Plane]]"}},
         .fields = {{"load_case", ID},
                    {"direction", V},
                    {"q1"},
                    {"points"},
                    {"q2", S, SET},
                    {"q3", S, SET},
                    {"load_type", V, SET},
                    {"distribution", V, SET, "distribution", "_distribution"},
                    {"validity", V, SET},
                    {"selection", IDS, TRUTHY},
                    {"c_sys", V, SET},
                    {"location", V, SET}}},
    };
    // The static table is filled on the first call only, so a repeated call would pass the same
    // rows again. FreeLoad stands ahead of the rows that name it as their base; keep that order
    // when adding rows. Any hook that a new row names also needs an entry in hook_table.
    build(m, *table);
}

}  // namespace korvath
