// src/external/example/module.cpp
#include "qx.h"
#include "qx_signatures.h"  // the fields of the QX_SIGNATURE structs it reads (made by the build)

namespace py = pybind11;  // qx.h names it only inside namespace qx

namespace example {
namespace {
qx::Namespace ns;       // the module's globals, read at call time
py::handle Widget_cls;  // kept for super() in bodies

// A body receives its parameters by name: the struct has one handle per parameter of the
// signature, in its order (`*args`, `**kwargs` included; a C++ keyword takes a trailing
// underscore: `default_`).
QX_SIGNATURE(WidgetInit, "(self, name: str, size: int = 0, *, default: str = None) -> None");
py::object Widget_init(const WidgetInit& p) {
    if (qx::less(p.size, py::int_(0))) qx::raise(PyExc_ValueError, "size must not be negative");
    qx::set_attrs(p.self, {{QX_NAME("name"), p.name}, {QX_NAME("_size"), p.size}});
    return py::none();
}

py::object Widget_size(const qx::Self& p) { return p.self.attr(QX_NAME("_size")); }

QX_SIGNATURE(WidgetLoad, "(cls, path: str) -> 'Widget'");
py::object Widget_load(const WidgetLoad& p) {
    if (!qx::truthy(p.path)) qx::raise_error(qx::errors::UserError, "no path");
    return ns[QX_NAME("_read")](p.path);  // a global, as tests may replace it
}
}  // namespace
}  // namespace example

QX_MODULE(example, m) {
    qx::import_from(m, "quenyx.core", {"File"});
    qx::set_all(m, {"Widget"});
    example::ns.bind(m);
    qx::Class c(m, "Widget");
    c.doc("A widget.")
        .def({"__init__", example::Widget_init})  // the signature comes with the body
        .property({"size", "(self) -> int", example::Widget_size})
        .def_class({"load", example::Widget_load, "Reads a widget."});
    example::Widget_cls = qx::keep(c.build());  // binds Widget in the module
}
