// _JobContent: the input of a job in dictionary form.
#include "module.h"
#include "qx_signatures.h"

namespace farwork {
namespace {

QX_SIGNATURE(JobContentInitParams, "(self, _dict: dict = None, **kwargs: Any)");
py::object JobContent_init(const JobContentInitParams& p) {
    // A given dictionary is kept itself (keyword arguments are then ignored).
    p.self.attr(QX_NAME("_data")) = p._dict.is_none() ? qx::borrow(p.kwargs) : qx::borrow(p._dict);
    return py::none();
}

py::object serialize(const qx::Self& p) { return p.self.attr(QX_NAME("_data")); }

}  // namespace

void init_job_content(qx::Module& m) {
    qx::Class c(m, "_JobContent", py::make_tuple(m.attr("_SerializableObject")));
    c.doc(
         "Container for the input of a job, built like a dictionary: either from a dictionary or from "
         "keyword arguments.")
        .def({"__init__", JobContent_init})
        .def({"_serialize", "(self) -> dict", serialize});
    c.build();
}

}  // namespace farwork
