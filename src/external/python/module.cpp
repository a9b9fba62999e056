// Module `external.python`: PythonAnalysis, a Python script run on a worker.
#include "qx.h"
#include "workers/worker_files.h"

namespace py = pybind11;

namespace {

py::handle Farwork_cls;

QX_PARAMS(InitParams, self, script, script_key, files, output_filenames);
py::object init(const InitParams& p) {
    py::handle self = p.self, script = p.script, script_key = p.script_key;
    if (!qx::truthy(script) && !qx::truthy(script_key))
        qx::raise(PyExc_ValueError, "Invalid call: should define `script` or `script_key`");
    if (!script.is_none() && qx::truthy(script_key))
        qx::raise(PyExc_ValueError, "Invalid call: should define `script` or `script_key` not both");
    Farwork_cls.attr("__init__")(self, py::arg("queue_name") = self.attr(QX_NAME("_integration")),
                                 py::arg("version") = 1);
    self.attr(QX_NAME("_script")) = script;
    self.attr(QX_NAME("_script_key")) = script_key;
    self.attr(QX_NAME("_files")) = qx::truthy(p.files) ? qx::borrow(p.files) : py::list();
    self.attr(QX_NAME("_output_filenames")) =
        qx::truthy(p.output_filenames) ? qx::borrow(p.output_filenames) : py::list();
    return py::none();
}

QX_PARAMS(HandleExecutionErrorParams, self, message);
py::object handle_execution_error(const HandleExecutionErrorParams& p) {
    workers::raise_worker_message(p.message);
    return py::none();
}

QX_PARAMS(WriteJobContentParams, self, w);
py::object write_job_content(const WriteJobContentParams& p) {
    py::handle self = p.self, w = p.w;
    py::object script = self.attr(QX_NAME("_script"));
    if (qx::truthy(script)) {
        py::object context = script.attr(QX_NAME("open_binary"))();
        py::object stream = context.attr("__enter__")();
        try {
            w.attr(QX_NAME("write"))("\"script\": {\"filename\": \"script.py\", \"body\": \"");
            self.attr(QX_NAME("_write_file_content_to_file"))(w, stream, py::arg("base64_encoding") = true);
            w.attr(QX_NAME("write"))("\"}, ");
        } catch (py::error_already_set& e) {
            context.attr("__exit__")(e.type(), qx::caught(e), e.trace() ? qx::borrow(e.trace()) : py::none());
            throw;
        }
        context.attr("__exit__")(py::none(), py::none(), py::none());
    } else {
        w.attr(QX_NAME("write"))("\"script\": {\"filename\": \"\", \"body\": \"\"}, ");
    }
    w.attr(QX_NAME("write"))("\"script_key\": \"" + workers::json_string_content(self.attr(QX_NAME("_script_key"))) +
                             "\", ");
    workers::write_worker_file_entries(self, w, self.attr(QX_NAME("_files")));
    py::object names = self.attr(QX_NAME("_output_filenames"));
    for (py::handle name : names) workers::check_worker_file_name(name);
    w.attr(QX_NAME("write"))(py::str("\"output_filenames\": ") + qx::lookup("json", "dumps")(names));
    return py::none();
}

QX_PARAMS(GetOutputFileParams, self, filename);
py::object get_output_file(const GetOutputFileParams& p) {
    py::object body = workers::worker_output_body(p.self, p.filename);
    if (body.is_none()) return body;
    return qx::lookup("quenyx.core", "File").attr("from_data")(body.attr("getvalue")());
}

}  // namespace

QX_MODULE(python, m) {
    m.attr("json") = qx::import_module("json");
    m.attr("BytesIO") = qx::lookup("io", "BytesIO");
    qx::import_from(m, "typing", {"List", "Optional", "TextIO", "Tuple", "Union"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError", "LicenseError"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_get_file_body"});
    Farwork_cls = qx::keep(m.attr("Farwork"));
    qx::set_all(m, {"PythonAnalysis"});

    std::string doc =
        workers::script_analysis_doc("PythonAnalysis", "a python script", "my_script.py", false, "python_analysis");
    qx::Class c(m, "PythonAnalysis", py::make_tuple(m.attr("Farwork")));
    c.doc(doc.c_str())
        .attr("_integration", py::str("python"))
        .attr("_multipart_job_content", py::bool_(true))
        .def(
            {"__init__",
             "(self, script: File = None, script_key: str = '', files: List[Tuple[str, Union[File, BytesIO]]] = None, "
             "output_filenames: List[str] = None)",
             init,
             "\n"
             ":param script: Script file that is transferred to the working directory on the server.\n"
             ":param script_key: The key of the script that needs to be run. Only use this when the worker is configured to\n"
             "run local scripts. This key should be present in the configuration file of the worker.\n"
             ":param files: Additional files that are transferred to the working directory on the server. Each file is a tuple\n"
             "containing the content and the filename which is used to save on the infrastructure.\n"
             ":param output_filenames: A list of filenames (including extension) that are to be transferred back to the app.\n"
             "This filename is relative to the working directory.\n"
             "\n"
             "Either one of 'script' or 'script_key' should be defined.\n"
             "\n"
             ":raises ValueError: when neither 'script' or 'script_key' is included OR when both are included."})
        .def({"_handle_execution_error", "(self, message: str) -> None", handle_execution_error})
        .def({"_write_job_content", "(self, w: TextIO) -> None", write_job_content})
        .def({"get_output_file", "(self, filename: str) -> Optional[File]", get_output_file,
              "\n"
              "Method can be used to retrieve the results generated by running an external analysis. Call method\n"
              ":meth:`~.Farwork.execute` first and :meth:`get_output_file` afterwards.\n"
              "\n"
              ":param filename: The name of the file (including extension) that you want to get."});
    c.build();
}
