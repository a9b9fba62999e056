// Module `corvane`: the platform REST client and the resource objects it returns.
#include "module.h"

namespace py = pybind11;
using namespace corvane;

namespace {

// The standard facilities: date and time, function tools, MD5, JSON, logging, the environment,
// time and warnings, then the typing names of the annotations and `cast`.
const char* const STANDARD_MODULES[] = {"datetime", "functools", "hashlib", "json", "logging", "os", "time",
                                        "warnings"};
const char* const TYPING_NAMES[] = {"BinaryIO", "List", "Optional", "Tuple", "cast"};

const char* const CORE_NAMES[] = {
    "_Context", "File", "_MultipartEncoder", "_get_requests_headers", "_get_requests_user_agent_header",
    "_url_slash", "Color", "_get_view_result_types", "_get_button_result_types",
    "_get_wait_times_for_stepwise_polling"};

const char* const ERROR_NAMES[] = {
    "EntityNotFoundError", "InternalError", "EntityCreateError", "EntityDeleteError", "EntityReviseError",
    "ResourceNotFoundError", "PermissionDeniedError", "ComputeError", "BadRequestError",
    "PreconditionFailedError"};

// `from munch import Munch` with every warning of the import silenced.
py::object import_munch() {
    py::object filters = qx::lookup("warnings", "catch_warnings")();
    filters.attr("__enter__")();
    try {
        qx::lookup("warnings", "simplefilter")("ignore");
        py::object munch = qx::lookup("munch", "Munch");
        filters.attr("__exit__")(py::none(), py::none(), py::none());
        return munch;
    } catch (...) {
        filters.attr("__exit__")(py::none(), py::none(), py::none());
        throw;
    }
}

}  // namespace

QX_MODULE(corvane, m) {
    set_module(m);

    // Imports: the standard library, the runtime, the error types, Munch (only named in annotations).
    for (const char* name : STANDARD_MODULES) m.attr(name) = py::module_::import(name);
    py::module_ typing = py::module_::import("typing");
    for (const char* name : TYPING_NAMES) m.attr(name) = typing.attr(name);
    py::module_ core = py::module_::import("quenyx.core");
    for (const char* name : CORE_NAMES) m.attr(name) = core.attr(name);
    py::module_ errors = py::module_::import("quenyx.errors");
    for (const char* name : ERROR_NAMES) m.attr(name) = errors.attr(name);
    m.attr("Munch") = import_munch();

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
    init_chat(m);
    init_client(m);  // binds the memoized requests to _Context.api_local_cache
}
