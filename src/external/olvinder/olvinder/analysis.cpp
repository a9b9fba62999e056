// OlvinderAnalysis: the check program on the worker queue "olvinder".
#include "module.h"
#include "workers/program_workers.h"

namespace olvinder {

namespace {

// The worker interface: 2 when the project file is asked for either way, else 1.
QX_PARAMS(AnalysisParams, self, input_file, return_result_xml, return_olvinder_file);
// The test is for None, not for truth, so an explicit False also gives 2. It has to look at the
// argument itself: in the stored _return_olvinder_file None has already become False, and the two
// cases can no longer be told apart.
py::object version(const AnalysisParams& p) { return py::int_(p.return_olvinder_file.is_none() ? 1 : 2); }

// What is stored of the flags: True and False for None, the project file's flag as a truth value.
QX_PARAMS(ResultXmlParams, self, input_file, return_result_xml);
// A value other than None is kept unchanged, so an explicit False survives and makes
// get_output_file raise.
py::object return_result_xml(const ResultXmlParams& p) {
    py::handle xml = p.return_result_xml;
    return xml.is_none() ? py::object(py::bool_(true)) : qx::borrow(xml);
}
// None, False and 0 are all stored as False, whereas a truthy value is stored as the object that
// was passed. Unlike the xml flag, this output has to be asked for.
py::object return_olvinder_file(const AnalysisParams& p) {
    py::handle file = p.return_olvinder_file;
    return !file.is_none() && qx::truthy(file) ? qx::borrow(file) : py::object(py::bool_(false));
}

QX_PARAMS(JobContentParams, row, self);
// The flags come from the stored underscore attributes and not from the arguments, so the defaults
// are already filled in: with neither flag given, the job carries True for the xml and False for
// the project file. The input file goes in as base64 under the key body. The dict keys are passed
// as keyword arguments to _JobContent and must match its names.
py::object generate_job_content(const JobContentParams& p) {
    py::dict content;
    content[QX_NAME("body")] = workers::whole_base64(p.self.attr(QX_NAME("input_file")));
    content[QX_NAME("return_result_xml")] = p.self.attr(QX_NAME("_return_result_xml"));
    content[QX_NAME("return_olvinder_file")] = p.self.attr(QX_NAME("_return_olvinder_file"));
    return call(workers::program_global(p.row, QX_NAME("_JobContent")), py::tuple(), content);
}

// Shared by the two getters. The flag is tested before the result is fetched, so asking for an
// output that was not requested gives a ValueError that names the flag to set, and None is left to
// mean that the worker returned nothing.
py::object result(const AsFileParams& p, const qx::Name& flag, const qx::Name& key, const char* message) {
    if (!qx::truthy(p.self.attr(flag))) qx::raise(PyExc_ValueError, message);
    return p.self.attr(QX_NAME("_get_result"))(key, py::arg("as_file") = p.as_file);
}

// The key body here belongs to the result and holds the xml. The job content uses the same key for
// the input file.
py::object get_output_file(const AsFileParams& p) {
    return result(p, QX_NAME("_return_result_xml"), QX_NAME("body"),
                  "The result file is not available when 'return_result_xml' = False");
}

// Since the flag defaults to False, this raises unless the analysis was created with a truthy
// return_olvinder_file.
py::object get_olvinder_file(const AsFileParams& p) {
    return result(p, QX_NAME("_return_olvinder_file"), QX_NAME("olvinder_body"),
                  "The olvinder file is not available when 'return_olvinder_file' = False");
}

}  // namespace

// The two computed entries tie the functions above to the attributes they fill, _return_result_xml
// and _return_olvinder_file. Those same names are read by generate_job_content and passed to
// result by the getters as plain strings, so a rename has to cover all these places. The version
// function is hooked in separately, because it needs the raw argument instead of the stored flag.
void init_analysis(qx::Module& m) {
    workers::build_program_analysis(
        m,
        {.class_name = "OlvinderAnalysis",
         .queue = "olvinder",
         .imports = {},
         .doc = "Perform an analysis using Olvinder on a remote machine.\n\n"
                "Use :meth:`execute` to start the analysis with a timeout in seconds, then :meth:`get_output_file` to "
                "retrieve the results.\n\n"
                "Exceptions which are raised during calculation:\n\n"
                "- ExecutionError: generic error. Error message provides more information.",
         .init = {.signature = "(self, input_file: Union[BytesIO, File], *, return_result_xml: bool = None, "
                               "return_olvinder_file: bool = None)",
                  .doc = ":param input_file: Olvinder input file.\n"
                         ":param return_result_xml: return the result xml file (default: True).\n"
                         ":param return_olvinder_file: return the Olvinder project file (default: False).",
                  .stores = "input_file",
                  .computed = {{"_return_result_xml=return_result_xml", return_result_xml},
                               {"_return_olvinder_file=return_olvinder_file", return_olvinder_file}},
                  .farwork = {.version_of = version}},
         .members = {{"_generate_job_content", "(self) -> _JobContent", generate_job_content},
                     qx::Fn{"get_output_file", "(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]",
                            get_output_file,
                            "Get the result document of the analysis.\n\n"
                            ":param as_file: return as File object.\n"
                            ":return: the result XML (UTF-16), or None when the worker returned none."}
                         .overloaded(workers::OUTPUT_AS_FILE),
                     qx::Fn{"get_olvinder_file", "(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]",
                            get_olvinder_file,
                            "Get the Olvinder project file (.olvinder) of the analysis.\n\n"
                            ":param as_file: return as File object."}
                         .overloaded(workers::OUTPUT_AS_FILE)},
         .messages = {
             {"Quenyx Olvinder link not found",
              "Quenyx Olvinder Link not found, please check worker installation on server"},
             {"Missing input", "Input is missing, please check input file"},
             {"Failed creating model", "Olvinder model cannot be generated, please check correctness of input file"},
             {"Failed calculation", "Olvinder analysis cannot be completed, please check input, license and server"}}});
}

}  // namespace olvinder
