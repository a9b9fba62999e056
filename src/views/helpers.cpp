// What the files of module `views` share.
#include "module.h"

namespace views {

qx::Namespace ns;

Pair pair_of(py::handle item) {
    py::tuple t = py::reinterpret_steal<py::tuple>(PySequence_Tuple(item.ptr()));
    if (!t) throw py::error_already_set();
    if (t.size() != 2)
        qx::raise(PyExc_ValueError,
                  t.size() > 2 ? std::string("too many values to unpack (expected 2)")
                               : "not enough values to unpack (expected 2, got " + std::to_string(t.size()) + ")");
    return {t[0], t[1]};
}

}  // namespace views
