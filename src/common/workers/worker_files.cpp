// Input files, worker messages, output files and the program-specific script analyses of the
// executable and script workers.
#include "worker_files.h"

#include "declared.h"
#include "input_files.h"

#include <cctype>

namespace workers {
// Works on the text form of `name` alone and never touches the file system. A leading separator or
// drive settles the matter at once; otherwise the components are walked one by one until a ".."
// turns up.
void check_worker_file_name(py::handle name) {
    std::string text = qx::str(name);
    // A letter followed by a colon counts as a drive even with no separator after it, so
    // "C:data.txt" is refused as well. The cast is needed because std::isalpha is undefined for
    // negative char values.
    bool drive = text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
    // The test for an empty text guards the reads of text[0]; an empty name passes this check.
    bool outside = text.empty() ? false : (text[0] == '/' || text[0] == '\\' || drive);
    size_t begin = 0;
    // Both kinds of slash split the name on every platform. For "a/../b" the first round takes "a"
    // (0 to 1), the second takes ".." (2 to 4) and sets `outside`, which ends the loop. After the
    // last component `begin` becomes size + 1, which ends it too.
    while (!outside && begin <= text.size()) {
        size_t end = text.find_first_of("/\\", begin);
        if (end == std::string::npos) end = text.size();
        // The whole component is compared, so names that merely contain two dots, such as "..a" or
        // "a..b", stay allowed.
        if (text.compare(begin, end - begin, "..") == 0 && end - begin == 2) outside = true;
        begin = end + 1;
    }
    if (outside)
        qx::raise(PyExc_ValueError,
                  "File name " + qx::repr(name) + " must be relative to the worker's directory, without '..'");
}

std::string json_string_content(py::handle value) {
    py::dict options;
    options[QX_NAME("ensure_ascii")] = false;
    std::string text = qx::str(qx::lookup<"json">("dumps")(py::str(value), **options));
    // json.dumps puts a string between quotation marks; the first and last character are dropped
    // because the caller writes its own. For example a"b is dumped as "a\"b" and returned as a\"b.
    return text.substr(1, text.size() - 2);
}

// Writes the entries piece by piece, so no file body is joined into one JSON text here. The
// closing "], " ends in a comma, so the caller must write another member of the object after it.
void write_worker_file_entries(py::handle analysis, py::handle w, py::handle files) {
    w.attr(QX_NAME("write"))("\"files\": [");
    size_t count = 0;
    for (py::handle entry : files) {
        std::vector<py::object> pair = qx::unpack(entry, 2);
        py::object name = pair[0], content = pair[1];
        // The name is checked before any part of its own entry is written, but the opening and the
        // earlier entries are already in `w`. When this raises, the text in `w` is incomplete JSON
        // and can't be used.
        with_input(content, Take::plain, [&](py::handle stream) {
            check_worker_file_name(name);
            // The separator goes before every entry but the first, so no comma trails the last one
            // and an empty `files` gives "files": [].
            if (count > 0) w.attr(QX_NAME("write"))(", ");
            w.attr(QX_NAME("write"))("{\"filename\": \"" + json_string_content(name) + "\", \"body\": \"");
            write_base64(analysis, w, stream);
            w.attr(QX_NAME("write"))("\"}");
        });
        ++count;
    }
    w.attr(QX_NAME("write"))("], ");
}

// The message is looked up as a whole in a table from text to (error type, text to show). Only an
// exact match raises; a message with anything added before or after falls through and the function
// returns.
void raise_worker_message(py::handle message) {
    py::object execution_error = qx::error_type(qx::errors::ExecutionError);
    py::dict table;
    table["Error converting config.ExecutablePath into absolute path"] = py::make_tuple(
        execution_error, "Error reading path from configuration file, please check the configuration file");
    table["Error calling executable"] =
        py::make_tuple(execution_error, "Cannot complete analysis, please check inputs, configuration file and server");
    table["TULM execution error"] =
        py::make_tuple(qx::error_type(qx::errors::LicenseError), "TULM cannot be executed, please check license");
    // Anything but a str can't match a key, and an unhashable value such as a dict would make the
    // lookup itself raise TypeError.
    if (!PyUnicode_Check(message.ptr())) return;
    py::object row = table.attr(QX_NAME("get"))(message);
    if (!row.is_none()) qx::raise_object(row[py::int_(0)](row[py::int_(1)]));
}

py::handle import_worker_names(qx::Module& m, const char* class_name) {
    m.attr("json") = qx::import_module("json");
    m.attr("BytesIO") = qx::lookup<"io">("BytesIO");
    qx::import_from(m, "typing", {"List", "Optional", "TextIO", "Tuple", "Union"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError", "LicenseError"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_get_file_body"});
    // Can only be read once the import above has bound Farwork in `m`.
    py::handle farwork = qx::keep(m.attr("Farwork"));
    qx::set_all(m, {class_name});
    return farwork;
}

namespace {
QX_PARAMS(HandleWorkerMessageParams, self, message);
py::object handle_worker_message(const HandleWorkerMessageParams& p) {
    raise_worker_message(p.message);
    return py::none();
}
}  // namespace

qx::Fn worker_message_handler() {
    return {"_handle_execution_error", "(self, message: str) -> None", handle_worker_message};
}

// A linear search through the entries, comparing names with Python equality. With duplicate names
// the first entry wins, and `_get_file_body` is called for that entry's body alone.
py::object worker_output_body(py::handle analysis, py::handle filename) {
    py::object result = analysis.attr(QX_NAME("_get_result_content"))();
    for (py::handle entry : result[QX_NAME("files")]) {
        int same = PyObject_RichCompareBool(entry[QX_NAME("filename")].ptr(), filename.ptr(), Py_EQ);
        // A negative result means that the comparison raised and a Python error is set; it has to
        // be passed on here rather than taken for "not equal".
        if (same < 0) throw py::error_already_set();
        if (same) return qx::lookup<"quenyx.external.farwork">("_get_file_body")(entry[QX_NAME("body")]);
    }
    return py::none();
}

// Only joins text. With `two_inputs` false the line for input2.txt is left out entirely, and
// `variable` must be a valid Python name for the example to run.
std::string script_analysis_doc(const std::string& name, const char* script, const char* script_file, bool two_inputs,
                                const std::string& variable) {
    return " ::version(14.17.0)\n"
           "\n" +
           name + " can be used to evaluate " + script +
           " on third-party infrastructure. The script is expected\n"
           "to be blocking, i.e. if the script is invoked from command prompt, it should wait until the executable is\n"
           "finished. The default behaviour, is that the python script is defined within the app and send to the worker to be\n"
           "executed on third-party infrastructure. If desired (due to security considerations) the worker can be configured to\n"
           "only run local scripts. These scripts must be defined the in worker configuration file and can be selected through\n"
           "the `script_key`.\n"
           "\n"
           "Usage:\n"
           "\n"
           ".. code-block:: python\n"
           "\n"
           "    script = qyx.File.from_path(Path(__file__).parent / \"" +
           script_file +
           "\")\n"
           "    files = [\n"
           "    ('input1.txt', file1),\n" +
           (two_inputs ? "    ('input2.txt', file2)\n" : "") +
           "    ]\n"
           "    " +
           variable + " = " + name +
           "(script=script, files=files, output_filenames=[\"output.txt\"])\n"
           "    " +
           variable +
           ".execute(timeout=60)\n"
           "    output_file = " +
           variable +
           ".get_output_file(\"output.txt\")\n"
           "\n"
           "Exceptions which can be raised during calculation:\n"
           "\n"
           "- :class:`quenyx.errors.LicenseError`: no license available\n"
           "- :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information";
}

void require_texts(qx::Module& m, const char* class_name,
                   std::initializer_list<std::pair<const char*, const char*>> texts) {
    // Checked first because the refusals below are made in the name of the class. Only null
    // pointers count as missing here; an empty string passes.
    if (!class_name) qx::raise(PyExc_ImportError, qx::str(m.attr("__name__")) + ": the worker row gives no class_name");
    for (const auto& [field, text] : texts)
        if (!text) declared::Row(m, class_name).refuse("", std::string("the row gives no ") + field);
}

void build_script_analysis(qx::Module& m, const ScriptAnalysis& row) {
    // Must come before the documentation is built: a null `script` or `script_file` joined to a
    // std::string is undefined behaviour.
    require_texts(m, row.class_name, {{"script", row.script}, {"script_file", row.script_file}});
    qx::import_from(m, "quenyx.external.python", {"PythonAnalysis"});
    qx::set_all(m, {row.class_name});
    std::string doc = script_analysis_doc(row.class_name, row.script, row.script_file, row.two_inputs, "analysis");
    std::string module_name = qx::str(m.attr("__name__"));
    py::object base = m.attr("PythonAnalysis");
    qx::Class c(m, row.class_name, py::make_tuple(base));
    declared::Row(c).require("_integration", base, "_integration", "an attribute");
    // Takes what follows the last dot: "pkg.external.yorbel" gives "yorbel". For a name without a
    // dot rfind returns npos, and npos + 1 wraps to 0, so the whole name is used.
    c.doc(doc.c_str()).attr("_integration", py::str(module_name.substr(module_name.rfind('.') + 1)));
    c.build();
}

}  // namespace workers
