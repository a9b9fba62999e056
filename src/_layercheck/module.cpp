// A private module that exercises the Python-semantics layer; only the tests and the benchmark
// import it.
#include "qx.h"

namespace py = pybind11;
using qx::Args;

namespace {

py::handle Shape_cls, Rect_cls, Level_enum;

py::object describe(Args a) {
    py::dict out;
    out["value"] = a[0];
    out["scale"] = a[1];
    out["extra"] = a[2];
    out["label"] = a[3];
    out["flag"] = a[4];
    out["options"] = a[5];
    return std::move(out);
}

// A generator body: counts its starts in the module's `started`, then yields 0 .. n-1.
py::object countdown(Args a) {
    qx::Module m = qx::import_module("quenyx._layercheck");
    m.attr("started") = py::object(m.attr("started")) + py::object(py::int_(1));
    return py::iter(qx::lookup("builtins", "range")(a[0]));
}

py::object fail(Args a) {
    std::string kind = py::str(a[0]);
    if (kind == "user") qx::raise_error("UserError", "bad input " + qx::repr(a[1]));
    if (kind == "internal") qx::raise_error("InternalError");
    if (kind == "value") throw py::value_error("plain value error");
    if (kind == "from_none") {
        try {
            py::dict().attr("__getitem__")("missing");
        } catch (py::error_already_set&) {
            qx::raise_from(PyExc_KeyError, "no such key", py::none());
        }
    }
    if (kind == "chained") {
        try {
            py::int_(py::str("x"));
        } catch (py::error_already_set& e) {
            qx::raise_from(qx::error_type("ModelError"), "could not convert", e.value());
        }
    }
    if (kind == "warn") {
        qx::warn(PyExc_UserWarning, "careful: " + qx::str(a[1]));
        return py::str("warned");
    }
    if (kind == "log") {
        qx::logger("quenyx._layercheck").attr("warning")("logged %s", a[1]);
        return py::str("logged");
    }
    return py::none();
}

// Shape

py::object Shape_area(Args) { throw py::type_error("abstract"); }

py::object Shape_describe(Args a) {
    py::object area = a[0].attr("area")();
    int precision = a[1].cast<int>();
    py::object rounded = qx::import_module("builtins").attr("round")(area, precision);
    return py::str("{} with area {}").format(a[0].attr("name"), rounded);
}

py::object Shape_unit(Args) { return py::str("m2"); }

py::object Shape_square(Args a) { return a[0](a[1], a[1]); }

py::object Shape_level_of(Args a) { return Level_enum(a[0]); }

py::object Shape_kind_of(Args a) {
    bool convex = qx::truthy(a[0]);
    return py::object(Shape_cls.attr("Kind").attr(convex ? "CONVEX" : "CONCAVE"));
}

py::object Shape_name(Args a) { return py::str(py::type::handle_of(a[0]).attr("__name__")).attr("lower")(); }

py::object Shape_label_get(Args a) {
    py::object d = a[0].attr("__dict__");
    return d.attr("get")("_label", py::str("unnamed"));
}

py::object Shape_label_set(Args a) {
    if (!PyUnicode_Check(a[1].ptr())) throw py::type_error("label must be text");
    a[0].attr("_label") = a[1];
    return py::none();
}

// Rect

py::object Rect_init(Args a) {
    a[0].attr("width") = a[1];
    a[0].attr("height") = a[2];
    return py::none();
}

py::object Rect_area(Args a) { return py::object(a[0].attr("width")) * py::object(a[0].attr("height")); }

// Counter: the benchmark's workload, a small method of the kind the kit is full of.


py::object Counter_init(Args a) {
    a[0].attr(QX_NAME("value")) = a[1];
    a[0].attr(QX_NAME("unit")) = a[2];
    a[0].attr(QX_NAME("label")) = a[3];
    return py::none();
}

py::object Counter_serialize(Args a) {
    py::handle self = a[0];
    py::object value = self.attr(QX_NAME("value"));
    py::dict out;
    qx::set_item(out, QX_NAME("value"), value);
    qx::set_item(out, QX_NAME("unit"), self.attr(QX_NAME("unit")));
    qx::set_item(out, QX_NAME("label"), self.attr(QX_NAME("label")));
    PyObject* scaled = PyNumber_Multiply(value.ptr(), a[1].ptr());
    if (!scaled) throw py::error_already_set();
    qx::set_item(out, QX_NAME("scaled"), py::reinterpret_steal<py::object>(scaled));
    return std::move(out);
}

}  // namespace

QX_MODULE(_layercheck, m) {
    qx::import_from(m, "typing", {"Optional"});
    // The type that the forward reference of `describe`'s `flag` names.
    qx::Class marker(m, "Marker");
    py::object flag = marker.build()();
    m.attr("DEFAULT_FLAG") = flag;

    qx::def(m, {"describe",
                "(value, /, scale: float = 1.0, *extra, label: str = 'x', flag: 'Marker' = DEFAULT_FLAG, "
                "**options) -> dict",
                describe, "Echo the bound arguments.", {{"DEFAULT_FLAG", flag}}});
    m.attr("started") = 0;
    qx::def(m, {"count", "(n: int)", countdown, "Yield 0 .. n-1.", {}, true});
    qx::def(m, {"fail", "(kind: str, value=None)", fail, "Raise, warn or log as asked."});

    py::handle abc_meta = qx::import("abc").attr("ABCMeta");
    qx::Class shape(m, "Shape", py::tuple(), abc_meta);
    shape.doc("A plane shape.\n\n::version(v14.8.0)")
        .attr("kind", py::str("shape"))
        .def_abstract({"area", "(self) -> float", Shape_area, "The area."})
        .def({"describe", "(self, *, precision: int = 2) -> str", Shape_describe})
        .def_static({"unit", "() -> str", Shape_unit})
        .def_class({"square", "(cls, side: float) -> 'Shape'", Shape_square})
        .def_static({"level_of", "(value: int) -> Level", Shape_level_of})
        .def_static({"kind_of", "(convex: bool) -> Optional['Kind']", Shape_kind_of})
        .property("name", Shape_name, nullptr, "The lower-case class name.")
        .property({"label", "(self) -> str", Shape_label_get}, {"label", "(self, value: str)", Shape_label_set});
    py::handle Enum = qx::import("enum").attr("Enum");
    py::handle IntEnum = qx::import("enum").attr("IntEnum");
    shape.enumeration("Kind", Enum, {{"CONVEX", py::str("convex")}, {"CONCAVE", py::str("concave")}},
                      "How a shape bends.");
    Level_enum = qx::keep(shape.enumeration("Level", IntEnum, {{"LOW", py::int_(1)}, {"HIGH", py::int_(2)}}));
    Shape_cls = qx::keep(shape.build());

    qx::Class rect(m, "Rect", py::make_tuple(Shape_cls));
    rect.def({"__init__", "(self, width: float, height: float = 1.0) -> None", Rect_init})
        .def({"area", "(self) -> float", Rect_area});
    Rect_cls = qx::keep(rect.build());

    qx::Class counter(m, "Counter");
    counter.def({"__init__", "(self, value, unit='m', label=None)", Counter_init})
        .def({"serialize", "(self, factor=2)", Counter_serialize});
    counter.build();

    qx::Class form(m, "Form", py::tuple(), qx::lookup("quenyx.core", "_OrderedClass"));
    form.attr("first", py::int_(1)).attr("second", py::int_(2)).attr("_hidden", py::int_(3)).attr("third", py::int_(4));
    form.build();
}
