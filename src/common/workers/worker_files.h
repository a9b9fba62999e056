// What the executable and script worker analyses share: their input-file entries in a streamed
// job content, the worker messages they map to errors, the output files of their results, and
// the classes of the program-specific script analyses (subclasses that only change the queue);
// what every worker row must give.
#pragma once

#include "qx.h"

#include <initializer_list>
#include <utility>

namespace workers {
namespace py = pybind11;

// Refuses a worker row of the class `class_name` that gives none of one of `texts` (each a field's
// name and the row's text): "<module>: <Class>: the row gives no <field>" ("<module>: the worker
// row gives no class_name").
void require_texts(qx::Module& m, const char* class_name,
                   std::initializer_list<std::pair<const char*, const char*>> texts);

// Raises ValueError unless `name` (a file name in the worker's directory) is relative and has no
// ".." component: no leading "/" or "\", no drive such as "C:".
void check_worker_file_name(py::handle name);

// The text of `value` as the contents of a JSON string: quotation mark, reverse solidus and
// control characters escaped, every other character unchanged.
std::string json_string_content(py::handle value);

// Writes `"files": [`, one `{"filename": "...", "body": "<base64>"}` per (name, content) pair of
// `files` (content a File or a BytesIO), separated by ", ", and `], ` onto the text stream `w`.
// Each entry's stream is taken and closed as input_files.h's Take::plain says.
void write_worker_file_entries(py::handle analysis, py::handle w, py::handle files);

// Raises the error of the three worker messages of executables and scripts; else returns.
void raise_worker_message(py::handle message);

// The imports of the executable and script analyses, in their order (json, BytesIO, the typing
// names, File, the errors that they document, Farwork and _get_file_body), then `__all__` of the
// module's one class `class_name`. Returns Farwork.
py::handle import_worker_names(qx::Module& m, const char* class_name);

// Their `_handle_execution_error`: raise_worker_message.
qx::Fn worker_message_handler();

// The `_get_file_body` of the first entry of the result's "files" named `filename`, or None.
py::object worker_output_body(py::handle analysis, py::handle filename);

// The documentation of a script analysis: `name` evaluates `script` ("a python script"); its usage
// example runs `script_file` through the variable `variable`.
std::string script_analysis_doc(const std::string& name, const char* script, const char* script_file, bool two_inputs,
                                const std::string& variable);

// A program-specific script analysis: a subclass of PythonAnalysis whose only own attribute is its
// queue `_integration`, the last part of the module's name; bound with `__all__` in `m`.
struct ScriptAnalysis {
    const char* class_name;
    const char* script;       // "a yorbel-python script"
    const char* script_file;  // "run_yorbel.py"
    bool two_inputs = false;  // the usage example passes a second input file
};
void build_script_analysis(qx::Module& m, const ScriptAnalysis& row);

}  // namespace workers
