// Soil data: materials, cone penetration tests, profile layers and profiles.
#include "module.h"

#include "declared.h"
#include "qx_signatures.h"

namespace pellamor {
namespace {

// What the serializers write of the stored fields, resolved by name when the classes are made.
qx::Forever<declared::Fields> material_fields, cpt_fields, layer_fields, profile_fields;

// ---- _Material ------------------------------------------------------------------------------

// The colour, white when none is given.
QX_PARAMS(MaterialColorParams, self, soil_type, gam_dry, gam_wet, color);
// Supplies the stored colour during construction, through the `computed` entry for "color" in
// init_soil. The test is on truth, not on None: a truthy colour is passed on as the same object,
// and anything falsy, such as the None default, gives the result of calling `Color.white()`.
py::object Material_color_or_white(const MaterialColorParams& p) {
    return qx::truthy(p.color) ? qx::borrow(p.color) : py::object(ns[QX_NAME("Color")].attr(QX_NAME("white"))());
}

// Material_serialize reads the colour through this property rather than from `_color`, so a
// subclass that overrides `color` also changes what is serialized.
py::object Material_color(const qx::Self& p) { return p.self.attr(QX_NAME("_color")); }

// The colour is written by hand because the dict holds its `rizoruvi` attribute, not the colour
// object; "color" is therefore named separately in the `stored.all` call of init_soil. It goes in
// first, so it is the first key of the dict.
py::object Material_serialize(const qx::Self& p) {
    py::dict d;
    d[QX_NAME("color")] = p.self.attr(QX_NAME("color")).attr(QX_NAME("rizoruvi"));
    material_fields->copy(d, p.self);
    return d;
}

// ---- _CPT -----------------------------------------------------------------------------------

QX_PARAMS(CPTRowsParams, self, measurements);
// Counts the outer list only; the contents of the rows are not looked at. Exactly 5000 rows pass,
// 5001 go to model_error with the count in the message, and an empty list passes. An object
// without a length makes py::len throw.
py::object CPT_check_rows(const CPTRowsParams& p) {
    Py_ssize_t rows = py::len(p.measurements);
    if (rows > 5000) model_error("Maximum number of rows in measurement data is 5000 (" + std::to_string(rows) + ")");
    return py::none();
}

// A test without a date is dated 1900-01-01.
QX_PARAMS(CPTDateParams, self, measurements, ground_level, rule, min_layer_thickness, imported, project_name,
          project_id, client_name, file_date);
// Tests the argument but writes the stored attribute, so it has to run once the constructor has
// stored its values: run earlier, the None of the argument would overwrite the default. It is
// registered as `.then` for that reason, while the row check is `.check`.
py::object CPT_default_date(const CPTDateParams& p) {
    if (!qx::truthy(p.file_date)) p.self.attr(QX_NAME("_file_date")) = ns[QX_NAME("datetime")](1900, 1, 1);
    return py::none();
}

// Keeps the date and drops the time of day: the default date becomes "1900-01-01". The value needs
// a `strftime` method, which None lacks, so serializing relies on CPT_default_date having filled
// `_file_date`.
py::object iso_date(py::handle date) { return date.attr(QX_NAME("strftime"))("%Y-%m-%d"); }

py::object CPT_serialize(const qx::Self& p) {
    py::dict d;
    cpt_fields->copy(d, p.self);
    return d;
}

// ---- ProfileLayer ---------------------------------------------------------------------------

py::object Layer_material(const qx::Self& p) { return p.self.attr(QX_NAME("_material")); }

// Registered under the name `_serialize`, with the underscore, which is the name serialized_layers
// calls on each layer; the two must change together.
py::object Layer_serialize(const qx::Self& p) {
    py::dict d;
    layer_fields->copy(d, p.self);
    return d;
}

// ---- _Profile -------------------------------------------------------------------------------

QX_PARAMS(ProfileLayersParams, self, cpt, layers);
// Exactly 100 layers pass and 101 are refused; an empty list passes. The count is taken from the
// constructor's argument, so it is not repeated when the profile is serialized.
py::object Profile_check_layers(const ProfileLayersParams& p) {
    Py_ssize_t layers = py::len(p.layers);
    if (layers > 100) model_error("Maximum number of layers in profile is 100 (" + std::to_string(layers) + ")");
    return py::none();
}

// Hands out the stored object itself, without a copy, so a change made to the list through this
// property also shows in the serialized profile.
py::object Profile_layers(const qx::Self& p) { return p.self.attr(QX_NAME("_layers")); }

py::object serialized(py::handle obj) { return obj.attr(QX_NAME("serialize"))(); }
// Builds a new list of dicts in the order of the layers; a profile without layers gives an empty
// list.
py::object serialized_layers(py::handle layers) {
    py::list out;
    for (py::handle layer : layers) out.append(layer.attr(QX_NAME("_serialize"))());
    return out;
}

QX_SIGNATURE(ProfileSerializeParams, "(self, name: str) -> Dict[str, Any]");
// The name is not a field of the profile: the caller passes it for each call, and it becomes the
// first key, ahead of the stored fields.
py::object Profile_serialize(const ProfileSerializeParams& p) {
    py::dict d;
    d[QX_NAME("name")] = p.name;
    profile_fields->copy(d, p.self);
    return d;
}

}  // namespace

// `m` must already hold MaxConeResistType and CPTRule, since their members are read here. Each
// class goes through the same steps: declare the constructor, fill its field table from the
// result, add properties and methods, build. `stored` is reused for all four classes, so a field
// table has to be filled before the next `declared::init` replaces it.
void init_soil(qx::Module& m) {
    // Gives a value to the bare name STANDARD that stands as a default in the signature text
    // below.
    qx::Defaults standard{{"STANDARD", m.attr("MaxConeResistType").attr("STANDARD")}};
    qx::Class material(m, "_Material");
    // The parameter struct of a callback lists the signature's parameters from `self` up to the
    // last one it needs, in the same order: MaterialColorParams ends at `color`, the fourth after
    // `self`. Keep both in step when adding a parameter.
    declared::Stores stored = declared::init(
        material,
        {.signature = "(self, soil_type: SoilType, gam_dry: float, gam_wet: float, color: Color = None, *, "
                      "e0: float = 0.001001, diameter_d50: float = 0.2, min_void_ratio: float = 0.4, "
                      "max_void_ratio: float = 0.8, cohesion: float = 0.0, phi: float = 20.0, cu: float = 0.0, "
                      "max_cone_resist_type: MaxConeResistType = STANDARD, max_cone_resist: float = 0.0, "
                      "use_tension: bool = True, ca: float = 1.0, cc: float = 1.0)",
         .defaults = standard,
         .stored_first = {"gam_dry", "gam_wet", "color"},
         .computed = {{"color", Material_color_or_white}}});
    *material_fields = stored.all("serialize", {"color"},
                                  {{.name = "soil_type", .form = declared::member_value},
                                   {.name = "max_cone_resist_type", .form = declared::member_value}});
    prop(material, "color", "(self) -> Color", Material_color);
    material.def({"serialize", "(self) -> Dict[str, Any]", Material_serialize});
    material.build();

    qx::Defaults nen{{"NEN", m.attr("CPTRule").attr("NEN")}};
    qx::Class cpt(m, "_CPT");
    // `imported` is keyword-only and has no default, so every caller must state it.
    stored = declared::init(
        cpt, {.signature = "(self, measurements: List[List[float]], ground_level: float, rule: CPTRule = NEN, "
                           "min_layer_thickness: float = 0.1, *, imported: bool, project_name: str = 'Unknown', "
                           "project_id: str = '', client_name: str = 'Unknown', file_date: datetime = None, "
                           "gef_version: str = 'Unknown', x: float = 987000000.0, y: float = 987000000.0, "
                           "excavation_depth: float = 0.0)",
              .defaults = nen,
              .check = CPT_check_rows,
              .then = CPT_default_date});
    *cpt_fields = stored.all(
        "serialize", {}, {{.name = "rule", .form = declared::member_value}, {.name = "file_date", .form = iso_date}});
    cpt.def({"serialize", "(self) -> Dict[str, Any]", CPT_serialize});
    cpt.build();

    qx::Class layer(m, "ProfileLayer");
    // `material` is the name of a material, a string, and not a `_Material` object. No field needs
    // a special form here, so `stored.all` below gets the method name alone.
    stored = declared::init(
        layer, {.signature = "(self, top_level: float, material: str, ad_pore_pressure_at_top: float = 0.0, "
                             "ad_pore_pressure_at_bottom: float = 0.0, ocr: float = 1.0)",
                .doc = "Data container for a single layer within a profile.\n\n"
                       ":param top_level: Level of the top of the layer [m].\n"
                       ":param material: Name of the material of the layer, as registered in the model.\n"
                       ":param ad_pore_pressure_at_top: Additional pore pressure at the top of the layer [kN/m2]; "
                       "only for the Tension Piles model, ignored for the other model types.\n"
                       ":param ad_pore_pressure_at_bottom: Additional pore pressure at the bottom of the layer "
                       "[kN/m2]; only for the Tension Piles model, ignored for the other model types.\n"
                       ":param ocr: Overconsolidation ratio of the layer [-]; only for the Tension Piles model, "
                       "ignored for the other model types."});
    *layer_fields = stored.all("_serialize");
    prop(layer, "material", "(self) -> str", Layer_material);
    layer.def({"_serialize", "(self) -> Dict[str, Any]", Layer_serialize});
    layer.build();

    qx::Class profile(m, "_Profile");
    stored = declared::init(
        profile,
        {.signature = "(self, cpt: _CPT, layers: List[ProfileLayer], x: float, y: float, phreatic_level: float, "
                      "*, pile_tip_level: float = None, overconsolidation_ratio: float = None, "
                      "top_positive_skin_friction: float = None, bottom_negative_skin_friction: float = None, "
                      "expected_ground_level_settlement: float = None, top_tension_zone: float = None)",
         .check = Profile_check_layers});
    // The optional levels stay None on the profile, and their numbers come in only when it is
    // serialized: an overconsolidation ratio left out is written as 1.0, a settlement as 0.11, and
    // the four fields that share this object as 0.0. Python floats are immutable, so sharing one
    // is harmless.
    py::float_ zero(0.0);
    *profile_fields = stored.all("serialize", {},
                                 {{.name = "cpt", .form = serialized},
                                  {.name = "layers", .form = serialized_layers},
                                  {.name = "pile_tip_level", .fallback = zero},
                                  {.name = "overconsolidation_ratio", .fallback = py::float_(1.0)},
                                  {.name = "top_positive_skin_friction", .fallback = zero},
                                  {.name = "bottom_negative_skin_friction", .fallback = zero},
                                  {.name = "expected_ground_level_settlement", .fallback = py::float_(0.11)},
                                  {.name = "top_tension_zone", .fallback = zero}});
    prop(profile, "layers", "(self) -> List[ProfileLayer]", Profile_layers);
    // No signature string is given here because QX_SIGNATURE already ties it to
    // ProfileSerializeParams.
    profile.def({"serialize", Profile_serialize});
    profile.build();
}

}  // namespace pellamor
