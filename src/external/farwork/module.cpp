// Module `external.farwork`: the framework of worker analyses, their job content and protocol,
// the result access, the streamed result dictionary and the OAuth 2.0 integration handle.
#include "module.h"

namespace py = pybind11;
using namespace farwork;

namespace {

const char* const STANDARD_MODULES[] = {"base64", "json", "logging", "os", "time", "zlib"};

}  // namespace

QX_MODULE(farwork, m) {
    farwork::module = m;

    // Imports: the standard library, the runtime and the error types.
    m.attr("ABC") = qx::lookup<"abc">("ABC");
    for (const char* name : STANDARD_MODULES) m.attr(name) = qx::import_module(name);
    m.attr("BytesIO") = qx::lookup<"io">("BytesIO");
    qx::import_from(m, "typing", {"Any", "BinaryIO", "Iterator", "Optional", "TextIO", "Union"});
    qx::import_from(m, "quenyx.core",
                    {"File", "_Context", "_MultipartEncoder", "_SerializableObject", "_get_api_endpoint",
                     "_get_requests_authorization_header", "_get_requests_user_agent_header",
                     "_get_wait_times_for_stepwise_polling"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError"});

    // Constants.
    m.attr("logger") = logger();
    m.attr("RESULT_CONTENT_NOT_PRESENT") = RESULT_CONTENT_NOT_PRESENT;
    m.attr("_BASE64_MIN_DECODE_CHUNK") = 4;

    // Class statements and module functions, in module order.
    init_job_content(m);
    init_streamed_dict(m);
    init_analysis(m);
    init_result_files(m);  // also _ravezer_exception_map
    init_oauth(m);
}
