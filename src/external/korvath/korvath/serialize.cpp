// The model document of Model._serialize and its input generation through the add-on job.
#include "model.h"

namespace korvath {
namespace {

// Document keys after the two concrete arrays, the layers and before the setups: (key, list).
const std::pair<const char*, const char*> KEYS[] = {
    {"nonlinear_functions", "_nonlinear_functions"},
    {"subsoils", "_subsoils"},
    {"orthotropy_objects", "_orthotropy_objects"},
    {"selections", "_selections"},
    {"cross_sections", nullptr},
    {"numerical_cross_sections", nullptr},
    {"nodes", "_nodes"},
    {"beams", "_beams"},
    {"cross_links", "_cross_links"},
    {"arbitrary_profiles", "_arbitrary_profiles"},
    {"hinges_on_beam", "_hinges_on_beam"},
    {"sections_on_beam", "_sections_on_beam"},
    {"planes", "_planes"},
    {"open_slabs", "_open_slabs"},
    {"internal_edges", "_internal_edges"},
    {"rigid_arms", "_rigid_arms"},
    {"point_supports", "_point_supports"},
    {"point_supports_line", "_point_supports_line"},
    {"line_supports_line", "_line_supports_line"},
    {"line_supports_surface", "_line_supports_surface"},
    {"surface_supports", "_surface_supports"},
    {"hinges_on_plane", "_hinges_on_plane"},
    {"load_cases", "_load_cases"},
    {"load_groups", "_load_groups"},
    {"load_combinations", "_load_combinations"},
    {"nonlinear_load_combinations", "_nonlinear_load_combinations"},
    {"result_classes", "_result_classes"},
    {"point_loads_node", "_point_loads_node"},
    {"point_loads", "_point_loads"},
    {"point_moments_node", "_point_moments_node"},
    {"line_loads", "_line_loads"},
    {"line_moments_on_beam", "_line_moments_on_beam"},
    {"line_moments_on_plane", "_line_moments_on_plane"},
    {"line_force_surface_list", "_line_force_surface_list"},
    {"surface_loads", "_surface_loads"},
    {"thermal_loads", "_thermal_loads"},
    {"thermal_surface_loads", "_thermal_surface_loads"},
    {"free_surface_loads", "_free_surface_loads"},
    {"free_line_loads", "_free_line_loads"},
    {"free_point_loads", "_free_point_loads"},
    {"integration_strips", "_integration_strips"},
    {"averaging_strips", "_averaging_strips"},
    {"sections_on_plane", "_sections_on_plane"},
};

// json's `default`: an object's `_serialize()`.
py::handle hook() { return QX_ONCE(qx::lookup("operator", "methodcaller")("_serialize")); }

}  // namespace

py::object Model_serialize(const qx::Self& in) {
    py::handle self = in.self;
    py::object part = ns[QX_NAME("Concrete")].attr(QX_NAME("ECPart"));
    py::object general = part.attr(QX_NAME("GENERAL")), bridges = part.attr(QX_NAME("BRIDGES"));
    py::list en1992_1_1, en1992_2;
    for (py::handle concrete : self.attr(QX_NAME("_concrete_materials"))) {
        py::object p = concrete.attr(QX_NAME("ec_part"));
        if (qx::equal(p, general))
            en1992_1_1.append(concrete);
        else if (qx::equal(p, bridges))
            en1992_2.append(concrete);
        else
            // Dropping the update silently would post a model that differs from the one built.
            qx::raise(PyExc_ValueError, "Concrete material " + qx::repr(concrete.attr(QX_NAME("name"))) +
                                            " has ec_part " + qx::repr(p) +
                                            ", which is neither Concrete.ECPart.GENERAL nor Concrete.ECPart.BRIDGES");
    }
    py::dict doc;
    qx::set_item(doc, QX_NAME("concrete_en1992_1_1"), en1992_1_1);
    qx::set_item(doc, QX_NAME("concrete_en1992_2"), en1992_2);
    qx::set_item(doc, QX_NAME("layers"), self.attr(QX_NAME("layers")));
    py::object numerical = ns[QX_NAME("NumericalCrossSection")];
    for (auto& key : KEYS) {
        if (key.second) {
            doc[key.first] = self.attr(key.second);
            continue;
        }
        bool want = std::string(key.first) == "numerical_cross_sections";
        py::list picked;
        for (py::handle section : self.attr(QX_NAME("_cross_sections"))) {
            bool is = py::isinstance(section, numerical);
            if ((is != 0) == want) picked.append(section);
        }
        doc[key.first] = picked;
    }
    qx::set_item(doc, QX_NAME("mesh_setup"), self.attr(QX_NAME("_mesh_setup")));
    qx::set_item(doc, QX_NAME("solver_setup"), self.attr(QX_NAME("_solver_setup")));
    qx::set_item(doc, QX_NAME("project_data"), self.attr(QX_NAME("_project_data")));
    py::object text = qx::lookup("json", "dumps")(doc, py::arg("default") = hook());
    return qx::lookup("json", "loads")(text);
}

py::object Model_generate_xml_input(const ModelGenerateXmlInputParams& p) {
    py::object doc = p.self.attr(QX_NAME("_serialize"))();
    py::bytes raw = qx::lookup("json", "dumps")(doc).attr(QX_NAME("encode"))("utf-8");
    py::object compressed = qx::lookup("gzip", "compress")(raw);
    py::object encoded = qx::lookup("base64", "b64encode")(compressed).attr(QX_NAME("decode"))("utf-8");
    py::dict body;
    qx::set_item(body, QX_NAME("input"), encoded);
    py::object post = qx::lookup("quenyx.core", "_post_on_addon_endpoint");
    py::object result;
    try {
        result = post("fillkorvathtemplate/v10/jobs/", body, py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        if (!e.matches(qx::error_type(qx::errors::InternalError))) throw;
        qx::raise_from(PyExc_Exception, "Input file could not be generated, please check your model", e);
    }
    py::object streamed = ns[QX_NAME("_StreamedDict")].attr(QX_NAME("from_dict"))(result);
    if (qx::truthy(p.as_file)) {
        py::object input = streamed.attr(QX_NAME("get_value_as_file"))("input_file", py::arg("decompress") = true);
        py::object def = streamed.attr(QX_NAME("get_value_as_file"))("def_file", py::arg("decompress") = true);
        if (!qx::truthy(input)) qx::raise(PyExc_ValueError, "Could not generate xml input file");
        if (!qx::truthy(def)) qx::raise(PyExc_ValueError, "Could not generate def-file");
        return py::make_tuple(input, def);
    }
    py::object b64decode = qx::lookup("base64", "b64decode"), decompress = qx::lookup("gzip", "decompress");
    py::object input = decompress(b64decode(streamed[QX_NAME("input_file")]));
    py::object def = decompress(b64decode(streamed[QX_NAME("def_file")]));
    py::object bytes_io = ns[QX_NAME("BytesIO")];
    return py::make_tuple(bytes_io(input), bytes_io(def));
}

}  // namespace korvath
