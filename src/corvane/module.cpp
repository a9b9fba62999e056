// Module `corvane`: the platform REST client and the resource objects it returns.
#include "module.h"

namespace py = pybind11;
using namespace corvane;

namespace {

// The standard facilities: date and time, function tools, MD5, JSON, logging, the environment,
// time and warnings, then the typing names of the annotations and `cast`.
const char* const STANDARD_MODULES[] = {"datetime", "functools", "hashlib", "json",
                                        "logging",  "os",        "time",    "warnings"};

}  // namespace

QX_MODULE(corvane, m) {
    ns.bind(m);

    // Imports: the standard library, the runtime, the error types, Munch (only named in annotations).
    for (const char* name : STANDARD_MODULES) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "typing", {"BinaryIO", "Iterable", "Iterator", "List", "Optional", "Tuple", "Union", "cast"});
    qx::import_from(m, "quenyx.core",
                    {"_Context", "File", "_MultipartEncoder", "_get_requests_headers",
                     "_get_requests_user_agent_header", "_url_slash", "Color", "_get_view_result_types",
                     "_get_button_result_types", "_get_wait_times_for_stepwise_polling"});
    qx::import_from(m, "quenyx.errors",
                    {"EntityNotFoundError", "InternalError", "EntityCreateError", "EntityDeleteError",
                     "EntityReviseError", "ResourceNotFoundError", "PermissionDeniedError", "ComputeError",
                     "BadRequestError", "PreconditionFailedError"});
    qx::without_warnings([&] { qx::import_from(m, "munch", {"Munch"}); });

    // Constants.
    m.attr("logger") = qx::logger("quenyx.corvane");
    m.attr("_DEFAULT_PAGINATION_LIMIT") = 100;
    m.attr("_REQUEST_TIMEOUT") = 10;
    m.attr("_PRIVILEGED_PARAM_DESCRIPTION") = PRIVILEGED_PARAM_DESCRIPTION;

    // The answer cache and the paging walk.
    init_cache(m);

    // Class statements, in module order.
    init_records(m);
    init_entities(m);
    init_workspaces(m);
    init_lists(m);
    init_jobs(m);
    init_chat(m);
    init_client(m);  // binds the memoized requests to _Context.api_local_cache
}
