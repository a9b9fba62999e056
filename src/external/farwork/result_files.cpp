// The file bodies of worker results, and the R-Avezer family's files and failure messages.
#include "module.h"
#include "qx_signatures.h"

namespace farwork {
namespace {

// Turns the base64 text a worker returns for a file into a BytesIO, and fills a table of R-Avezer
// failure messages. Both Python functions end in get_file_body; absent content is logged and gives
// None instead of an exception. init_result_files reads `ExecutionError` from the module, so the
// module's imports must run before it.
QX_SIGNATURE(FileBodyParams, "(file_content: str, encoding: str = 'utf-8') -> Optional[BytesIO]");
py::object file_body(const FileBodyParams& p) { return get_file_body(p.file_content, p.encoding); }

QX_SIGNATURE(RavezerFileBodyParams, "(result_content: dict, extension: str) -> Optional[BytesIO]");
py::object ravezer_file_body(const RavezerFileBodyParams& p) {
    py::handle result_content = p.result_content, extension = p.extension;
    py::str files_key("files"), body_key("body");
    // A `files` key decides alone: the first entry with an equal extension wins, and without a
    // match the result is None even if `body` is present. `body` serves only results without
    // `files`, and the extension is then ignored.
    if (result_content.contains(files_key)) {
        for (py::handle entry : result_content[files_key]) {
            if (equal(entry[QX_NAME("extension")], extension)) return get_file_body(entry[body_key], py::str("utf-8"));
        }
        logger().attr(QX_NAME("error"))("No file with extension '" + qx::str(extension) + "' returned by analysis");
        return py::none();
    }
    if (result_content.contains(body_key)) return get_file_body(result_content[body_key], py::str("utf-8"));
    log_no_result();
    return py::none();
}

}  // namespace

py::object get_file_body(py::handle file_content, py::handle encoding) {
    if (equal(file_content, py::str(""))) {
        log_no_result();
        return py::none();
    }
    // `encoding` applies to the base64 text, not to the decoded content: "SGk=" becomes four bytes
    // in UTF-8, which decode to the two bytes "Hi".
    py::object data = file_content.attr(QX_NAME("encode"))(encoding);
    return qx::lookup<"io">("BytesIO")(qx::lookup<"base64">("b64decode")(data));
}

void init_result_files(qx::Module& m) {
    py::object execution_error = m.attr("ExecutionError");
    const char* const CANNOT_COMPLETE =
        "Cannot complete R-avezer analysis, please check program on external calculation server";
    const std::pair<const char*, const char*> rows[] = {
        {"Something went wrong in killing R-avezer after it got stuck", CANNOT_COMPLETE},
        {"An error occured when running R-avezer", CANNOT_COMPLETE},
        {"Ravezer got stuck after access violation error", CANNOT_COMPLETE},
        {"R-Avezer did not start properly. Check correctness of input file and installation",
         "Cannot start program, please check external calculation server and input file"},
        {"R-Avezer output file was removed unexpectedly",
         "Unable to read output file, please check external program and worker installation"},
        {"R-Avezer application is stuck", CANNOT_COMPLETE},
    };
    py::dict table;
    // Each message maps to a pair of replacement text and exception class; the class itself is
    // stored, not an instance.
    for (const auto& row : rows) table[row.first] = py::make_tuple(row.second, execution_error);
    m.attr("_ravezer_exception_map") = table;

    qx::def(m, {"_get_file_body", file_body});
    qx::def(m, {"_get_ravezer_file_body", ravezer_file_body});
}

}  // namespace farwork
