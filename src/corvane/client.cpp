// The REST client: construction and the requests of the platform.
#include "module.h"

namespace corvane {
namespace {

const qx::Name N__headers("_headers"), N_host("host"), N__token("_token");

py::object API__init(qx::Args a) {
    a[0].attr(N__headers) = qx::lookup("quenyx.core", "_get_requests_headers")(a[1]);
    a[0].attr(N_host) = a[2];
    a[0].attr(N__token) = a[1];
    return {};
}

}  // namespace

void init_client(py::module_& m) {
    qx::Class base(m, "_API");
    base.def({"__init__", "(self, token: str, host: str) -> None", API__init});
    py::object base_cls = base.build();

    qx::Class api(m, "API", py::make_tuple(base_cls));
    api.build();
}

}  // namespace corvane
