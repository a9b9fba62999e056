// The groups of definitions of module `external.spreadsheet`, each in its own file, and what
// they share; module.cpp runs them in module order.
#pragma once

#include "qx.h"

namespace spreadsheet {
namespace py = pybind11;
using qx::Args;

void init_cells(qx::Module& m);        // stringify_value, the cell classes, InputCellRange,
                                       // SpreadsheetCalculationInput                            cells.cpp
void init_calculation(qx::Module& m);  // SpreadsheetResult, SpreadsheetCalculation         calculation.cpp
void init_template(qx::Module& m);     // the fill job functions, render_spreadsheet,
                                       // SpreadsheetTemplate                                  template.cpp

// The module's namespace: classes and imported names, looked up at every call.
extern qx::Namespace ns;

// Python's `a == b`.
using qx::equal;

// `core._post_on_addon_endpoint(endpoint, body, timeout=60, error_mapping=mapping)`, looked up at
// the call; every mapped add-on error becomes SpreadsheetError.
py::object post_on_addon(const char* endpoint, py::handle body, std::initializer_list<const char*> mapped_errors);

// A job body that starts with the document's "download_url", then reserves the temporary file that
// receives the job's result through `api` and adds its "result_upload_url", "result_upload_fields"
// and "result_download_url".
py::dict job_body(py::handle api, py::handle download_url);

}  // namespace spreadsheet
