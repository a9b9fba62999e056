// Soil data: materials, cone penetration tests, profile layers and profiles.
#include "module.h"

namespace pellamor {
namespace {

py::object attr_(py::handle self, const char* name) { return get(self, (std::string("_") + name).c_str()); }

// Copies the stored fields into `d` under their own names.
void copy_fields(py::dict& d, py::handle self, std::initializer_list<const char*> names) {
    for (const char* n : names) d[n] = attr_(self, n);
}

// ---- _Material ------------------------------------------------------------------------------

py::object Material_init(qx::Args a) {
    py::handle self = a[0];
    set(self, "_gam_dry", a[2]);
    set(self, "_gam_wet", a[3]);
    set(self, "_color", qx::truthy(a[4]) ? qx::borrow(a[4]) : global("Color").attr("white")());
    set(self, "_soil_type", a[1]);
    store(self, {"e0", "diameter_d50", "min_void_ratio", "max_void_ratio", "cohesion", "phi", "cu",
                 "max_cone_resist_type", "max_cone_resist", "use_tension", "ca", "cc"},
          a, 5);
    return py::none();
}

py::object Material_color(const qx::Self& p) { return get(p.self, "_color"); }

py::object Material_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    d["color"] = get(self, "color").attr("rizoruvi");
    d["soil_type"] = get(self, "_soil_type").attr("value");
    copy_fields(d, self, {"gam_dry", "gam_wet", "e0", "diameter_d50", "min_void_ratio", "max_void_ratio",
                          "cohesion", "phi", "cu"});
    d["max_cone_resist_type"] = get(self, "_max_cone_resist_type").attr("value");
    copy_fields(d, self, {"max_cone_resist", "use_tension", "ca", "cc"});
    return d;
}

// ---- _CPT -----------------------------------------------------------------------------------

py::object CPT_init(qx::Args a) {
    Py_ssize_t rows = length(a[1]);
    if (rows > 5000) model_error("Maximum number of rows in measurement data is 5000 (" + std::to_string(rows) + ")");
    py::handle self = a[0];
    store(self, {"measurements", "ground_level", "rule", "min_layer_thickness", "imported", "project_name",
                 "project_id", "client_name"},
          a, 1);
    set(self, "_file_date", qx::truthy(a[9]) ? qx::borrow(a[9]) : global("datetime")(1900, 1, 1));
    store(self, {"gef_version", "x", "y", "excavation_depth"}, a, 10);
    return py::none();
}

py::object CPT_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    copy_fields(d, self, {"measurements", "ground_level"});
    d["rule"] = get(self, "_rule").attr("value");
    copy_fields(d, self, {"min_layer_thickness", "imported", "project_name", "project_id", "client_name"});
    d["file_date"] = get(self, "_file_date").attr("strftime")("%Y-%m-%d");
    copy_fields(d, self, {"gef_version", "x", "y", "excavation_depth"});
    return d;
}

// ---- ProfileLayer ---------------------------------------------------------------------------

py::object Layer_material(const qx::Self& p) { return get(p.self, "_material"); }

py::object Layer_serialize(const qx::Self& p) {
    py::dict d;
    copy_fields(d, p.self, {"top_level", "material", "ad_pore_pressure_at_top", "ad_pore_pressure_at_bottom", "ocr"});
    return d;
}

// ---- _Profile -------------------------------------------------------------------------------

py::object Profile_init(qx::Args a) {
    Py_ssize_t layers = length(a[2]);
    if (layers > 100) model_error("Maximum number of layers in profile is 100 (" + std::to_string(layers) + ")");
    store(a[0], {"cpt", "layers", "x", "y", "phreatic_level", "pile_tip_level", "overconsolidation_ratio",
                 "top_positive_skin_friction", "bottom_negative_skin_friction", "expected_ground_level_settlement",
                 "top_tension_zone"},
          a, 1);
    return py::none();
}

py::object Profile_layers(const qx::Self& p) { return get(p.self, "_layers"); }

QX_PARAMS(ProfileSerializeParams, self, name);
py::object Profile_serialize(const ProfileSerializeParams& p) {
    py::handle self = p.self;
    py::dict d;
    d["name"] = p.name;
    d["cpt"] = get(self, "_cpt").attr("serialize")();
    py::list layers;
    for (py::handle layer : get(self, "_layers")) layers.append(layer.attr("_serialize")());
    d["layers"] = layers;
    copy_fields(d, self, {"x", "y", "phreatic_level"});
    struct Fallback {
        const char* name;
        double value;
    };
    for (const Fallback& f : {Fallback{"pile_tip_level", 0.0}, Fallback{"overconsolidation_ratio", 1.0},
                              Fallback{"top_positive_skin_friction", 0.0}, Fallback{"bottom_negative_skin_friction", 0.0},
                              Fallback{"expected_ground_level_settlement", 0.11}, Fallback{"top_tension_zone", 0.0}}) {
        py::object v = attr_(self, f.name);
        d[f.name] = v.is_none() ? py::float_(f.value) : v;
    }
    return d;
}

}  // namespace

void init_soil(qx::Module& m) {
    qx::Defaults standard{{"STANDARD", m.attr("MaxConeResistType").attr("STANDARD")}};
    qx::Class material(m, "_Material");
    material
        .def({"__init__",
              "(self, soil_type: SoilType, gam_dry: float, gam_wet: float, color: Color = None, *, "
              "e0: float = 0.001001, diameter_d50: float = 0.2, min_void_ratio: float = 0.4, "
              "max_void_ratio: float = 0.8, cohesion: float = 0.0, phi: float = 20.0, cu: float = 0.0, "
              "max_cone_resist_type: MaxConeResistType = STANDARD, max_cone_resist: float = 0.0, "
              "use_tension: bool = True, ca: float = 1.0, cc: float = 1.0)",
              Material_init, nullptr, standard});
    prop(material, "color", "(self) -> Color", Material_color);
    material.def({"serialize", "(self) -> Dict[str, Any]", Material_serialize});
    material.build();

    qx::Defaults nen{{"NEN", m.attr("CPTRule").attr("NEN")}};
    qx::Class cpt(m, "_CPT");
    cpt.def({"__init__",
             "(self, measurements: List[List[float]], ground_level: float, rule: CPTRule = NEN, "
             "min_layer_thickness: float = 0.1, *, imported: bool, project_name: str = 'Unknown', "
             "project_id: str = '', client_name: str = 'Unknown', file_date: datetime = None, "
             "gef_version: str = 'Unknown', x: float = 987000000.0, y: float = 987000000.0, "
             "excavation_depth: float = 0.0)",
             CPT_init, nullptr, nen})
        .def({"serialize", "(self) -> Dict[str, Any]", CPT_serialize});
    cpt.build();

    qx::Class layer(m, "ProfileLayer");
    storing_init(layer,
                 "(self, top_level: float, material: str, ad_pore_pressure_at_top: float = 0.0, "
                 "ad_pore_pressure_at_bottom: float = 0.0, ocr: float = 1.0)",
                 "Data container for a single layer within a profile.\n\n"
                 ":param top_level: Level of the top of the layer [m].\n"
                 ":param material: Name of the material of the layer, as registered in the model.\n"
                 ":param ad_pore_pressure_at_top: Additional pore pressure at the top of the layer [kN/m2]; only "
                 "for the Tension Piles model, ignored for the other model types.\n"
                 ":param ad_pore_pressure_at_bottom: Additional pore pressure at the bottom of the layer [kN/m2]; "
                 "only for the Tension Piles model, ignored for the other model types.\n"
                 ":param ocr: Overconsolidation ratio of the layer [-]; only for the Tension Piles model, ignored "
                 "for the other model types.");
    prop(layer, "material", "(self) -> str", Layer_material);
    layer.def({"_serialize", "(self) -> Dict[str, Any]", Layer_serialize});
    layer.build();

    qx::Class profile(m, "_Profile");
    profile.def({"__init__",
                 "(self, cpt: _CPT, layers: List[ProfileLayer], x: float, y: float, phreatic_level: float, *, "
                 "pile_tip_level: float = None, overconsolidation_ratio: float = None, "
                 "top_positive_skin_friction: float = None, bottom_negative_skin_friction: float = None, "
                 "expected_ground_level_settlement: float = None, top_tension_zone: float = None)",
                 Profile_init});
    prop(profile, "layers", "(self) -> List[ProfileLayer]", Profile_layers);
    profile.def({"serialize", "(self, name: str) -> Dict[str, Any]", Profile_serialize});
    profile.build();
}

}  // namespace pellamor
