// Loads: the uniform load (an "other" load of both models) and the non-uniform load of the 2D model.
#include "module.h"

#include "declared.h"
#include "qx_signatures.h"

namespace tovrel {
namespace {

// Defines the load classes and turns loads into dicts for the model input. _Load and _OtherLoad
// are abstract and only prescribe _serialize; the uniform load derives from _OtherLoad, the
// non-uniform load directly from _Load. init_loads lets declared::init generate the constructors
// and keeps the resulting field lists, which the serializers later copy from. It has to run before
// a load is serialized.
QX_SIGNATURE(LoadSerializeParams, "(self, name: str) -> dict");
// Body of the abstract method for both base classes; a concrete load has to replace it before it
// can be instantiated.
py::object Load_serialize(const LoadSerializeParams&) { return py::none(); }

// What the loads serialize of their stored fields, resolved by name when the classes are made.
qx::Forever<declared::Fields> uniform_fields, non_uniform_fields;

QX_SIGNATURE(UniformLoadSerializeParams, "(self, name: str) -> Dict[str, Any]");
py::object UniformLoad_serialize(const UniformLoadSerializeParams& p) {
    py::dict d;
    // The uniform load stores no name of its own, so the caller supplies it. The name and the
    // fixed type go in first, followed by the stored fields.
    d[QX_NAME("name")] = p.name;
    d[QX_NAME("type")] = py::int_(3);
    uniform_fields->copy(d, p.self);
    return d;
}

QX_PARAMS(NonUniformLoadCheckParams, self, name, points, time, end_time);
py::object NonUniformLoad_check(const NonUniformLoadCheckParams& p) {
    py::handle points = p.points;
    // Equal times pass, as the defaults 0 and 0 do. Giving only time = 5 fails, because end_time
    // is then still 0.
    if (qx::less(p.end_time, p.time))
        fail("time (" + qx::shown(p.time) + ") cannot exceed end_time (" + qx::shown(p.end_time) + ").");
    py::object previous_x, x, y;
    bool first = true;
    for (py::handle point : points) {
        std::vector<py::object> xy = qx::unpack(point, 2);
        x = xy[0];
        y = xy[1];
        // Only a step back in x fails, so equal x values may follow each other: x values 0, 2, 2
        // pass and 0, 2, 1 fail. The first point has no predecessor, hence the flag, and an empty
        // list passes.
        if (!first && qx::less(x, previous_x))
            fail("Points not monotonic ascending for x-coordinate: " + points_text(points));
        previous_x = x;
        first = false;
    }
    return py::none();
}

py::object NonUniformLoad_points(const qx::Self& p) { return p.self.attr(QX_NAME("_points")); }

QX_SIGNATURE(NonUniformLoadSerializeParams, "(self, name: str) -> Dict[str, Any]");
py::object NonUniformLoad_serialize(const NonUniformLoadSerializeParams& p) {
    py::dict d;
    // The name argument is not read here; the name comes from the load's own stored fields.
    non_uniform_fields->copy(d, p.self);
    return d;
}

}  // namespace

void init_loads(qx::Module& m) {
    // Taken from the module, so ABCMeta must have been imported into it before this function runs.
    py::handle ABCMeta = m.attr("ABCMeta");
    qx::Class load(m, "_Load", py::tuple(), ABCMeta);
    load.def_abstract({"_serialize", Load_serialize});
    py::object Load = load.build();

    qx::Class other(m, "_OtherLoad", py::make_tuple(Load), ABCMeta);
    other.def_abstract({"_serialize", Load_serialize});
    py::object OtherLoad = other.build();

    // The empty prefix stores the arguments under their plain names, so no getters are needed. The
    // non-uniform load below keeps the default underscore and therefore gets a property for its
    // points.
    qx::Class uniform(m, "_UniformLoad", py::make_tuple(OtherLoad), ABCMeta);
    *uniform_fields = declared::init(uniform, {.signature = "(self, time: int, unit_weight: float, height: float, "
                                                            "y_application: float)",
                                               .prefix = ""})
                          .all("_serialize");
    uniform.def({"_serialize", UniformLoad_serialize});
    UniformLoad_cls = qx::keep(uniform.build());

    qx::Class non_uniform(m, "_NonUniformLoad", py::make_tuple(Load), ABCMeta);
    *non_uniform_fields =
        declared::init(non_uniform, {.signature = "(self, name: str, points: List[Tuple[float, float]], "
                                                  "time: int = 0, end_time: int = 0, "
                                                  "gamma_dry: float = 10.0, gamma_wet: float = 10.0, "
                                                  "temporary: bool = False)",
                                     .check = NonUniformLoad_check})
            .all("_serialize");
    non_uniform
        .attr("points", typed_property(non_uniform, "points", "List[Tuple[float, float]]", NonUniformLoad_points))
        .def({"_serialize", NonUniformLoad_serialize});
    NonUniformLoad_cls = qx::keep(non_uniform.build());
}

}  // namespace tovrel
