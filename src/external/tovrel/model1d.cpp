// Model1D: the one-dimensional settlement model, one soil column with a single vertical at x = 0.0.
#include "module.h"

#include "declared.h"
#include "qx_signatures.h"

namespace tovrel {
namespace {

// The model's single column: the default geometry and the vertical at x = 0.0.
py::object Model1D_column(const qx::Self& p) {
    // Runs after the `_Model` constructor, which leaves `_verticals` empty; the list is replaced
    // here with the one vertical. The column has its bottom at -10.0 and one layer with its top at
    // 0.0. Its material is not checked at this point, so a model without default materials can
    // still be constructed and given a geometry later.
    py::list layers;
    layers.append(py::make_tuple(0.0, "Undetermined"));
    p.self.attr(QX_NAME("_geometry")) = Geometry1D_cls(-10.0, layers);
    py::list verticals;
    verticals.append(Vertical_cls(0.0));
    p.self.attr(QX_NAME("_verticals")) = verticals;
    return py::none();
}

// The level, layer and phreatic getters read through to the current geometry, so they follow
// `update_geometry` without a copy that could go stale.
py::object Model1D_bottom_level(const qx::Self& p) {
    return p.self.attr(QX_NAME("_geometry")).attr(QX_NAME("bottom_level"));
}
py::object Model1D_top_level(const qx::Self& p) { return p.self.attr(QX_NAME("_geometry")).attr(QX_NAME("top_level")); }
py::object Model1D_layers(const qx::Self& p) { return p.self.attr(QX_NAME("_geometry")).attr(QX_NAME("layers")); }
py::object Model1D_phreatic_level(const qx::Self& p) {
    return p.self.attr(QX_NAME("_geometry")).attr(QX_NAME("phreatic_level"));
}
// The vertical drain limits are the bottom and top of the column. The base `_validate` reads them,
// so a drain that fits the starting column may be refused after the geometry is replaced.
py::object Model1D_min_vertical_drains(const qx::Self& p) { return p.self.attr(QX_NAME("bottom_level")); }
py::object Model1D_max_vertical_drains(const qx::Self& p) { return p.self.attr(QX_NAME("top_level")); }

// Every material that `layers` names must be registered ("layer 1" for the first layer).
void check_materials(py::handle self, py::handle layers) {
    py::object materials = self.attr(QX_NAME("_materials"));
    long i = 0;
    for (py::handle layer : layers) {
        ++i;
        // A layer is (top level, material name), so index 1 is the name.
        py::object material = layer[py::int_(1)];
        if (!qx::contains(materials, material))
            fail("Material with name '" + qx::shown(material) + "' does not exist (layer " + std::to_string(i) + ")");
    }
}

QX_SIGNATURE(Model1DUpdateGeometryParams,
             "(self, bottom_level: float, layers: List[Tuple[float, str]], "
             "phreatic_level: float = None) -> None");
py::object Model1D_update_geometry(const Model1DUpdateGeometryParams& p) {
    py::handle self = p.self;
    // Checked before the assignment, so a refused update keeps the previous geometry. Materials
    // therefore have to be created before the layers that use them.
    check_materials(self, p.layers);
    // The geometry is replaced as a whole: a phreatic_level left out becomes None, it is not
    // carried over from the old one.
    self.attr(QX_NAME("_geometry")) = Geometry1D_cls(p.bottom_level, p.layers, p.phreatic_level);
    return py::none();
}

// The base checks, then the column's materials: a column that names an unregistered material (the
// starting column of a model made without default materials) makes no input file.
py::object Model1D_validate(const qx::Self& p) {
    py::handle self = p.self;
    // The base goes first, so a drain outside its limits is reported ahead of a missing material.
    qx::super(Model1D_cls, self).attr(QX_NAME("_validate"))();
    // Layers given to `update_geometry` were checked on entry; repeating the check here covers the
    // starting column, which was set without one.
    check_materials(self, self.attr(QX_NAME("_geometry")).attr(QX_NAME("_layers")));
    return py::none();
}

py::object Model1D_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    // The base result is copied into a new dictionary before the two keys of this model are added.
    // They are written last and so take precedence over equal keys from the base.
    py::object base = qx::super(Model1D_cls, self).attr(QX_NAME("_serialize"))();
    if (PyDict_Merge(d.ptr(), base.ptr(), 1) < 0) throw py::error_already_set();
    d[QX_NAME("model_type")] = py::int_(0);
    d[QX_NAME("geometry")] = self.attr(QX_NAME("_geometry")).attr(QX_NAME("_serialize"))();
    return d;
}

// The order of calls in the example matters: my_mat is created before `update_geometry` names it,
// while "Loam" is available because default materials are on unless switched off.
const char* const MODEL1D_DOC =
    "Model for a 1D Tovrel analysis.\n\n"
    "Example::\n\n"
    "    model = Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI)\n"
    "    model.create_material(\"my_mat\", 21.0, 19.0, color=Color(0, 0, 0))\n"
    "    model.update_geometry(-1.0, [(1.0, \"Loam\"), (0.0, \"my_mat\")], phreatic_level=-3.0)\n"
    "    model.create_uniform_load(\"my_load\", 0, 0.001, 0.0, 0.0)\n"
    "    input_file = model.generate_input_file()\n\n"
    "Inherited: materials, create_material, create_uniform_load, set_calculation_times, generate_input_file.\n";

}  // namespace

// Must run after `init_model`, since the class derives from `Model_cls`. `Model1D_cls` is passed
// by address because it is not filled until the end of this function. Settings that this signature
// leaves out, such as limits and profile_time, keep the `_Model` defaults (0.0, 100.0) and 0, so
// the horizontal drain range is checked against 0.0 to 100.0.
void init_model1d(qx::Module& m) {
    qx::Class c(m, "Model1D", py::make_tuple(Model_cls), m.attr("ABCMeta"));
    c.doc(MODEL1D_DOC);
    // The models' settings go to _Model, the keyword-only ones as keywords.
    declared::init(
        c, {.signature = "(self, calculation_model: CalculationModel, consolidation_model: ConsolidationModel, "
                         "create_default_materials: bool = True, *, natural_strain: bool = False, "
                         "water_unit_weight: float = 9.81, verticals_discretization: int = 100, "
                         "verticals_z_coordinate: float = 0.0, maintain_profile: bool = False, "
                         "profile_unit_weight_above_phreatic_level: float = 10.0, "
                         "profile_unit_weight_below_phreatic_level: float = 10.0, "
                         "end_of_settlement_calculation: int = 10000, vertical_drain: VerticalDrain = None) -> None",
            .doc = ":param create_default_materials: start with default materials or none\n"
                   ":param natural_strain: if False -> linear strain\n"
                   ":param water_unit_weight: in [kN/m³]\n"
                   ":param vertical_drain: parameters for vertical drains, or None (default) to disable option\n",
            .base = Model_cls,
            .cls = &Model1D_cls,
            .base_args = {"calculation_model", "consolidation_model", "create_default_materials"},
            .base_keywords = true,
            .then = Model1D_column});
    // Here `_serialize` and the two drain limits replace the base's abstract versions, and
    // `_validate` extends the base one. The remaining methods, generate_input_file among them, are
    // inherited and reach these overrides through the instance.
    c.attr("bottom_level", typed_property(c, "bottom_level", "float", Model1D_bottom_level))
        .attr("top_level", typed_property(c, "top_level", "float", Model1D_top_level))
        .attr("layers", typed_property(c, "layers", "List[Tuple[float, str]]", Model1D_layers))
        .attr("phreatic_level", typed_property(c, "phreatic_level", "Optional[float]", Model1D_phreatic_level))
        .def({"update_geometry", Model1D_update_geometry,
              "Overwrite the current (default if not updated before) geometry with the given data.\n\n"
              ":param bottom_level: level of the bottom of the bottom-most layer [m]\n"
              ":param layers: (top level [m], material name) of each layer, from top to bottom; every material "
              "created beforehand with create_material, or a default material\n"
              ":param phreatic_level: phreatic level [m]\n"})
        .def({"_validate", "(self) -> None", Model1D_validate})
        .def({"_serialize", "(self) -> Dict[str, Any]", Model1D_serialize})
        .attr("_min_vertical_drains", typed_property(c, "_min_vertical_drains", "float", Model1D_min_vertical_drains))
        .attr("_max_vertical_drains", typed_property(c, "_max_vertical_drains", "float", Model1D_max_vertical_drains));
    // Has to be set before a model is used: `_validate` and `_serialize` pass this class to
    // `qx::super` to find the `_Model` versions.
    Model1D_cls = qx::keep(c.build());
}

}  // namespace tovrel
