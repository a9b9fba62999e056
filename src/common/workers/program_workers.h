// The engineering programs' worker analyses: every one is a Farwork subclass made from one row.
// What differs in data is a field of the row; what differs in behaviour a named body of the
// program's module. The input files travel as base64 (input_files.h), the worker's failure
// messages are translated through the row's table, output files come back as streams or Files.
#pragma once

#include "declared.h"
#include "input_files.h"
#include "qx.h"

#include <concepts>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace workers {
namespace py = pybind11;

// Looks the whole `message` up in `table` (message to (text, error type)) with `table.get`;
// raises the error type with its text, or returns when the message is not a key or its type is
// None.
void raise_from_table(py::handle table, py::handle message);

// `stream` (a BytesIO or None) as it is, or as `File.from_data(stream.getvalue())` when `as_file`.
py::object stream_or_file(py::object stream, py::handle as_file);

// The flag of an output getter that gives `stream_or_file` of its file, or what `Farwork._get_result`
// gives (qx::Fn::overloaded): a BytesIO, or a File with `as_file` true; None where the result
// lacks the file.
inline constexpr qx::Flag OUTPUT_AS_FILE = {"as_file", "Optional[BytesIO]", "Optional[File]"};

// `from module import names...` into a worker module, one of its imports in their order.
struct Import {
    const char* module;
    std::vector<const char*> names;
};

// How `__init__` hands the queue and the version to `Farwork.__init__`: the queue name by position
// and `version` by keyword, both by position, or both by keyword. The version is `version`, or
// what `version_of` gives (a named body over the signature's first parameters).
struct FarworkArgs {
    enum Passing { queue_by_position, both_by_position, both_by_keyword };
    Passing passing = queue_by_position;
    long version = 1;
    qx::Body version_of = nullptr;
};

// An attribute that `__init__` stores from a body: `token` as a store token ("_trees=parameters":
// the attribute _trees, for the parameter `parameters`), its value what `value` gives (a named
// body over the signature's first parameters).
struct Computed {
    const char* token;
    qx::Body value;
};

// The `__init__` of a program analysis, in this order: `before`; the stores, when `stores_first`;
// `Farwork.__init__` through super(cls, self) with the queue and `farwork`'s version; `check`; the
// stores, otherwise. The stores are `stores` (store tokens of declared.h: "input_file" keeps the
// parameter input_file, "_input_file" stores it as _input_file), then `computed`. `before` and
// `check` are named bodies over the signature's first parameters; `defaults` the objects that the
// signature's default values name.
struct ProgramInit {
    const char* signature;
    const char* doc;
    const char* stores = "";
    bool stores_first = false;
    std::vector<Computed> computed = {};
    qx::Defaults defaults = {};
    qx::Body before = nullptr;
    qx::Body check = nullptr;
    FarworkArgs farwork = {};
};

// A worker message that `_handle_execution_error` translates: when the message is this text
// exactly (a str, compared character by character, case included), it raises `error` with `text`.
struct Message {
    const char* message;
    const char* text;
    qx::ErrorType error = qx::errors::ExecutionError;
};

// A member of a program analysis: a method (a qx::Fn or the braced list of one), a static method
// (`static_member(fn)`) or a property (`property(fn)`, its getter "(self) -> type").
struct Member {
    enum Kind { method, static_method, property };
    template <class... A>
        requires std::constructible_from<qx::Fn, A...>
    Member(A&&... fn) : fn(std::forward<A>(fn)...) {}
    Member(qx::Fn fn, Kind kind) : fn(std::move(fn)), kind(kind) {}
    qx::Fn fn;
    Kind kind = method;
};
inline Member static_member(qx::Fn fn) { return {std::move(fn), Member::static_method}; }
inline Member property(qx::Fn fn) { return {std::move(fn), Member::property}; }

// A program's analysis: the Farwork subclass of its module. With `imports` the analysis is its
// module's one class: the builder makes those imports (the module's names in their documented
// order, Farwork among them) and `__all__`; without, the module made them and the class is one of
// its names. Its members in class order: `_integration` with `queue_is_integration`,
// `_multipart_job_content = True` when the job content is written, `__init__`,
// `_handle_execution_error` when the row maps worker messages, then `members` in their order.
// One of `members` is the job-content hook, an override of Farwork's: `_generate_job_content`
// (e.g. whole_input_content()) or `_write_job_content` (written into the job, e.g.
// streamed_input_content()); a row with none or two fails the import naming the class.
// A member's body whose first parameter is `row` receives the row first, then the member's
// parameters: `program_global(row, name)` reads, at the call, a global of the module that `names`
// names (nullptr: the analysis's own module). Any other body is the member's plain function.
struct ProgramAnalysis {
    const char* class_name;  // "HostrumAnalysis"
    const char* queue;       // "hostrum"
    std::vector<Import> imports;
    // The class's `_integration` is `queue`, and `__init__` hands on `self._integration` as the queue:
    // a subclass names its own (the executable and script workers, worker_files.h).
    bool queue_is_integration = false;
    const char* doc;
    ProgramInit init;
    std::vector<Member> members;
    // `_handle_execution_error` raises for a message found in the table `error_table` of the names
    // module (message to (text, error type), looked up with `get`), or in `messages`; with neither,
    // the analysis keeps Farwork's (or defines its own among `members`).
    const char* error_table = nullptr;
    std::vector<Message> messages = {};
    const char* names = nullptr;
};
// Builds the class, binds it in `m` and returns it.
py::object build_program_analysis(qx::Module& m, const ProgramAnalysis& row);

// The global `name` of the names module of the row whose bodies received `row`.
py::object program_global(py::handle row, const qx::Name& name);

// `_generate_job_content`: {"body": the base64 text of the whole `input_file`} (whole_base64),
// a `_JobContent` of the names module.
qx::Fn whole_input_content();
// `_write_job_content`: `"body": "<base64 of input_file>"`, streamed from the stream that `take`
// takes of `input_file` and closes (input_files.h).
qx::Fn streamed_input_content(Take take);

// A program of the geotechnical family: one input file (`input_file`), its base64 text the job
// content's "body", the output files by extension (`get_output_file`), the family's error table
// (`_ravezer_exception_map`), the family's names read from quenyx.external.farwork. With
// `whole_module` the analysis is its module's one class (see ProgramAnalysis's `imports`).
struct RavezerAnalysis {
    const char* class_name;         // "QuostrelAnalysis"
    const char* program;            // "Quostrel"
    const char* queue;              // "quostrel"
    const char* default_extension;  // ".shd"
    const char* input_doc;          // ".shi input file."
    const char* extension_doc;      // "extension of the file you want to return; ..." (unless output_doc)
    // The program's own documentation of the class and of get_output_file, where it is not the
    // family's (nullptr: the family's, made from the fields above).
    const char* doc = nullptr;
    const char* output_doc = nullptr;
    bool whole_module = true;
    // The job content written (streamed_input_content) with the input taken this way, not a dictionary.
    std::optional<Take> streamed = std::nullopt;
    bool stores_first = false;         // input_file stored before Farwork.__init__ runs
    std::vector<Member> members = {};  // after get_output_file
};
py::object build_ravezer_analysis(qx::Module& m, const RavezerAnalysis& row);

// A GenericAnalysis fixed to one queue, with the executable key of the same name as its default.
struct GenericProgramAnalysis {
    const char* class_name;  // "TamriskAnalysis"
    const char* queue;       // "tamrisk"
    const char* doc;         // class documentation
};
py::object build_generic_program_analysis(qx::Module& m, const GenericProgramAnalysis& row);

}  // namespace workers
