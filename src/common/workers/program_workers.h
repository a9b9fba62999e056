// What the analyses of the engineering programs' workers share: the input file sent whole as
// base64 (input_files.h), worker messages translated through a table, output files as streams or Files, and the
// table-made classes of the programs: a row each, with the bodies where one program differs.
#pragma once

#include "input_files.h"
#include "qx.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace workers {
namespace py = pybind11;

// Looks the whole `message` up in `table` (message to (text, error type)); raises the error type
// with its text, or returns when the message is not a key or its type is None.
void raise_from_table(py::handle table, py::handle message);

// `stream` (a BytesIO or None) as it is, or as `File.from_data(stream.getvalue())` when `as_file`.
py::object stream_or_file(py::object stream, py::handle as_file);

// `from module import names...` into a worker module, one of its imports in their order.
struct Import {
    const char* module;
    std::vector<const char*> names;
};

// The `__init__` of a program analysis: stores the parameters that `stores` names (store tokens of
// declared.h: "input_file" keeps the parameter input_file, "_input_file" stores it as _input_file)
// and calls `Farwork.__init__(self, <queue>, version=1)`, after the stores when `stores_first`.
struct ProgramInit {
    const char* signature;
    const char* doc;
    const char* stores;
    bool stores_first = false;
};

// A program's analysis on its own queue: the Farwork subclass of one module, bound there with the
// module's imports and `__all__`. Its members in class order: `_multipart_job_content = True` when
// the job content is written (`_write_job_content`), `__init__`, `_handle_execution_error` when the
// row maps worker messages, `content` (an override of Farwork's hook), then `members`.
// Every body receives the row first (`row`); `program_global(row, name)` reads, at the call, a
// global of the module that `names` names (nullptr: the analysis's own module).
struct ProgramAnalysis {
    const char* class_name;  // "HostrumAnalysis"
    const char* queue;       // "hostrum"
    std::vector<Import> imports;
    const char* doc;
    ProgramInit init;
    qx::Fn content;  // `_generate_job_content` (e.g. whole_input_content()) or `_write_job_content`
    std::vector<qx::Fn> members = {};
    // `_handle_execution_error` raises for a whole message found in the table `error_table` of the
    // names module (message to (text, error type)), or in `messages` (message to the text of an
    // ExecutionError); with neither, the analysis keeps Farwork's.
    const char* error_table = nullptr;
    std::vector<std::pair<const char*, const char*>> messages = {};
    const char* names = nullptr;
};
void build_program_analysis(qx::Module& m, const ProgramAnalysis& row);

// The global `name` of the names module of the row whose bodies received `row`.
py::object program_global(py::handle row, const qx::Name& name);

// `_generate_job_content`: {"body": the base64 text of the whole `input_file`} (whole_bytes).
qx::Fn whole_input_content();

// A single-input-file analysis of the geotechnical program family on its own queue: job content
// {"body": base64 of the input}, output files by extension, the family's error table.
struct RavezerAnalysis {
    const char* class_name;         // "QuostrelAnalysis"
    const char* program;            // "Quostrel"
    const char* queue;              // "quostrel"
    const char* default_extension;  // ".shd"
    const char* input_doc;          // ".shi input file."
    const char* extension_doc;      // "extension of the file you want to return; ..."
};
void build_ravezer_analysis(qx::Module& m, const RavezerAnalysis& row);

// A GenericAnalysis fixed to one queue, with the executable key of the same name as its default.
struct GenericProgramAnalysis {
    const char* class_name;  // "TamriskAnalysis"
    const char* queue;       // "tamrisk"
    const char* doc;         // class documentation
};
py::object build_generic_program_analysis(qx::Module& m, const GenericProgramAnalysis& row);

}  // namespace workers
