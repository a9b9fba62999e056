// One-dimensional soil layouts: the layout, its dictionary form, drawing, and the positional
// layout at a horizontal location.
#include "module.h"

namespace geo {
namespace {

// Implements a one-dimensional soil layout as a thin shell around a Python list of layers, and a
// variant that adds a horizontal position. The list in `layers` is the only state of the base
// class; top, bottom and drawing take its first entry as the highest layer and its last as the
// lowest. Work on a single layer, such as serializing it or updating its soil, is passed on to the
// layer's own methods. `init_layouts` must build SoilLayout before the positional class, which
// derives from it, and the class handles kept here serve as base class and for the super calls.
py::handle SoilLayout_cls;

// [SoilLayer.from_dict(item) for item in d["layers"]]
py::list layers_from(py::handle d) {
    py::list out;
    py::object from_dict = ns[QX_NAME("SoilLayer")].attr(QX_NAME("from_dict"));
    for (py::handle item : py::iter(d[py::handle(QX_NAME("layers"))])) out.append(from_dict(item));
    return out;
}

// PySequence_GetItem adds the length to a negative index, so -1 gives the last layer.
py::object item_of(py::handle layers, Py_ssize_t i) { return qx::steal(PySequence_GetItem(layers.ptr(), i)); }

// SoilLayout

QX_SIGNATURE(LayoutInitParams, "(self, soil_layers: List[SoilLayer])");
// The list itself is stored, without a copy: appending to the layout also lengthens the caller's
// list, and two layouts made from one list share their layers.
py::object SoilLayout_init(const LayoutInitParams& p) {
    p.self.attr(QX_NAME("layers")) = p.soil_layers;
    return {};
}

QX_SIGNATURE(LayoutFromDictParams, "(cls, soil_layout_dict: Union[Dict[str, List], Munch]) -> SoilLayout");
py::object SoilLayout_from_dict(const LayoutFromDictParams& p) { return p.cls(layers_from(p.soil_layout_dict)); }

py::object SoilLayout_repr(const qx::Self& p) {
    py::list texts;
    for (py::handle layer : py::iter(p.self.attr(QX_NAME("layers")))) texts.append(py::repr(layer));
    return py::str("SoilLayout(layers=[" + qx::repr(texts) + "])");
}

QX_SIGNATURE(LayoutPropertiesParams, "(self, df: pd.DataFrame) -> None");
// Layers are matched to rows by soil name. A layer whose soil name does not occur in the data
// frame keeps its properties.
py::object SoilLayout_update_soil_properties(const LayoutPropertiesParams& p) {
    py::handle df = p.df;
    for (py::handle layer : py::iter(p.self.attr(QX_NAME("layers")))) {
        py::object name = layer.attr(QX_NAME("soil")).attr(QX_NAME("name"));
        // Comparing a pandas column with a name works element by element and gives a mask of
        // booleans, not a single truth value; indexing the frame with it leaves the matching rows.
        py::object mask =
            qx::steal(PyObject_RichCompare(py::object(df[py::handle(QX_NAME("name"))]).ptr(), name.ptr(), Py_EQ));
        py::object rows = df[mask];
        if (py::len(rows) == 0) continue;
        // If several rows carry the same name, the first one counts. The name column is dropped
        // before the conversion, so that it does not end up among the soil's properties.
        py::object row = rows.attr(QX_NAME("iloc"))[py::int_(0)];
        py::object properties = row.attr(QX_NAME("drop"))(QX_NAME("name")).attr(QX_NAME("to_dict"))();
        layer.attr(QX_NAME("update_soil_properties"))(properties);
    }
    return {};
}

// Gives a dictionary with the single key "layers", the one that layers_from reads back, with each
// layer in the form its own serialize returns.
py::object SoilLayout_serialize(const qx::Self& p) {
    py::list layers;
    for (py::handle layer : py::iter(p.self.attr(QX_NAME("layers")))) layers.append(layer.attr(QX_NAME("serialize"))());
    py::dict out;
    out[QX_NAME("layers")] = layers;
    return out;
}

QX_SIGNATURE(LayoutVisualizationParams, "(self, axes: plt.Axes) -> None");
// Heights are divided by 1000 before they are drawn. The layout needs at least one layer, since
// the vertical limits come from the first and the last.
py::object SoilLayout_get_visualization(const LayoutVisualizationParams& p) {
    py::handle axes = p.axes;
    py::object layers = p.self.attr(QX_NAME("layers"));
    py::float_ thousand(1000.0);
    auto scaled = [&](py::handle value) { return qx::steal(PyNumber_TrueDivide(value.ptr(), thousand.ptr())); };
    // A last layer with its bottom at -5000 and a first layer with its top at 2000 give a lower
    // limit of -5 and an upper limit of 2 + 0.25 = 2.25; the extra 0.25 leaves room above the
    // column.
    py::object lower = scaled(item_of(layers, -1).attr(QX_NAME("bottom_of_layer")));
    py::object upper =
        qx::steal(PyNumber_Add(scaled(item_of(layers, 0).attr(QX_NAME("top_of_layer"))).ptr(), py::float_(0.25).ptr()));
    // Each layer becomes a bar that starts at its bottom and is as high as its thickness, so the
    // bars join into one column only if the thicknesses fit the depths.
    for (py::handle layer : py::iter(layers)) {
        py::object soil = layer.attr(QX_NAME("soil"));
        py::dict kwargs;
        kwargs[QX_NAME("width")] = 1;
        kwargs[QX_NAME("bottom")] = scaled(layer.attr(QX_NAME("bottom_of_layer")));
        kwargs[QX_NAME("color")] = soil.attr(QX_NAME("color")).attr(QX_NAME("hex"));
        kwargs[QX_NAME("label")] = soil.attr(QX_NAME("name"));
        kwargs[QX_NAME("edgecolor")] = "none";
        // Centred on 0.5 with width 1, the bar covers 0 to 1, which is exactly the horizontal
        // range set below.
        axes.attr(QX_NAME("bar"))(0.5, scaled(layer.attr(QX_NAME("thickness"))), **kwargs);
    }
    axes.attr(QX_NAME("set_xticklabels"))(py::list());
    axes.attr(QX_NAME("set_xlim"))(0, 1);
    py::list x_ticks;
    x_ticks.append(0);
    x_ticks.append(1);
    axes.attr(QX_NAME("set_xticks"))(x_ticks);
    axes.attr(QX_NAME("set_xlabel"))("Soil Layout");
    axes.attr(QX_NAME("set_ylim"))(lower, upper);
    py::object np = ns[QX_NAME("np")];
    // arange leaves out its end value, hence the added 1. With limits -5 and 2.25 the end is
    // round(3.25) = 3, and the ticks run from -5 up to and including 2.
    py::object upper_plus_one = qx::steal(PyNumber_Add(upper.ptr(), py::int_(1).ptr()));
    axes.attr(QX_NAME("set_yticks"))(
        np.attr(QX_NAME("arange"))(np.attr(QX_NAME("round"))(lower), np.attr(QX_NAME("round"))(upper_plus_one), 1.0));
    axes.attr(QX_NAME("yaxis")).attr(QX_NAME("tick_right"))();
    return {};
}

// Relies on the order of the list and does not search for the highest layer; the bottom is read
// from the last layer in the same way.
py::object SoilLayout_top(const qx::Self& p) {
    return item_of(p.self.attr(QX_NAME("layers")), 0).attr(QX_NAME("top_of_layer"));
}
py::object SoilLayout_bottom(const qx::Self& p) {
    return item_of(p.self.attr(QX_NAME("layers")), -1).attr(QX_NAME("bottom_of_layer"));
}
py::object SoilLayout_number_of_layers(const qx::Self& p) { return py::int_(py::len(p.self.attr(QX_NAME("layers")))); }

QX_SIGNATURE(LayoutAppendParams, "(self, layer: SoilLayer) -> None");
// The layer is added at the end of the list, the lowest place. Only its type is checked: its
// depths are not compared with those of the layer above it.
py::object SoilLayout_append(const LayoutAppendParams& p) {
    // An instance of a subclass of SoilLayer is accepted too. The class is looked up in the
    // namespace on each call.
    bool is_layer = py::isinstance(p.layer, ns[QX_NAME("SoilLayer")]);
    if (!is_layer) {
        std::string kind = qx::str(py::type::handle_of(p.layer).attr(QX_NAME("__name__")));
        qx::raise(ns[QX_NAME("GEFParsingError")],
                  "SoilClassification.append: Appended object should be an instance of SoilLayer but is " + kind);
    }
    p.self.attr(QX_NAME("layers")).attr(QX_NAME("append"))(p.layer);
    return {};
}

// Soils are returned in the order of their first occurrence: layers with soils A, B, A give A, B.
// Searching a list instead of a set means that a soil need not be hashable.
py::object SoilLayout_filter_unique_soils(const qx::Self& p) {
    py::list soils;
    for (py::handle layer : py::iter(p.self.attr(QX_NAME("layers")))) {
        py::object soil = layer.attr(QX_NAME("soil"));
        if (!qx::contains(soils, soil)) soils.append(soil);
    }
    return soils;
}

// PositionalSoilLayout

py::handle PositionalSoilLayout_cls;

QX_SIGNATURE(PositionalInitParams, "(self, x: float, soil_layers: List[SoilLayer])");
// The base constructor sets the layers; only x is added here. The super call needs
// PositionalSoilLayout_cls, which is filled in once the class has been built.
py::object PositionalSoilLayout_init(const PositionalInitParams& p) {
    qx::super(PositionalSoilLayout_cls, p.self).attr(QX_NAME("__init__"))(p.soil_layers);
    p.self.attr(QX_NAME("x")) = p.x;
    return {};
}

// Reads "x" first (its KeyError before anything else) and leaves the caller's dictionary as it is.
QX_SIGNATURE(PositionalFromDictParams,
             "(cls, "
             "positional_soil_layout_dict: Union[dict, Munch]) -> PositionalSoilLayout");
py::object PositionalSoilLayout_from_dict(const PositionalFromDictParams& p) {
    py::object x = p.positional_soil_layout_dict[py::handle(QX_NAME("x"))];
    return p.cls(x, layers_from(p.positional_soil_layout_dict));
}

// The base method makes a new dictionary on each call, so adding x to it changes nothing stored in
// the layout.
py::object PositionalSoilLayout_serialize(const qx::Self& p) {
    py::object out = qx::super(PositionalSoilLayout_cls, p.self).attr(QX_NAME("serialize"))();
    out[py::handle(QX_NAME("x"))] = p.self.attr(QX_NAME("x"));
    return out;
}

}  // namespace

void init_layouts(qx::Module& m) {
    qx::Class layout(m, "SoilLayout");
    layout.def({"__init__", SoilLayout_init})
        .def_class({"from_dict", SoilLayout_from_dict,
                    "Create an instance of SoilLayout from a dictionary of the form that `serialize` returns."})
        .def({"__repr__", "(self) -> str", SoilLayout_repr})
        .def({"update_soil_properties", SoilLayout_update_soil_properties,
              "Replace the properties of the soils of the layout by the rows of a data frame with a \"name\" column "
              "of soil names."})
        .def({"serialize", "(self) -> dict", SoilLayout_serialize})
        .def({"get_visualization", SoilLayout_get_visualization,
              "Draw the layout as one soil column on the given axes; the layers must be ordered from top to bottom."})
        .property({"top", "(self) -> float", SoilLayout_top, "Height level of the top of the layout."})
        .property({"bottom", "(self) -> float", SoilLayout_bottom, "Height level of the bottom of the layout."})
        .property({"number_of_layers", "(self) -> int", SoilLayout_number_of_layers})
        .def({"update_layers", "(self) -> None", SoilLayout_update_layers,
              "Merge adjacent layers of the same soil, then move the bottom of each layer to the top of the layer "
              "below it."})
        .def({"_update_bottom_depth", "(self) -> None", SoilLayout_update_bottom_depth})
        .def({"_merge_adjacent_same_soil_layers", "(self) -> None", SoilLayout_merge_adjacent_same_soil_layers})
        .def({"append", SoilLayout_append})
        .def({"filter_layers_on_thickness", SoilLayout_filter_layers_on_thickness,
              "Replace runs of layers thinner than `min_layer_thickness`: a run thinner than the minimum as a whole "
              "is absorbed by the layer above it (below it at the top of the layout), a thicker run becomes one "
              "layer of its dominant soil.\n\n"
              ":param min_layer_thickness: the minimum thickness of a layer\n"
              ":param merge_adjacent_same_soil_layers: True to merge adjacent layers of the same soil afterwards\n"
              ":returns: the layout itself"})
        .def({"filter_unique_soils", "(self) -> List[Soil]", SoilLayout_filter_unique_soils});
    // The handle owns no reference of its own, so the class goes through qx::keep. It has to exist
    // before the positional class below names it as its base.
    SoilLayout_cls = qx::keep(layout.build());

    qx::def(m, {"_get_replacement_dict_from_soil_layer_block", get_replacement_dict_from_soil_layer_block});

    qx::Class positional(m, "PositionalSoilLayout", py::make_tuple(SoilLayout_cls));
    positional.doc("A subclass of SoilLayout that adds an x location. This can be useful to generate a 2D soil layout.")
        .def({"__init__", PositionalSoilLayout_init})
        .def_class({"from_dict", PositionalSoilLayout_from_dict})
        .def({"serialize", "(self) -> dict", PositionalSoilLayout_serialize});
    // Must be assigned before the first positional layout is made, because both its constructor
    // and its serialize pass this handle to qx::super.
    PositionalSoilLayout_cls = qx::keep(positional.build());
}

}  // namespace geo
