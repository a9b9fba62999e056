// The groups of definitions of module `external.excel` and what they share; module.cpp runs them
// in module order.
#pragma once

#include "qx.h"

namespace excel {
namespace py = pybind11;
using qx::Args;

void init_macro(qx::Module& m);  // Macro                                                        analysis.cpp
void init_excel(qx::Module& m);  // Excel: job content, execution, failure mapping; results    analysis.cpp

// The module's namespace: imported names, looked up at every call.
extern qx::Namespace ns;


// The result bodies of Excel                                                               results.cpp
py::object Excel_process_result(Args a);
py::object Excel_create_error_string(Args a);
py::object Excel_fill_output_cells(Args a);
py::object Excel_result_available(Args a);
py::object Excel_get_named_cell_result(Args a);
py::object Excel_get_direct_cell_result(Args a);
py::object Excel_get_filled_template(Args a);
py::object Excel_filled_template(Args a);
py::object Excel_success(Args a);
py::object Excel_error_message(Args a);

// Python's `a == b`.
using qx::equal;

}  // namespace excel
