// Model-wide settings: `ProjectData` and `CodeSettings`, with their enumerations. A setting left
// None is not written, so that the check program applies its own default.
#include "module.h"

namespace olvinder_objects {

namespace {

// The arguments are keyword-only, and the fields stand in another order than the signature:
// national_annex opens the signature but comes sixth in the fields. Entries correspond by name, so
// neither list may be reordered to match the other without thought for the output. As
// fatigue_check defaults to False and not to None, it passes its NotNone condition and is written
// unless the caller passes None. The date has a converter, date_text, while the other values have
// none.
const qx::Forever<Row> PROJECT_DATA(Row{
    .name = "ProjectData",
    .bases = "_OpenObject",
    .init = {.signature =
                 "(self, *, national_annex: NationalAnnex = None, fatigue_check: bool = False, name: str = None, "
                 "number: str = None, description: str = None, author: str = None, date: date = None, "
                 "design_working_life: Literal[50, 75, 100] = None) -> None",
             .doc = "Project data.\n\n"
                    ":param national_annex: national annex (default: no national annex, EN).\n"
                    ":param fatigue_check: fatigue functionality on or off (default: False).\n"
                    ":param name: project name. ::version(v14.6.0)\n"
                    ":param number: project number. ::version(v14.6.0)\n"
                    ":param description: project description. ::version(v14.6.0)\n"
                    ":param author: author. ::version(v14.6.0)\n"
                    ":param date: date (default: today). ::version(v14.6.0)\n"
                    ":param design_working_life: design working life: 50, 75 or 100 (default: 50). ::version(v14.6.0)",
             .store = "national_annex fatigue_check name number description author date design_working_life"},
    .fields = {{"name", nullptr, When::NotNone},
               {"number", nullptr, When::NotNone},
               {"description", nullptr, When::NotNone},
               {"author", nullptr, When::NotNone},
               {"date", date_text, When::NotNone},
               {"national_annex", nullptr, When::NotNone},
               {"fatigue_check", nullptr, When::NotNone},
               {"design_working_life", nullptr, When::NotNone}},
    .record = Record::Own,
});

// The three angles are stored in degrees, as the caller gave them, and their fields name radians
// as converter: 45 becomes about 0.785 in the output. Anyone who reads theta from the object
// therefore gets degrees, and a value converted beforehand would be converted twice. The fatigue
// cycles have no converter and are already counted in millions, so 2 stands for two million
// cycles.
const qx::Forever<Row> CODE_SETTINGS(Row{
    .name = "CodeSettings",
    .bases = "_OpenObject",
    .init = {.signature =
                 "(self, *, evaluation_interaction_diagram: EvaluationInteractionDiagram = None, theta: float = None, "
                 "theta_min: float = None, theta_max: float = None, n_cycles_fatigue: float = None, "
                 "no_resistance_concrete_tension_1d: NoResistanceConcreteTension1d = None, "
                 "type_sls_calculation: TypeSLSCalculation = None) -> None",
             .doc = "Code and calculation settings.\n\n"
                    ":param evaluation_interaction_diagram: evaluation of the interaction diagram (default: NuMuMu).\n"
                    ":param theta: angle [deg] between the concrete compression strut and the beam axis "
                    "perpendicular to the shear force (default: set by Olvinder).\n"
                    ":param theta_min: minimum angle [deg] between the concrete compression strut and the beam axis "
                    "perpendicular to the shear force (default: set by Olvinder).\n"
                    ":param theta_max: maximum angle [deg] between the concrete compression strut and the beam axis "
                    "perpendicular to the shear force (default: set by Olvinder).\n"
                    ":param n_cycles_fatigue: number of fatigue cycles [*10^6] (default: set by Olvinder).\n"
                    ":param no_resistance_concrete_tension_1d: no resistance of concrete in tension for 1D members "
                    "(default: Extreme).\n"
                    ":param type_sls_calculation: type of SLS calculation (default: Both).",
             .store = "evaluation_interaction_diagram theta theta_min theta_max n_cycles_fatigue "
                      "no_resistance_concrete_tension_1d type_sls_calculation"},
    .fields = {{"evaluation_interaction_diagram", nullptr, When::NotNone},
               {"theta", radians, When::NotNone},
               {"theta_min", radians, When::NotNone},
               {"theta_max", radians, When::NotNone},
               {"n_cycles_fatigue", nullptr, When::NotNone},
               {"no_resistance_concrete_tension_1d", nullptr, When::NotNone},
               {"type_sls_calculation", nullptr, When::NotNone}},
    .record = Record::Own,
});

}  // namespace

// Each enumeration is made before the class whose signature names it: NationalAnnex before
// ProjectData, and the other three before CodeSettings. Keep that order when adding a setting with
// a new enumeration.
void init_settings(qx::Module& m) {
    make_enum(m, "NationalAnnex");
    make(m, *PROJECT_DATA);
    make_enum(m, "EvaluationInteractionDiagram");
    make_enum(m, "NoResistanceConcreteTension1d");
    make_enum(m, "TypeSLSCalculation");
    // A new setting takes four matching edits in the row passed here: the signature, the doc, the
    // store text and the fields. If the store text or the fields miss it, the argument is accepted
    // but does not reach the object or the output.
    make(m, *CODE_SETTINGS);
}

}  // namespace olvinder_objects
