// Integration and averaging strips, sections on planes, the setup objects and concrete updates.
#include "module.h"

namespace korvath {
using namespace rows;

void init_setup(qx::Module& m) {
    static const std::vector<Row> table = {
        {"IntegrationStrip", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, plane: Plane, point_1: Tuple[float, float, float], "
          "point_2: Tuple[float, float, float], width: float, "
          "effective_width_geometry: _EffectiveWidthGeometry = _EffectiveWidthGeometry(0), "
          "effective_width_definition: _EffectiveWidthDefinition = _EffectiveWidthDefinition(0))",
          "create_integration_strip", nullptr, "object_id name",
          "_plane point_1 point_2 width _effective_width_geometry _effective_width_definition"},
         {{"plane", PropKind::Attr, "_plane", "Plane"}},
         {{"effective_width_geometry", "_effective_width_geometry", V},
          {"effective_width_definition", "_effective_width_definition", V},
          {"width", "width"},
          {"plane", "_plane", ID},
          {"point_1", "point_1"},
          {"point_2", "point_2"}}},

        {"AveragingStrip", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, plane: Plane, strip_type: Type, point_1: Tuple[float, float, float], "
          "width: float, length: float, angle: float, direction: Direction)",
          "create_averaging_strip", nullptr, "object_id name",
          "_plane _type=strip_type point_1 width length angle direction"},
         {{"plane", PropKind::Attr, "_plane", "Plane"}},
         {{"plane", "_plane", ID},
          {"type", "_type", V},
          {"point_1", "point_1"},
          {"width", "width"},
          {"length", "length"},
          {"angle", "angle"},
          {"direction", "direction", V}}},

        {"SectionOnPlane", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, point_1: Tuple[float, float, float], "
          "point_2: Tuple[float, float, float], draw: 'SectionOnPlane.Draw' = None, "
          "direction_of_cut: Tuple[float, float, float] = None)",
          "create_section_on_plane", nullptr, "object_id name", "point_1 point_2 _draw _direction_of_cut"},
         {},
         {{"point_1", "point_1"},
          {"point_2", "point_2"},
          {"draw", "_draw", V, SET},
          {"direction_of_cut", "_direction_of_cut", S, SET}}},

        {"ProjectData", "KorvathObject", nullptr,
         {"(self, *, name: str = None, part: str = None, description: str = None, author: str = None, "
          "date: str = None)",
          nullptr,
          "::version(v13.1.0)\n\n"
          "Project data of the model; a value left at None keeps the value of the model file.\n\n"
          ":param name: name of the project\n:param part: name of the project part\n"
          ":param description: description of the project\n:param author: name of the author\n"
          ":param date: date of the last modification",
          "1 ''", "name_=name part description author date"},
         {},
         {{"name_", "name_", S, SET},
          {"part", "part", S, SET},
          {"description", "description", S, SET},
          {"author", "author", S, SET},
          {"date", "date", S, SET}}},

        {"MeshSetup", "KorvathObject", nullptr,
         {"(self, *, average_1d: float = 1.0, average_2d: float = 1.0, division_2d_1d: int = 50)", nullptr,
          "Mesh settings of the model.\n\n"
          ":param average_1d: average size of cables, tendons, elements on subsoil and nonlinear soil springs [m]\n"
          ":param average_2d: average size of 2D elements and curved elements [m]\n"
          ":param division_2d_1d: division for the 2D-1D upgrade",
          "1 ''", "average_1d average_2d division_2d_1d"},
         {},
         {{"division_2d_1d", "division_2d_1d"}, {"average_2d", "average_2d"}, {"average_1d", "average_1d"}}},

        {"SolverSetup", "KorvathObject", nullptr,
         {"(self, *, neglect_shear_force_deformation: bool = None, bending_theory: str = None, "
          "solver_type: str = None, number_of_sections: float = None, reinforcement_coefficient: float = None)",
          nullptr,
          "::version(v13.1.0)\n\n"
          "Solver settings of the model; a value left at None keeps the value of the model file.\n\n"
          ":param neglect_shear_force_deformation: neglect the deformation due to shear force\n"
          ":param bending_theory: bending theory of plate and shell analysis: 'mindlin' | 'kirchhoff'\n"
          ":param solver_type: type of solver: 'direct' | 'iterative'\n"
          ":param number_of_sections: number of sections on an average member\n"
          ":param reinforcement_coefficient: coefficient for reinforcement",
          "1 ''",
          "neglect_shear_force_deformation bending_theory solver_type number_of_sections reinforcement_coefficient",
          {}, {hooks::solver_setup}},
         {},
         {{"neglect_shear_force_deformation", "neglect_shear_force_deformation", S, SET},
          {"bending_theory", "bending_theory", S, SET},
          {"solver_type", "solver_type", S, SET},
          {"number_of_sections", "number_of_sections", S, SET},
          {"reinforcement_coefficient", "reinforcement_coefficient", S, SET}}},

        {"Concrete", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, part: ECPart, thermal_expansion: float = None, "
          "unit_mass: float = None, wet_density: float = None, e_modulus: float = None, poisson: float = None, "
          "g_modulus: float = None, log_decrement: float = None, specific_heat: float = None, "
          "thermal_conductivity: float = None, *, fck: float = None)",
          "update_concrete_material", nullptr, "object_id name",
          "_part=part thermal_expansion unit_mass wet_density e_modulus poisson g_modulus log_decrement "
          "specific_heat thermal_conductivity fck"},
         {{"ec_part", PropKind::Attr, "_part", "'Concrete.ECPart'"}},
         {{"part", "_part", V},
          {"thermal_expansion", "thermal_expansion"},
          {"unit_mass", "unit_mass"},
          {"wet_density", "wet_density"},
          {"e_modulus", "e_modulus"},
          {"poisson", "poisson"},
          {"g_modulus", "g_modulus"},
          {"log_decrement", "log_decrement"},
          {"specific_heat", "specific_heat"},
          {"thermal_conductivity", "thermal_conductivity"},
          {"fck", "fck"}}},
    };
    build(m, table);
}

}  // namespace korvath
