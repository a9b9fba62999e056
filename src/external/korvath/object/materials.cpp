// Layers, material references, non-linear functions, subsoils, orthotropy and selections.
#include "module.h"

namespace korvath {
using namespace rows;

void init_materials(qx::Module& m) {
    static const std::vector<Row> table = {
        {"Layer", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, comment: str = None, structural_model_only: bool = None, "
          "current_used_activity: bool = None)",
          "create_layer", nullptr, "object_id name", "_comment _structural_model_only _current_used_activity"},
         {},
         {{"comment", "_comment", S, SET},
          {"structural_model_only", "_structural_model_only", S, SET},
          {"current_used_activity", "_current_used_activity", S, SET}}},

        {"Material", nullptr, nullptr,
         {"(self, object_id: int, name: str)", nullptr, nullptr, nullptr, "object_id name"},
         {},
         {{"id", "object_id"}, {"name", "name"}},
         Record::Own, "Dict[str, Any]"},

        {"NonLinearFunction", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, function_type: Type, positive_end: Support, negative_end: Support, "
          "impulse: List[Tuple[float, float]])",
          "create_nonlinear_function", nullptr, "object_id name", "function_type positive_end negative_end _impulse"},
         {{"impulse", PropKind::ListCopy, "_impulse", "List[Tuple[float, float]]"}},
         {{"function_type", "function_type", V},
          {"positive_end", "positive_end", V},
          {"negative_end", "negative_end", V},
          {"impulse", "impulse"}}},

        {"Subsoil", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, stiffness: float, c1x: float = None, c1y: float = None, "
          "c1z: C1z = None, nonlinear_function: NonLinearFunction = None, c2x: float = None, c2y: float = None, "
          "is_drained: bool = None, water_air_in_clay_subgrade: bool = None, specific_weight: float = None, "
          "fi: float = None, sigma_oc: float = None, c: float = None, cu: float = None)",
          "create_subsoil", nullptr, "object_id name",
          "c1x c1y c1z stiffness _nonlinear_function c2x c2y is_drained water_air_in_clay_subgrade "
          "specific_weight fi sigma_oc c cu",
          {hooks::subsoil}},
         {{"nonlinear_function", PropKind::Attr, "_nonlinear_function", "Optional[NonLinearFunction]"}},
         {{"stiffness", "stiffness"},
          {"c1x", "c1x", S, SET},
          {"c1y", "c1y", S, SET},
          {"c1z", "c1z", V, SET},
          {"nonlinear_function", "_nonlinear_function", ID, SET},
          {"c2x", "c2x", S, SET},
          {"c2y", "c2y", S, SET},
          {"is_drained", "is_drained", S, SET},
          {"water_air_in_clay_subgrade", "water_air_in_clay_subgrade", S, SET},
          {"specific_weight", "specific_weight", S, SET},
          {"fi", "fi", S, SET},
          {"sigma_oc", "sigma_oc", S, SET},
          {"c", "c", S, SET},
          {"cu", "cu", S, SET}}},

        {"Orthotropy", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, material: Material, thickness: float, D11: float = None, "
          "D22: float = None, D12: float = None, D33: float = None, D44: float = None, D55: float = None, "
          "d11: float = None, d22: float = None, d12: float = None, d33: float = None, kxy: float = None, "
          "kyx: float = None)",
          "create_orthotropy", nullptr, "object_id name",
          "_type=@_Type.STANDARD _material thickness D11 D22 D12 D33 D44 D55 d11 d22 d12 d33 kxy kyx"},
         {},
         {{"type", "_type", V},
          {"material", "_material"},
          {"thickness", "thickness"},
          {"D11", "D11", S, SET},
          {"D22", "D22", S, SET},
          {"D12", "D12", S, SET},
          {"D33", "D33", S, SET},
          {"D44", "D44", S, SET},
          {"D55", "D55", S, SET},
          {"d11", "d11", S, SET},
          {"d22", "d22", S, SET},
          {"d12", "d12", S, SET},
          {"d33", "d33", S, SET},
          {"kxy", "kxy", S, SET},
          {"kyx", "kyx", S, SET}}},

        {"Selection", "KorvathObject", nullptr,
         {"(self, object_id: int, name: str, objects: List[dict])", "create_selection", nullptr, "object_id name",
          "_objects", {}, {hooks::selection}},
         {},
         {{"objects", "_objects"}}},
    };
    build(m, table);
}

}  // namespace korvath
