// The groups of definitions of module `external.excel` and what they share; module.cpp runs them
// in module order.
#pragma once

#include "qx.h"
#include "qx_signatures.h"

namespace excel {
namespace py = pybind11;
void init_macro(qx::Module& m);  // Macro                                                        analysis.cpp
void init_excel(qx::Module& m);  // Excel: job content, execution, failure mapping; results    analysis.cpp

// The module's namespace: imported names, looked up at every call.
extern qx::Namespace ns;

// The result bodies of Excel                                                               results.cpp
QX_SIGNATURE(ExcelProcessResultParams, "(self, use_old_worker_interface: bool = False) -> None");
py::object Excel_process_result(const ExcelProcessResultParams& p);
QX_SIGNATURE(ExcelCreateErrorStringParams, "(result_content: dict) -> str");
py::object Excel_create_error_string(const ExcelCreateErrorStringParams& p);
QX_SIGNATURE(ExcelFillOutputCellsParams,
             "(self, named_cell_results: list = None, "
             "direct_cell_results: list = None) -> None");
py::object Excel_fill_output_cells(const ExcelFillOutputCellsParams& p);
py::object Excel_result_available(const qx::Self& p);
QX_SIGNATURE(ExcelGetNamedCellResultParams, "(self, name: str) -> Any");
py::object Excel_get_named_cell_result(const ExcelGetNamedCellResultParams& p);
QX_SIGNATURE(ExcelGetDirectCellResultParams, "(self, sheet_name: str, column: str, row: int) -> Any");
py::object Excel_get_direct_cell_result(const ExcelGetDirectCellResultParams& p);
py::object Excel_get_filled_template(const qx::Self& p);
py::object Excel_filled_template(const qx::Self& p);
py::object Excel_success(const qx::Self& p);
py::object Excel_error_message(const qx::Self& p);

// Python's `a == b`.
using qx::equal;

}  // namespace excel
