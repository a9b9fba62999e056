// Materials: the Eurocode 2 concrete and reinforcement, their abstract bases, and the thermal
// state and concrete-dependent parameters that a material carries.
#include "module.h"

namespace olvinder_objects {

namespace {

// The twelve constructor arguments shared by the material classes. This is a macro and not a
// constant because the rows paste it between string literals, which the compiler joins; a const
// char* could not be joined that way. It has no trailing comma, so a row that adds arguments
// starts its own part with a comma and a space.
#define MATERIAL_ARGS                                                                                 \
    "id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float, "     \
    "specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool, " \
    "order_in_code: int, thermal_state: ThermalState"
// The same twelve names, separated by spaces and without types, for handing on to the base
// constructor. An argument added to or removed from MATERIAL_ARGS has to be changed here too, and
// also in MatReinforcementEc2, which spells the list out.
#define MATERIAL_PARAMS                                                                                               \
    "id_ name e_modulus g_modulus poisson unit_mass specific_heat thermal_expansion thermal_conductivity is_default " \
    "order_in_code thermal_state"

// Used whole as the doc of MatConcreteEc2, so a pointer is enough here, unlike the argument lists
// above.
const char* const DONT_CALL_CONCRETE =
    "Do not use this __init__ directly, but create the object by :meth:`~.olvinder.OpenModel.create_matconcrete_ec2`";
const char* const DONT_CALL_REINFORCEMENT =
    "Do not use this __init__ directly, but create the object by "
    ":meth:`~.olvinder.OpenModel.create_matreinforcement_ec2`";

// NONE in the signature is a placeholder that the defaults entry maps to the enumeration member
// ThermalStateType.NONE. An omitted state is therefore an enumeration value and not Python's None,
// and ThermalStateType must be bound before this class is made.
const qx::Forever<Row> THERMAL_STATE(Row{
    .name = "ThermalState",
    .bases = "_OpenObject",
    .init =
        {.signature = "(self, expansion: ThermalStateType = NONE, conductivity: ThermalStateType = NONE, "
                      "specific_heat: ThermalStateType = NONE, stress_strain: ThermalStateType = NONE, "
                      "strain: ThermalStateType = NONE) -> None",
         .doc = "Collection of thermal states for expansion, conductivity, specific heat, stress-strain and strain.\n\n"
                ":param expansion: state of thermal expansion curvature.\n"
                ":param conductivity: state of thermal conductivity curvature.\n"
                ":param specific_heat: state of thermal specific heat curvature.\n"
                ":param stress_strain: state of thermal specific stress-strain curvature.\n"
                ":param strain: state of thermal strain curvature.",
         .store = "_expansion _conductivity _specific_heat _stress_strain _strain",
         .defaults = {{"NONE", "ThermalStateType.NONE"}}},
    .fields = {{"*"}},
    .record = Record::Own,
});

// Of the twelve shared arguments, id_ goes to the _OpenElementId constructor and the other eleven
// are stored here. Subclasses hand the full set up to this row and store only what they add, so
// each common property is kept in one place.
const qx::Forever<Row> MATERIAL(Row{
    .name = "_Material",
    .bases = "_OpenElementId ABC",
    .doc = "Abstract base class of all materials.",
    .init =
        {.signature = "(self, " MATERIAL_ARGS ") -> None",
         .base_args = "id_",
         .store =
             "_name _e_modulus _g_modulus _poisson _unit_mass _specific_heat _thermal_expansion _thermal_conductivity "
             "_is_default _order_in_code _thermal_state",
         .abstract = true},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// Adds just the bar surface to the common material data. Its constructor takes thirteen arguments:
// the shared twelve, which it passes on to _Material, and bar_surface, which it keeps.
const qx::Forever<Row> MAT_REINFORCEMENT(Row{
    .name = "MatReinforcement",
    .bases = "_Material ABC",
    .doc = "Abstract base class of all material reinforcements.",
    .init = {.signature = "(self, " MATERIAL_ARGS ", bar_surface: BarSurface) -> None",
             .base_args = MATERIAL_PARAMS,
             .store = "_bar_surface",
             .abstract = true},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// The base takes bar_surface after the twelve shared arguments, so base_args lists thirteen names.
// In the store list, _class=class_ and _type=type_ give attribute and argument separately: class
// is a reserved word in Python and type a built-in, so the arguments carry a trailing underscore
// that the attributes drop. Both ftk and ftk_by_fyk are taken as given; the row declares no check
// that they agree with fyk.
const qx::Forever<Row> MAT_REINFORCEMENT_EC2(Row{
    .name = "MatReinforcementEc2",
    .bases = "MatReinforcement",
    .init = {.signature = "(self, " MATERIAL_ARGS
                          ", bar_surface: BarSurface, fyk: float, ftk_by_fyk: float, epsuk: float, "
                          "ftk: float, class_: ReinfClass, type_: ReinfType, fabrication: ReinfFabrication, "
                          "diagram_type: ReinfDiagramType) -> None",
             .doc = DONT_CALL_REINFORCEMENT,
             .base_args =
                 "id_ name e_modulus g_modulus poisson unit_mass specific_heat thermal_expansion thermal_conductivity "
                 "is_default order_in_code thermal_state bar_surface",
             .store = "_fyk _ftk_by_fyk _epsuk _ftk _class=class_ _type=type_ _fabrication _diagram_type"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

// Adds no data of its own and passes all twelve shared arguments to _Material. It gives concrete a
// common abstract type, parallel to MatReinforcement.
const qx::Forever<Row> MAT_CONCRETE(Row{
    .name = "MatConcrete",
    .bases = "_Material ABC",
    .doc = "Abstract base class of all concrete materials.",
    .init =
        {.signature = "(self, " MATERIAL_ARGS ") -> None", .base_args = MATERIAL_PARAMS, .store = "", .abstract = true},
});

// The record keys are listed one by one because they do not follow from the attribute names: _E_cm
// is written as Ecm, _eps_cu1 as Epscu1 and _n_factor as NFactor, while _F_ctk_0_05 keeps its
// inner underscores in Fctk_0_05. A new parameter needs an entry in the signature, the store list
// and this table. When::Always sets no condition on the value, and all twelve arguments are
// required.
const qx::Forever<Row> CONC_DEPENDENT_PARAMS(Row{
    .name = "ConcDependentParams",
    .bases = "_OpenObject",
    .init =
        {.signature =
             "(self, E_cm: float, eps_c1: float, eps_c2: float, eps_c3: float, eps_cu1: float, eps_cu2: float, "
             "eps_cu3: float, F_ctm: float, F_ctk_0_05: float, F_ctk_0_95: float, n_factor: float, F_cm: float) -> "
             "None",
         .doc = "Collection of all MatConcreteEc2 dependent parameters.\n\n"
                ":param E_cm: secant modulus of elasticity of concrete [MPa].\n"
                ":param eps_c1: compressive strain in the concrete - εc1 [-].\n"
                ":param eps_c2: compressive strain in the concrete - εc2 [-].\n"
                ":param eps_c3: compressive strain in the concrete - εc3 [-].\n"
                ":param eps_cu1: ultimate compressive strain in the concrete - εcu1 [-].\n"
                ":param eps_cu2: ultimate compressive strain in the concrete - εcu2 [-].\n"
                ":param eps_cu3: ultimate compressive strain in the concrete - εcu3 [-].\n"
                ":param F_ctm: mean value of axial tensile strength of concrete [MPa].\n"
                ":param F_ctk_0_05: characteristic axial tensile strength of concrete 5% quantile [MPa].\n"
                ":param F_ctk_0_95: characteristic axial tensile strength of concrete 95% quantile [MPa].\n"
                ":param n_factor: coefficient n for the parabolic part of the stress-strain diagram [-].\n"
                ":param F_cm: mean value of concrete cylinder compressive strength [MPa].",
         .store =
             "_E_cm _eps_c1 _eps_c2 _eps_c3 _eps_cu1 _eps_cu2 _eps_cu3 _F_ctm _F_ctk_0_05 _F_ctk_0_95 _n_factor _F_cm"},
    .fields = {{"Ecm", nullptr, When::Always, "_E_cm"},
               {"Epsc1", nullptr, When::Always, "_eps_c1"},
               {"Epsc2", nullptr, When::Always, "_eps_c2"},
               {"Epsc3", nullptr, When::Always, "_eps_c3"},
               {"Epscu1", nullptr, When::Always, "_eps_cu1"},
               {"Epscu2", nullptr, When::Always, "_eps_cu2"},
               {"Epscu3", nullptr, When::Always, "_eps_cu3"},
               {"Fctm", nullptr, When::Always, "_F_ctm"},
               {"Fctk_0_05", nullptr, When::Always, "_F_ctk_0_05"},
               {"Fctk_0_95", nullptr, When::Always, "_F_ctk_0_95"},
               {"NFactor", nullptr, When::Always, "_n_factor"},
               {"Fcm", nullptr, When::Always, "_F_cm"}},
    .record = Record::Extends,
});

// The shared arguments travel up through MatConcrete to _Material, and the eight concrete-specific
// ones are stored here. dep_params is the only optional one; left out, it is stored as None, and
// this row does not derive the dependent values from fck.
const qx::Forever<Row> MAT_CONCRETE_EC2(Row{
    .name = "MatConcreteEc2",
    .bases = "MatConcrete",
    .init =
        {.signature = "(self, " MATERIAL_ARGS ", fck: float, stone_diameter: float, cement_class: ConcCementClass, "
                      "aggregate_type: ConcAggregateType, diagram_type: ConcDiagramType, silica_fume: bool, "
                      "plain_concrete_diagram: bool, dep_params: Optional[ConcDependentParams] = None) -> None",
         .doc = DONT_CALL_CONCRETE,
         .base_args = MATERIAL_PARAMS,
         .store =
             "_fck _stone_diameter _cement_class _aggregate_type _diagram_type _silica_fume _plain_concrete_diagram _dep_params"},
    .fields = {{"*"}},
    .record = Record::Extends,
});

}  // namespace

void init_materials(qx::Module& m) {
    // Bound first because the defaults of ThermalState refer to its NONE member.
    make_enum(m, "ThermalStateType");
    make(m, *THERMAL_STATE);
    make(m, *MATERIAL);
    // BarSurface is named in the signature of MatReinforcement and the other four in that of
    // MatReinforcementEc2, so all five are bound ahead of both classes.
    for (const char* name : {"ReinfClass", "ReinfType", "BarSurface", "ReinfDiagramType", "ReinfFabrication"})
        make_enum(m, name);
    make(m, *MAT_REINFORCEMENT);
    make(m, *MAT_REINFORCEMENT_EC2);
    // Used by the signature of MatConcreteEc2 alone; MatConcrete needs none of them.
    for (const char* name : {"ConcDiagramType", "ConcAggregateType", "ConcCementClass"}) make_enum(m, name);
    make(m, *MAT_CONCRETE);
    // Made before MatConcreteEc2, whose dep_params argument has this type.
    make(m, *CONC_DEPENDENT_PARAMS);
    make(m, *MAT_CONCRETE_EC2);
}

}  // namespace olvinder_objects
