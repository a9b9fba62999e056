// Loads: the uniform load (an "other" load of both models) and the non-uniform load of the 2D model.
#include "module.h"

namespace tovrel {
namespace {

py::object Load_serialize(qx::Args) { return py::none(); }

const char* const UNIFORM_FIELDS[] = {"time", "unit_weight", "height", "y_application"};

py::object UniformLoad_init(qx::Args a) {
    for (int i = 0; i < 4; ++i) a[0].attr(UNIFORM_FIELDS[i]) = a[i + 1];
    return py::none();
}

py::object UniformLoad_serialize(qx::Args a) {
    py::dict d;
    d["name"] = a[1];
    d["type"] = py::int_(3);
    for (const char* key : UNIFORM_FIELDS) d[key] = a[0].attr(key);
    return std::move(d);
}

const char* const NON_UNIFORM_FIELDS[] = {"_name", "_points", "_time", "_end_time", "_gamma_dry", "_gamma_wet", "_temporary"};

py::object NonUniformLoad_init(qx::Args a) {
    py::handle points = a[2];
    if (lt(a[4], a[3])) fail("time (" + s(a[3]) + ") cannot exceed end_time (" + s(a[4]) + ").");
    py::object previous_x, x, y;
    bool first = true;
    for (py::handle point : points) {
        unpack2(point, x, y);
        if (!first && lt(x, previous_x)) fail("Points not monotonic ascending for x-coordinate: " + points_text(points));
        previous_x = x;
        first = false;
    }
    for (int i = 0; i < 7; ++i) a[0].attr(NON_UNIFORM_FIELDS[i]) = a[i + 1];
    return py::none();
}

py::object NonUniformLoad_points(qx::Args a) { return a[0].attr("_points"); }

py::object NonUniformLoad_serialize(qx::Args a) {
    py::handle self = a[0];
    py::dict d;
    const char* keys[] = {"name", "points", "time", "end_time", "gamma_dry", "gamma_wet", "temporary"};
    for (int i = 0; i < 7; ++i) d[keys[i]] = self.attr(NON_UNIFORM_FIELDS[i]);
    return std::move(d);
}

}  // namespace

void init_loads(qx::Module& m) {
    py::handle ABCMeta = m.attr("ABCMeta");
    qx::Class load(m, "_Load", py::tuple(), ABCMeta);
    load.def_abstract({"_serialize", "(self, name: str) -> dict", Load_serialize});
    py::object Load = load.build();

    qx::Class other(m, "_OtherLoad", py::make_tuple(Load), ABCMeta);
    other.def_abstract({"_serialize", "(self, name: str) -> dict", Load_serialize});
    py::object OtherLoad = other.build();

    qx::Class uniform(m, "_UniformLoad", py::make_tuple(OtherLoad), ABCMeta);
    uniform.def({"__init__", "(self, time: int, unit_weight: float, height: float, y_application: float)", UniformLoad_init})
        .def({"_serialize", "(self, name: str) -> Dict[str, Any]", UniformLoad_serialize});
    UniformLoad_cls = qx::keep(uniform.build());

    qx::Class non_uniform(m, "_NonUniformLoad", py::make_tuple(Load), ABCMeta);
    non_uniform
        .def({"__init__",
              "(self, name: str, points: List[Tuple[float, float]], time: int = 0, end_time: int = 0, "
              "gamma_dry: float = 10.0, gamma_wet: float = 10.0, temporary: bool = False)",
              NonUniformLoad_init})
        .attr("points", typed_property(non_uniform, "points", "List[Tuple[float, float]]", NonUniformLoad_points))
        .def({"_serialize", "(self, name: str) -> Dict[str, Any]", NonUniformLoad_serialize});
    NonUniformLoad_cls = qx::keep(non_uniform.build());
}

}  // namespace tovrel
