// Free loads: given by plan coordinates, on a point, a line or a polygon.
#include "module.h"

namespace korvath {
using namespace rows;

void init_free_loads(qx::Module& m) {
    static const std::vector<Row> table = {
        {"FreeLoad", "KorvathObject", " Abstract base class of all free loads. ",
         {"(self, object_id: int, name: str, load_case: LoadCase, direction: Direction, select: Select, "
          "validity: Validity = None, load_type: Type = None, c_sys: CSys = None)",
          nullptr,
          "Do not use this __init__ directly, but create the object by :meth:`~.korvath.Model.create_free_point_load`, "
          ":meth:`~.korvath.Model.create_free_line_load` or :meth:`~.korvath.Model.create_free_surface_load`",
          "object_id name", "_load_case direction _validity _load_type _select _c_sys", {}, {}, {}, true},
         {{"load_case", PropKind::Attr, "_load_case", "LoadCase"}},
         {},
         Record::Inherited},

        {"FreeLineLoad", "FreeLoad", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, point_1: Tuple[float, float], "
          "point_2: Tuple[float, float], direction: FreeLoad.Direction, magnitude_1: float, magnitude_2: float, "
          "distribution: Distribution = Distribution.TRAPEZOIDAL, validity: FreeLoad.Validity = FreeLoad.Validity(0), "
          "load_type: FreeLoad.Type = FreeLoad.Type(0), select: FreeLoad.Select = FreeLoad.Select(0), "
          "system: FreeLoad.CSys = FreeLoad.CSys(0), location: FreeLoad.Location = FreeLoad.Location(0))",
          "create_free_line_load", nullptr, "object_id name load_case direction select validity load_type system",
          "point_1 point_2 magnitude_1 magnitude_2 _distribution _location"},
         {},
         {{"point_1", "point_1"},
          {"point_2", "point_2"},
          {"load_case", "_load_case", ID},
          {"direction", "direction", V},
          {"distribution", "_distribution", V},
          {"magnitude_1", "magnitude_1"},
          {"magnitude_2", "magnitude_2"},
          {"select", "_select", V},
          {"location", "_location", V},
          {"load_type", "_load_type", V, SET},
          {"validity", "_validity", V, SET},
          {"c_sys", "_c_sys", V, SET}}},

        {"FreePointLoad", "FreeLoad", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, direction: FreeLoad.Direction, magnitude: float, "
          "position: Tuple[float, float], load_type: FreeLoad.Type = FreeLoad.Type(0), "
          "validity: FreeLoad.Validity = FreeLoad.Validity(0), select: FreeLoad.Select = FreeLoad.Select(0), "
          "system: FreeLoad.CSys = FreeLoad.CSys(0))",
          "create_free_point_load", nullptr, "object_id name load_case direction select validity load_type system",
          "magnitude position"},
         {},
         {{"load_case", "_load_case", ID},
          {"direction", "direction", V},
          {"select", "_select", V},
          {"magnitude", "magnitude"},
          {"position", "position"},
          {"load_type", "_load_type", V, SET},
          {"validity", "_validity", V, SET},
          {"c_sys", "_c_sys", V, SET}}},

        {"FreeSurfaceLoad", "FreeLoad", nullptr,
         {"(self, object_id: int, name: str, load_case: LoadCase, direction: FreeLoad.Direction, q1: float, "
          "q2: float = None, q3: float = None, points: List[Tuple[float, float]] = None, "
          "distribution: Distribution = None, load_type: FreeLoad.Type = None, validity: FreeLoad.Validity = None, "
          "system: FreeLoad.CSys = None, location: FreeLoad.Location = None, selection: List[Plane] = None)",
          "create_free_surface_load", nullptr, "object_id name load_case direction select validity load_type system",
          "q1 _q2 _q3 _points _distribution _location _selection", {hooks::free_surface_points}, {},
          {hooks::free_surface_magnitudes}},
         {{"q2", PropKind::Attr, "_q2", "Optional[float]"},
          {"q3", PropKind::Attr, "_q3", "Optional[float]"},
          {"points", PropKind::ListOrEmpty, "_points", "Optional[List[Tuple[float, float]]]"},
          {"distribution", PropKind::NoneOr, "_distribution", "'FreeSurfaceLoad.Distribution'", "Distribution.POINTS"},
          {"selection", PropKind::ListOrEmpty, "_selection", "Optional[List[Plane]]"}},
         {{"load_case", "_load_case", ID},
          {"direction", "direction", V},
          {"q1", "q1"},
          {"points", "_points"},
          {"q2", "_q2", S, SET},
          {"q3", "_q3", S, SET},
          {"load_type", "_load_type", V, SET},
          {"distribution", "distribution", V, SET, "_distribution"},
          {"validity", "_validity", V, SET},
          {"selection", "_selection", IDS, TRUTHY},
          {"c_sys", "_c_sys", V, SET},
          {"location", "_location", V, SET}}},
    };
    build(m, table);
}

}  // namespace korvath
