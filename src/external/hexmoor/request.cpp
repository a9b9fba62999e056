// The two requests of the module: latest version and signed download address.
#include "module.h"

namespace hexmoor {
namespace {}  // namespace

py::object get_json(py::handle url, const char* suffix, py::handle access_token) {
    py::handle urlparse = QX_ONCE(qx::lookup<"urllib.parse">("urlparse"));
    if (!PyUnicode_Check(url.ptr()))
        qx::raise(PyExc_TypeError, "Hexmoor cloud storage URL must be text, not " +
                                       qx::shown(py::type::handle_of(url).attr(QX_NAME("__name__"))));
    py::object parts = urlparse(url);
    py::object scheme = parts.attr(QX_NAME("scheme")), host = parts.attr(QX_NAME("hostname"));
    // The token goes to this address: never over plain text, never to a made-up host.
    if (!scheme.equal(py::str("https")))
        qx::raise(PyExc_ValueError, "Hexmoor cloud storage URL must use https: " + qx::repr(url));
    if (host.is_none() || py::len(host) == 0)
        qx::raise(PyExc_ValueError, "Hexmoor cloud storage URL has no host name: " + qx::repr(url));
    py::str address = py::str("{}://{}{}{}").format(scheme, host, parts.attr(QX_NAME("path")), suffix);

    py::dict headers;
    headers[QX_NAME("Authorization")] = py::str("Bearer ") + access_token;  // TypeError unless text
    py::object session = qx::lookup<"quenyx.core">("_Context").attr(QX_NAME("session_with_retries"));
    py::object response = session.attr(QX_NAME("get"))(address, py::arg("headers") = headers, py::arg("timeout") = 10);
    response.attr(QX_NAME("raise_for_status"))();
    return response.attr(QX_NAME("json"))();
}

void raise_value_error_from(const py::error_already_set& e, const char* message) {
    if (!e.matches(PyExc_Exception)) throw e;
    qx::raise_from(PyExc_ValueError, message, e);
}

}  // namespace hexmoor
