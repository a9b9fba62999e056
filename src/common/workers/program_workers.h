// What the analyses of the engineering programs' workers share: the input file sent whole as
// base64, worker messages translated through a table, output files as streams or Files, and the
// table-made classes of the programs that only differ in names and texts.
#pragma once

#include "qx.h"

#include <initializer_list>

namespace workers {
namespace py = pybind11;

// `Farwork.__init__(self, queue, version=1)`, Farwork read from the module `module` at the call.
void init_farwork(const char* module, py::handle self, py::handle queue);

// The whole content of an input file: a BytesIO's buffer wherever it is positioned, else the
// bytes of `getvalue_binary()` (every other object is taken for a File).
py::object whole_bytes(py::handle file);
// The standard base64 text (padded, no line breaks) of `data`.
py::str base64_text(py::handle data);

// Looks the whole `message` up in `table` (message to (text, error type)); raises the error type
// with its text, or returns when the message is not a key or its type is None.
void raise_from_table(py::handle table, py::handle message);

// `stream` (a BytesIO or None) as it is, or as `File.from_data(stream.getvalue())` when `as_file`.
py::object stream_or_file(py::object stream, py::handle as_file);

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
