// Module `external.hexmoor`: files in the Hexmoor cloud store and their versions.
#include "module.h"

namespace py = pybind11;

QX_MODULE(hexmoor, m) {
    m.attr("dataclasses") = qx::import<"dataclasses">();
    m.attr("Optional") = qx::lookup<"typing">("Optional");
    m.attr("urlparse") = qx::lookup<"urllib.parse">("urlparse");
    m.attr("_Context") = qx::lookup<"quenyx.core">("_Context");
    m.attr("File") = qx::lookup<"quenyx.core">("File");

    hexmoor::init_file_version(m);  // a data class, so made by the dataclass decorator
    hexmoor::init_file(m);
}
