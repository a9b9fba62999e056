// Materials: the Eurocode 2 concrete and reinforcement, their abstract bases, and the thermal
// state and concrete-dependent parameters that a material carries.
#include "module.h"

namespace olvinder_objects {

namespace {

#define MATERIAL_ARGS                                                                                 \
    "id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float, "     \
    "specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool, " \
    "order_in_code: int, thermal_state: ThermalState"

const char* const DONT_CALL_CONCRETE =
    "Do not use this __init__ directly, but create the object by :meth:`~.olvinder.OpenModel.create_matconcrete_ec2`";
const char* const DONT_CALL_REINFORCEMENT =
    "Do not use this __init__ directly, but create the object by "
    ":meth:`~.olvinder.OpenModel.create_matreinforcement_ec2`";

const std::vector<Store> THERMAL_STATE_FIELDS = {{"expansion", "_expansion"},
                                                 {"conductivity", "_conductivity"},
                                                 {"specific_heat", "_specific_heat"},
                                                 {"stress_strain", "_stress_strain"},
                                                 {"strain", "_strain"}};

const Row THERMAL_STATE{
    .name = "ThermalState",
    .bases = {"_OpenObject"},
    .init =
        "(self, expansion: ThermalStateType = NONE, conductivity: ThermalStateType = NONE, "
        "specific_heat: ThermalStateType = NONE, stress_strain: ThermalStateType = NONE, "
        "strain: ThermalStateType = NONE) -> None",
    .init_doc =
        "Collection of thermal states for expansion, conductivity, specific heat, stress-strain and strain.\n\n"
        ":param expansion: state of thermal expansion curvature.\n"
        ":param conductivity: state of thermal conductivity curvature.\n"
        ":param specific_heat: state of thermal specific heat curvature.\n"
        ":param stress_strain: state of thermal specific stress-strain curvature.\n"
        ":param strain: state of thermal strain curvature.",
    .defaults = {{"NONE", "ThermalStateType.NONE"}},
    .stores = THERMAL_STATE_FIELDS,
    .serialize = true,
    .keys = keys_of(THERMAL_STATE_FIELDS),
};

const std::vector<Store> MATERIAL_FIELDS = {{"name", "_name"},
                                            {"e_modulus", "_e_modulus"},
                                            {"g_modulus", "_g_modulus"},
                                            {"poisson", "_poisson"},
                                            {"unit_mass", "_unit_mass"},
                                            {"specific_heat", "_specific_heat"},
                                            {"thermal_expansion", "_thermal_expansion"},
                                            {"thermal_conductivity", "_thermal_conductivity"},
                                            {"is_default", "_is_default"},
                                            {"order_in_code", "_order_in_code"},
                                            {"thermal_state", "_thermal_state"}};

const Row MATERIAL{
    .name = "_Material",
    .bases = {"_OpenElementId", "ABC"},
    .doc = "Abstract base class of all materials.",
    .init = "(self, " MATERIAL_ARGS ") -> None",
    .abstract_init = true,
    .base_args = 1,
    .stores = MATERIAL_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(MATERIAL_FIELDS),
};

const std::vector<Store> MAT_REINFORCEMENT_FIELDS = {{"bar_surface", "_bar_surface"}};

const Row MAT_REINFORCEMENT{
    .name = "MatReinforcement",
    .bases = {"_Material", "ABC"},
    .doc = "Abstract base class of all material reinforcements.",
    .init = "(self, " MATERIAL_ARGS ", bar_surface: BarSurface) -> None",
    .abstract_init = true,
    .base_args = 12,
    .stores = MAT_REINFORCEMENT_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(MAT_REINFORCEMENT_FIELDS),
};

const std::vector<Store> MAT_REINFORCEMENT_EC2_FIELDS = {{"fyk", "_fyk"},
                                                         {"ftk_by_fyk", "_ftk_by_fyk"},
                                                         {"epsuk", "_epsuk"},
                                                         {"ftk", "_ftk"},
                                                         {"class_", "_class"},
                                                         {"type_", "_type"},
                                                         {"fabrication", "_fabrication"},
                                                         {"diagram_type", "_diagram_type"}};

const Row MAT_REINFORCEMENT_EC2{
    .name = "MatReinforcementEc2",
    .bases = {"MatReinforcement"},
    .init = "(self, " MATERIAL_ARGS
            ", bar_surface: BarSurface, fyk: float, ftk_by_fyk: float, epsuk: float, "
            "ftk: float, class_: ReinfClass, type_: ReinfType, fabrication: ReinfFabrication, "
            "diagram_type: ReinfDiagramType) -> None",
    .init_doc = DONT_CALL_REINFORCEMENT,
    .base_args = 13,
    .stores = MAT_REINFORCEMENT_EC2_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(MAT_REINFORCEMENT_EC2_FIELDS),
};

const Row MAT_CONCRETE{
    .name = "MatConcrete",
    .bases = {"_Material", "ABC"},
    .doc = "Abstract base class of all concrete materials.",
    .init = "(self, " MATERIAL_ARGS ") -> None",
    .abstract_init = true,
    .base_args = 12,
};

const Row CONC_DEPENDENT_PARAMS{
    .name = "ConcDependentParams",
    .bases = {"_OpenObject"},
    .init =
        "(self, E_cm: float, eps_c1: float, eps_c2: float, eps_c3: float, eps_cu1: float, eps_cu2: float, "
        "eps_cu3: float, F_ctm: float, F_ctk_0_05: float, F_ctk_0_95: float, n_factor: float, F_cm: float) -> None",
    .init_doc =
        "Collection of all MatConcreteEc2 dependent parameters.\n\n"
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
    .stores = {{"E_cm", "_E_cm"},
               {"eps_c1", "_eps_c1"},
               {"eps_c2", "_eps_c2"},
               {"eps_c3", "_eps_c3"},
               {"eps_cu1", "_eps_cu1"},
               {"eps_cu2", "_eps_cu2"},
               {"eps_cu3", "_eps_cu3"},
               {"F_ctm", "_F_ctm"},
               {"F_ctk_0_05", "_F_ctk_0_05"},
               {"F_ctk_0_95", "_F_ctk_0_95"},
               {"n_factor", "_n_factor"},
               {"F_cm", "_F_cm"}},
    .serialize = true,
    .extends = true,
    .keys = {{"Ecm", "_E_cm"},
             {"Epsc1", "_eps_c1"},
             {"Epsc2", "_eps_c2"},
             {"Epsc3", "_eps_c3"},
             {"Epscu1", "_eps_cu1"},
             {"Epscu2", "_eps_cu2"},
             {"Epscu3", "_eps_cu3"},
             {"Fctm", "_F_ctm"},
             {"Fctk_0_05", "_F_ctk_0_05"},
             {"Fctk_0_95", "_F_ctk_0_95"},
             {"NFactor", "_n_factor"},
             {"Fcm", "_F_cm"}},
};

const std::vector<Store> MAT_CONCRETE_EC2_FIELDS = {{"fck", "_fck"},
                                                    {"stone_diameter", "_stone_diameter"},
                                                    {"cement_class", "_cement_class"},
                                                    {"aggregate_type", "_aggregate_type"},
                                                    {"diagram_type", "_diagram_type"},
                                                    {"silica_fume", "_silica_fume"},
                                                    {"plain_concrete_diagram", "_plain_concrete_diagram"},
                                                    {"dep_params", "_dep_params"}};

const Row MAT_CONCRETE_EC2{
    .name = "MatConcreteEc2",
    .bases = {"MatConcrete"},
    .init = "(self, " MATERIAL_ARGS
            ", fck: float, stone_diameter: float, cement_class: ConcCementClass, "
            "aggregate_type: ConcAggregateType, diagram_type: ConcDiagramType, silica_fume: bool, "
            "plain_concrete_diagram: bool, dep_params: Optional[ConcDependentParams] = None) -> None",
    .init_doc = DONT_CALL_CONCRETE,
    .base_args = 12,
    .stores = MAT_CONCRETE_EC2_FIELDS,
    .serialize = true,
    .extends = true,
    .keys = keys_of(MAT_CONCRETE_EC2_FIELDS),
};

}  // namespace

void init_materials(qx::Module& m) {
    make_enum(m, "ThermalStateType");
    make(m, THERMAL_STATE);
    make(m, MATERIAL);
    for (const char* name : {"ReinfClass", "ReinfType", "BarSurface", "ReinfDiagramType", "ReinfFabrication"})
        make_enum(m, name);
    make(m, MAT_REINFORCEMENT);
    make(m, MAT_REINFORCEMENT_EC2);
    for (const char* name : {"ConcDiagramType", "ConcAggregateType", "ConcCementClass"}) make_enum(m, name);
    make(m, MAT_CONCRETE);
    make(m, CONC_DEPENDENT_PARAMS);
    make(m, MAT_CONCRETE_EC2);
}

}  // namespace olvinder_objects
