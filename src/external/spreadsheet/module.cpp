// Module `external.spreadsheet`: spreadsheet cells, template filling and spreadsheet evaluation
// through add-on jobs of the platform.
#include "module.h"

namespace py = pybind11;
using namespace spreadsheet;

namespace spreadsheet {

qx::Namespace ns;

py::object post_on_addon(const char* endpoint, py::handle body, std::initializer_list<const char*> mapped_errors) {
    py::dict mapping;
    py::object error = qx::error_type(qx::errors::SpreadsheetError);
    for (const char* name : mapped_errors) mapping[name] = error;
    return qx::lookup<"quenyx.core">("_post_on_addon_endpoint")(endpoint, body, py::arg("timeout") = 60,
                                                                py::arg("error_mapping") = mapping);
}

py::dict job_body(py::handle api, py::handle download_url) {
    std::vector<py::object> result_file = qx::unpack(api.attr(QX_NAME("_generate_temporary_file_urls"))(), 3);
    py::dict body;
    body[QX_NAME("download_url")] = download_url;
    body[QX_NAME("result_upload_url")] = result_file[0];
    body[QX_NAME("result_upload_fields")] = result_file[1];
    body[QX_NAME("result_download_url")] = result_file[2];
    return body;
}

}  // namespace spreadsheet

QX_MODULE(spreadsheet, m) {
    ns.bind(m);

    // Imports: the standard library, the platform client, the runtime and the error types.
    for (const char* name : {"logging", "os"}) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "io", {"BytesIO"});
    qx::import_from(m, "typing", {"Any", "BinaryIO", "List", "Union"});
    qx::import_from(m, "quenyx.corvane", {"API"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "File"});
    qx::import_from(m, "quenyx.errors", {"SpreadsheetError"});

    m.attr("logger") = qx::lookup<"logging">("getLogger")(m.attr("__name__"));

    // Definitions, in module order.
    init_cells(m);        // stringify_value, the cells, InputCellRange, SpreadsheetCalculationInput
    init_calculation(m);  // SpreadsheetResult, SpreadsheetCalculation
    init_template(m);     // the fill job functions, render_spreadsheet, SpreadsheetTemplate

    qx::set_all(m, {"DirectInputCell", "DirectOutputCell", "InputCellRange", "NamedInputCell", "NamedOutputCell",
                    "render_spreadsheet", "SpreadsheetCalculation", "SpreadsheetCalculationInput", "SpreadsheetResult",
                    "SpreadsheetTemplate"});
}
