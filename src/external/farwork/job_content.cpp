// _JobContent: the input of a job in dictionary form.
#include "module.h"

namespace farwork {
namespace {


py::object JobContent_init(qx::Args a) {
    // A given dictionary is kept itself (keyword arguments are then ignored).
    a[0].attr(QX_NAME("_data")) = a.is_none(1) ? a.object(2) : a.object(1);
    return py::none();
}

py::object serialize(qx::Args a) { return a[0].attr(QX_NAME("_data")); }

}  // namespace

void init_job_content(qx::Module& m) {
    qx::Class c(m, "_JobContent", py::make_tuple(m.attr("_SerializableObject")));
    c.doc("Container for the input of a job, built like a dictionary: either from a dictionary or from "
          "keyword arguments.")
        .def({"__init__", "(self, _dict: dict = None, **kwargs: Any)", JobContent_init})
        .def({"_serialize", "(self) -> dict", serialize});
    c.build();
}

}  // namespace farwork
