// Module `geo`: cone penetration tests, soils, one-dimensional soil layouts and piezometric lines.
#include "module.h"

namespace py = pybind11;
using namespace geo;

QX_MODULE(geo, m) {
    ns.bind(m);

    // Imports: the standard library, the runtime, the error types, geometry and the view label,
    // then, with their import warnings silenced, the numeric and plotting libraries (the import
    // needs them; each is bound when first read) and the attribute-dictionary library.
    for (const char* name : {"base64", "math", "warnings", "functools"}) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    qx::import_from(m, "typing", {"cast", "Dict", "List", "Optional", "Tuple", "Union"});
    qx::import_from(m, "quenyx.core", {"Color", "ISCLOSE_RTOL", "ISCLOSE_ATOL", "_post_on_addon_endpoint", "File"});
    qx::import_from(m, "quenyx.errors", {"GEFClassificationError", "GEFParsingError"});
    qx::import_from(m, "quenyx.geometry",
                    {"CircularExtrusion", "Group", "Line", "Material", "Point", "Polyline", "Polygon"});
    qx::import_from(m, "quenyx.views", {"Label"});
    qx::lazy_imports(
        m, {{"np", "numpy"}, {"pd", "pandas"}, {"plt", "matplotlib.pyplot"}, {"Rectangle", "matplotlib.patches", true}},
        true);
    qx::without_warnings([&] { qx::import_from(m, "munch", {"Munch", "munchify", "unmunchify"}); });
    m.attr("GEFParsingException") = m.attr("GEFParsingError");

    // Class statements, in module order.
    init_cpt(m);         // cone penetration tests: classification, plots, GEF files
    init_soils(m);       // Soil, UndefinedSoil, PiezoLine, SoilLayer
    init_layers_2d(m);   // SoilLayer2D
    init_layouts(m);     // SoilLayout, _get_replacement_dict_from_soil_layer_block, PositionalSoilLayout
    init_layouts_2d(m);  // SoilLayout2D, _loop_through_*, _follow_*, _check_soil_layouts
}
