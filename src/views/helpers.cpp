// What the files of module `views` share.
#include "module.h"

namespace views {
namespace {
qx::Namespace module_namespace;
}  // namespace

void set_module(qx::Module& m) { module_namespace.bind(m); }

py::object global(const qx::Name& name) { return module_namespace[name]; }

void store(qx::Args a, Py_ssize_t first, std::initializer_list<const qx::Name*> names) {
    qx::set_attrs(a, first, names);
}

Pair pair_of(py::handle item) {
    py::tuple t = py::reinterpret_steal<py::tuple>(PySequence_Tuple(item.ptr()));
    if (!t) throw py::error_already_set();
    if (t.size() != 2)
        throw py::value_error(t.size() > 2 ? std::string("too many values to unpack (expected 2)")
                                           : "not enough values to unpack (expected 2, got " +
                                                 std::to_string(t.size()) + ")");
    return {t[0], t[1]};
}

}  // namespace views
