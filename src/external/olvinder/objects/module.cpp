// Module `external.olvinder.objects`: the value objects of the Olvinder open model, each turning
// itself into a dictionary under the open model's keys for the model builder's JSON document.
#include "module.h"

namespace py = pybind11;
using namespace olvinder_objects;

namespace {

const char* const ALL[] = {"BarSurface",
                           "CalculationSetup",
                           "CheckMember",
                           "CheckMember1D",
                           "CheckSection",
                           "CheckSectionExtreme",
                           "CodeSettings",
                           "ConcAggregateType",
                           "ConcCementClass",
                           "ConcDependentParams",
                           "ConcDiagramType",
                           "ConcreteMaterial",
                           "ConcreteMemberDataEc2",
                           "CrossSection",
                           "CrossSectionComponent",
                           "CrossSectionParameter",
                           "CrossSectionType",
                           "EvaluationInteractionDiagram",
                           "ExposureClassEc2Carbonation",
                           "ExposureClassEc2ChemicalAttack",
                           "ExposureClassEc2Chlorides",
                           "ExposureClassEc2ChloridesFromSea",
                           "ExposureClassEc2FreezeAttack",
                           "ExposureClassesDataEc2",
                           "FatigueLoading",
                           "LoadingSLS",
                           "LoadingULS",
                           "MatConcrete",
                           "MatConcreteEc2",
                           "MatReinforcement",
                           "MatReinforcementEc2",
                           "MemberType",
                           "NationalAnnex",
                           "NoResistanceConcreteTension1d",
                           "ProjectData",
                           "ReinfClass",
                           "ReinfDiagramType",
                           "ReinfFabrication",
                           "ReinfType",
                           "ReinforcedBar",
                           "ReinforcedCrossSection",
                           "ReinforcementMaterial",
                           "ResultOfInternalForces",
                           "StandardCheckSection",
                           "StandardCheckSectionExtreme",
                           "Stirrup",
                           "ThermalState",
                           "ThermalStateType",
                           "TwoWaySlabType",
                           "TypeSLSCalculation"};

}  // namespace

QX_MODULE(objects, m) {
    module_handle = m;

    // Imports: dates (project date), degrees to radians (strut angles), abstract bases,
    // enumerations, and the typing names of the declared argument types.
    qx::import_from(m, "datetime", {"date"});
    qx::import_from(m, "math", {"radians"});
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "typing", {"List", "Tuple", "Any", "Union", "Sequence", "Optional", "Literal"});

    qx::set_all(m, ALL);

    // Definitions in module order; each base before its subclasses, the grade tables after both
    // grade enumerations (their keys are the members).
    init_grades(m);
    init_bases(m);
    init_settings(m);
    init_check_members(m);
    init_materials(m);
    init_cross_sections(m);
    init_reinforcement(m);
    init_loadings(m);
    init_check_sections(m);
    init_member_data(m);
}
