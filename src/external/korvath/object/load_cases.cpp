// Load groups, load cases, load combinations and result classes.
#include "module.h"

namespace korvath {
using namespace rows;

namespace {
const std::vector<Field> COMBINATION = {
    {"combination_type", "combination_type", V}, {"load_cases", "_load_cases", PAIRS},
    {"description", "_description", S, SET}};
}  // namespace

void init_load_cases(qx::Module& m) {
    static const std::vector<Row> table = {
        {"LoadGroup", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, load_option: LoadOption, relation: RelationOption = None, "
          "load_type: LoadTypeOption = None)",
          "create_load_group", nullptr, "object_id name", "load_option _relation _load_type", {}, {hooks::load_group}},
         {{"relation", PropKind::Attr, "_relation", "Optional['LoadGroup.RelationOption']"},
          {"load_type", PropKind::Attr, "_load_type", "Optional['LoadGroup.LoadTypeOption']"}},
         {{"relation", "_relation", V, NULLABLE},
          {"load_option", "load_option", V},
          {"load_type", "_load_type", V, NULLABLE}}},

        {"LoadCase", "KorvathObject", " Abstract base class of all load cases. ",
         {"(self, object_id: int, name: str, description: str, action_type: ActionType, load_group: LoadGroup)",
          nullptr, nullptr, "object_id name", "description _load_group action_type", {}, {}, {}, true},
         {{"load_group", PropKind::Attr, "_load_group", "LoadGroup"},
          {"load_type", PropKind::AlwaysNone, nullptr, "Union['LoadCase.PermanentLoadType', 'LoadCase.VariableLoadType']",
           nullptr, nullptr, nullptr, true},
          {"direction", PropKind::AlwaysNone, nullptr, "Optional['LoadCase.Direction']", nullptr, nullptr, nullptr, true},
          {"specification", PropKind::AlwaysNone, nullptr, "Optional['LoadCase.Specification']", nullptr, nullptr,
           nullptr, true},
          {"duration", PropKind::AlwaysNone, nullptr, "Optional['LoadCase.Duration']", nullptr, nullptr, nullptr, true},
          {"master", PropKind::AlwaysNone, nullptr, "Optional[str]", nullptr, nullptr, nullptr, true},
          {"primary_effect", PropKind::AlwaysNone, nullptr, "Optional['LoadCase']", nullptr, nullptr, nullptr, true}},
         {},
         Record::Inherited},

        {"PermanentLoadCase", "LoadCase", nullptr,
         {"(self, object_id: int, name: str, description: str, load_group: LoadGroup, "
          "load_type: LoadCase.PermanentLoadType, direction: LoadCase.Direction = None, "
          "primary_effect: LoadCase = None)",
          "create_permanent_load_case", nullptr, "object_id name description @ActionType.PERMANENT load_group",
          "_load_type _direction _primary_effect", {}, {hooks::permanent_load_case}},
         {{"load_type", PropKind::Attr, "_load_type", "LoadCase.PermanentLoadType"},
          {"direction", PropKind::Attr, "_direction", "Optional[LoadCase.Direction]"},
          {"specification", PropKind::AlwaysNone, nullptr, "None"},
          {"duration", PropKind::AlwaysNone, nullptr, "None"},
          {"master", PropKind::AlwaysNone, nullptr, "None"},
          {"primary_effect", PropKind::Attr, "_primary_effect", "Optional['LoadCase']"}},
         {{"action_type", "action_type", V},
          {"description", "description"},
          {"load_group", "_load_group", ID},
          {"load_type", "_load_type", V},
          {"direction", "_direction", V, SET},
          {"primary_effect", "_primary_effect", ID, SET}}},

        {"VariableLoadCase", "LoadCase", nullptr,
         {"(self, object_id: int, name: str, description: str, load_group: LoadGroup, "
          "load_type: LoadCase.VariableLoadType, specification: LoadCase.Specification = None, "
          "duration: LoadCase.Duration = None, primary_effect: LoadCase = None, master: str = None)",
          "create_variable_load_case", nullptr, "object_id name description @ActionType.VARIABLE load_group",
          "_load_type _master _primary_effect _duration _specification", {}, {hooks::variable_load_case}},
         {{"load_type", PropKind::Attr, "_load_type", "LoadCase.VariableLoadType"},
          {"master", PropKind::Attr, "_master", "Optional[str]"},
          {"specification", PropKind::Attr, "_specification", "Optional[LoadCase.Specification]"},
          {"duration", PropKind::Attr, "_duration", "Optional[LoadCase.Duration]"},
          {"direction", PropKind::AlwaysNone, nullptr, "None"},
          {"primary_effect", PropKind::Attr, "_primary_effect", "Optional['LoadCase']"}},
         {{"action_type", "action_type", V},
          {"description", "description"},
          {"load_group", "_load_group", ID},
          {"load_type", "_load_type", V},
          {"specification", "_specification", V, SET},
          {"duration", "_duration", V, SET},
          {"master", "_master", S, SET},
          {"primary_effect", "_primary_effect", ID, SET}}},

        {"LoadCombination", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, combination_type: Type, load_cases: Dict[LoadCase, float], *, "
          "description: str = None)",
          "create_load_combination", nullptr, "object_id name", "combination_type _load_cases _description"},
         {{"load_cases", PropKind::DictCopy, "_load_cases", "Dict[LoadCase, float]"}},
         COMBINATION},

        {"NonLinearLoadCombination", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, combination_type: Type, load_cases: Dict[LoadCase, float], *, "
          "description: str = None)",
          "create_nonlinear_load_combination", nullptr, "object_id name", "combination_type _load_cases _description"},
         {{"load_cases", PropKind::DictCopy, "_load_cases", "Dict[LoadCase, float]"}},
         COMBINATION},

        {"ResultClass", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, combinations: List[LoadCombination], "
          "nonlinear_combinations: List[NonLinearLoadCombination])",
          "create_result_class", nullptr, "object_id name", "_combinations _nonlinear_combinations", {},
          {hooks::result_class}},
         {{"combinations", PropKind::ListCopy, "_combinations", "List[LoadCombination]"},
          {"nonlinear_combinations", PropKind::ListCopy, "_nonlinear_combinations", "List[NonLinearLoadCombination]"}},
         {{"combinations", "_combinations", IDS, TRUTHY},
          {"nonlinear_combinations", "_nonlinear_combinations", IDS, TRUTHY}}},
    };
    build(m, table);
}

}  // namespace korvath
