// The two-dimensional soil layer: one soil between a top and a bottom profile.
#include "layout2d.h"
#include "qx_signatures.h"

namespace geo {
namespace {

// |a - b| <= 1e-9 * max(|a|, |b|): the layer's own test, no absolute tolerance.
bool close_relative(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(std::fabs(a), std::fabs(b)); }

// The handler reads each argument as a field with the parameter's name, so a parameter renamed in
// this text must be renamed in the handler too.
QX_SIGNATURE(Layer2DInitParams,
             "(self, soil: Soil, top_profile: Polyline, bottom_profile: Polyline, "
             "properties: Union[dict, Munch] = None, piezo_line_top: PiezoLine = None, "
             "piezo_line_bottom: PiezoLine = None)");
// Checks run from cheap to costly: start x, end x, then the vertices of both profiles. The
// attributes are set only after the last check, so a rejected layer never gets its profiles
// assigned.
py::object SoilLayer2D_init(const Layer2DInitParams& p) {
    py::handle self = p.self, top = p.top_profile, bottom = p.bottom_profile;
    py::object top_start = top.attr(QX_NAME("start_point")).attr(QX_NAME("x")),
               bottom_start = bottom.attr(QX_NAME("start_point")).attr(QX_NAME("x"));
    // The allowance scales with the larger value. Starts at 1000 and 1000.0000005 differ by 5e-7,
    // within 1e-6, and pass; 0 and 1e-12 fail, because 1e-9 times 1e-12 allows almost nothing. A
    // NaN fails as well, since it makes the comparison false.
    if (!close_relative(as_double(top_start), as_double(bottom_start)))
        qx::raise(PyExc_ValueError,
                  "Top and bottom of soil layer 2D do not have identical start points. "
                  "top_profile.start_point.x: " +
                      qx::shown(top_start) + ", bottom_profile.start_point.x: " + qx::shown(bottom_start));
    py::object top_end = top.attr(QX_NAME("end_point")).attr(QX_NAME("x")),
               bottom_end = bottom.attr(QX_NAME("end_point")).attr(QX_NAME("x"));
    if (!close_relative(as_double(top_end), as_double(bottom_end)))
        qx::raise(PyExc_ValueError,
                  "Top and bottom of soil layer 2D do not have identical end points. "
                  "top_profile.end_point.x: " +
                      qx::shown(top_end) + ", bottom_profile.end_point.x: " + qx::shown(bottom_end));
    // Every vertex of the upper envelope must lie on the top profile.
    poly::Path top_path, bottom_path;  // read back unless a split has just made them
    py::object top_points = top.attr(QX_NAME("points"));
    // A hit means that a split on this thread recorded this very points list with its path, which
    // saves reading every point back from Python.
    const poly::Path* made_top = MadeProfiles::find(top_points);
    // The reference binds either to the recorded path or to top_path, which owns the points read
    // here. top_path therefore has to be declared outside this expression and live until the
    // envelope test is done.
    const poly::Path& pt = made_top ? *made_top : (top_path = pl::path_of_points(top_points));
    py::object bottom_points = bottom.attr(QX_NAME("points"));
    const poly::Path* made_bottom = MadeProfiles::find(bottom_points);
    const poly::Path& pb = made_bottom ? *made_bottom : (bottom_path = pl::path_of_points(bottom_points));
    // The tolerance is derived from both paths together, and the lambda works on those paths
    // alone, without touching a Python object. Profiles may coincide over a stretch: the layer
    // then has zero thickness there and is still accepted.
    bool below = pl::run([&] {
        double eps = poly::tolerance({&pt, &pb});
        return !poly::on_upper_envelope(pt, pb, eps);
    });
    if (below) qx::raise(PyExc_ValueError, "Top profile lies (partly) below bottom profile of layer");
    qx::set_attrs(p.self, {{QX_NAME("soil"), p.soil},
                           {QX_NAME("top_profile"), p.top_profile},
                           {QX_NAME("bottom_profile"), p.bottom_profile}});
    // None is stored as it is, and serialize tests for it to leave the key out.
    self.attr(QX_NAME("piezo_line_top")) = p.piezo_line_top;
    self.attr(QX_NAME("piezo_line_bottom")) = p.piezo_line_bottom;
    // None is replaced by a dict made for this call, so layers created without properties do not
    // start out sharing one. A given mapping goes through munchify, the same form that
    // update_properties stores.
    self.attr(QX_NAME("properties")) = munchify(p.properties.is_none() ? py::dict() : qx::borrow(p.properties));
    return {};
}

// Nested objects serialize themselves and the properties are turned back by unmunchify. The keys
// are those that from_dict reads, so the two functions must change together.
py::object SoilLayer2D_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict out;
    out[QX_NAME("soil")] = self.attr(QX_NAME("soil")).attr(QX_NAME("serialize"))();
    out[QX_NAME("top_profile")] = self.attr(QX_NAME("top_profile")).attr(QX_NAME("serialize"))();
    out[QX_NAME("bottom_profile")] = self.attr(QX_NAME("bottom_profile")).attr(QX_NAME("serialize"))();
    out[QX_NAME("properties")] = unmunchify(self.attr(QX_NAME("properties")));
    // A piezometric line that is None gets no key at all; from_dict turns the absent key into None
    // again.
    for (const qx::Name* name : {&QX_NAME("piezo_line_top"), &QX_NAME("piezo_line_bottom")}) {
        py::object line = self.attr(*name);
        if (!line.is_none()) out[py::handle(*name)] = line.attr(QX_NAME("serialize"))();
    }
    return out;
}

QX_SIGNATURE(Layer2DFromDictParams, "(cls, soil_layer_dict: Union[dict, Munch]) -> SoilLayer2D");
// The soil and both profiles are required, so their keys are read directly; the other three may be
// absent. The layer is made by calling p.cls, which runs the constructor's checks on the loaded
// profiles and gives a subclass its own type.
py::object SoilLayer2D_from_dict(const Layer2DFromDictParams& p) {
    py::handle d = p.soil_layer_dict;
    py::object soil = ns[QX_NAME("Soil")].attr(QX_NAME("from_dict"))(d[QX_NAME("soil")]);
    py::object deserialize = ns[QX_NAME("Polyline")].attr(QX_NAME("_deserialize"));
    py::object top = deserialize(d[QX_NAME("top_profile")]);
    py::object bottom = deserialize(d[QX_NAME("bottom_profile")]);
    // An absent key yields None, which the constructor takes as its default. The flag decides
    // whether a value that is present is first built into a PiezoLine or handed on unchanged, as
    // for the properties.
    auto optional = [&](const char* key, bool piezo) -> py::object {
        if (!qx::contains(d, py::str(key))) return py::none();
        py::object value = d[py::str(key)];
        return piezo ? ns[QX_NAME("PiezoLine")].attr(QX_NAME("from_dict"))(value) : value;
    };
    py::object properties = optional("properties", false);
    py::object piezo_top = optional("piezo_line_top", true);
    py::object piezo_bottom = optional("piezo_line_bottom", true);
    return p.cls(soil, top, bottom, properties, piezo_top, piezo_bottom);
}

// Reading one profile is enough, because the constructor accepted the layer only with the start x
// of top and bottom within its relative tolerance. The right boundary relies on the same check of
// the end points.
py::object SoilLayer2D_left_boundary(const qx::Self& p) {
    return p.self.attr(QX_NAME("bottom_profile")).attr(QX_NAME("start_point")).attr(QX_NAME("x"));
}
py::object SoilLayer2D_right_boundary(const qx::Self& p) {
    return p.self.attr(QX_NAME("bottom_profile")).attr(QX_NAME("end_point")).attr(QX_NAME("x"));
}

py::object SoilLayer2D_repr(const qx::Self& p) {
    return py::str("<SoilLayer type='" + qx::str(p.self.attr(QX_NAME("soil")).attr(QX_NAME("name"))) + "'>");
}

QX_SIGNATURE(Layer2DPropertiesParams, "(self, properties: Union[dict, Munch]) -> None");
// The change is made on the soil object, not on the layer. The constructor stores the soil it is
// given without copying, so every layer that holds the same object sees the new values.
py::object SoilLayer2D_update_soil_properties(const Layer2DPropertiesParams& p) {
    p.self.attr(QX_NAME("soil")).attr(QX_NAME("update_properties"))(p.properties);
    return {};
}

// The whole mapping is replaced, not merged: keys missing from the new properties are gone
// afterwards.
py::object SoilLayer2D_update_properties(const Layer2DPropertiesParams& p) {
    p.self.attr(QX_NAME("properties")) = munchify(p.properties);
    return {};
}

// Both profiles are read into paths first, so that the region search runs on plain coordinates.
// Nothing is cached: each call uses the current profiles and makes new Polygon objects, which is
// why visualize_geometry can assign a material to them.
py::object SoilLayer2D_polygons(const qx::Self& p) {
    poly::Path top = pl::path_of(p.self.attr(QX_NAME("top_profile"))),
               bottom = pl::path_of(p.self.attr(QX_NAME("bottom_profile")));
    std::vector<poly::Path> rings =
        pl::run([&] { return poly::regions(top, bottom, poly::tolerance({&top, &bottom})); });
    py::object Polygon = ns[QX_NAME("Polygon")];
    py::list out;
    for (const poly::Path& ring : rings) {
        // Two points or fewer cannot enclose an area, so no Polygon is attempted for them.
        if (ring.size() <= 2) continue;
        try {
            out.append(Polygon(pl::points(ring)));
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_ValueError)) throw;  // a ring that encloses no area gives no polygon
        }
    }
    return out;
}

QX_SIGNATURE(Layer2DVisualizeParams,
             "(self, visualize_border: bool = False, opacity: float = 1, "
             "material: Material = None) -> Tuple[Group, List[Label]]");
// Polygons come from the layer's own `polygons` method, looked up through Python so that a
// subclass's version is used. Each one yields a geometry and a label, plus one extrusion per edge
// if borders are asked for.
py::object SoilLayer2D_visualize_geometry(const Layer2DVisualizeParams& p) {
    py::handle self = p.self;
    py::object Material = ns[QX_NAME("Material")], Point = ns[QX_NAME("Point")], Line = ns[QX_NAME("Line")];
    py::object Extrusion = ns[QX_NAME("CircularExtrusion")], Label = ns[QX_NAME("Label")];
    py::object border = Material("soil_border", py::arg("color") = ns[QX_NAME("Color")](255, 0, 0),
                                 py::arg("metalness") = 0, py::arg("roughness") = 1);
    py::list geometries, labels;
    py::object soil = self.attr(QX_NAME("soil"));
    // A given material wins, and opacity then has no effect. Otherwise one material is made from
    // the soil's colour and shared by all polygons of the layer.
    py::object material =
        qx::truthy(p.material)
            ? qx::borrow(p.material)
            : Material("soil_material", py::arg("color") = soil.attr(QX_NAME("color")), py::arg("opacity") = p.opacity);
    bool with_border = qx::truthy(p.visualize_border);
    for (py::handle polygon : py::iter(self.attr(QX_NAME("polygons"))())) {
        polygon.attr(QX_NAME("material")) = material;
        geometries.append(polygon);
        // The centroid is turned into a tuple so that its coordinates can be passed to Point as
        // separate arguments.
        py::tuple centroid(py::object(polygon.attr(QX_NAME("centroid"))));
        labels.append(Label(Point(*centroid), soil.attr(QX_NAME("name"))));
        if (!with_border) continue;
        py::list ring(py::object(polygon.attr(QX_NAME("points"))));
        ring.append(ring[0]);
        // Each point is paired with its successor, the last pair ending at the repeated first
        // point: A, B, C, A gives the edges AB, BC and CA.
        for (size_t i = 0; i + 1 < ring.size(); ++i) {
            py::object start = Point(ring[i].attr(QX_NAME("x")), ring[i].attr(QX_NAME("y")), 1);
            py::object end = Point(ring[i + 1].attr(QX_NAME("x")), ring[i + 1].attr(QX_NAME("y")), 1);
            geometries.append(Extrusion(0.05, Line(start, end), py::arg("material") = border));
        }
    }
    return py::make_tuple(ns[QX_NAME("Group")](geometries), labels);
}

// A profile can meet x more than once, for example along a vertical stretch; the first
// intersection in the returned sequence decides the height.
py::object y_at(py::handle profile, py::handle x) {
    py::object points = profile.attr(QX_NAME("intersections_with_x_location"))(x);
    return qx::steal(PySequence_GetItem(points.ptr(), 0)).attr(QX_NAME("y"));
}

QX_SIGNATURE(Layer2DAtXParams, "(self, x: float) -> float");
py::object SoilLayer2D_top_y(const Layer2DAtXParams& p) { return y_at(p.self.attr(QX_NAME("top_profile")), p.x); }
py::object SoilLayer2D_bottom_y(const Layer2DAtXParams& p) { return y_at(p.self.attr(QX_NAME("bottom_profile")), p.x); }
// Calls the two public methods instead of y_at, so a subclass that overrides either one also
// changes the height. A top of 3.0 and a bottom of 1.5 give 1.5.
py::object SoilLayer2D_height_at_x(const Layer2DAtXParams& p) {
    py::object top = p.self.attr(QX_NAME("top_y_coordinate"))(p.x);
    py::object bottom = p.self.attr(QX_NAME("bottom_y_coordinate"))(p.x);
    return qx::steal(PyNumber_Subtract(top.ptr(), bottom.ptr()));
}

}  // namespace

// Handlers that take qx::Self have their signature text in this table; the others carry it in
// their QX_SIGNATURE struct. A change of arguments belongs in whichever of the two places applies.
void init_layers_2d(qx::Module& m) {
    qx::Class layer(m, "SoilLayer2D");
    layer
        .doc(
            "A 2D representation of a soil layer: one soil between a top and a bottom profile, both running from "
            "left to right.")
        .def({"__init__", SoilLayer2D_init,
              ":param soil: the soil of the layer\n:param top_profile: the top of the layer, left to right\n"
              ":param bottom_profile: the bottom of the layer, left to right\n"
              ":param properties: dict with optional extra parameters of the layer\n"
              ":param piezo_line_top: piezometric line at the top of the layer\n"
              ":param piezo_line_bottom: piezometric line at the bottom of the layer"})
        .def({"serialize", "(self) -> dict", SoilLayer2D_serialize})
        .def_class({"from_dict", SoilLayer2D_from_dict})
        .property({"left_boundary", "(self) -> float", SoilLayer2D_left_boundary})
        .property({"right_boundary", "(self) -> float", SoilLayer2D_right_boundary})
        .def({"__repr__", "(self) -> str", SoilLayer2D_repr})
        .def({"update_soil_properties", SoilLayer2D_update_soil_properties})
        .def({"update_properties", SoilLayer2D_update_properties,
              "Replace the current properties with the given ones.\n\n"
              "To change the existing properties, change the public and mutable attribute `properties` instead."})
        .def({"polygons", "(self) -> List[Polygon]", SoilLayer2D_polygons,
              "One polygon for every stretch where the layer has thickness, from left to right."})
        .def({"visualize_geometry", SoilLayer2D_visualize_geometry,
              "The layer's polygons in its soil colour, with a label per polygon and optional red borders."})
        .def({"height_at_x", SoilLayer2D_height_at_x})
        .def({"top_y_coordinate", SoilLayer2D_top_y})
        .def({"bottom_y_coordinate", SoilLayer2D_bottom_y});
    layer.build();
}

}  // namespace geo
