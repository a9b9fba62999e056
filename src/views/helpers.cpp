// What the files of module `views` share.
#include "module.h"

namespace views {

qx::Namespace ns;

Pair pair_of(py::handle item) {
    std::vector<py::object> pair = qx::unpack(item, 2);
    return {std::move(pair[0]), std::move(pair[1])};
}

}  // namespace views
