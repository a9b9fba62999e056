// Spreadsheet evaluation by the add-on job "evaluatespreadsheet/v3/jobs/" and its result.
#include "module.h"
#include "qx_signatures.h"

namespace spreadsheet {
namespace {

// Sends a workbook with named inputs to an add-on job and wraps the answer in a result object.
// Evaluation first has the request body built, which checks the input names and uploads the
// workbook, then posts that body and makes a SpreadsheetResult from the answer's output. If the
// filled workbook was asked for, its File is made from an address held in the same request body.
// The latest result is kept in `_result`, and reading it before a first successful evaluation
// raises.
const char* const EVALUATE_FIRST = "Run evaluate spreadsheet first before trying to get results.";

// A `File` that refers to an address is replaced by a copy of its own.
py::object own_file(py::handle file) {
    // The type is tested first because `source_type` is read only from a File; a BytesIO or other
    // object skips the comparison and is returned as it is.
    if (py::isinstance(file, ns[QX_NAME("File")]) &&
        equal(file.attr(QX_NAME("source_type")), ns[QX_NAME("File")].attr(QX_NAME("SourceType")).attr(QX_NAME("URL"))))
        return file.attr(QX_NAME("copy"))();
    return qx::borrow(file);
}

// ---- SpreadsheetResult ------------------------------------------------------------------------

QX_SIGNATURE(ResultInitParams, "(self, *, values: dict = None, file: File = None)");
py::object Result_init(const ResultInitParams& p) {
    p.self.attr(QX_NAME("_values")) = p.values;
    // A result may hold values, a file, both or neither; None marks the missing part, and the
    // matching property raises on it.
    p.self.attr(QX_NAME("_file")) = p.file.is_none() ? py::none() : own_file(p.file);
    return py::none();
}

py::object Result_values(const qx::Self& p) {
    py::object values = p.self.attr(QX_NAME("_values"));
    // Only None counts as missing, so an empty dict of values is returned without an error.
    if (values.is_none()) qx::raise(PyExc_ValueError, "This result does not contain values");
    return values;
}

py::object Result_file(const qx::Self& p) {
    py::object file = p.self.attr(QX_NAME("_file"));
    if (file.is_none()) qx::raise(PyExc_ValueError, "This result does not have a file");
    return file;
}

py::object Result_file_content(const qx::Self& p) {
    // Reads the `file` property instead of `_file`, so a result without a workbook raises that
    // property's ValueError and not an attribute error on None.
    return p.self.attr(QX_NAME("file")).attr(QX_NAME("getvalue_binary"))();
}

QX_SIGNATURE(ResultGetValueParams, "(self, name: str) -> Any");
py::object Result_get_value(const ResultGetValueParams& p) {
    py::object values = p.self.attr(QX_NAME("_values"));
    // Missing values raise SpreadsheetError here, whereas the `values` property raises ValueError
    // for the same state; callers that catch one will not necessarily catch the other.
    if (values.is_none()) qx::raise_error(qx::errors::SpreadsheetError, EVALUATE_FIRST);
    try {
        // The subscript is a lazy pybind11 accessor, and the lookup happens when it is converted
        // to the returned object, which is still inside the try block.
        return values[p.name];
    } catch (py::error_already_set& e) {
        // Only a missing key becomes "Unknown cell"; another error, such as the TypeError for an
        // unhashable name, passes through unchanged.
        if (!e.matches(PyExc_KeyError)) throw;
        qx::raise_from(qx::error_type(qx::errors::SpreadsheetError), "Unknown cell: " + qx::shown(p.name), e);
    }
}

// ---- SpreadsheetCalculation -------------------------------------------------------------------

QX_SIGNATURE(CalculationInitParams,
             "(self, file: Union[BytesIO, File], "
             "inputs: List[SpreadsheetCalculationInput]) -> None");
py::object Calculation_init(const CalculationInitParams& p) {
    // The type of the file is not checked here. An object that is neither File nor BytesIO is
    // reported later, by the `file` property or when the request body is built.
    p.self.attr(QX_NAME("_file")) = own_file(p.file);
    p.self.attr(QX_NAME("_inputs")) = p.inputs;
    // Must exist from the start, because the `result` property reads it to tell whether an
    // evaluation has taken place.
    p.self.attr(QX_NAME("_result")) = py::none();
    return py::none();
}

QX_SIGNATURE(CalculationFromPathParams,
             "(cls, file_path: Union[str, bytes, os.PathLike], "
             "inputs: List[SpreadsheetCalculationInput]) -> SpreadsheetCalculation");
py::object Calculation_from_path(const CalculationFromPathParams& p) {
    py::dict kwargs;
    kwargs[QX_NAME("file")] = ns[QX_NAME("File")].attr(QX_NAME("from_path"))(p.file_path);
    kwargs[QX_NAME("inputs")] = p.inputs;
    // Calls the class it was invoked on, so a subclass yields its own type; such a subclass must
    // accept the keywords `file` and `inputs`.
    return p.cls(**kwargs);
}

py::object Calculation_file(const qx::Self& p) {
    py::object file = p.self.attr(QX_NAME("_file"));
    if (py::isinstance(file, ns[QX_NAME("File")])) return file;
    // A BytesIO is wrapped in a new File on each access. getvalue returns the whole buffer
    // whatever the current read position is.
    if (py::isinstance(file, ns[QX_NAME("BytesIO")]))
        return ns[QX_NAME("File")].attr(QX_NAME("from_data"))(file.attr(QX_NAME("getvalue"))());
    qx::raise(PyExc_NotImplementedError);
}

QX_SIGNATURE(CalculationEvaluateParams, "(self, include_filled_file: bool = False) -> SpreadsheetResult");
py::object Calculation_evaluate(const CalculationEvaluateParams& p) {
    py::handle self = p.self, include_filled_file = p.include_filled_file;
    // The body is kept after posting because the address of the filled workbook is read from it
    // below. The call goes through the Python attribute, so an override in a subclass takes
    // effect.
    py::object body = self.attr(QX_NAME("_create_request_body"))(self.attr(QX_NAME("_inputs")), include_filled_file);
    py::object answer = post_on_addon("evaluatespreadsheet/v3/jobs/", body, {"SpreadsheetEvaluatorError"});
    py::dict kwargs;
    kwargs[QX_NAME("values")] = answer[QX_NAME("output")];
    // Without the flag `file` is left out, the constructor's default of None applies and the
    // result's `file` property raises. With it, the body must hold `result_download_url`, a key
    // that _create_request_body does not add itself and so has to come from job_body.
    if (qx::truthy(include_filled_file))
        kwargs[QX_NAME("file")] =
            ns[QX_NAME("File")].attr(QX_NAME("from_url"))(body[py::handle(QX_NAME("result_download_url"))]);
    py::object result = ns[QX_NAME("SpreadsheetResult")](**kwargs);
    // Stored only after each step has succeeded, so a failed evaluation leaves the previous result
    // in place.
    self.attr(QX_NAME("_result")) = result;
    return result;
}

py::object Calculation_result(const qx::Self& p) {
    py::object result = p.self.attr(QX_NAME("_result"));
    if (result.is_none()) qx::raise_error(qx::errors::SpreadsheetError, EVALUATE_FIRST);
    return result;
}

QX_SIGNATURE(CalculationCreateRequestBodyParams,
             "(self, inputs: List[SpreadsheetCalculationInput], "
             "include_filled_file: bool) -> dict");
py::object Calculation_create_request_body(const CalculationCreateRequestBodyParams& p) {
    py::handle self = p.self;
    py::dict input;
    // Names are tracked to reject duplicates, which a dict would silently merge: inputs x=1 and
    // x=2 raise here instead of sending just x=2.
    py::set names;
    for (py::handle cell : p.inputs) {
        py::object name = cell.attr(QX_NAME("name"));
        if (names.contains(name))
            qx::raise_error(qx::errors::SpreadsheetError,
                            "There are two equal named cell input names for name: " + qx::shown(name));
        names.add(name);
        // The plain `value` is sent, not the text form that a named input cell also holds.
        qx::set_item(input, name, cell.attr(QX_NAME("value")));
    }

    // Reached only once the inputs have passed the duplicate check, so a bad list of inputs raises
    // before anything is uploaded.
    py::object api = ns[QX_NAME("API")]();
    py::object file = self.attr(QX_NAME("_file")), download_url;
    if (py::isinstance(file, ns[QX_NAME("File")])) {
        // A File has to be opened for the upload, and the context closes the stream again even if
        // the upload raises; a BytesIO is already a stream and is passed directly.
        download_url = qx::with_context(file.attr(QX_NAME("open_binary"))(), [&](py::handle stream) {
            return api.attr(QX_NAME("_upload_temporary_file"))(stream);
        });
    } else if (py::isinstance(file, ns[QX_NAME("BytesIO")])) {
        download_url = api.attr(QX_NAME("_upload_temporary_file"))(file);
    } else {
        qx::raise(PyExc_NotImplementedError);
    }
    py::dict body = job_body(api, download_url);
    // These two keys are added after job_body has made the dict, so they complete what it
    // supplies.
    body[QX_NAME("input")] = input;
    body[QX_NAME("include_filled_file")] = p.include_filled_file;
    return body;
}

}  // namespace

// The evaluation looks up SpreadsheetResult by name when it runs, so neither class needs the other
// to be built first.
void init_calculation(qx::Module& m) {
    {
        qx::Class c(m, "SpreadsheetResult");
        c.doc(
             "The result of a spreadsheet job: result values keyed by name and/or the filled workbook.\n"
             "\n"
             "This class is created by the spreadsheet service; do not construct it yourself.")
            .def({"__init__", Result_init,
                  ":param values: The result values keyed by result name.\n:param file: The filled workbook."})
            .property({"values", "(self) -> dict", Result_values, "The result values keyed by result name."})
            .property({"file", "(self) -> File", Result_file, "The filled workbook."})
            .property({"file_content", "(self) -> bytes", Result_file_content, "The bytes of the filled workbook."})
            .def({"get_value", Result_get_value,
                  "The result value with the given name.\n\n:param name: Name of the result value."});
        c.build();
    }
    {
        qx::Class c(m, "SpreadsheetCalculation");
        c.doc(
             "Evaluates a spreadsheet workbook with named inputs through the platform's spreadsheet service and\n"
             "reads its result values.\n"
             "\n"
             "The workbook must not contain macros; use :class:`quenyx.external.excel.Excel` for workbooks with\n"
             "macros.\n"
             "\n"
             ".. code-block:: python\n"
             "\n"
             "    inputs = [\n"
             "        SpreadsheetCalculationInput('x', 1),\n"
             "        SpreadsheetCalculationInput('y', 2),\n"
             "    ]\n"
             "    spreadsheet = SpreadsheetCalculation(spreadsheet_file, inputs)\n"
             "    result = spreadsheet.evaluate()\n"
             "    values = result.values")
            .def({"__init__", Calculation_init,
                  ":param file: The workbook.\n:param inputs: The values of the workbook's named inputs."})
            .def_class({"from_path", Calculation_from_path,
                        ":param file_path: Complete path including extension.\n:param inputs: The input values."})
            .property({"file", "(self) -> File", Calculation_file, "The workbook as a File."})
            .def({"evaluate", Calculation_evaluate,
                  "Evaluates the workbook with the inputs.\n\n"
                  ":param include_filled_file: Also return the workbook with the inputs filled in."})
            .property(
                {"result", "(self) -> SpreadsheetResult", Calculation_result, "The result of the last evaluation."})
            .def({"_create_request_body", Calculation_create_request_body});
        c.build();
    }
}

}  // namespace spreadsheet
