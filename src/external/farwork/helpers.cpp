// Shared helpers of the module: logger, the "no result" text, context scopes.
#include "module.h"

namespace farwork {

const char* const RESULT_CONTENT_NOT_PRESENT =
    "result_content is None, first call .execute() before calling get_output()";

py::handle module;

py::handle logger() { return qx::logger("quenyx.external.farwork"); }

void log_no_result() { logger().attr(QX_NAME("error"))(RESULT_CONTENT_NOT_PRESENT); }

}  // namespace farwork
