// The Excel analysis's reading of the worker's result document: success, error text, the filled
// workbook and the output cells' results, and the getters of those results.
#include "module.h"

namespace excel {
namespace {

// Turns the worker's result document into attributes of the analysis object and serves them to
// callers. The processing step picks the result part of the stored content, records the error text
// and the success flag, decodes the filled workbook into a stream and hands the cell lists on to
// be matched with the output cells. The getters read those attributes back. The cell getters raise
// RuntimeError while no result content is stored.
py::object item_or_none(py::handle mapping, const char* key) { return mapping.attr(QX_NAME("get"))(key); }

void require_result(py::handle self) {
    if (!qx::truthy(self.attr(QX_NAME("result_available"))()))
        qx::raise(PyExc_RuntimeError, "[Excel] Execute first before trying to get results");
}

// Every output cell that accepts an entry takes its "value" as result.
void fill(py::handle cells, py::handle entries) {
    // The cells are walked again for each entry, so they must be a container that can be iterated
    // repeatedly. If two entries fit one cell the later one wins, and an entry that fits no cell
    // is dropped.
    for (py::handle entry : entries)
        for (py::handle cell : cells)
            if (qx::truthy(cell.attr(QX_NAME("equals"))(entry))) cell.attr(QX_NAME("result")) = entry[QX_NAME("value")];
}

}  // namespace

py::object Excel_process_result(const ExcelProcessResultParams& p) {
    py::handle self = p.self;
    py::object content = self.attr(QX_NAME("_result_content"));
    if (content.is_none()) qx::raise(PyExc_RuntimeError, "[Excel] Run execute first");
    py::object result;
    // A result_v2 entry wins when the document has one. The result entry is used only if the
    // caller allows the old interface and typed results are off; the other cases raise before any
    // attribute is changed.
    if (qx::contains(content, QX_NAME("result_v2"))) {
        result = content[QX_NAME("result_v2")];
    } else if (!qx::truthy(p.use_old_worker_interface)) {
        qx::raise(qx::error_type(qx::errors::_OldExcelWorkerError));
    } else if (qx::truthy(self.attr(QX_NAME("_typed_results")))) {
        qx::raise(PyExc_ValueError,
                  "It is not possible to use  typed_results=True together with an old worker. "
                  "Contact QUENYX to get a new worker");
    } else {
        result = content[QX_NAME("result")];
    }
    // Stored before the success test, because the exception below quotes this text.
    self.attr(QX_NAME("_error_string")) = self.attr(QX_NAME("_create_error_string"))(content);
    py::object success = item_or_none(content, "success");
    self.attr(QX_NAME("_success")) = success;
    // The test is for the False object itself: a document without a success entry gives None here
    // and goes on to the results.
    if (success.ptr() == Py_False)
        qx::raise(PyExc_RuntimeError, "External Excel run failed: " + qx::shown(self.attr(QX_NAME("_error_string"))));
    py::object workbook = qx::lookup<"base64">("b64decode")(result[QX_NAME("filled_template")]);
    self.attr(QX_NAME("_filled_template")) = ns[QX_NAME("BytesIO")](workbook);
    py::dict kwargs;
    kwargs[py::handle(QX_NAME("named_cell_results"))] = item_or_none(result, "named_cells");
    kwargs[py::handle(QX_NAME("direct_cell_results"))] = item_or_none(result, "direct_cells");
    self.attr(QX_NAME("_fill_output_cells"))(**kwargs);
    return py::none();
}

py::object Excel_create_error_string(const ExcelCreateErrorStringParams& p) {
    py::handle content = p.result_content;
    // The warning comes first: warning "a" and error "b" give "Warning: a \nError: b". Empty
    // messages are left out.
    std::string text;
    py::str empty("");
    if (qx::contains(content, QX_NAME("warning_message"))) {
        py::object warning = content[QX_NAME("warning_message")];
        if (!equal(warning, empty)) text += "Warning: " + qx::str(warning) + " \n";
    }
    if (qx::contains(content, QX_NAME("error_message"))) {
        py::object error = content[QX_NAME("error_message")];
        if (!equal(error, empty)) text += "Error: " + qx::str(error);
    }
    return py::str(text.empty() ? "unknown errors" : text);
}

py::object Excel_fill_output_cells(const ExcelFillOutputCellsParams& p) {
    py::handle self = p.self;
    fill(self.attr(QX_NAME("_named_output_cells")), p.named_cell_results);
    fill(self.attr(QX_NAME("_direct_output_cells")), p.direct_cell_results);
    return py::none();
}

py::object Excel_result_available(const qx::Self& p) {
    return py::bool_(!p.self.attr(QX_NAME("_result_content")).is_none());
}

py::object Excel_get_named_cell_result(const ExcelGetNamedCellResultParams& p) {
    py::handle self = p.self, name = p.name;
    require_result(self);
    // The first cell with this name wins.
    for (py::handle cell : self.attr(QX_NAME("_named_output_cells")))
        if (equal(cell.attr(QX_NAME("name")), name)) return cell.attr(QX_NAME("result"));
    qx::raise(PyExc_RuntimeError, "[Excel] Cell with name " + qx::shown(name) + " could not be found in output");
}

py::object Excel_get_direct_cell_result(const ExcelGetDirectCellResultParams& p) {
    py::handle self = p.self, sheet_name = p.sheet_name, column = p.column, row = p.row;
    // Checked first, so that a run that is missing is not reported as a cell that is missing.
    require_result(self);
    for (py::handle cell : self.attr(QX_NAME("_direct_output_cells")))
        if (equal(cell.attr(QX_NAME("sheet_name")), sheet_name) && equal(cell.attr(QX_NAME("column")), column) &&
            equal(cell.attr(QX_NAME("row")), row))
            return cell.attr(QX_NAME("result"));
    qx::raise(PyExc_RuntimeError, "[Excel] Cell with signature (" + qx::shown(sheet_name) + ", " + qx::shown(column) +
                                      ", " + qx::shown(row) + ") could not be found in output");
}

py::object Excel_filled_template(const qx::Self& p) {
    // Callers get the stored stream itself, so its read position is shared between them.
    py::object stream = p.self.attr(QX_NAME("_filled_template"));
    if (stream.is_none())
        qx::raise_error(qx::errors::SpreadsheetError,
                        "Execute calculation first before trying to get the filled template");
    return stream;
}

py::object Excel_get_filled_template(const qx::Self& p) {
    // Goes through the filled_template property and so raises as it does when there is no
    // workbook. getvalue gives the whole buffer, wherever an earlier reader left the position.
    return ns[QX_NAME("File")].attr(QX_NAME("from_data"))(
        p.self.attr(QX_NAME("filled_template")).attr(QX_NAME("getvalue"))());
}

py::object Excel_success(const qx::Self& p) { return p.self.attr(QX_NAME("_success")); }

py::object Excel_error_message(const qx::Self& p) { return p.self.attr(QX_NAME("_error_string")); }

}  // namespace excel
