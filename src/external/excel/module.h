// The groups of definitions of module `external.excel` and what they share; module.cpp runs them
// in module order.
#pragma once

#include "qx.h"

namespace excel {
namespace py = pybind11;
void init_macro(qx::Module& m);  // Macro                                                        analysis.cpp
void init_excel(qx::Module& m);  // Excel: job content, execution, failure mapping; results    analysis.cpp

// The module's namespace: imported names, looked up at every call.
extern qx::Namespace ns;

// The result bodies of Excel                                                               results.cpp
QX_PARAMS(ExcelProcessResultParams, self, use_old_worker_interface);
py::object Excel_process_result(const ExcelProcessResultParams& p);
QX_PARAMS(ExcelCreateErrorStringParams, result_content);
py::object Excel_create_error_string(const ExcelCreateErrorStringParams& p);
QX_PARAMS(ExcelFillOutputCellsParams, self, named_cell_results, direct_cell_results);
py::object Excel_fill_output_cells(const ExcelFillOutputCellsParams& p);
py::object Excel_result_available(const qx::Self& p);
QX_PARAMS(ExcelGetNamedCellResultParams, self, name);
py::object Excel_get_named_cell_result(const ExcelGetNamedCellResultParams& p);
QX_PARAMS(ExcelGetDirectCellResultParams, self, sheet_name, column, row);
py::object Excel_get_direct_cell_result(const ExcelGetDirectCellResultParams& p);
py::object Excel_get_filled_template(const qx::Self& p);
py::object Excel_filled_template(const qx::Self& p);
py::object Excel_success(const qx::Self& p);
py::object Excel_error_message(const qx::Self& p);

// Python's `a == b`.
using qx::equal;

}  // namespace excel
