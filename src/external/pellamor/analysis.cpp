// PellamorAnalysis: the pile program on a worker of the "pellamor" queue.
#include "module.h"
#include "qx_signatures.h"
#include "workers/input_files.h"

namespace pellamor {
namespace {

py::handle Analysis_cls;

QX_SIGNATURE(AnalysisHandleExecutionErrorParams, "(self, message: str) -> None");
py::object Analysis_handle_execution_error(const AnalysisHandleExecutionErrorParams& p) {
    py::object entry = ns[QX_NAME("_ravezer_exception_map")].attr("get")(p.message, py::make_tuple("", py::none()));
    py::object text = entry[py::int_(0)], type = entry[py::int_(1)];
    if (qx::truthy(type)) qx::raise_object(type(text));
    return py::none();
}

QX_SIGNATURE(AnalysisWriteJobContentParams, "(self, w: TextIO) -> None");
py::object Analysis_write_job_content(const AnalysisWriteJobContentParams& p) {
    workers::write_body_member(p.self, p.w, get(p.self, "input_file"), false);
    return py::none();
}

QX_SIGNATURE(AnalysisGetOutputFileParams, "(self, extension: str = '.fod', *, "
                                          "as_file: bool = False) -> Optional[Union[BytesIO, File]]");
py::object Analysis_get_output_file(const AnalysisGetOutputFileParams& p) {
    py::object result = p.self.attr("_get_result_content")();
    py::object body = ns[QX_NAME("_get_ravezer_file_body")](result, p.extension);
    if (body.is_none()) return py::none();
    if (qx::truthy(p.as_file)) return ns[QX_NAME("File")].attr("from_data")(body.attr("getvalue")());
    return body;
}

const char* const kDoc =
    "Run a Pellamor analysis on a worker.\n\n"
    "Start the analysis with ``execute`` and a suitable time-out in seconds; afterwards ``get_output_file`` "
    "returns the results. An input given as a byte stream must hold bytes: encode a text first (UTF-8 by "
    "default).\n\n"
    "Example::\n\n"
    "    analysis = PellamorAnalysis(input_file=BytesIO(input_file_content))\n"
    "    analysis.execute(timeout=10)\n"
    "    output_file = analysis.get_output_file()\n\n"
    "Exceptions raised during the calculation include the generic ``ExecutionError``, whose message tells more.";

}  // namespace

void init_analysis(qx::Module& m) {
    py::object farwork = m.attr("Farwork");
    qx::Class c(m, "PellamorAnalysis", py::make_tuple(farwork), py::type::of(farwork));
    c.doc(kDoc).attr("_multipart_job_content", py::bool_(true));
    declared::init(c, {.signature = "(self, input_file: Union[BytesIO, File])",
                       .doc = ":param input_file: Pellamor input file (.foi).",
                       .base = farwork,
                       .cls = &Analysis_cls,
                       .bare = {"input_file"},
                       .keywords = {{.name = "version", .constant = py::int_(1)}},
                       .positional = {{.name = "queue_name", .constant = py::str("pellamor")}}});
    c.def({"_handle_execution_error", Analysis_handle_execution_error})
        .def({"_write_job_content", Analysis_write_job_content})
        .def({"get_output_file", Analysis_get_output_file,
              "Return a result of the executed analysis; call it after ``execute``.\n\n"
              ":param extension: The file wanted: '.fos', '.fod', '.error.log' or '.err'.\n"
              ":param as_file: Return the result as a File (True) or as a BytesIO (False, the default)."});
    Analysis_cls = qx::keep(c.build());
}

}  // namespace pellamor
