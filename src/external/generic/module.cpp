// Module `external.generic`: GenericAnalysis, an executable named by its key, run on a worker.
#include "declared.h"
#include "qx.h"
#include "workers/program_workers.h"
#include "workers/worker_files.h"

namespace py = pybind11;

namespace {

// Set once, when the module body runs, and then handed to the initialiser as the base class. A
// py::handle owns no reference, so the class object must be kept alive elsewhere for as long as
// this is used.
py::handle Farwork_cls;

QX_PARAMS(InitParams, self, files, executable_key, output_filenames);
// Tests for None rather than truthiness, so one argument of any other value is enough.
// GenericAnalysis() raises ValueError, while GenericAnalysis(files=[]) passes and goes on with an
// empty list.
py::object check(const InitParams& p) {
    if (p.files.is_none() && p.executable_key.is_none() && p.output_filenames.is_none())
        qx::raise(PyExc_ValueError, "Invalid call: should define `files`, `executable_key` or `output_filenames`");
    return py::none();
}

// The queue: the class's `_integration`.
py::object queue_name(const qx::Self& p) { return p.self.attr(QX_NAME("_integration")); }

// What is stored of a parameter that is not given: an empty list or text.
QX_PARAMS(FilesParams, self, files);
// Goes by truthiness, so None and an empty list both end up as a new list made for this call,
// which instances do not share.
py::object files(const FilesParams& p) { return qx::truthy(p.files) ? qx::borrow(p.files) : py::list(); }
QX_PARAMS(ExecutableKeyParams, self, files, executable_key);
// None becomes empty text, so the job content still gets a string for the key when only files or
// output filenames were given.
py::object executable_key(const ExecutableKeyParams& p) {
    return qx::truthy(p.executable_key) ? qx::borrow(p.executable_key) : py::str("");
}
py::object output_filenames(const InitParams& p) {
    return qx::truthy(p.output_filenames) ? qx::borrow(p.output_filenames) : py::list();
}

QX_PARAMS(WriteJobContentParams, self, w);
// Writes members of a JSON object without the enclosing braces. The order matters because the
// separators are written by hand: nothing here puts a comma between the file entries and
// "output_filenames", and none follows the last member. With output filenames ["a.txt"] and key
// "k", the part after the file entries is "output_filenames": ["a.txt"], "executable_key": "k".
py::object write_job_content(const WriteJobContentParams& p) {
    py::handle self = p.self, w = p.w;
    workers::write_worker_file_entries(self, w, self.attr(QX_NAME("_files")));
    py::object names = self.attr(QX_NAME("_output_filenames"));
    // The result of the check is ignored, so a name can be refused only by an exception. That
    // would stop the job before any output filename is written, but after the file entries have
    // gone to w.
    for (py::handle name : names) workers::check_worker_file_name(name);
    // json.dumps does the quoting and escaping of the names, and an empty list comes out as [].
    w.attr(QX_NAME("write"))(py::str("\"output_filenames\": ") + qx::lookup("json", "dumps")(names));
    w.attr(QX_NAME("write"))(", ");
    // The surrounding quotes are added here, so json_string_content has to supply only the text
    // between them.
    w.attr(QX_NAME("write"))("\"executable_key\": \"" +
                             workers::json_string_content(self.attr(QX_NAME("_executable_key"))) + "\"");
    return py::none();
}

QX_PARAMS(GetOutputFileParams, self, filename, as_file);
// The filename selects the output body first; as_file plays no part in that lookup and only
// affects how the body is handed back.
py::object get_output_file(const GetOutputFileParams& p) {
    return workers::stream_or_file(workers::worker_output_body(p.self, p.filename), p.as_file);
}

}  // namespace

QX_MODULE(generic, m) {
    // Has to come before the class is declared: the next statement reads Farwork from the module
    // for the tuple of bases, and the initialiser below takes Farwork_cls.
    Farwork_cls = workers::import_worker_names(m, "GenericAnalysis");

    qx::Class c(m, "GenericAnalysis", py::make_tuple(m.attr("Farwork")));
    c.doc(
         " ::version(v14.8.0)\n"
         "\n"
         "GenericAnalysis can be used to run an executable on third-party infrastructure. The executable is not sent:\n"
         "the job names it by a key, and the worker runs the executable that its configuration file defines under that\n"
         "key. The executable is expected to be blocking, i.e. if it is invoked from command prompt, it should wait\n"
         "until it is finished.\n"
         "\n"
         "Usage:\n"
         "\n"
         ".. code-block:: python\n"
         "\n"
         "    files = [\n"
         "    ('input1.txt', file1),\n"
         "    ]\n"
         "    generic_analysis = GenericAnalysis(files=files, executable_key=\"key\", output_filenames=[\"output.txt\"])\n"
         "    generic_analysis.execute(timeout=60)\n"
         "    output_file = generic_analysis.get_output_file(\"output.txt\")\n"
         "\n"
         "Exceptions which can be raised during calculation:\n"
         "\n"
         "- :class:`quenyx.errors.LicenseError`: no license available\n"
         "- :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information")
        .attr("_integration", py::str("generic"))
        .attr("_multipart_job_content", py::bool_(true));
    // GenericAnalysis(executable_key="key") passes the check, then files and output_filenames are
    // each computed as an empty list. The queue name is read through self, so it is "generic"
    // unless a subclass or instance overrides _integration.
    declared::init(
        c, {.signature = "(self, files: List[Tuple[str, Union[BytesIO, File]]] = None, executable_key: str = None, "
                         "output_filenames: List[str] = None)",
            .doc = ":param files: Files that are transferred to the working directory on the server. Each file is a "
                   "tuple\n"
                   "    containing the filename, which is used to save on the infrastructure, and the content.\n"
                   ":param executable_key: The key of the executable that needs to be evaluated. This key should be "
                   "present\n"
                   "    in the configuration file of the worker.\n"
                   ":param output_filenames: A list of filenames (including extension) that are to be transferred "
                   "back to\n"
                   "    the app. This filename is relative to the working directory.\n",
            .check = check,
            .base = Farwork_cls,
            .computed = {{"files", files}, {"executable_key", executable_key}, {"output_filenames", output_filenames}},
            .keywords = {{.name = "version", .constant = py::int_(1)}},
            .positional = {{.name = "queue_name", .value = queue_name}}});
    // The bare * in the get_output_file signature makes as_file keyword-only, so a second
    // positional argument is not accepted.
    c.def({"_write_job_content", "(self, w: TextIO) -> None", write_job_content})
        .def(workers::worker_message_handler())
        .def({"get_output_file", "(self, filename: str, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]",
              get_output_file,
              "Method can be used to retrieve the results generated by running an external analysis. Call method\n"
              ":meth:`~.Farwork.execute` first and :meth:`get_output_file` afterwards.\n"
              "\n"
              ":param filename: The name of the file (including extension) that you want to get.\n"
              ":param as_file: Return the content as File object instead of BytesIO."});
    c.build();
}
