// OlvinderAnalysis: the check program on the worker queue "olvinder".
#include "module.h"

#include "declared.h"

#include <cstring>
#include "qx_signatures.h"
#include "workers/input_files.h"

namespace olvinder {

namespace {

py::handle OlvinderAnalysis_cls;

// The worker interface: 2 when the project file is asked for either way, else 1.
QX_PARAMS(AnalysisParams, self, input_file, return_result_xml, return_olvinder_file);
py::object version(const AnalysisParams& p) { return py::int_(p.return_olvinder_file.is_none() ? 1 : 2); }

// What is stored of the flags: True and False for None, the project file's flag as a truth value.
QX_PARAMS(ResultXmlParams, self, input_file, return_result_xml);
py::object return_result_xml(const ResultXmlParams& p) {
    py::handle xml = p.return_result_xml;
    return xml.is_none() ? py::object(py::bool_(true)) : qx::borrow(xml);
}
py::object return_olvinder_file(const AnalysisParams& p) {
    py::handle file = p.return_olvinder_file;
    return !file.is_none() && qx::truthy(file) ? qx::borrow(file) : py::object(py::bool_(false));
}

const char* const MESSAGES[][2] = {
    {"Quenyx Olvinder link not found", "Quenyx Olvinder Link not found, please check worker installation on server"},
    {"Missing input", "Input is missing, please check input file"},
    {"Failed creating model", "Olvinder model cannot be generated, please check correctness of input file"},
    {"Failed calculation", "Olvinder analysis cannot be completed, please check input, license and server"},
};

QX_SIGNATURE(ErrorParams, "(self, message: str) -> None");
py::object handle_execution_error(const ErrorParams& p) {
    if (!PyUnicode_Check(p.message.ptr())) return py::none();
    std::string message = qx::utf8_if(p.message).value_or(std::string());  // a lone surrogate matches no row
    for (auto& row : MESSAGES)
        if (message == row[0]) qx::raise_error(qx::errors::ExecutionError, row[1]);
    return py::none();
}

py::object generate_job_content(const qx::Self& p) {
    py::dict content;
    content["body"] = workers::whole_base64(p.self.attr(QX_NAME("input_file")));
    content["return_result_xml"] = p.self.attr(QX_NAME("_return_result_xml"));
    content["return_olvinder_file"] = p.self.attr(QX_NAME("_return_olvinder_file"));
    return call(ns[QX_NAME("_JobContent")], py::tuple(), content);
}

py::object result(const AsFileParams& p, const qx::Name& flag, const char* key, const char* message) {
    if (!qx::truthy(p.self.attr(flag))) qx::raise(PyExc_ValueError, message);
    return p.self.attr(QX_NAME("_get_result"))(key, py::arg("as_file") = p.as_file);
}

py::object get_output_file(const AsFileParams& p) {
    return result(p, QX_NAME("_return_result_xml"), "body",
                  "The result file is not available when 'return_result_xml' = False");
}

py::object get_olvinder_file(const AsFileParams& p) {
    return result(p, QX_NAME("_return_olvinder_file"), "olvinder_body",
                  "The olvinder file is not available when 'return_olvinder_file' = False");
}

}  // namespace

void init_analysis(qx::Module& m) {
    py::object farwork = m.attr("Farwork");
    qx::Class c(m, "OlvinderAnalysis", py::make_tuple(farwork), py::type::handle_of(farwork));
    c.doc(
         "Perform an analysis using Olvinder on a remote machine.\n\n"
         "Use :meth:`execute` to start the analysis with a timeout in seconds, then :meth:`get_output_file` to "
         "retrieve the results.\n\n"
         "Exceptions which are raised during calculation:\n\n"
         "- ExecutionError: generic error. Error message provides more information.");
    declared::init(c, {.signature = "(self, input_file: Union[BytesIO, File], *, return_result_xml: bool = None, "
                                    "return_olvinder_file: bool = None)",
                       .doc = ":param input_file: Olvinder input file.\n"
                              ":param return_result_xml: return the result xml file (default: True).\n"
                              ":param return_olvinder_file: return the Olvinder project file (default: False).",
                       .base = farwork,
                       .cls = &OlvinderAnalysis_cls,
                       .bare = {"input_file"},
                       .computed = {{"return_result_xml", return_result_xml},
                                    {"return_olvinder_file", return_olvinder_file}},
                       .keywords = {{.name = "version", .value = version}},
                       .positional = {{.name = "queue_name", .constant = py::str("olvinder")}}});
    c.def({"_handle_execution_error", handle_execution_error})
        .def({"_generate_job_content", "(self) -> _JobContent", generate_job_content})
        .def({"get_output_file", "(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]", get_output_file,
              "Get the result document of the analysis.\n\n"
              ":param as_file: return as File object.\n"
              ":return: the result XML (UTF-16), or None when the worker returned none."})
        .def({"get_olvinder_file", "(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]",
              get_olvinder_file,
              "Get the Olvinder project file (.olvinder) of the analysis.\n\n"
              ":param as_file: return as File object."});
    OlvinderAnalysis_cls = qx::keep(c.build());
}

}  // namespace olvinder
