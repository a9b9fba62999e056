// The groups of definitions of module `external.excel` and what they share; module.cpp runs them
// in module order.
#pragma once

#include "qx.h"

namespace excel {
namespace py = pybind11;
using qx::Args;

void init_macro(py::module_& m);  // Macro                                                        analysis.cpp
void init_excel(py::module_& m);  // Excel: job content, execution, failure mapping; results    analysis.cpp

// The module's namespace: imported names, looked up at every call.
extern qx::Namespace ns;

inline const qx::Name N__named_input_cells("_named_input_cells"), N__named_output_cells("_named_output_cells"),
    N__direct_input_cells("_direct_input_cells"), N__direct_output_cells("_direct_output_cells"),
    N__macros("_macros"), N_template("template"), N__extension("_extension"), N__success("_success"),
    N__error_string("_error_string"), N__filled_template("_filled_template"), N__typed_results("_typed_results"),
    N__result_content("_result_content"), N_serialize("serialize"), N_name("name"), N_sheet_name("sheet_name"),
    N_column("column"), N_row("row"), N_result("result"), N_equals("equals"), N_value("value"),
    N_result_available("result_available"), N_filled_template("filled_template"), N_File("File"),
    N_BytesIO("BytesIO"), N_getvalue("getvalue");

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
