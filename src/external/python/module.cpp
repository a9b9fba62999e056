// Module `external.python`: PythonAnalysis, a Python script run on a worker.
#include "declared.h"
#include "qx.h"
#include "workers/program_workers.h"
#include "workers/worker_files.h"

namespace py = pybind11;

namespace {

// A py::handle holds no reference of its own, so the class must be kept alive elsewhere. It is set
// at the start of the module's initialization, before `declared::init` takes it as the base.
py::handle Farwork_cls;

QX_PARAMS(ScriptParams, self, script, script_key);
// Exactly one source for the script must be given: a script with the default key '' passes, and so
// does None with the key "abc".
py::object check(const ScriptParams& p) {
    py::handle script = p.script, script_key = p.script_key;
    if (!qx::truthy(script) && !qx::truthy(script_key))
        qx::raise(PyExc_ValueError, "Invalid call: should define `script` or `script_key`");
    // Here the script is compared with None instead of tested for truth, so a script object that
    // counts as false is still refused together with a key.
    if (!script.is_none() && qx::truthy(script_key))
        qx::raise(PyExc_ValueError, "Invalid call: should define `script` or `script_key` not both");
    return py::none();
}

// The queue: the class's `_integration`.
py::object queue_name(const qx::Self& p) { return p.self.attr(QX_NAME("_integration")); }

// What is stored of a list that is not given: an empty one.
QX_PARAMS(FilesParams, self, script, script_key, files);
// None and an empty list both give a new list, so instances never share a default; a list with
// entries is passed on as the same object.
py::object files(const FilesParams& p) { return qx::truthy(p.files) ? qx::borrow(p.files) : py::list(); }
QX_PARAMS(OutputFilenamesParams, self, script, script_key, files, output_filenames);
py::object output_filenames(const OutputFilenamesParams& p) {
    return qx::truthy(p.output_filenames) ? qx::borrow(p.output_filenames) : py::list();
}

QX_PARAMS(WriteJobContentParams, self, w);
// Writes members of a JSON object without its braces, which the caller has to supply. The text
// goes out piece by piece, so an exception halfway leaves a partial object in `w`.
py::object write_job_content(const WriteJobContentParams& p) {
    py::handle self = p.self, w = p.w;
    py::object script = self.attr(QX_NAME("_script"));
    if (qx::truthy(script)) {
        // The stream is open only inside the callback, so the whole body must be written there.
        // The file name sent is the fixed "script.py", whatever the given file is called.
        qx::with_context(script.attr(QX_NAME("open_binary"))(), [&](py::handle stream) {
            w.attr(QX_NAME("write"))("\"script\": {\"filename\": \"script.py\", \"body\": \"");
            // Base64 has no quotes, backslashes or control characters, so the content can stand
            // between the hand-written quotes without escaping.
            self.attr(QX_NAME("_write_file_content_to_file"))(w, stream, py::arg("base64_encoding") = true);
            w.attr(QX_NAME("write"))("\"}, ");
            return py::none();
        });
    } else {
        // Without a script the member keeps the same shape, with both strings empty.
        w.attr(QX_NAME("write"))("\"script\": {\"filename\": \"\", \"body\": \"\"}, ");
    }
    // The quotes are written by hand, so the key must be escaped first; the default key gives an
    // empty string.
    w.attr(QX_NAME("write"))("\"script_key\": \"" + workers::json_string_content(self.attr(QX_NAME("_script_key"))) +
                             "\", ");
    workers::write_worker_file_entries(self, w, self.attr(QX_NAME("_files")));
    py::object names = self.attr(QX_NAME("_output_filenames"));
    // All names are checked before the first of them is written.
    for (py::handle name : names) workers::check_worker_file_name(name);
    // The last member, hence no comma after it: ["a.txt"] gives `"output_filenames": ["a.txt"]`,
    // and no names give `[]`.
    w.attr(QX_NAME("write"))(py::str("\"output_filenames\": ") + qx::lookup("json", "dumps")(names));
    return py::none();
}

QX_PARAMS(GetOutputFileParams, self, filename);
py::object get_output_file(const GetOutputFileParams& p) {
    return workers::stream_or_file(workers::worker_output_body(p.self, p.filename), py::bool_(true));
}

}  // namespace

QX_MODULE(python, m) {
    // Must come first: `m.attr("Farwork")` below reads a name that this call puts in the module.
    Farwork_cls = workers::import_worker_names(m, "PythonAnalysis");

    // A named string, so that the pointer from `c_str()` stays valid until after `c.build()`.
    std::string doc =
        workers::script_analysis_doc("PythonAnalysis", "a python script", "my_script.py", false, "python_analysis");
    qx::Class c(m, "PythonAnalysis", py::make_tuple(m.attr("Farwork")));
    // queue_name reads `_integration` through the instance, so a subclass that sets another value
    // also gets another queue.
    c.doc(doc.c_str())
        .attr("_integration", py::str("python"))
        .attr("_multipart_job_content", py::bool_(true));
    declared::init(
        c,
        {.signature =
             "(self, script: File = None, script_key: str = '', files: List[Tuple[str, Union[File, BytesIO]]] = None, "
             "output_filenames: List[str] = None)",
         .doc =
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
             ":raises ValueError: when neither 'script' or 'script_key' is included OR when both are included.",
         .check = check,
         .base = Farwork_cls,
         .computed = {{"files", files}, {"output_filenames", output_filenames}},
         .keywords = {{.name = "queue_name", .value = queue_name}, {.name = "version", .constant = py::int_(1)}}});
    c.def(workers::worker_message_handler())
        .def({"_write_job_content", "(self, w: TextIO) -> None", write_job_content})
        .def({"get_output_file", "(self, filename: str) -> Optional[File]", get_output_file,
              "\n"
              "Method can be used to retrieve the results generated by running an external analysis. Call method\n"
              ":meth:`~.Farwork.execute` first and :meth:`get_output_file` afterwards.\n"
              "\n"
              ":param filename: The name of the file (including extension) that you want to get."});
    c.build();
}
