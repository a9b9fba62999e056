// Module `external.excel`: a workbook with macros calculated by Excel on the worker queue "excel".
#include "module.h"

namespace py = pybind11;
using namespace excel;

namespace excel {

qx::Namespace ns;

}  // namespace excel

QX_MODULE(excel, m) {
    ns.bind(m);

    // Imports: the standard library, the runtime, the error types, the worker framework and the
    // spreadsheet cells.
    for (const char* name : {"base64", "functools", "warnings"}) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "io", {"BytesIO"});
    qx::import_from(m, "typing", {"Any", "List", "Union"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError", "SpreadsheetError", "_OldExcelWorkerError"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_JobContent"});
    qx::import_from(m, "quenyx.external.spreadsheet",
                    {"DirectInputCell", "DirectOutputCell", "NamedInputCell", "NamedOutputCell"});

    // Class statements, in module order.
    init_macro(m);
    init_excel(m);

    qx::set_all(m, {"Excel", "Macro"});
}
