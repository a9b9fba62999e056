// A second private module that subclasses a class of another extension module.
#include "qx.h"

namespace py = pybind11;

namespace {

py::handle Square_cls;

QX_PARAMS(SquareInitParams, self, side);
py::object Square_init(const SquareInitParams& p) {
    qx::super(Square_cls, p.self).attr(QX_NAME("__init__"))(p.side, p.side);
    return py::none();
}

// The area of the base class, doubled, to show that super() reaches it.
py::object Square_area(const qx::Self& p) {
    return qx::super(Square_cls, p.self).attr(QX_NAME("area"))() * py::object(py::int_(2));
}

}  // namespace

QX_MODULE(_layercheck_sub, m) {
    qx::Class square(m, "Square", py::make_tuple(qx::lookup<"quenyx._layercheck">("Rect")));
    square.def({"__init__", "(self, side: float)", Square_init}).def({"area", "(self) -> float", Square_area});
    Square_cls = qx::keep(square.build());
}
