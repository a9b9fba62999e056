// Integration and averaging strips, sections on planes, the setup objects and concrete updates.
#include "module.h"

namespace korvath {
using namespace rows;

// Declares the strips, the plane section, the setup objects and the Concrete update as rows of
// data and passes them to build. A row splits a class into what its constructor takes (signature),
// what it keeps (store) and what its record holds (fields), so a value added to a row with a store
// list touches all three. The setup classes take keyword arguments only and fix the base arguments
// themselves, so their callers give no object_id. In SectionOnPlane, ProjectData and SolverSetup,
// the values that default to None carry SET, which leaves the key out while the value is None.
void init_setup(qx::Module& m) {
    // In a store list, attribute=parameter keeps a parameter under another name: strip_type goes
    // to _type, and the field "type" then names _type as its source. ProjectData keeps the
    // project's name as name_, apart from the name that the base class takes. For example,
    // ProjectData(part="Deck") stores five attributes, four of them None, so of its fields only
    // "part" is written. The optional values of Concrete carry no SET, unlike those of
    // ProjectData. Designated initialisers must follow the member order of the row's struct, so a
    // new entry such as .doc goes between .signature and .factory.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "IntegrationStrip",
         .init = {.signature = "(self, object_id: int, name: str, plane: Plane, point_1: Tuple[float, float, float], "
                               "point_2: Tuple[float, float, float], width: float, "
                               "effective_width_geometry: _EffectiveWidthGeometry = _EffectiveWidthGeometry(0), "
                               "effective_width_definition: _EffectiveWidthDefinition = _EffectiveWidthDefinition(0))",
                  .factory = "create_integration_strip",
                  .store = "_plane point_1 point_2 width _effective_width_geometry _effective_width_definition"},
         .props = {{"plane", PropKind::Attr, "Plane"}},
         .fields = {{"effective_width_geometry", V},
                    {"effective_width_definition", V},
                    {"width"},
                    {"plane", ID},
                    {"point_1"},
                    {"point_2"}}},

        {.name = "AveragingStrip",
         .init = {.signature = "(self, object_id: int, name: str, plane: Plane, strip_type: Type, "
                               "point_1: Tuple[float, float, float], width: float, length: float, angle: float, "
                               "direction: Direction)",
                  .factory = "create_averaging_strip",
                  .store = "_plane _type=strip_type point_1 width length angle direction"},
         .props = {{"plane", PropKind::Attr, "Plane"}},
         .fields = {{"plane", ID},
                    {"type", V, ALWAYS, "_type"},
                    {"point_1"},
                    {"width"},
                    {"length"},
                    {"angle"},
                    {"direction", V}}},

        {.name = "SectionOnPlane",
         .init = {.signature = "(self, object_id: int, name: str, point_1: Tuple[float, float, float], "
                               "point_2: Tuple[float, float, float], draw: 'SectionOnPlane.Draw' = None, "
                               "direction_of_cut: Tuple[float, float, float] = None)",
                  .factory = "create_section_on_plane",
                  .store = "point_1 point_2 _draw _direction_of_cut"},
         .fields = {{"point_1"}, {"point_2"}, {"draw", V, SET}, {"direction_of_cut", S, SET}}},

        {.name = "ProjectData",
         .init = {.signature = "(self, *, name: str = None, part: str = None, description: str = None, "
                               "author: str = None, date: str = None)",
                  .doc = "::version(v13.1.0)\n\n"
                         "Project data of the model; a value left at None keeps the value of the model file.\n\n"
                         ":param name: name of the project\n:param part: name of the project part\n"
                         ":param description: description of the project\n:param author: name of the author\n"
                         ":param date: date of the last modification",
                  .base_args = "1 ''",
                  .store = "name_=name part description author date"},
         .fields =
             {{"name_", S, SET}, {"part", S, SET}, {"description", S, SET}, {"author", S, SET}, {"date", S, SET}}},

        {.name = "MeshSetup",
         .init = {.signature = "(self, *, average_1d: float = 1.0, average_2d: float = 1.0, division_2d_1d: int = 50)",
                  .doc = "Mesh settings of the model.\n\n"
                         ":param average_1d: average size of cables, tendons, elements on subsoil and nonlinear soil "
                         "springs [m]\n"
                         ":param average_2d: average size of 2D elements and curved elements [m]\n"
                         ":param division_2d_1d: division for the 2D-1D upgrade",
                  .base_args = "1 ''"},
         .fields = {{"division_2d_1d"}, {"average_2d"}, {"average_1d"}}},

        {.name = "SolverSetup",
         .init = {.signature = "(self, *, neglect_shear_force_deformation: bool = None, bending_theory: str = None, "
                               "solver_type: str = None, number_of_sections: float = None, "
                               "reinforcement_coefficient: float = None)",
                  .doc = "::version(v13.1.0)\n\n"
                         "Solver settings of the model; a value left at None keeps the value of the model file.\n\n"
                         ":param neglect_shear_force_deformation: neglect the deformation due to shear force\n"
                         ":param bending_theory: bending theory of plate and shell analysis: 'mindlin' | 'kirchhoff'\n"
                         ":param solver_type: type of solver: 'direct' | 'iterative'\n"
                         ":param number_of_sections: number of sections on an average member\n"
                         ":param reinforcement_coefficient: coefficient for reinforcement",
                  .base_args = "1 ''",
                  .after_base = "solver_setup"},
         .fields = {{"neglect_shear_force_deformation", S, SET},
                    {"bending_theory", S, SET},
                    {"solver_type", S, SET},
                    {"number_of_sections", S, SET},
                    {"reinforcement_coefficient", S, SET}}},

        {.name = "Concrete",
         .init = {.signature = "(self, object_id: int, name: str, part: ECPart, thermal_expansion: float = None, "
                               "unit_mass: float = None, wet_density: float = None, e_modulus: float = None, "
                               "poisson: float = None, g_modulus: float = None, log_decrement: float = None, "
                               "specific_heat: float = None, thermal_conductivity: float = None, *, fck: float = None)",
                  .factory = "update_concrete_material",
                  .store =
                      "_part=part thermal_expansion unit_mass wet_density e_modulus poisson g_modulus log_decrement "
                      "specific_heat thermal_conductivity fck"},
         .props = {{.name = "ec_part", .kind = PropKind::Attr, .ret = "'Concrete.ECPart'", .source = "_part"}},
         .fields = {{"part", V},
                    {"thermal_expansion"},
                    {"unit_mass"},
                    {"wet_density"},
                    {"e_modulus"},
                    {"poisson"},
                    {"g_modulus"},
                    {"log_decrement"},
                    {"specific_heat"},
                    {"thermal_conductivity"},
                    {"fck"}}},
    };
    // Rows become classes in table order, and classes from other tables have to be bound by then:
    // Plane, named by both strips, comes from init_members, which module.cpp calls before
    // init_setup. The nested enumerations, such as those behind Type, Direction and ECPart, live
    // in another table and find their class by its name. Renaming a row here therefore means
    // renaming the owner there too, and check_owners looks at this only after all the tables are
    // built. The hook name "solver_setup" is a plain string as well, so a typing slip in it still
    // compiles.
    build(m, *table);
}

}  // namespace korvath
