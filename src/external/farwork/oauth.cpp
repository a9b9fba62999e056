// OAuth2Integration: the app's handle on an OAuth 2.0 integration of the platform.
#include "module.h"
#include "qx_signatures.h"

namespace farwork {
namespace {

// Registers a small Python class that remembers an integration's name and asks the platform's API
// for an access token when one is wanted. The constructor only stores the name in `_name` and
// makes no API call, so a wrong name goes unnoticed until get_access_token reads it back.
QX_SIGNATURE(OAuth2IntegrationInitParams, "(self, name: str)");
py::object OAuth2Integration_init(const OAuth2IntegrationInitParams& p) {
    p.self.attr(QX_NAME("_name")) = p.name;
    return py::none();
}

// The API object is made anew on each call and the token is not kept on the instance, so every
// call requests a rotation.
py::object get_access_token(const qx::Self& p) {
    py::object api = qx::lookup<"quenyx.corvane">("API")();
    return api.attr(QX_NAME("_oauth2_integration_rotate_access_token"))(p.self.attr(QX_NAME("_name")));
}

}  // namespace

void init_oauth(qx::Module& m) {
    qx::Class c(m, "OAuth2Integration");
    c.doc(
         " ::version(14.23.0)\n\n"
         "OAuth 2.0 integration with a third-party service.\n\n"
         ".. code-block:: python\n\n"
         "    integration = OAuth2Integration(\"my-oauth2-integration\")\n"
         "    token = integration.get_access_token()\n")
        .def({"__init__", OAuth2Integration_init, ":param name: Name of the integration."})
        .def({"get_access_token", "(self) -> str", get_access_token,
              "Obtain the personal access token\n\n"
              ":raises PermissionDeniedError: the integration needs a login from the user\n"
              ":raises ResourceNotFoundError: the integration is not found\n"
              ":raises PreconditionFailedError: the integration is not assigned to this app"});
    c.build();
}

}  // namespace farwork
