// The parts of a settlement model: soil materials, verticals and the layer column of the 1D model.
#include "module.h"
#include "qx_signatures.h"

namespace tovrel {
namespace {

// ---- _Material -------------------------------------------------------------------------------

QX_SIGNATURE(MaterialInitParams, "(self, gam_dry: float, gam_wet: float, color: Color = None, **kwargs: Any)");
py::object Material_init(const MaterialInitParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("gam_dry")) = p.gam_dry;
    self.attr(QX_NAME("gam_wet")) = p.gam_wet;
    // Color.random() runs only when the argument tests false, as the default None does. The result
    // is stored once, so later reads and serializations of the same material see the same colour.
    self.attr(QX_NAME("_color")) =
        qx::truthy(p.color) ? qx::borrow(p.color) : qx::lookup<"quenyx.core">("Color").attr(QX_NAME("random"))();
    // Extra keyword arguments are kept unchecked; Material_serialize merges them into its output.
    self.attr(QX_NAME("_kwargs")) = p.kwargs;
    return py::none();
}

py::object Material_color(const qx::Self& p) { return p.self.attr(QX_NAME("_color")); }

QX_SIGNATURE(MaterialSerializeParams, "(self, name: str) -> Dict[str, Any]");
py::object Material_serialize(const MaterialSerializeParams& p) {
    py::handle self = p.self;
    py::dict d;
    d[QX_NAME("name")] = p.name;
    d[QX_NAME("color")] = self.attr(QX_NAME("color")).attr(QX_NAME("rizoruvi"));
    d[QX_NAME("gam_dry")] = self.attr(QX_NAME("gam_dry"));
    d[QX_NAME("gam_wet")] = self.attr(QX_NAME("gam_wet"));
    // The merge comes last and with override 1, so an extra argument whose key is already in the
    // dict wins: a material built with an extra name="a" serializes as "a" whatever name is passed
    // here. A negative result means that a Python exception is set, which error_already_set
    // carries on.
    if (PyDict_Merge(d.ptr(), py::object(self.attr(QX_NAME("_kwargs"))).ptr(), 1) < 0) throw py::error_already_set();
    return d;
}

// ---- _Vertical --------------------------------------------------------------------------------

QX_SIGNATURE(VerticalInitParams, "(self, x: float)");
py::object Vertical_init(const VerticalInitParams& p) {
    p.self.attr(QX_NAME("_x")) = p.x;
    return py::none();
}

py::object Vertical_x(const qx::Self& p) { return p.self.attr(QX_NAME("_x")); }

py::object Vertical_serialize(const qx::Self& p) {
    py::dict d;
    d[QX_NAME("x")] = p.self.attr(QX_NAME("_x"));
    return d;
}

// ---- _Geometry1D ------------------------------------------------------------------------------

QX_SIGNATURE(Geometry1DInitParams,
             "(self, bottom_level: float, layers: List[Tuple[float, str]], "
             "phreatic_level: float = None)");
py::object Geometry1D_init(const Geometry1DInitParams& p) {
    py::handle self = p.self, bottom = p.bottom_level, layers = p.layers;
    Py_ssize_t n = py::len(layers);
    if (n == 0) fail("Provide at least 1 layer");
    py::object zero = py::int_(0);
    // Tops are compared pairwise from the surface down, so the first one seeds the loop; the empty
    // case has to be rejected before this index.
    py::object upper = layers[py::int_(0)][zero];
    for (Py_ssize_t i = 1; i < n; ++i) {
        py::object lower = layers[py::int_(i)][zero];
        // Equal tops are refused too, since they would give a layer of zero thickness. For tops 0,
        // -2, -2 the pair at i = 2 fails and the message names layer 3, counted from 1.
        if (qx::compare(upper, lower, Py_LE))
            fail("Each layer should have a top level lower than the layer above it (layer " + std::to_string(i + 1) +
                 ")");
        upper = lower;
    }
    // Here upper is the top of the last layer, the lowest of all after the loop, so this one
    // comparison places the whole column above the bottom. With a single layer the loop does not
    // run and this is the only level check.
    if (qx::compare(upper, bottom, Py_LE)) fail("Each layer should have a top level above the bottom level");
    // The fields are set after the checks, which work on the arguments alone.
    self.attr(QX_NAME("_bottom_level")) = bottom;
    self.attr(QX_NAME("_layers")) = layers;
    // No check ties this level to the layers or the bottom, and it may be None.
    self.attr(QX_NAME("phreatic_level")) = p.phreatic_level;
    return py::none();
}

py::object Geometry1D_bottom_level(const qx::Self& p) { return p.self.attr(QX_NAME("_bottom_level")); }
// The first layer holds the highest top because Geometry1D_init demands descending tops and at
// least one layer.
py::object Geometry1D_top_level(const qx::Self& p) { return p.self.attr(QX_NAME("_layers"))[py::int_(0)][py::int_(0)]; }
py::object Geometry1D_layers(const qx::Self& p) {
    // Builds a new list, so appending to the result leaves the stored column and its checked order
    // alone.
    return qx::steal(PySequence_List(py::object(p.self.attr(QX_NAME("_layers"))).ptr()));
}

py::object Geometry1D_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict d;
    // Puts the stored layers object itself in the dict, unlike the layers property, which hands
    // out a new list.
    d[QX_NAME("layers")] = self.attr(QX_NAME("_layers"));
    d[QX_NAME("bottom_level")] = self.attr(QX_NAME("_bottom_level"));
    d[QX_NAME("phreatic_level")] = self.attr(QX_NAME("phreatic_level"));
    return d;
}

}  // namespace

void init_parts(qx::Module& m) {
    qx::Class material(m, "_Material");
    material.def({"__init__", Material_init})
        .attr("color", typed_property(material, "color", "Color", Material_color))
        .def({"_serialize", Material_serialize});
    Material_cls = qx::keep(material.build());

    qx::Class vertical(m, "_Vertical");
    vertical.def({"__init__", Vertical_init})
        .attr("x", typed_property(vertical, "x", "float", Vertical_x))
        .def({"_serialize", "(self) -> Dict[str, Any]", Vertical_serialize});
    Vertical_cls = qx::keep(vertical.build());

    qx::Class geometry(m, "_Geometry1D");
    geometry.def({"__init__", Geometry1D_init})
        .attr("bottom_level", typed_property(geometry, "bottom_level", "float", Geometry1D_bottom_level))
        .attr("top_level", typed_property(geometry, "top_level", "float", Geometry1D_top_level))
        .attr("layers", typed_property(geometry, "layers", "List[Tuple[float, str]]", Geometry1D_layers))
        .def({"_serialize", "(self) -> Dict[str, Any]", Geometry1D_serialize});
    Geometry1D_cls = qx::keep(geometry.build());
}

}  // namespace tovrel
