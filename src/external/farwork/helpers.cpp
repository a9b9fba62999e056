// Shared helpers of the module: logger, the "no result" text, context scopes.
#include "module.h"

namespace farwork {

const char* const RESULT_CONTENT_NOT_PRESENT =
    "result_content is None, first call .execute() before calling get_output()";

py::handle module;

py::handle logger() { return qx::logger("quenyx.external.farwork"); }

void log_no_result() { logger().attr("error")(RESULT_CONTENT_NOT_PRESENT); }

py::object with_context(py::handle context, const std::function<py::object(py::handle value)>& body) {
    py::object exit = py::getattr(py::type::handle_of(context), "__exit__");
    py::object value = py::getattr(py::type::handle_of(context), "__enter__")(context);
    py::object result;
    try {
        try {
            result = body(value);
        } catch (py::builtin_exception& e) {  // as a Python error, so that __exit__ sees it
            e.set_error();
            throw py::error_already_set();
        }
    } catch (py::error_already_set& e) {
        py::handle exc = qx::caught(e);
        if (qx::truthy(exit(context, e.type(), exc, e.trace() ? qx::borrow(e.trace()) : py::none()))) return py::none();
        throw;
    }
    exit(context, py::none(), py::none(), py::none());
    return result;
}

}  // namespace farwork
