// The engineering programs' worker analyses: shared job-content pieces and table-made classes.
#include "program_workers.h"

#include "declared.h"

namespace workers {
namespace {

// RavezerAnalysis bodies, one set for every row.

QX_PARAMS(RavezerHandleExecutionErrorParams, self, message);
py::object Ravezer_handle_execution_error(const RavezerHandleExecutionErrorParams& p) {
    raise_from_table(qx::lookup("quenyx.external.farwork", "_ravezer_exception_map"), p.message);
    return qx::none();
}

py::object Ravezer_generate_job_content(const qx::Self& p) {
    py::dict kwargs;
    kwargs["body"] = base64_text(whole_bytes(p.self.attr(QX_NAME("input_file"))));
    return qx::lookup("quenyx.external.farwork", "_JobContent")(**kwargs);
}

// `queue` is the row's queue name, bound when the class was made.
QX_PARAMS(RavezerInitParams, queue, self, input_file);
py::object Ravezer_init(const RavezerInitParams& p) {
    init_farwork("quenyx.external.farwork", p.self, p.queue);
    p.self.attr(QX_NAME("input_file")) = p.input_file;
    return qx::none();
}

QX_PARAMS(RavezerGetOutputFileParams, self, extension, as_file);
py::object Ravezer_get_output_file(const RavezerGetOutputFileParams& p) {
    py::object result = p.self.attr(QX_NAME("_get_result_content"))();
    py::object stream = qx::lookup("quenyx.external.farwork", "_get_ravezer_file_body")(result, p.extension);
    return stream_or_file(stream, p.as_file);
}

}  // namespace

void init_farwork(const char* module, py::handle self, py::handle queue) {
    py::dict kwargs;
    kwargs["version"] = 1;
    qx::lookup(module, "Farwork").attr(QX_NAME("__init__"))(self, queue, **kwargs);
}

py::object whole_bytes(py::handle file) {
    if (py::isinstance(file, qx::lookup("io", "BytesIO"))) return file.attr(QX_NAME("getvalue"))();
    return file.attr(QX_NAME("getvalue_binary"))();
}

py::str base64_text(py::handle data) { return qx::lookup("base64", "b64encode")(data).attr("decode")("utf-8"); }

void raise_from_table(py::handle table, py::handle message) {
    py::object pair = table.attr(QX_NAME("get"))(message, py::make_tuple(py::str(""), py::none()));
    py::tuple entry(pair);
    if (!entry[1].is_none()) qx::raise(entry[1], qx::shown(entry[0]));
}

py::object stream_or_file(py::object stream, py::handle as_file) {
    if (!stream.is_none() && qx::truthy(as_file))
        return qx::lookup("quenyx.core", "File").attr(QX_NAME("from_data"))(stream.attr(QX_NAME("getvalue"))());
    return stream;
}

void build_ravezer_analysis(qx::Module& m, const RavezerAnalysis& row) {
    qx::import_from(m, "quenyx.external.farwork",
                    {"Farwork", "_JobContent", "_ravezer_exception_map", "_get_ravezer_file_body"});
    qx::import_from(m, "quenyx.core", {"File"});
    m.attr("BytesIO") = qx::lookup("io", "BytesIO");
    qx::import_from(m, "typing", {"Optional", "Union"});
    qx::set_all(m, {row.class_name});

    std::string program(row.program), cls(row.class_name);
    std::string doc =
        "Performs an analysis with " + program +
        " on a worker outside the platform.\n\n"
        "Start the analysis with :meth:`execute` and an appropriate timeout (in seconds); retrieve the "
        "results with :meth:`get_output_file` after :meth:`execute`.\n\n"
        "Usage:\n\n.. code-block:: python\n\n"
        "    analysis = " +
        cls +
        "(input_file=input_file)\n"
        "    analysis.execute(timeout=10)\n"
        "    output_file = analysis.get_output_file()\n\n"
        "Exceptions which can be raised during calculation:\n\n"
        "    - :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information\n";
    std::string init_doc = std::string(":param input_file: ") + row.input_doc;
    std::string signature = std::string("(self, extension: str = '") + row.default_extension +
                            "', *, as_file: bool = False) -> Optional[Union[BytesIO, File]]";
    std::string output_doc = qx::cat({"Retrieve the results of the analysis; call :meth:`execute` first.\n\n"
                                      ":param extension: ",
                                      row.extension_doc,
                                      "\n:param as_file: Return as BytesIO (default) or File ::version(v13.5.0)\n"});
    py::object farwork = m.attr("Farwork");
    qx::Class c(m, row.class_name, py::make_tuple(farwork));
    py::object init =
        qx::closure(m, {"__init__", "(self, input_file: Union[BytesIO, File])", Ravezer_init, init_doc.c_str()},
                    py::str(row.queue), cls + ".__init__");
    c.doc(doc.c_str()).attr("__init__", init);
    declared::override(c, farwork,
                       {"_handle_execution_error", "(self, message: str) -> None", Ravezer_handle_execution_error});
    declared::override(c, farwork, {"_generate_job_content", "(self) -> _JobContent", Ravezer_generate_job_content});
    c.def({"get_output_file", signature.c_str(), Ravezer_get_output_file, output_doc.c_str()});
    c.build();
}

py::object build_generic_program_analysis(qx::Module& m, const GenericProgramAnalysis& row) {
    std::string queue(row.queue);
    py::object generic = m.attr("GenericAnalysis");
    std::string signature = "(self, files: List[Tuple[str, Union[BytesIO, File]]] = None, executable_key: str = '" +
                            queue + "', output_filenames: List[str] = None)";
    qx::Class c(m, row.class_name, py::make_tuple(generic));
    declared::Row(c).require("_integration", generic, "_integration", "an attribute");
    c.doc(row.doc).attr("_integration", py::str(queue));
    // Every parameter goes to GenericAnalysis.__init__ as a keyword of its name.
    declared::init(c, {.signature = signature.c_str(),
                       .doc = ":param files: Files that are transferred to the working directory on the server. Each "
                              "file is a tuple\n"
                              "    containing the filename, which is used to save on the infrastructure, and the "
                              "content.\n"
                              ":param executable_key: The key of the executable that needs to be evaluated. This key "
                              "should be present\n"
                              "    in the configuration file of the worker.\n"
                              ":param output_filenames: A list of filenames (including extension) that are to be "
                              "transferred back to\n"
                              "    the app. This filename is relative to the working directory.\n",
                       .base = generic,
                       .base_keywords = true});
    return c.build();
}

}  // namespace workers
