// Computation jobs: a controller method of an app run on an entity by the platform, the handle
// that waits for its result, and the client's requests that create and read jobs.
#include "module.h"

namespace corvane {
namespace {

// Wall-clock seconds; Job_get_result uses just the difference between two readings.
double job_clock() { return qx::lookup<"time">("time")().cast<double>(); }

// Job

QX_SIGNATURE(JobInitParams, "(self, api: _API, workspace_id: int, id_: int) -> None");
// `_api` and `_workspace_id` are kept for later calls: get_result polls through the first, and
// _parse_result hands both to the result types. No request is made here.
py::object Job_init(const JobInitParams& p) {
    qx::set_attrs(p.self,
                  {{QX_NAME("_api"), p.api}, {QX_NAME("_workspace_id"), p.workspace_id}, {QX_NAME("id"), p.id_}});
    return {};
}

QX_SIGNATURE(JobGetResultParams, "(self, *, timeout: int = 15) -> dict");
// Polls the job until it ends or time runs out. A cancelled or failed job raises ComputeError, a
// successful one returns its parsed result, and any other status counts as unfinished and leads to
// a wait and another request.
py::object Job_get_result(const JobGetResultParams& p) {
    py::handle self = p.self, timeout = p.timeout;
    // Created once, before the loop: each round takes the next wait from the same iterator, so its
    // steps can advance.
    py::object waits =
        call(ns[QX_NAME("_get_wait_times_for_stepwise_polling")], {{QX_NAME("minimum_interval"), py::float_(1.0)}});
    double start = job_clock();
    // The comparison is made on Python objects, so the timeout may be an int or a float. It is
    // tested before a request, not during a wait: with a timeout of 15, a 4-second wait begun at
    // 13 seconds is slept to the end, and the error comes at about 17. A timeout of 0 raises
    // without any request.
    while (py::float_(job_clock() - start) < qx::borrow(timeout)) {
        py::object job = self.attr(QX_NAME("_api")).attr(QX_NAME("_get_job"))(self.attr(QX_NAME("id")));
        py::object status = job[QX_NAME("status")];
        if (qx::equal(status, py::str("cancelled"))) raise_error(qx::errors::ComputeError, "Computation was cancelled");
        if (qx::equal(status, py::str("failed"))) {
            py::object error = job[QX_NAME("error")];
            raise_error(qx::errors::ComputeError,
                        "Computation failed with an error (type: " + qx::shown(error[QX_NAME("type")]) +
                            ", details: " + qx::shown(error[QX_NAME("message")]) + ")");
        }
        // The raw result goes through `_parse_result` looked up on the object, so a subclass can
        // replace that step.
        if (qx::equal(status, py::str("success"))) return self.attr(QX_NAME("_parse_result"))(job[QX_NAME("result")]);

        py::object wait = qx::lookup<"builtins">("next")(waits);
        // The job's "message" is itself a mapping with a "message" entry; when that entry is
        // absent the log shows "None".
        py::object progress = job[QX_NAME("message")].attr(QX_NAME("get"))(py::handle(QX_NAME("message")));
        ns[QX_NAME("logger")].attr(QX_NAME("info"))("Job not yet finished, waiting " + qx::str(wait) +
                                                    " seconds to retry... (message: " + qx::str(progress) + ")");
        qx::lookup<"time">("sleep")(wait);
    }
    qx::raise(PyExc_TimeoutError, "Computation timed out");
}

QX_SIGNATURE(JobParseResultParams, "(self, result: dict) -> dict");
// Rebuilds the result under the same keys: each key picks a result type from the merged table, and
// that type deserializes the value. A key that the table lacks raises KeyError, so no partial
// result is returned.
py::object Job_parse_result(const JobParseResultParams& p) {
    py::handle self = p.self;
    // A copy: the runtime's table is left as it is.
    py::dict types = dict_copy(ns[QX_NAME("_get_view_result_types")]());
    // Where a view type and a button type share a key, the button type wins, because it is merged
    // last.
    types.attr(QX_NAME("update"))(ns[QX_NAME("_get_button_result_types")]());
    py::dict rebuilt;
    for (py::handle pair : p.result.attr(QX_NAME("items"))()) {
        py::object key = pair[py::int_(0)], value = pair[py::int_(1)];
        py::object result_type = types[key];
        qx::set_item(
            rebuilt, key,
            result_type.attr(QX_NAME("_deserialize"))(value, py::arg("api") = self.attr(QX_NAME("_api")),
                                                      py::arg("workspace_id") = self.attr(QX_NAME("_workspace_id"))));
    }
    return rebuilt;
}

py::object Job_repr(const qx::Self& p) { return py::str("Job(id=" + qx::str(p.self.attr(QX_NAME("id"))) + ")"); }

QX_SIGNATURE(JobEqParams, "(self, other) -> bool");
// Two jobs are equal when their ids are; client and workspace do not count. An instance of a
// subclass of this object's type is accepted as `other`.
py::object Job_eq(const JobEqParams& p) {
    bool r = py::isinstance(p.other, reinterpret_cast<PyObject*>(Py_TYPE(p.self.ptr())));
    // NotImplemented, unlike False, lets Python try the other operand's `__eq__` before it falls
    // back to identity.
    if (!r) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return qx::steal(PyObject_RichCompare(p.self.attr(QX_NAME("id")).ptr(), p.other.attr(QX_NAME("id")).ptr(), Py_EQ));
}

// The text of a refusal: the "detail" of a JSON object, else the body as it came.
std::string refusal_detail(py::handle response) {
    // A body that is not JSON makes `json()` raise a ValueError, which leads to the plain text
    // below; other errors pass through. {"detail": "busy"} gives "busy", an object without that
    // key gives "None", and a JSON list gives the raw text.
    try {
        py::object answer = response.attr(QX_NAME("json"))();
        if (PyDict_Check(answer.ptr())) return qx::str(answer.attr(QX_NAME("get"))(py::handle(QX_NAME("detail"))));
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_ValueError)) throw;
    }
    return qx::str(response.attr(QX_NAME("text")));
}

}  // namespace

// Creates the job and then blocks in `get_result` until it ends. The same timeout is used twice,
// once in the job request and once as the limit of the wait.
py::object API_entity_compute(const APIEntityComputeParams& p) {
    py::handle timeout = p.timeout;
    py::object job =
        p.self.attr(QX_NAME("_create_entity_job"))(p.workspace_id, p.entity_id, p.method_name, p.params, timeout);
    // None and 0 both count as no timeout: the argument is then left out and `get_result` applies
    // its own default of 15 seconds.
    if (truthy(timeout)) return job.attr(QX_NAME("get_result"))(py::arg("timeout") = timeout);
    return job.attr(QX_NAME("get_result"))();
}

// Sends the serialized params and the method name, and wraps the returned "uid" in a `Job`. That
// uid becomes the job's `id`, which API_get_job later puts in its URL.
py::object API_create_entity_job(const APICreateEntityJobParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id, timeout = p.timeout;
    std::string url = workspace_url(self, workspace_id, "entities", p.entity_id, "jobs/");
    py::dict body = keywords(
        {{QX_NAME("params"), parametrization("_serialize_params")(p.params)}, {QX_NAME("method_name"), p.method_name}});
    // The key is left out, not sent as null or 0, when no timeout is given.
    if (truthy(timeout)) qx::set_item(body, QX_NAME("timeout"), timeout);
    py::object response = send(self, Session::plain, QX_NAME("post"), url, keywords({{QX_NAME("json"), body}}));
    // Just 201 counts as created; even a 200 is reported as a ComputeError with the text of the
    // answer.
    if (status_of(response) != 201)
        raise_error(qx::errors::ComputeError,
                    "Computation job could not be created (details: " + refusal_detail(response) + ")");
    return ns[QX_NAME("Job")](self, workspace_id, response.attr(QX_NAME("json"))()[QX_NAME("uid")]);
}

// Returns the decoded JSON as it is; Job_get_result reads "status", "error", "result" and
// "message" from it.
py::object API_get_job(const APIGetJobParams& p) {
    py::handle self = p.self, job_id = p.job_id;
    std::string url = qx::str(self.attr(QX_NAME("host"))) + "jobs/" + segment(job_id) + "/";
    py::object response = send(self, Session::plain, QX_NAME("get"), url, py::dict());
    switch (status_of(response)) {
        case 200:
            return response.attr(QX_NAME("json"))();
        // Both statuses give one message, so the caller is not told whether the job exists.
        case 403:
        case 404:
            raise_error(qx::errors::ResourceNotFoundError, "Could not obtain job with id " + qx::shown(job_id) +
                                                               ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
}

// `__repr__` states its signature here because its parameter type, `qx::Self`, is shared by
// methods with different return types; the other methods have theirs beside their parameter
// structs.
void init_jobs(qx::Module& m) {
    qx::Class c(m, "Job");
    c.doc(
         "::version(v14.12.0)\n\nA computation job on the platform.\n\n"
         "Do not instantiate this class directly, it is created by the API.")
        .def({"__init__", Job_init})
        .def({"get_result", Job_get_result,
              "Obtain the result of the job.\n\n"
              ":param timeout: seconds to wait for the result.\n"
              ":raises TimeoutError: when the timeout is exceeded."})
        .def({"_parse_result", Job_parse_result})
        .def({"__repr__", "(self) -> str", Job_repr})
        .def({"__eq__", Job_eq});
    c.build();
}

}  // namespace corvane
