// Layers, material references, non-linear functions, subsoils, orthotropy and selections.
#include "module.h"

namespace korvath {
using namespace rows;

// Material sets .bases and .base_args to empty strings and marks its record as Own, so it has to
// list the id and name fields itself, where the other rows leave these settings at their defaults.
// Its id entry names object_id as the source because the key and the attribute differ: a material
// with object_id 7 is recorded with id 7.
void init_materials(qx::Module& m) {
    // The .store entries go by name and not by position: Subsoil takes stiffness as its first own
    // argument but stores c1x, c1y and c1z before it. In Orthotropy, _type is set to the constant
    // _Type.STANDARD, so there is no argument for it, and the record reads it back under the key
    // type. D11 and d11 are separate values that differ only in case, as are D22, D12 and D33 and
    // their lower-case forms, so keep the case exact in the signature, .store and .fields.
    static const qx::Forever<std::vector<Row>> table{
        {.name = "Layer",
         .init = {.signature =
                      "(self, object_id: int, name: str, comment: str = None, structural_model_only: bool = None, "
                      "current_used_activity: bool = None)",
                  .factory = "create_layer",
                  .store = "_*"},
         .fields = {{"comment", S, SET}, {"structural_model_only", S, SET}, {"current_used_activity", S, SET}}},

        {.name = "Material",
         .bases = "",
         .init = {.signature = "(self, object_id: int, name: str)", .base_args = ""},
         .fields = {{"id", S, ALWAYS, "object_id"}, {"name"}},
         .record = Record::Own,
         .record_ret = "Dict[str, Any]"},

        {.name = "NonLinearFunction",
         .init = {.signature = "(self, object_id: int, name: str, function_type: Type, positive_end: Support, "
                               "negative_end: Support, impulse: List[Tuple[float, float]])",
                  .factory = "create_nonlinear_function",
                  .store = "function_type positive_end negative_end _impulse"},
         .props = {{"impulse", PropKind::ListCopy, "List[Tuple[float, float]]"}},
         .fields = {{"function_type", V}, {"positive_end", V}, {"negative_end", V}, {"impulse", S, ALWAYS, "impulse"}}},

        {.name = "Subsoil",
         .init = {.signature =
                      "(self, object_id: int, name: str, stiffness: float, c1x: float = None, c1y: float = None, "
                      "c1z: C1z = None, nonlinear_function: NonLinearFunction = None, c2x: float = None, "
                      "c2y: float = None, is_drained: bool = None, water_air_in_clay_subgrade: bool = None, "
                      "specific_weight: float = None, fi: float = None, sigma_oc: float = None, c: float = None, "
                      "cu: float = None)",
                  .factory = "create_subsoil",
                  .store = "c1x c1y c1z stiffness _nonlinear_function c2x c2y is_drained water_air_in_clay_subgrade "
                           "specific_weight fi sigma_oc c cu",
                  .check = "subsoil"},
         .props = {{"nonlinear_function", PropKind::Attr, "Optional[NonLinearFunction]"}},
         .fields = {{"stiffness"},
                    {"c1x", S, SET},
                    {"c1y", S, SET},
                    {"c1z", V, SET},
                    {"nonlinear_function", ID, SET},
                    {"c2x", S, SET},
                    {"c2y", S, SET},
                    {"is_drained", S, SET},
                    {"water_air_in_clay_subgrade", S, SET},
                    {"specific_weight", S, SET},
                    {"fi", S, SET},
                    {"sigma_oc", S, SET},
                    {"c", S, SET},
                    {"cu", S, SET}}},

        {.name = "Orthotropy",
         .init = {.signature =
                      "(self, object_id: int, name: str, material: Material, thickness: float, D11: float = None, "
                      "D22: float = None, D12: float = None, D33: float = None, D44: float = None, "
                      "D55: float = None, d11: float = None, d22: float = None, d12: float = None, "
                      "d33: float = None, kxy: float = None, kyx: float = None)",
                  .factory = "create_orthotropy",
                  .store = "_type=@_Type.STANDARD _material thickness D11 D22 D12 D33 D44 D55 d11 d22 d12 d33 kxy kyx"},
         .fields = {{"type", V, ALWAYS, "_type"},
                    {"material"},
                    {"thickness"},
                    {"D11", S, SET},
                    {"D22", S, SET},
                    {"D12", S, SET},
                    {"D33", S, SET},
                    {"D44", S, SET},
                    {"D55", S, SET},
                    {"d11", S, SET},
                    {"d22", S, SET},
                    {"d12", S, SET},
                    {"d33", S, SET},
                    {"kxy", S, SET},
                    {"kyx", S, SET}}},

        {.name = "Selection",
         .init = {.signature = "(self, object_id: int, name: str, objects: List[dict])",
                  .factory = "create_selection",
                  .store = "_*",
                  .after_base = "selection"},
         .fields = {{"objects"}}},
    };
    // The table is complete before build sees it, because its initialisation finishes first. If
    // that threw, the next call would try again. For a new optional value, such as another Subsoil
    // coefficient, the signature, .store and .fields must all gain the same name, and the field
    // takes SET to go with its None default.
    build(m, *table);
}

}  // namespace korvath
