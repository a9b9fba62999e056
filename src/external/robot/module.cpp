// Module `external.robot`: RobotAnalysis, a Robot structural model run on the "robot" queue.
#include "workers/program_workers.h"

namespace py = pybind11;
namespace {

// Builds a Python analysis class whose job content and result getters are C++ functions, while its
// constructor, imports and docs are passed to the shared builder as data. The constructor's
// arguments land in the attributes named in `stores`, and the functions read them back by those
// names. One function turns the flags and input file into a request for the worker; the two
// getters later read `_result_content` and give None while it is None.
QX_PARAMS(RobotParams, row, self);

py::object generate_job_content(const RobotParams& p) {
    py::handle self = p.self;
    // Both flags are read by Python truthiness, so 0 or an empty list counts as False just like
    // False itself.
    bool results = qx::truthy(self.attr(QX_NAME("_return_results"))),
         model = qx::truthy(self.attr(QX_NAME("_return_model")));
    if (!results && !model)
        qx::raise(PyExc_ValueError, "At least one of 'return_results' or 'return_model' should be True.");
    // The case with neither flag has already raised, so three remain: both flags give
    // "run_return_model", results alone "run", and the model alone "create_model".
    const char* command = results ? (model ? "run_return_model" : "run") : "create_model";
    py::dict kwargs;
    kwargs[QX_NAME("str_file")] =
        workers::base64_text(self.attr(QX_NAME("_input_file")).attr(QX_NAME("getvalue_binary"))());
    kwargs[QX_NAME("command")] = command;
    // Passed on unchanged, None included, even when the command is "create_model".
    kwargs[QX_NAME("requested_results")] = self.attr(QX_NAME("_requested_results"));
    return workers::program_global(p.row, QX_NAME("_JobContent"))(**kwargs);
}

py::object get_model_file(const RobotParams& p) {
    // The flag is tested before the result, so asking for a model that was not requested raises
    // even before a run, while None means that no result content is there yet.
    if (!qx::truthy(p.self.attr(QX_NAME("_return_model"))))
        qx::raise(PyExc_ValueError, "Model not available when 'return_model' is False.");
    py::object result = p.self.attr(QX_NAME("_result_content"));
    if (result.is_none()) return py::none();
    // The model arrives as base64 text, the same form in which the input file was sent, and must
    // be decoded before a File is made of it.
    py::object data = qx::lookup<"base64">("b64decode")(result[QX_NAME("model_file")]);
    return workers::program_global(p.row, QX_NAME("File")).attr(QX_NAME("from_data"))(data);
}

py::object get_results(const RobotParams& p) {
    if (!qx::truthy(p.self.attr(QX_NAME("_return_results"))))
        qx::raise(PyExc_ValueError, "Results not available when 'return_results' is False.");
    py::object result = p.self.attr(QX_NAME("_result_content"));
    if (result.is_none()) return py::none();
    // Unlike the model file, the results need no decoding and are handed out as found under their
    // key.
    return result[QX_NAME("results")];
}

}  // namespace

// The names in `stores` must stay in step with the attributes read by the functions above. Both
// flags default to True, so a plain RobotAnalysis(input_file) sends "run_return_model".
QX_MODULE(robot, m) {
    workers::build_program_analysis(
        m,
        {.class_name = "RobotAnalysis",
         .queue = "robot",
         .imports = {{"typing", {"Optional"}},
                     {"quenyx.external.farwork", {"Farwork", "_JobContent"}},
                     {"quenyx.core", {"File"}}},
         .doc = "Performs an analysis with Robot on a worker.\n\n"
                "Start the analysis with :meth:`execute` and an appropriate timeout (in seconds); call "
                ":meth:`get_results` and :meth:`get_model_file` after it.\n\n"
                "Usage:\n\n.. code-block:: python\n\n"
                "    analysis = RobotAnalysis(input_file, return_model=True)\n"
                "    analysis.execute(timeout=10)\n"
                "    results = analysis.get_results()\n"
                "    model_file = analysis.get_model_file()\n\n"
                "Exceptions which can be raised during calculation:\n\n"
                "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n",
         .init = {.signature = "(self, input_file: File, *, return_model: bool = True, return_results: bool = True, "
                               "requested_results: dict = None)",
                  .doc = ":param input_file: Robot input file in STR format\n"
                         ":param return_model: True to return the .rtd model file\n"
                         ":param return_results: True to run an analysis and return its results\n"
                         ":param requested_results: the results to return, per kind ('bar_forces', "
                         "'bar_displacements', 'bar_stresses', 'bar_deflections', 'node_reactions', "
                         "'node_displacements') a list of component names; None returns all results\n",
                  .stores = "_input_file _return_model _return_results _requested_results",
                  .stores_first = true},
         .members = {{"_generate_job_content", "(self) -> _JobContent", generate_job_content},
                     {"get_model_file", "(self) -> Optional[File]", get_model_file,
                      "The .rtd model file returned by the worker; call :meth:`execute` first."},
                     {"get_results", "(self) -> Optional[dict]", get_results,
                      "The results returned by the worker, keyed by result kind, case id, bar or node id (and "
                      "position on the bar) and component, such as {'bar_forces': {'1': {'1': {'0.000000': {'FX': "
                      "1.0}}}}}; call :meth:`execute` first."}}});
}
