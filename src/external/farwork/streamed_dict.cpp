// _StreamedDict: a JSON document in a File, read key by key.
#include "module.h"

namespace farwork {

void init_streamed_dict(py::module_& m) {
    qx::Class c(m, "_StreamedDict");
    c.build();
}

}  // namespace farwork
