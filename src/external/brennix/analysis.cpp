// BrennixAnalysis: runs a recorded model on the worker queue "brennix".
#include "module.h"

#include "qx_signatures.h"
#include "workers/program_workers.h"

namespace brennix {
namespace {

py::object Analysis_generate_job_content(const qx::Self& p) {
    py::handle self = p.self;
    // The constructor stores these flags under the names listed in `.stores` in init_analysis.
    // They are read by truthiness, so values other than True and False work too.
    bool results = truthy(self.attr(QX_NAME("_return_results"))),
         model_file = truthy(self.attr(QX_NAME("_return_model")));
    if (!results && !model_file)
        qx::raise(PyExc_ValueError, "At least one of 'return_results' or 'return_model' should be True.");
    // Results alone give "Run", both outputs give "RunReturnModel", and the model alone gives
    // "CreateModel". The last case needs no test of its own, because the check above has already
    // ruled out that both flags are false.
    const char* command = results ? (model_file ? "RunReturnModel" : "Run") : "CreateModel";

    py::object model = self.attr(QX_NAME("_model"));
    // The ids of the model's combinations and cases form the base of the "Results" entry. The
    // serialized result requests are then merged in by update, so a request under one of these two
    // keys would replace the id list.
    py::dict requested = dict({{QX_NAME("LoadCombinations"), ids(model.attr(QX_NAME("load_combinations")))},
                               {QX_NAME("LoadCases"), ids(model.attr(QX_NAME("load_cases")))}});
    py::object requests = model.attr(QX_NAME("results")).attr(QX_NAME("_serialize"))();
    requested.attr(QX_NAME("update"))(requests);

    py::dict content;
    py::object tmpl = self.attr(QX_NAME("_report_template"));
    // Stays a null object when there is no template, and the test further down then leaves
    // "report_template" out of the content altogether.
    py::object encoded;
    if (truthy(tmpl)) encoded = workers::whole_base64(tmpl);
    qx::set_item(content, QX_NAME("Model"), model.attr(QX_NAME("_serialize"))());
    qx::set_item(content, QX_NAME("Results"), requested);
    qx::set_item(content, QX_NAME("command"), py::str(command));
    if (encoded) qx::set_item(content, QX_NAME("report_template"), encoded);
    // The dict is spread into keyword arguments, so its keys, including their mixed upper and
    // lower case, have to match what _JobContent accepts.
    return ns[QX_NAME("_JobContent")](**content);
}

py::object Analysis_get_results(const qx::Self& p) {
    py::object result = p.self.attr(QX_NAME("_get_result_content"))();
    py::dict out;
    // Owned pairs: storing a key hashes it, which may run app code that changes the mapping.
    for (auto& [k, v] : qx::snapshot_items(result.attr(QX_NAME("copy"))())) {
        // A key that is not a string, or has no UTF-8 form, is compared as an empty string. It
        // therefore matches neither file name and is kept in the output under its original key
        // object.
        std::string key = PyUnicode_Check(k.ptr()) ? qx::utf8_if(k).value_or(std::string()) : std::string();
        // The two files are left out because file_getter serves them under these same keys; a
        // renamed key has to change in both places.
        if (key == "ModelFile" || key == "ResultFile") continue;
        qx::set_item(out, k, v);
    }
    return out;
}

QX_SIGNATURE(FileParams, "(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]");

// Shared body of the two file methods. The flag is tested first, so asking for an output that was
// switched off raises ValueError without touching the result content.
py::object file_getter(const FileParams& p, const qx::Name& flag, const char* message, const qx::Name& key) {
    if (!truthy(p.self.attr(flag))) qx::raise(PyExc_ValueError, message);
    py::object text = p.self.attr(QX_NAME("_get_result_content"))()[key];
    py::object stream = ns[QX_NAME("_get_file_body")](text);
    // A falsy stream is returned as it is, even when as_file is set. Otherwise getvalue supplies
    // the complete bytes for the File, whatever the current read position of the stream.
    if (truthy(stream) && truthy(p.as_file))
        return ns[QX_NAME("File")].attr(QX_NAME("from_data"))(stream.attr(QX_NAME("getvalue"))());
    return stream;
}

// The flag and the key belong together: "ModelFile" is guarded by _return_model here, and
// "ResultFile" by _return_results in the next method.
py::object Analysis_get_model_file(const FileParams& p) {
    return file_getter(p, QX_NAME("_return_model"), "The model is not available when return_model = False",
                       QX_NAME("ModelFile"));
}

py::object Analysis_get_result_file(const FileParams& p) {
    return file_getter(p, QX_NAME("_return_results"), "The result file is not available when return_results = False",
                       QX_NAME("ResultFile"));
}

const char* const ANALYSIS_DOC =
    "Perform an analysis with Brennix on a worker.\n"
    "\n"
    "Start the analysis with :meth:`execute`; afterwards the results, the model file and the result file are\n"
    "read with :meth:`get_results`, :meth:`get_model_file` and :meth:`get_result_file`.\n"
    "\n"
    "Exceptions which can be raised during calculation:\n"
    "\n"
    "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n";

const char* const INIT_DOC =
    ":param model: the model to be analyzed\n"
    ":param return_results: True to run the analysis and return its results and result file\n"
    ":param return_model: True to return the model file\n"
    ":param report_template: report template to be added to the model file\n";

const char* const AS_FILE_DOC = "\n\n:param as_file: Return as BytesIO (default) or File ::version(v13.5.0)\n";

}  // namespace

void init_analysis(qx::Module& m) {
    // Both texts are put together at run time and passed on as c_str() pointers, so these strings
    // have to stay alive until the builder call below has finished.
    std::string model_doc = qx::cat({"Get the model file (only if return_model = True).", AS_FILE_DOC});
    std::string result_doc = qx::cat({"Get the result file (only if return_results = True).", AS_FILE_DOC});
    // The names in `.stores` follow the order of the constructor's parameters: model,
    // return_results, return_model, report_template. The functions above read exactly these
    // attributes, so a new parameter needs a place in both the signature and the list.
    workers::build_program_analysis(
        m,
        {.class_name = "BrennixAnalysis",
         .queue = "brennix",
         .imports = {},
         .doc = ANALYSIS_DOC,
         .init = {.signature = "(self, model: Model, *, return_results: bool = True, return_model: bool = False, "
                               "report_template: Union[BytesIO, File] = None) -> None",
                  .doc = INIT_DOC,
                  .stores = "_model _return_results _return_model _report_template",
                  .farwork = {.passing = workers::FarworkArgs::both_by_position}},
         .members = {
             {"_generate_job_content", "(self) -> _JobContent", Analysis_generate_job_content},
             {"get_results", "(self) -> dict", Analysis_get_results, "Get the results returned by the worker."},
             qx::Fn{"get_model_file", Analysis_get_model_file, model_doc.c_str()}.overloaded(workers::OUTPUT_AS_FILE),
             qx::Fn{"get_result_file", Analysis_get_result_file, result_doc.c_str()}.overloaded(
                 workers::OUTPUT_AS_FILE)}});
}

}  // namespace brennix
