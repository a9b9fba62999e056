// Load groups, load cases, load combinations and result classes.
#include "module.h"

#include <initializer_list>

namespace korvath {
using namespace rows;

namespace {
// LoadCombination and NonLinearLoadCombination share this list, so a field added here shows up in
// the rows of both classes. Their constructors take the same arguments, and a new entry needs a
// matching stored attribute in each. The description argument defaults to None, which is why its
// field is marked SET, while the two required arguments carry no such mark. The list has static
// storage, so its backing array outlives the table that copies from it.
constexpr std::initializer_list<Field> COMBINATION = {
    {"combination_type", V}, {"load_cases", PAIRS}, {"description", S, SET}};

// A property of the abstract load case that its kinds define.
Prop abstract_none(const char* name, const char* ret) {
    // The abstract flag goes on top of the AlwaysNone kind, so a property built here is a
    // placeholder that a concrete kind has to declare again. PermanentLoadCase and
    // VariableLoadCase each redeclare all six. For example, direction is an Attr on the permanent
    // kind and a plain AlwaysNone on the variable one, and duration is the other way round. A
    // seventh abstract property would need an entry in both rows. Callers pass string literals,
    // which last for the whole program.
    return {.name = name, .kind = PropKind::AlwaysNone, .ret = ret, .abstract = true};
}
}  // namespace

// Describes the classes as rows of data and hands them to build in one call. LoadCase comes before
// the two rows that name it in .bases, because a Python class can only be created once its base
// exists, so keep that order. LoadCase lists no fields of its own and its record is marked
// Inherited. The permanent and variable rows therefore each repeat action_type, description and
// load_group, and a change to these common fields has to be made in both.
void init_load_cases(qx::Module& m) {
    // Built on the first call and reused afterwards. Designated initialisers must follow the
    // declaration order of the members, and those left out keep their defaults. In .base_args the
    // names line up with the base constructor, not with the derived one. PermanentLoadCase takes
    // load_group as its fourth argument after self, but passes the constant ActionType.PERMANENT
    // in that place and moves load_group to fifth, as the LoadCase signature expects. The action
    // type therefore follows from the class, and a caller cannot choose it.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "LoadGroup",
         .init = {.signature = "(self, object_id: int, name: str, load_option: LoadOption, "
                               "relation: RelationOption = None, load_type: LoadTypeOption = None)",
                  .factory = "create_load_group",
                  .store = "load_option _relation _load_type",
                  .after_base = "load_group"},
         .props = {{"relation", PropKind::Attr, "Optional['LoadGroup.RelationOption']"},
                   {"load_type", PropKind::Attr, "Optional['LoadGroup.LoadTypeOption']"}},
         .fields = {{"relation", V, NULLABLE}, {"load_option", V}, {"load_type", V, NULLABLE}}},

        {.name = "LoadCase",
         .doc = " Abstract base class of all load cases. ",
         .init = {.signature = "(self, object_id: int, name: str, description: str, action_type: ActionType, "
                               "load_group: LoadGroup)",
                  .store = "description _load_group action_type",
                  .abstract = true},
         .props = {{"load_group", PropKind::Attr, "LoadGroup"},
                   abstract_none("load_type", "Union['LoadCase.PermanentLoadType', 'LoadCase.VariableLoadType']"),
                   abstract_none("direction", "Optional['LoadCase.Direction']"),
                   abstract_none("specification", "Optional['LoadCase.Specification']"),
                   abstract_none("duration", "Optional['LoadCase.Duration']"),
                   abstract_none("master", "Optional[str]"),
                   abstract_none("primary_effect", "Optional['LoadCase']")},
         .record = Record::Inherited},

        {.name = "PermanentLoadCase",
         .bases = "LoadCase",
         .init = {.signature = "(self, object_id: int, name: str, description: str, load_group: LoadGroup, "
                               "load_type: LoadCase.PermanentLoadType, direction: LoadCase.Direction = None, "
                               "primary_effect: LoadCase = None)",
                  .factory = "create_permanent_load_case",
                  .base_args = "object_id name description @ActionType.PERMANENT load_group",
                  .store = "_*",
                  .after_base = "permanent_load_case"},
         .props = {{"load_type", PropKind::Attr, "LoadCase.PermanentLoadType"},
                   {"direction", PropKind::Attr, "Optional[LoadCase.Direction]"},
                   {"specification", PropKind::AlwaysNone, "None"},
                   {"duration", PropKind::AlwaysNone, "None"},
                   {"master", PropKind::AlwaysNone, "None"},
                   {"primary_effect", PropKind::Attr, "Optional['LoadCase']"}},
         .fields = {{"action_type", V},
                    {"description"},
                    {"load_group", ID},
                    {"load_type", V},
                    {"direction", V, SET},
                    {"primary_effect", ID, SET}}},

        {.name = "VariableLoadCase",
         .bases = "LoadCase",
         .init = {.signature =
                      "(self, object_id: int, name: str, description: str, load_group: LoadGroup, "
                      "load_type: LoadCase.VariableLoadType, specification: LoadCase.Specification = None, "
                      "duration: LoadCase.Duration = None, primary_effect: LoadCase = None, master: str = None)",
                  .factory = "create_variable_load_case",
                  .base_args = "object_id name description @ActionType.VARIABLE load_group",
                  .store = "_load_type _master _primary_effect _duration _specification",
                  .after_base = "variable_load_case"},
         .props = {{"load_type", PropKind::Attr, "LoadCase.VariableLoadType"},
                   {"master", PropKind::Attr, "Optional[str]"},
                   {"specification", PropKind::Attr, "Optional[LoadCase.Specification]"},
                   {"duration", PropKind::Attr, "Optional[LoadCase.Duration]"},
                   {"direction", PropKind::AlwaysNone, "None"},
                   {"primary_effect", PropKind::Attr, "Optional['LoadCase']"}},
         .fields = {{"action_type", V},
                    {"description"},
                    {"load_group", ID},
                    {"load_type", V},
                    {"specification", V, SET},
                    {"duration", V, SET},
                    {"master", S, SET},
                    {"primary_effect", ID, SET}}},

        {.name = "LoadCombination",
         .init = {.signature = "(self, object_id: int, name: str, combination_type: Type, "
                               "load_cases: Dict[LoadCase, float], *, description: str = None)",
                  .factory = "create_load_combination",
                  .store = "combination_type _load_cases _description"},
         .props = {{"load_cases", PropKind::DictCopy, "Dict[LoadCase, float]"}},
         .fields = COMBINATION},

        {.name = "NonLinearLoadCombination",
         .init = {.signature = "(self, object_id: int, name: str, combination_type: Type, "
                               "load_cases: Dict[LoadCase, float], *, description: str = None)",
                  .factory = "create_nonlinear_load_combination",
                  .store = "combination_type _load_cases _description"},
         .props = {{"load_cases", PropKind::DictCopy, "Dict[LoadCase, float]"}},
         .fields = COMBINATION},

        {.name = "ResultClass",
         .init = {.signature = "(self, object_id: int, name: str, combinations: List[LoadCombination], "
                               "nonlinear_combinations: List[NonLinearLoadCombination])",
                  .factory = "create_result_class",
                  .store = "_*",
                  .after_base = "result_class"},
         .props = {{"combinations", PropKind::ListCopy, "List[LoadCombination]"},
                   {"nonlinear_combinations", PropKind::ListCopy, "List[NonLinearLoadCombination]"}},
         .fields = {{"combinations", IDS, TRUTHY}, {"nonlinear_combinations", IDS, TRUTHY}}},
    };
    // The static table is set up once, but this call runs each time the function does. The rows
    // are const, so build can read them but not change them. A class is described completely by
    // its row, so adding one here means extending the table and keeping its signature, .store,
    // .props and .fields in step.
    build(m, *table);
}

}  // namespace korvath
