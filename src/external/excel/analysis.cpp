// Macro and the Excel worker analysis: job content, execution with the old-worker fallback and
// the mapping of the worker's failure messages.
#include "module.h"

#include "workers/program_workers.h"

namespace excel {
namespace {

const char* const OLD_WORKER_WARNING =
    "You are using an old worker, which should be replaced by a newer version.Contact QUENYX to get a new worker";

// Set when the class has been built in `init_excel`. The bodies need it to reach the base's
// `execute` through `super`, and they read it only when called.
py::handle Excel_cls;

// ---- Macro ------------------------------------------------------------------------------------

QX_SIGNATURE(MacroInitParams, "(self, command: str)");
py::object Macro_init(const MacroInitParams& p) {
    p.self.attr(QX_NAME("command")) = p.command;
    return py::none();
}

py::object Macro_serialize(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("name")] = p.self.attr(QX_NAME("command"));
    return out;
}

// ---- Excel ------------------------------------------------------------------------------------

py::object list_or_new(py::handle value) { return value.is_none() ? py::list() : qx::borrow(value); }

// Everything is stored before Farwork's constructor runs (the row stores no parameter itself).
QX_PARAMS(ExcelInitParams, self, template_, named_input_cells, direct_input_cells, macros, named_output_cells,
          direct_output_cells, extension, typed_results);
// Each list left as None becomes a new list, so instances do not share one. The three result
// fields start as None, which is how a caller can tell that no result has been read yet.
py::object Excel_store(const ExcelInitParams& p) {
    py::handle self = p.self, extension = p.extension, typed_results = p.typed_results;
    self.attr(QX_NAME("_named_input_cells")) = list_or_new(p.named_input_cells);
    self.attr(QX_NAME("_named_output_cells")) = list_or_new(p.named_output_cells);
    self.attr(QX_NAME("_direct_input_cells")) = list_or_new(p.direct_input_cells);
    self.attr(QX_NAME("_direct_output_cells")) = list_or_new(p.direct_output_cells);
    self.attr(QX_NAME("_macros")) = list_or_new(p.macros);
    self.attr(QX_NAME("template")) = p.template_;
    self.attr(QX_NAME("_extension")) = extension;
    self.attr(QX_NAME("_success")) = py::none();
    self.attr(QX_NAME("_error_string")) = py::none();
    self.attr(QX_NAME("_filled_template")) = py::none();
    self.attr(QX_NAME("_typed_results")) = typed_results;
    return py::none();
}

// The worker interface: 1 for a macro workbook with text results, else 2.
py::object Excel_version(const ExcelInitParams& p) {
    // ".xlsm" gives 1 by default and 2 with typed results, and ".xlsx" gives 2 either way. The
    // comparison is exact, so ".XLSM" gives 2 as well.
    return py::int_(equal(p.extension, py::str(".xlsm")) && !qx::truthy(p.typed_results) ? 1 : 2);
}

// Serializes each cell or macro in list order. Without `flag` the `serialize` method is called
// with no argument, as the one of Macro takes none.
py::list serialized(py::handle cells, py::handle flag = py::handle()) {
    py::list out;
    for (py::handle cell : cells)
        out.append(flag ? cell.attr(QX_NAME("serialize"))(flag) : cell.attr(QX_NAME("serialize"))());
    return out;
}

py::dict cell_lists(py::list named, py::list direct) {
    py::dict out;
    out[QX_NAME("named_cells")] = named;
    out[QX_NAME("direct_cells")] = direct;
    return out;
}

QX_SIGNATURE(ExcelGenerateJobContentParams, "(self, use_old_worker_interface: bool = False) -> _JobContent");
// Builds the content anew from the instance at each call, so a second submission can send the same
// workbook in another form. The flag affects only the input cells; outputs and macros look the
// same to both kinds of worker.
py::object Excel_generate_job_content(const ExcelGenerateJobContentParams& p) {
    py::handle self = p.self, old_worker = p.use_old_worker_interface;
    py::object workbook = workers::whole_base64(self.attr(QX_NAME("template")));
    py::list named_inputs = serialized(self.attr(QX_NAME("_named_input_cells")), old_worker);
    py::list direct_inputs = serialized(self.attr(QX_NAME("_direct_input_cells")), old_worker);
    py::list named_outputs = serialized(self.attr(QX_NAME("_named_output_cells")));
    py::list direct_outputs = serialized(self.attr(QX_NAME("_direct_output_cells")));
    py::list macros = serialized(self.attr(QX_NAME("_macros")));
    py::dict content;
    content[QX_NAME("template")] = workbook;
    content[QX_NAME("input")] = cell_lists(named_inputs, direct_inputs);
    content[QX_NAME("macros")] = macros;
    content[QX_NAME("output")] = cell_lists(named_outputs, direct_outputs);
    // Stays 10 whatever timeout `execute` is given, as that timeout is not part of the content.
    content[QX_NAME("command_execution_timeout_seconds")] = 10;
    content[QX_NAME("extension")] = self.attr(QX_NAME("_extension"));
    return ns[QX_NAME("_JobContent")](content);
}

// The base's `execute`, sending the old-worker form of the job content: for this one submission
// the instance's `_generate_job_content` gives that form.
void execute_for_old_worker(py::handle self, py::handle timeout) {
    py::object instance = self.attr(QX_NAME("__dict__"));
    py::object own = instance.attr(QX_NAME("get"))(py::handle(QX_NAME("_generate_job_content")));
    // `get` answers None both for a missing key and for a stored None, so presence is asked
    // separately. The result is 1, 0 or, on failure, -1.
    int found =
        PyDict_Check(instance.ptr()) ? PyDict_Contains(instance.ptr(), QX_NAME("_generate_job_content").ptr()) : 0;
    if (found < 0) throw py::error_already_set();  // a key's `__eq__` may fail
    bool had_own = found == 1;
    // An attribute on the instance hides the method of the class, so a lookup through `self` finds
    // the partial with the flag already set. It wraps whatever the instance gave before, its own
    // override included.
    self.attr(QX_NAME("_generate_job_content")) = qx::lookup<"functools">("partial")(
        self.attr(QX_NAME("_generate_job_content")), py::arg("use_old_worker_interface") = true);
    // Puts back the instance's own attribute or, if it had none, deletes the partial so that the
    // class's method shows again. Otherwise later submissions would keep the old form and each
    // fallback would wrap one more partial around it.
    auto restore = [&] {
        if (had_own)
            self.attr(QX_NAME("_generate_job_content")) = own;
        else if (PyObject_DelAttr(self.ptr(), QX_NAME("_generate_job_content").ptr()) < 0)
            throw py::error_already_set();
    };
    try {
        // This has to be the base's `execute`: the one of this class would start the fallback
        // logic again from within the fallback.
        qx::super(Excel_cls, self).attr(QX_NAME("execute"))(py::arg("timeout") = timeout);
    } catch (py::error_already_set&) {
        // The attribute is restored on failure too, and the bare `throw` then passes on the same
        // Python error.
        restore();
        throw;
    }
    restore();
}

QX_SIGNATURE(ExcelExecuteParams, "(self, timeout: int = 30) -> None");
// Submits the job in the current form and reads the result. If reading it reports an old worker,
// the job is submitted once more in the old form and its result is read in that form.
py::object Excel_execute(const ExcelExecuteParams& p) {
    py::handle self = p.self, timeout = p.timeout;
    qx::super(Excel_cls, self).attr(QX_NAME("execute"))(py::arg("timeout") = timeout);
    bool old_worker = false;
    try {
        self.attr(QX_NAME("_process_result"))();
    } catch (py::error_already_set& e) {
        // Other errors, such as a failed macro, leave here unchanged and cause no second
        // submission.
        if (!e.matches(qx::error_type(qx::errors::_OldExcelWorkerError))) throw;
        // Only a flag is set here, so the caught exception is released before the second
        // submission starts.
        old_worker = true;
    }
    if (!old_worker) return py::none();
    qx::warn(PyExc_UserWarning, OLD_WORKER_WARNING);
    // The second run gets the whole timeout again, not what the first one left: with 30, each of
    // the two submissions is given 30.
    execute_for_old_worker(self, timeout);
    // This call stands outside the `try`, so an old-worker error at this point goes to the caller
    // instead of starting a third run.
    self.attr(QX_NAME("_process_result"))(py::arg("use_old_worker_interface") = true);
    return py::none();
}

QX_SIGNATURE(ExcelHandleExecutionErrorParams, "(self, message: str) -> None");
// Turns the worker's message into an ExecutionError when it begins with one of the known prefixes,
// and returns normally otherwise, which leaves other messages to the caller.
py::object Excel_handle_execution_error(const ExcelHandleExecutionErrorParams& p) {
    py::handle message = p.message;
    if (!PyUnicode_Check(message.ptr())) return py::none();  // a null message matches no prefix
    // The match is case-sensitive and only at the start: "Error running macro calculate" raises
    // with the full message as its text, while "Failed: Error running macro calculate" does not.
    for (const char* prefix : {"Filling named cell ", "Filling direct cell ", "Error running macro "})
        if (qx::truthy(message.attr(QX_NAME("startswith"))(prefix)))
            qx::raise_object(qx::error_type(qx::errors::ExecutionError)(message));
    return py::none();
}

const char* const EXCEL_DOC =
    "Excel can be used to run a workbook with macros on third-party infrastructure. The worker fills the input\n"
    "cells, runs the macros in order and reads the output cells and the filled workbook.\n"
    "\n"
    "Usage:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    named_input_cells = [NamedInputCell('x', 5)]\n"
    "    direct_output_cells = [DirectOutputCell('Sheet1', 'B', 3)]\n"
    "    macros = [Macro('calculate')]\n"
    "    excel = Excel(template, named_input_cells=named_input_cells, macros=macros,\n"
    "                  direct_output_cells=direct_output_cells)\n"
    "    excel.execute(timeout=60)\n"
    "    value = excel.get_direct_cell_result('Sheet1', 'B', 3)\n"
    "    filled_workbook = excel.get_filled_template()\n"
    "\n"
    "Exceptions which can be raised during calculation:\n"
    "\n"
    "- :class:`quenyx.errors.ExecutionError`: filling a cell or running a macro failed, or a generic error";

}  // namespace

void init_macro(qx::Module& m) {
    qx::Class c(m, "Macro");
    c.doc("A macro of the workbook, run by Excel after the input cells have been filled.")
        .def({"__init__", Macro_init, ":param command: Name of the macro command."})
        .def({"serialize", "(self) -> dict", Macro_serialize});
    c.build();
}

void init_excel(qx::Module& m) {
    // `Excel_store` is passed as the `before` step, so the fields are there by the time the base
    // constructor runs, and `Excel_version` picks the worker interface from the same constructor
    // arguments.
    Excel_cls = qx::keep(workers::build_program_analysis(
        m, {.class_name = "Excel",
            .queue = "excel",
            .imports = {},
            .doc = EXCEL_DOC,
            .init = {.signature = "(self, template: Union[BytesIO, File], named_input_cells: List[NamedInputCell] = "
                                  "None, direct_input_cells: List[DirectInputCell] = None, macros: List[Macro] = None, "
                                  "named_output_cells: List[NamedOutputCell] = None, "
                                  "direct_output_cells: List[DirectOutputCell] = None, extension: str = '.xlsm', "
                                  "typed_results: bool = False)",
                     .doc = ":param template: The workbook.\n"
                            ":param named_input_cells: Input cells addressed by name.\n"
                            ":param direct_input_cells: Input cells addressed by sheet, column and row.\n"
                            ":param macros: Macros to run, in this order.\n"
                            ":param named_output_cells: Output cells addressed by name.\n"
                            ":param direct_output_cells: Output cells addressed by sheet, column and row.\n"
                            ":param extension: Extension of the workbook, e.g. '.xlsm' or '.xlsx'.\n"
                            ":param typed_results: Give cell results the cell's type instead of text.",
                     .before = Excel_store,
                     .farwork = {.version_of = Excel_version}},
            .members = {
                {"execute", Excel_execute,
                 "Runs the workbook on a worker and reads the result.\n\n:param timeout: Timeout period in "
                 "seconds."},
                {"_generate_job_content", Excel_generate_job_content},
                {"_handle_execution_error", Excel_handle_execution_error},
                {"_process_result", Excel_process_result},
                workers::static_member({"_create_error_string", Excel_create_error_string}),
                {"_fill_output_cells", Excel_fill_output_cells},
                {"result_available", "(self) -> bool", Excel_result_available,
                 "True when a result has been received, whether or not the run succeeded."},
                {"get_named_cell_result", Excel_get_named_cell_result,
                 "The result of the named output cell.\n\n:param name: Name of the cell."},
                {"get_direct_cell_result", Excel_get_direct_cell_result,
                 "The result of the direct output cell.\n\n"
                 ":param sheet_name: Name of the worksheet.\n:param column: Column letters.\n"
                 ":param row: Row number."},
                {"get_filled_template", "(self) -> File", Excel_get_filled_template, "The filled workbook as a File."},
                workers::property({"filled_template", "(self) -> BytesIO", Excel_filled_template,
                                   "The filled workbook as an in-memory stream."}),
                workers::property(
                    {"success", "(self)", Excel_success, "Whether the run succeeded; None before a result was read."}),
                workers::property(
                    {"error_message", "(self)", Excel_error_message, "The worker's warning and error text."})}}));
}

}  // namespace excel
