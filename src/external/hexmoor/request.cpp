// The two requests of the module: latest version and signed download address.
#include "module.h"

namespace hexmoor {
namespace {

const qx::Name N_scheme("scheme"), N_hostname("hostname"), N_path("path"),
    N_session_with_retries("session_with_retries"), N_get("get"), N_raise_for_status("raise_for_status"),
    N_json("json");

}  // namespace

py::object get_json(py::handle url, const char* suffix, py::handle access_token) {
    static py::handle urlparse = qx::keep(qx::lookup("urllib.parse", "urlparse"));
    if (!PyUnicode_Check(url.ptr()))
        throw py::type_error("Hexmoor cloud storage URL must be text, not " +
                             qx::str(py::type::handle_of(url).attr("__name__")));
    py::object parts = urlparse(url);
    py::object scheme = parts.attr(N_scheme), host = parts.attr(N_hostname);
    // The token goes to this address: never over plain text, never to a made-up host.
    if (!scheme.equal(py::str("https")))
        throw py::value_error("Hexmoor cloud storage URL must use https: " + qx::repr(url));
    if (host.is_none() || py::len(host) == 0)
        throw py::value_error("Hexmoor cloud storage URL has no host name: " + qx::repr(url));
    py::str address = py::str("{}://{}{}{}").format(scheme, host, parts.attr(N_path), suffix);

    py::dict headers;
    headers["Authorization"] = py::str("Bearer ") + access_token;  // TypeError unless text
    py::object session = qx::lookup("quenyx.core", "_Context").attr(N_session_with_retries);
    py::object response = session.attr(N_get)(address, py::arg("headers") = headers, py::arg("timeout") = 10);
    response.attr(N_raise_for_status)();
    return response.attr(N_json)();
}

void raise_value_error_from(const py::error_already_set& e, const char* message) {
    if (!e.matches(PyExc_Exception)) throw e;
    qx::raise_from(PyExc_ValueError, message, e);
}

}  // namespace hexmoor
