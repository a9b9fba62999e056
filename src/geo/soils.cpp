// Soils, the undefined soil, piezometric lines and the layers of one-dimensional layouts.
#include "module.h"

namespace geo {
namespace {

// Defines the Python classes for soils, piezometric lines and the layers of one-dimensional
// layouts as free functions that read and write attributes on `self`, plus `init_soils`, which
// registers them. Constructors store properties in munchified form; the serializers and reprs turn
// them back with `unmunchify`, and the `from_dict` functions rebuild objects from the serialized
// keys. A layer delegates to its soil for the nested part of that round trip. The class handles
// here are filled while `init_soils` runs, and the `super` calls of the subclasses read them
// later, at call time.
py::handle Soil_cls, UndefinedSoil_cls, PiezoLine_cls;

// Parameters as the constructors keep them: `munchify` of the value, of a new empty dict for None.
py::object properties_from(py::handle value) { return munchify(value.is_none() ? py::dict() : qx::borrow(value)); }

// Soil

QX_SIGNATURE(SoilInitParams, "(self, name: str, color: Color, properties: Union[dict, Munch] = None)");
// The color goes into `_color` because `color` is a property of the class that reads it back. With
// no properties given, each soil gets a new empty dict, so two soils never share one by default.
py::object Soil_init(const SoilInitParams& p) {
    p.self.attr(QX_NAME("name")) = p.name;
    p.self.attr(QX_NAME("_color")) = p.color;
    p.self.attr(QX_NAME("properties")) = properties_from(p.properties);
    return {};
}

QX_SIGNATURE(SoilFromDictParams, "(cls, d: Union[dict, Munch]) -> Soil");
// `name` and `color` are indexed and so must be present, while `properties` is fetched with `get`:
// a missing key becomes None, which the constructor turns into an empty dict.
py::object Soil_from_dict(const SoilFromDictParams& p) {
    py::object name = p.d[py::handle(QX_NAME("name"))];
    // The color is stored as a sequence of components, which is unpacked into the arguments of
    // `Color`: [200, 100, 50] becomes Color(200, 100, 50).
    py::tuple components(py::object(p.d[py::handle(QX_NAME("color"))]));
    py::object color = ns[QX_NAME("Color")](*components);
    py::object properties = p.d.attr(QX_NAME("get"))(py::handle(QX_NAME("properties")), py::none());
    return p.cls(name, color, properties);
}

QX_SIGNATURE(SoilEqParams, "(self, other) -> bool");
// Only the names count: two soils called "Clay" are equal even if their colors or properties
// differ.
py::object Soil_eq(const SoilEqParams& p) {
    return qx::steal(
        PyObject_RichCompare(p.self.attr(QX_NAME("name")).ptr(), p.other.attr(QX_NAME("name")).ptr(), Py_EQ));
}

py::object Soil_repr(const qx::Self& p) {
    return py::str("Soil(name=" + qx::str(p.self.attr(QX_NAME("name"))) +
                   ", color=" + qx::str(p.self.attr(QX_NAME("_color"))) +
                   ", properties=" + qx::str(unmunchify(p.self.attr(QX_NAME("properties")))) + ")");
}

py::object Soil_color(const qx::Self& p) { return p.self.attr(QX_NAME("_color")); }

QX_SIGNATURE(ReplacePropertiesParams, "(self, properties: Union[dict, Munch]) -> None");
// Shared by Soil and SoilLayer as `update_properties`. The old properties are dropped, not merged:
// {"a": 1} updated with {"b": 2} leaves only "b". Unlike the constructors, it does not replace
// None by an empty dict.
py::object replace_properties(const ReplacePropertiesParams& p) {
    p.self.attr(QX_NAME("properties")) = munchify(p.properties);
    return {};
}

// Writes the keys that `Soil_from_dict` reads, with the color reduced to its `rgb` value.
py::object Soil_serialize(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("name")] = p.self.attr(QX_NAME("name"));
    out[QX_NAME("color")] = p.self.attr(QX_NAME("color")).attr(QX_NAME("rgb"));
    out[QX_NAME("properties")] = unmunchify(p.self.attr(QX_NAME("properties")));
    return out;
}

// UndefinedSoil

py::object UndefinedSoil_init(const qx::Self& p) {
    // The name is fixed, and since equality compares names, undefined soils equal each other as
    // long as none is renamed. Properties are left out, so each one starts with its own empty
    // dict.
    qx::super(UndefinedSoil_cls, p.self)
        .attr(QX_NAME("__init__"))("Undefined soil layer", ns[QX_NAME("Color")](0, 0, 0));
    return {};
}

// PiezoLine

QX_SIGNATURE(PiezoLineInitParams, "(self, points: List[Point], phreatic: bool = False)");
py::object PiezoLine_init(const PiezoLineInitParams& p) {
    p.self.attr(QX_NAME("phreatic")) = p.phreatic;
    qx::super(PiezoLine_cls, p.self).attr(QX_NAME("__init__"))(p.points);
    return {};
}

// Nests the whole result of the Polyline serializer under "points", so that the flag can stand
// beside it.
py::object PiezoLine_serialize(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("points")] = qx::super(PiezoLine_cls, p.self).attr(QX_NAME("serialize"))();
    out[QX_NAME("phreatic")] = p.self.attr(QX_NAME("phreatic"));
    return out;
}

QX_SIGNATURE(PiezoLineFromDictParams, "(cls, piezo_line_dict: Union[dict, Munch]) -> PiezoLine");
py::object PiezoLine_from_dict(const PiezoLineFromDictParams& p) {
    // "points" holds what Polyline serialized, so Polyline decodes it first; only the points of
    // that temporary object go to the constructor. Both keys are required, although the
    // constructor has a default for `phreatic`.
    py::object polyline =
        ns[QX_NAME("Polyline")].attr(QX_NAME("_deserialize"))(p.piezo_line_dict[py::handle(QX_NAME("points"))]);
    py::object phreatic = p.piezo_line_dict[py::handle(QX_NAME("phreatic"))];
    return p.cls(polyline.attr(QX_NAME("points")), phreatic);
}

QX_SIGNATURE(PiezoLineFromLinesParams,
             "(cls, lines: List[Union[Line, Polyline]], "
             "phreatic: bool = False) -> PiezoLine");
// Joins n lines into n + 1 points: A-B followed by B-C gives [A, B, C]. The first line adds both
// of its ends, each later one only its end point. Without lines, the class is called with an empty
// list.
py::object PiezoLine_from_lines(const PiezoLineFromLinesParams& p) {
    py::list points;
    Py_ssize_t i = 0;
    for (py::handle line : py::iter(p.lines)) {
        if (i == 0) {
            // The last point collected is the end of the previous line, so the shared point is
            // checked here and not added twice.
            points.append(line.attr(QX_NAME("start_point")));
        } else if (!equal(points[py::len(points) - 1], line.attr(QX_NAME("start_point")))) {
            qx::raise(PyExc_ValueError, "Start point of line " + std::to_string(i) +
                                            " does not coincide with end point of previous line.");
        }
        points.append(line.attr(QX_NAME("end_point")));
        ++i;
    }
    return p.cls(points, p.phreatic);
}

// SoilLayer

QX_SIGNATURE(SoilLayerInitParams,
             "(self, soil: Soil, top_of_layer: float, bottom_of_layer: float, "
             "properties: Union[dict, Munch] = None)");
// Top and bottom are stored as given, without checking which is higher. The soil is stored as the
// same object, so layers may share one.
py::object SoilLayer_init(const SoilLayerInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("soil"), p.soil},
                           {QX_NAME("top_of_layer"), p.top_of_layer},
                           {QX_NAME("bottom_of_layer"), p.bottom_of_layer}});
    p.self.attr(QX_NAME("properties")) = properties_from(p.properties);
    return {};
}

QX_SIGNATURE(SoilLayerFromDictParams, "(cls, soil_layer_dict: Union[dict, Munch]) -> SoilLayer");
py::object SoilLayer_from_dict(const SoilLayerFromDictParams& p) {
    py::handle d = p.soil_layer_dict;
    // The soil is rebuilt as a plain Soil whatever its class was; an undefined soil comes back
    // with its name and still compares equal to one.
    py::object soil = ns[QX_NAME("Soil")].attr(QX_NAME("from_dict"))(d[py::handle(QX_NAME("soil"))]);
    py::object top = d[py::handle(QX_NAME("top_of_layer"))];
    py::object bottom = d[py::handle(QX_NAME("bottom_of_layer"))];
    // Must be present, unlike the properties of a soil, but may be None, which gives an empty
    // dict.
    py::object properties = d[py::handle(QX_NAME("properties"))];
    return p.cls(soil, top, bottom, properties);
}

// Computed at each read, so it follows later changes of the levels. The difference is absolute:
// top -2.0 and bottom -3.5 give 1.5, as they do when swapped.
py::object SoilLayer_thickness(const qx::Self& p) {
    return abs_difference(p.self.attr(QX_NAME("top_of_layer")), p.self.attr(QX_NAME("bottom_of_layer")));
}

py::object SoilLayer_repr(const qx::Self& p) {
    py::handle self = p.self;
    return py::str("SoilLayer(soil='" + qx::str(self.attr(QX_NAME("soil"))) +
                   "', top_of_layer=" + qx::str(self.attr(QX_NAME("top_of_layer"))) +
                   ", bottom_of_layer=" + qx::str(self.attr(QX_NAME("bottom_of_layer"))) +
                   ", properties=" + qx::str(unmunchify(self.attr(QX_NAME("properties")))) + ")");
}

py::object SoilLayer_serialize(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("soil")] = p.self.attr(QX_NAME("soil")).attr(QX_NAME("serialize"))();
    out[QX_NAME("top_of_layer")] = p.self.attr(QX_NAME("top_of_layer"));
    out[QX_NAME("bottom_of_layer")] = p.self.attr(QX_NAME("bottom_of_layer"));
    out[QX_NAME("properties")] = unmunchify(p.self.attr(QX_NAME("properties")));
    return out;
}

QX_SIGNATURE(SoilLayerPropertiesParams, "(self, properties: Union[dict, Munch]) -> None");
// Changes the soil object itself, so every layer holding that object sees the new properties; the
// layer's own `properties` stay as they are.
py::object SoilLayer_update_soil_properties(const SoilLayerPropertiesParams& p) {
    p.self.attr(QX_NAME("soil")).attr(QX_NAME("update_properties"))(p.properties);
    return {};
}

const char* const UPDATE_PROPERTIES_DOC =
    "Replace the current properties with the given ones.\n\n"
    "To change the existing properties, change the public and mutable attribute `properties` instead.";

}  // namespace

// Order matters: Soil must be built before UndefinedSoil can name it as base, and `Polyline` must
// already be in the namespace when PiezoLine is declared, which the imports in module.cpp ensure.
void init_soils(qx::Module& m) {
    qx::Class soil(m, "Soil");
    soil.def({"__init__", Soil_init,
              ":param name: name of the soil\n:param color: color of soil used in plots\n"
              ":param properties: dict with optional extra parameters to be added to Soil"})
        .def_class({"from_dict", Soil_from_dict})
        .def({"__eq__", Soil_eq, "Check if two soil types are the same."})
        .def({"__repr__", "(self) -> str", Soil_repr})
        .property({"color", "(self) -> Color", Soil_color})
        .def({"update_properties", replace_properties, UPDATE_PROPERTIES_DOC})
        .def({"serialize", "(self) -> dict", Soil_serialize});
    // `Soil_cls` is a plain handle and owns no reference, hence `qx::keep` around the built class.
    Soil_cls = qx::keep(soil.build());

    qx::Class undefined(m, "UndefinedSoil", py::make_tuple(Soil_cls));
    undefined.def({"__init__", "(self) -> None", UndefinedSoil_init});
    UndefinedSoil_cls = qx::keep(undefined.build());

    qx::Class piezo(m, "PiezoLine", py::make_tuple(ns[QX_NAME("Polyline")]));
    piezo
        .doc(
            "Class to represent a piezo line, which is essentially a polyline with an additional flag to mark the "
            "phreatic polyline.")
        .def({"__init__", PiezoLine_init,
              ":param points: points of the piezo line\n:param phreatic: True to mark the phreatic line"})
        .def({"serialize", "(self) -> dict", PiezoLine_serialize})
        .def_class({"from_dict", PiezoLine_from_dict})
        .def_class({"from_lines", PiezoLine_from_lines,
                    "Create a polyline object from a list of lines.\n\n"
                    "The end of one line must always coincide with the start of the next.\n\n"
                    ":param lines: the lines, in order\n:param phreatic: True to mark the phreatic line"});
    PiezoLine_cls = qx::keep(piezo.build());

    qx::Class layer(m, "SoilLayer");
    layer
        .def({"__init__", SoilLayer_init,
              ":param soil: Type of soil\n:param top_of_layer: height level of the top of the layer\n"
              ":param bottom_of_layer: height level of the bottom of the layer\n"
              ":param properties: dict with optional extra parameters to be added to SoilLayer"})
        .def_class({"from_dict", SoilLayer_from_dict})
        .property({"thickness", "(self) -> float", SoilLayer_thickness})
        .def({"__repr__", "(self) -> str", SoilLayer_repr})
        .def({"serialize", "(self) -> dict", SoilLayer_serialize})
        .def({"update_soil_properties", SoilLayer_update_soil_properties})
        .def({"update_properties", replace_properties, UPDATE_PROPERTIES_DOC});
    // No handle is kept: SoilLayer has no subclass here, and `from_dict` gets its class as an
    // argument.
    layer.build();
}

}  // namespace geo
