// The parts of a settlement model: soil materials, verticals and the layer column of the 1D model.
#include "module.h"

namespace tovrel {
namespace {

// ---- _Material -------------------------------------------------------------------------------

py::object Material_init(qx::Args a) {
    py::handle self = a[0];
    self.attr("gam_dry") = a[1];
    self.attr("gam_wet") = a[2];
    self.attr("_color") = qx::truthy(a[3]) ? qx::borrow(a[3]) : qx::lookup("quenyx.core", "Color").attr("random")();
    self.attr("_kwargs") = a[4];
    return py::none();
}

py::object Material_color(qx::Args a) { return a[0].attr("_color"); }

py::object Material_serialize(qx::Args a) {
    py::handle self = a[0];
    py::dict d;
    d["name"] = a[1];
    d["color"] = self.attr("color").attr("rizoruvi");
    d["gam_dry"] = self.attr("gam_dry");
    d["gam_wet"] = self.attr("gam_wet");
    if (PyDict_Merge(d.ptr(), py::object(self.attr("_kwargs")).ptr(), 1) < 0) throw py::error_already_set();
    return std::move(d);
}

// ---- _Vertical --------------------------------------------------------------------------------

py::object Vertical_init(qx::Args a) {
    a[0].attr("_x") = a[1];
    return py::none();
}

py::object Vertical_x(qx::Args a) { return a[0].attr("_x"); }

py::object Vertical_serialize(qx::Args a) {
    py::dict d;
    d["x"] = a[0].attr("_x");
    return std::move(d);
}

// ---- _Geometry1D ------------------------------------------------------------------------------

py::object Geometry1D_init(qx::Args a) {
    py::handle self = a[0], bottom = a[1], layers = a[2];
    Py_ssize_t n = PyObject_Length(layers.ptr());
    if (n < 0) throw py::error_already_set();
    if (n == 0) fail("Provide at least 1 layer");
    py::object zero = py::int_(0);
    py::object upper = layers[py::int_(0)][zero];
    for (Py_ssize_t i = 1; i < n; ++i) {
        py::object lower = layers[py::int_(i)][zero];
        if (le(upper, lower))
            fail("Each layer should have a top level lower than the layer above it (layer " + std::to_string(i + 1) + ")");
        upper = lower;
    }
    if (le(upper, bottom)) fail("Each layer should have a top level above the bottom level");
    self.attr("_bottom_level") = bottom;
    self.attr("_layers") = layers;
    self.attr("phreatic_level") = a[3];
    return py::none();
}

py::object Geometry1D_bottom_level(qx::Args a) { return a[0].attr("_bottom_level"); }
py::object Geometry1D_top_level(qx::Args a) { return a[0].attr("_layers")[py::int_(0)][py::int_(0)]; }
py::object Geometry1D_layers(qx::Args a) { return qx::steal(PySequence_List(py::object(a[0].attr("_layers")).ptr())); }

py::object Geometry1D_serialize(qx::Args a) {
    py::handle self = a[0];
    py::dict d;
    d["layers"] = self.attr("_layers");
    d["bottom_level"] = self.attr("_bottom_level");
    d["phreatic_level"] = self.attr("phreatic_level");
    return std::move(d);
}

}  // namespace

void init_parts(qx::Module& m) {
    qx::Class material(m, "_Material");
    material.def({"__init__", "(self, gam_dry: float, gam_wet: float, color: Color = None, **kwargs: Any)", Material_init})
        .attr("color", typed_property(material, "color", "Color", Material_color))
        .def({"_serialize", "(self, name: str) -> Dict[str, Any]", Material_serialize});
    Material_cls = qx::keep(material.build());

    qx::Class vertical(m, "_Vertical");
    vertical.def({"__init__", "(self, x: float)", Vertical_init})
        .attr("x", typed_property(vertical, "x", "float", Vertical_x))
        .def({"_serialize", "(self) -> Dict[str, Any]", Vertical_serialize});
    Vertical_cls = qx::keep(vertical.build());

    qx::Class geometry(m, "_Geometry1D");
    geometry
        .def({"__init__", "(self, bottom_level: float, layers: List[Tuple[float, str]], phreatic_level: float = None)",
              Geometry1D_init})
        .attr("bottom_level", typed_property(geometry, "bottom_level", "float", Geometry1D_bottom_level))
        .attr("top_level", typed_property(geometry, "top_level", "float", Geometry1D_top_level))
        .attr("layers", typed_property(geometry, "layers", "List[Tuple[float, str]]", Geometry1D_layers))
        .def({"_serialize", "(self) -> Dict[str, Any]", Geometry1D_serialize});
    Geometry1D_cls = qx::keep(geometry.build());
}

}  // namespace tovrel
