// Map view content: map features, entity links, legends and labels, the GeoJSON part of results and
// the GeoJSON and map results.
#include "module.h"

#include <cmath>

namespace views {
namespace {

// Sets a NotImplementedError without a message and throws it as the pending Python error, so it
// never returns normally.
void not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}
// Stands in for the two properties that MapFeature leaves to its subclasses. The return is not
// reached; it only satisfies the signature.
py::object abstract_hook(const qx::Self&) {
    not_implemented();
    return {};
}

// list(iterable): always a new list (pybind11's py::list of a list is that same list).
py::list new_list(py::handle iterable) {
    // release() hands the one new reference on to the py::list, so it is neither counted twice nor
    // dropped.
    return py::reinterpret_steal<py::list>(qx::steal(PySequence_List(iterable.ptr())).release());
}

// GeoJSON puts longitude before latitude: lat 52, lon 4 gives [4, 52]. The altitude is not
// written. It reads the public `lat` and `lon`, so a subclass that overrides them is respected.
py::list position(py::handle point) {
    py::list out;
    out.append(point.attr(QX_NAME("lon")));
    out.append(point.attr(QX_NAME("lat")));
    return out;
}

// `cls.__init__`'s cooperative call on the base: super(cls, self).__init__(**kwargs).
void feature_init(py::handle cls, py::handle self, py::handle kwargs) {
    // `cls` must be the class whose `__init__` is running, not type(self). For an instance of a
    // subclass, super(type(self), self) would find the same `__init__` again and recurse without
    // end. The keywords end up in Feature_init, whose signature fixes the names that are accepted.
    qx::super(cls, self).attr(QX_NAME("__init__"))(**py::reinterpret_borrow<py::dict>(kwargs));
}

// ---- MapEntityLink, MapFeature ------------------------------------------------------------

QX_SIGNATURE(EntityLinkInitParams, "(self, label: str, entity_id: int) -> None");
py::object EntityLink_init(const EntityLinkInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_label"), p.label}, {QX_NAME("_entity_id"), p.entity_id}});
    return {};
}

py::object EntityLink_serialize(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("id")] = p.self.attr(QX_NAME("_entity_id"));
    // The label is written under "name", not under "label".
    out[QX_NAME("name")] = p.self.attr(QX_NAME("_label"));
    return out;
}

QX_SIGNATURE(FeatureInitParams,
             "(self, *, title: str = None, description: str = None, color: Color = DEFAULT_COLOR, "
             "entity_links: List[MapEntityLink] = None, "
             "identifier: Union[int, str] = None) -> None");
py::object Feature_init(const FeatureInitParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_title")) = p.title;
    self.attr(QX_NAME("_description")) = p.description;
    self.attr(QX_NAME("_color")) = p.color;
    // A given list is copied, so later changes to the caller's list do not reach the feature. None
    // and an empty list both become a fresh empty list.
    self.attr(QX_NAME("_entity_links")) = truthy(p.entity_links) ? new_list(p.entity_links) : py::list();
    self.attr(QX_NAME("_identifier")) = p.identifier;
    return {};
}

// Assembles the GeoJSON Feature from what Feature_init stored and from two properties that the
// concrete class supplies, `_geojson_properties` and `_geojson_geometry`. The dict is built anew
// on each access.
py::object Feature_geojson(const qx::Self& p) {
    py::handle self = p.self;
    py::dict properties;
    py::object title = self.attr(QX_NAME("_title")), description = self.attr(QX_NAME("_description"));
    // An empty or missing title, description or link list leaves its key out instead of writing
    // null.
    if (truthy(title)) properties[QX_NAME("title")] = title;
    if (truthy(description)) properties[QX_NAME("description")] = description;
    py::object links = self.attr(QX_NAME("_entity_links"));
    if (truthy(links)) {
        py::list serialized;
        for (py::handle link : links) serialized.append(link.attr(QX_NAME("_serialize"))());
        properties[QX_NAME("entity-links")] = serialized;
    }
    // Merged last, so on an equal key the value of the concrete class replaces the one set above.
    properties.attr(QX_NAME("update"))(self.attr(QX_NAME("_geojson_properties")));
    py::dict feature;
    feature[QX_NAME("type")] = "Feature";
    feature[QX_NAME("properties")] = properties;
    feature[QX_NAME("geometry")] = self.attr(QX_NAME("_geojson_geometry"));
    py::object identifier = self.attr(QX_NAME("_identifier"));
    // GeoJSON keeps the id beside "properties", not inside it. It is written only when truthy, the
    // same test that GeoJSONSubResult_serialize applies to features in interaction groups.
    if (truthy(identifier)) feature[QX_NAME("id")] = identifier;
    return feature;
}

// ---- MapPoint -----------------------------------------------------------------------------

const char* const ICONS[] = {"arrow-down",
                             "arrow-left",
                             "arrow-right",
                             "arrow-up",
                             "chevron-down",
                             "chevron-left",
                             "chevron-right",
                             "chevron-up",
                             "circle",
                             "circle-filled",
                             "cross",
                             "diamond",
                             "diamond-horizontal",
                             "drop",
                             "exclamation-circle",
                             "exclamation-circle-filled",
                             "message",
                             "minus",
                             "minus-circle",
                             "minus-circle-filled",
                             "pin",
                             "pin-add",
                             "pin-edit",
                             "plus",
                             "plus-circle",
                             "plus-circle-filled",
                             "plus-thick",
                             "quenyx",
                             "question-circle",
                             "question-circle-filled",
                             "square",
                             "square-filled",
                             "star",
                             "triangle",
                             "triangle-down",
                             "triangle-down-filled",
                             "triangle-filled",
                             "triangle-left",
                             "triangle-left-filled",
                             "triangle-right",
                             "triangle-right-filled",
                             "warning",
                             "warning-filled",
                             "wye"};

// Anything that is not a str counts as different without being compared, so no foreign `__eq__` is
// run for it.
bool equals_text(py::handle value, const char* text) {
    return PyUnicode_Check(value.ptr()) && py::reinterpret_borrow<py::object>(value).equal(py::str(text));
}

// Each is set when init_map_features builds its class, and the matching constructor needs it for
// its super() call.
py::handle MapPoint_cls, MapPolyline_cls, MapLine_cls, MapPolygon_cls, MapCircle_cls;

QX_SIGNATURE(MapPointInitParams,
             "(self, lat: float, lon: float, alt: float = 0, *, icon: str = None, "
             "size: Literal['small', 'medium', 'large'] = 'medium', **kwargs: Any) -> None");
py::object MapPoint_init(const MapPointInitParams& p) {
    // self, lat, lon, alt, icon, size, kwargs
    feature_init(MapPoint_cls, p.self, p.kwargs);
    py::object icon = qx::borrow(p.icon);
    // An unknown icon only warns and becomes "pin", whereas an unknown size below raises. A falsy
    // icon such as None skips the check and is stored as it is.
    if (truthy(icon)) {
        bool known = false;
        // Once `known` is true, || skips the remaining comparisons.
        for (const char* name : ICONS) known = known || equals_text(icon, name);
        if (!known) {
            qx::warn(PyExc_UserWarning, "'" + qx::shown(icon) +
                                            "' is not a valid icon (see docstring for all available icons). Icon is "
                                            "set to default ('pin').");
            icon = py::str("pin");
        }
    }
    // Raises before any of the point's own attributes is set; the inherited feature attributes are
    // already there by then.
    if (!equals_text(p.size, "small") && !equals_text(p.size, "medium") && !equals_text(p.size, "large"))
        qx::raise(PyExc_ValueError, "Marker size should be one of 'small', 'medium', 'large'");
    py::handle self = p.self;
    self.attr(QX_NAME("_lat")) = p.lat;
    self.attr(QX_NAME("_lon")) = p.lon;
    self.attr(QX_NAME("_alt")) = p.alt;
    self.attr(QX_NAME("_icon")) = icon;
    self.attr(QX_NAME("_size")) = p.size;
    return {};
}

QX_SIGNATURE(MapPointFromGeoPointParams,
             "(cls, point: GeoPoint, *, icon: str = None, "
             "size: Literal['small', 'medium', 'large'] = 'medium', "
             "**kwargs: Any) -> 'MapPoint'");
py::object MapPoint_from_geo_point(const MapPointFromGeoPointParams& p) {
    // cls, point, icon, size, kwargs
    py::dict kwargs;
    // Passed by name, together with icon and size, to the constructor of `cls`. The geographic
    // point's altitude is not taken over; a caller can give `alt` as an extra keyword.
    kwargs[QX_NAME("lat")] = p.point.attr(QX_NAME("lat"));
    kwargs[QX_NAME("lon")] = p.point.attr(QX_NAME("lon"));
    kwargs[QX_NAME("icon")] = p.icon;
    kwargs[QX_NAME("size")] = p.size;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    // Merges the extra keywords by hand so that a repeated name raises a TypeError, as a Python
    // call would; a plain update would silently replace the value. Since `icon` and `size` are
    // parameters of their own, only "lat" and "lon" can collide: from_geo_point(p, lat=1) raises.
    // The loop yields borrowed references and needs p.kwargs to stay unchanged, so additions go to
    // the local dict.
    while (PyDict_Next(p.kwargs.ptr(), &pos, &key, &value)) {
        int present = PyDict_Contains(kwargs.ptr(), key);  // a key's `__eq__` may fail
        if (present < 0) throw py::error_already_set();
        if (present)
            qx::raise(PyExc_TypeError, qx::shown(p.cls.attr(QX_NAME("__name__"))) +
                                           "() got multiple values for keyword argument '" + qx::shown(key) + "'");
        qx::set_item(kwargs, key, value);
    }
    // Calls `cls`, so a subclass gets an instance of itself, provided that its constructor takes
    // these keywords.
    return p.cls(**kwargs);
}

py::object MapPoint_lat(const qx::Self& p) { return p.self.attr(QX_NAME("_lat")); }
py::object MapPoint_lon(const qx::Self& p) { return p.self.attr(QX_NAME("_lon")); }
py::object MapPoint_alt(const qx::Self& p) { return p.self.attr(QX_NAME("_alt")); }

py::object MapPoint_properties(const qx::Self& p) {
    py::dict out;
    // `_color` was set by Feature_init through feature_init. The other two were checked in
    // MapPoint_init.
    out[QX_NAME("marker-color")] = p.self.attr(QX_NAME("_color")).attr(QX_NAME("hex"));
    out[QX_NAME("marker-size")] = p.self.attr(QX_NAME("_size"));
    out[QX_NAME("icon")] = p.self.attr(QX_NAME("_icon"));
    return out;
}

// The caller supplies the nesting that the type needs: one position for "Point", a list of
// positions for "LineString", a list of rings for "Polygon".
py::dict geometry(const char* type, py::object coordinates) {
    py::dict out;
    out[QX_NAME("type")] = type;
    out[QX_NAME("coordinates")] = coordinates;
    return out;
}

py::object MapPoint_geometry(const qx::Self& p) { return geometry("Point", position(p.self)); }

// ---- MapPolyline, MapLine, MapPolygon ------------------------------------------------------

QX_SIGNATURE(MapPolylineInitParams, "(self, *points: MapPoint, **kwargs: Any) -> None");
py::object MapPolyline_init(const MapPolylineInitParams& p) {
    feature_init(MapPolyline_cls, p.self, p.kwargs);
    // `*points` arrives as a tuple, so its size can be read directly. MapLine passes exactly two
    // and so always meets the limit.
    if (PyTuple_GET_SIZE(p.points.ptr()) < 2)
        qx::raise(PyExc_ValueError, "MapPolyline should have at least two points.");
    p.self.attr(QX_NAME("_points")) = p.points;
    return {};
}

// Each point becomes a plain MapPoint with default icon and size. Keywords given to
// from_geo_polyline or from_geo_polygon go to the shape, not to its points.
py::list map_points(py::handle geo_shape) {
    py::list points;
    py::object factory = ns[QX_NAME("MapPoint")].attr(QX_NAME("from_geo_point"));
    for (py::handle point : geo_shape.attr(QX_NAME("points"))) points.append(factory(point));
    return points;
}

QX_SIGNATURE(MapPolylineFromGeoPolylineParams, "(cls, polyline: GeoPolyline, **kwargs: Any) -> 'MapPolyline'");
py::object MapPolyline_from_geo_polyline(const MapPolylineFromGeoPolylineParams& p) {
    // Unpacked into separate arguments because the constructor takes `*points`; the polygon's
    // constructor takes the list itself.
    return p.cls(*py::tuple(map_points(p.polyline)), **py::reinterpret_borrow<py::dict>(p.kwargs));
}

// Returns a new list, so adding to it or removing from it does not change the shape. The elements
// are the same MapPoint objects. Polylines and polygons share this getter.
py::object points_list(const qx::Self& p) { return new_list(p.self.attr(QX_NAME("_points"))); }

// Lines have no area, so unlike stroke_and_fill this writes no "fill".
py::object stroke(const qx::Self& p) {
    py::dict out;
    out[QX_NAME("stroke")] = p.self.attr(QX_NAME("_color")).attr(QX_NAME("hex"));
    return out;
}

py::object stroke_and_fill(const qx::Self& p) {
    py::dict out;
    py::object hex = p.self.attr(QX_NAME("_color")).attr(QX_NAME("hex"));
    out[QX_NAME("stroke")] = hex;
    out[QX_NAME("fill")] = hex;
    return out;
}

py::object MapPolyline_geometry(const qx::Self& p) {
    py::list coordinates;
    // The order of the points is the order of the line, and the line is not closed.
    for (py::handle point : p.self.attr(QX_NAME("_points"))) coordinates.append(position(point));
    return geometry("LineString", coordinates);
}

QX_SIGNATURE(MapLineInitParams, "(self, start_point: MapPoint, end_point: MapPoint, **kwargs: Any) -> None");
py::object MapLine_init(const MapLineInitParams& p) {
    // The polyline constructor stores the two points as the tuple `_points`, which the getters
    // below index. `_points` is therefore the one place where the ends are kept.
    qx::super(MapLine_cls, p.self)
        .attr(QX_NAME("__init__"))(p.start_point, p.end_point, **py::reinterpret_borrow<py::dict>(p.kwargs));
    return {};
}

py::object MapLine_start(const qx::Self& p) { return p.self.attr(QX_NAME("_points"))[py::int_(0)]; }
// Index -1 is the last of the two points, the same as index 1.
py::object MapLine_end(const qx::Self& p) { return p.self.attr(QX_NAME("_points"))[py::int_(-1)]; }

QX_SIGNATURE(MapPolygonInitParams,
             "(self, points: List[MapPoint], *, holes: List['MapPolygon'] = None, "
             "**kwargs: Any) -> None");
py::object MapPolygon_init(const MapPolygonInitParams& p) {
    // self, points, holes, kwargs
    feature_init(MapPolygon_cls, p.self, p.kwargs);
    // Needs an object with a length, so a generator raises a TypeError here. The limit is three
    // distinct entries; the closing position is not expected from the caller, since ring() adds
    // it.
    Py_ssize_t n = py::len(p.points);
    if (n < 3) qx::raise(PyExc_ValueError, "MapPolygon should have at least three points");
    bool holes = truthy(p.holes);
    if (holes)
        for (py::handle hole : p.holes)
            if (truthy(hole.attr(QX_NAME("_holes")))) {
                // One warning per constructor call, then the loop stops. The polygon is still
                // built, but MapPolygon_geometry reads only the `_points` of a hole, so the holes
                // of a hole are not drawn.
                qx::warn(PyExc_UserWarning,
                         "The keyword argument 'holes' should not be used on a MapPolygon which is already a hole "
                         "itself.");
                break;
            }
    // The caller's own sequence is kept, not a copy, in contrast to the list that the `points`
    // property hands out.
    p.self.attr(QX_NAME("_points")) = p.points;
    p.self.attr(QX_NAME("_holes")) = holes ? qx::borrow(p.holes) : py::list();
    return {};
}

QX_SIGNATURE(MapPolygonFromGeoPolygonParams, "(cls, polygon: GeoPolygon, **kwargs: Any) -> 'MapPolygon'");
py::object MapPolygon_from_geo_polygon(const MapPolygonFromGeoPolygonParams& p) {
    return p.cls(map_points(p.polygon), **py::reinterpret_borrow<py::dict>(p.kwargs));
}

py::object MapPolygon_holes(const qx::Self& p) { return new_list(p.self.attr(QX_NAME("_holes"))); }

// Writes the points in the given order and then the first position once more, because GeoJSON
// wants a ring closed: three points give four positions. `points` must be indexable and not empty;
// MapPolygon_init ensures at least three.
py::list ring(py::handle points) {
    py::list out;
    for (py::handle point : points) out.append(position(point));
    out.append(position(points[py::int_(0)]));
    return out;
}

py::object MapPolygon_geometry(const qx::Self& p) {
    py::list rings;
    // The outer boundary must come first, since GeoJSON reads the first ring as the exterior and
    // each later one as a hole.
    rings.append(ring(p.self.attr(QX_NAME("_points"))));
    for (py::handle hole : p.self.attr(QX_NAME("_holes"))) rings.append(ring(hole.attr(QX_NAME("_points"))));
    return geometry("Polygon", rings);
}

// ---- MapCircle ----------------------------------------------------------------------------

QX_SIGNATURE(MapCircleInitParams,
             "(self, center: MapPoint, radius: float, *, num_edges: int = 64, "
             "**kwargs: Any) -> None");
py::object MapCircle_init(const MapCircleInitParams& p) {
    feature_init(MapCircle_cls, p.self, p.kwargs);
    // The comparisons run on the Python objects, so a radius of any numeric type is accepted and
    // kept unconverted.
    if (qx::compare(p.radius, py::int_(0), Py_LE))
        qx::raise(PyExc_ValueError, "MapCircle radius must be larger than 0");
    // Three edges make a triangle, the smallest closed ring. 2 raises, 3 passes.
    if (qx::less(p.num_edges, py::int_(3))) qx::raise(PyExc_ValueError, "MapCircle should have at least 3 edges");
    // The ring is not computed here. MapCircle_geometry reads these attributes on each access, so
    // a changed centre or radius shows in the next GeoJSON built from the circle.
    p.self.attr(QX_NAME("center")) = p.center;
    p.self.attr(QX_NAME("radius")) = p.radius;
    p.self.attr(QX_NAME("_num_edges")) = p.num_edges;
    return {};
}

double as_double(py::handle value) {
    double d = PyFloat_AsDouble(value.ptr());
    // -1.0 is also a valid value; only a pending Python error tells failure from a real -1.0.
    if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return d;
}

// The ring on a sphere of the equatorial radius, from north clockwise; closed by repeating its
// first position exactly.
py::object MapCircle_geometry(const qx::Self& p) {
    const double deg_to_rad = M_PI / 180.0, rad_to_deg = 180.0 / M_PI;
    py::object center = p.self.attr(QX_NAME("center"));
    // The radius as an angle in radians seen from the centre of the sphere: 6378.137 m gives
    // 0.001, about 0.057 degrees of latitude. The division is Python's, so it works on whatever
    // numeric type the radius has.
    double distance =
        as_double(qx::steal(PyNumber_TrueDivide(p.self.attr(QX_NAME("radius")).ptr(), py::int_(6378137).ptr())));
    double lat0 = as_double(center.attr(QX_NAME("lat"))) * deg_to_rad,
           lon0 = as_double(center.attr(QX_NAME("lon"))) * deg_to_rad;
    // PyNumber_Index takes only integers, so 64.0 raises a TypeError here. With nullptr as the
    // exception type, a value outside the Py_ssize_t range is clipped to its limit instead of
    // raising.
    Py_ssize_t edges =
        PyNumber_AsSsize_t(qx::steal(PyNumber_Index(p.self.attr(QX_NAME("_num_edges")).ptr())).ptr(), nullptr);
    if (edges == 0) {  // as the bearing's division would
        qx::raise(PyExc_ZeroDivisionError, "float division by zero");
    }
    py::list coordinates;
    for (Py_ssize_t i = 0; i < edges; ++i) {
        // With 64 edges, i = 0 points north, i = 16 east, i = 32 south and i = 48 west. The last
        // step stops short of the full turn; the closing position is added after the loop.
        double angle = 2 * M_PI * static_cast<double>(i) / static_cast<double>(edges);
        // The point reached from the centre by going `distance` along a great circle at this
        // bearing. For a centre on the equator and angle 0 it reduces to asin(sin(distance)), so
        // the latitude is `distance` itself.
        double lat =
            std::asin(std::sin(lat0) * std::cos(distance) + std::cos(lat0) * std::sin(distance) * std::cos(angle));
        // Uses the latitude just computed, so the two lines cannot change places. Going due north,
        // sin(angle) is 0 and, as long as the pole is not crossed, the longitude stays that of the
        // centre.
        double lon = lon0 + std::atan2(std::sin(angle) * std::sin(distance) * std::cos(lat0),
                                       std::cos(distance) - std::sin(lat0) * std::sin(lat));
        py::list point;
        // Longitude first, as in position().
        point.append(py::float_(lon * rad_to_deg));
        point.append(py::float_(lat * rad_to_deg));
        coordinates.append(point);
    }
    // Copying the first position gives equal numbers, which computing i == edges would not
    // guarantee, as sin(2 * pi) is not exactly 0 in doubles. 64 edges thus give 65 positions. The
    // slice is a separate list, so the two ends do not share one object. The test matters for a
    // negative count, where the loop adds nothing and there is no first position.
    if (edges > 0) coordinates.append(qx::steal(PyList_GetSlice(coordinates[py::int_(0)].ptr(), 0, 2)));
    py::list rings;
    // A Polygon holds a list of rings; the circle has only the outer one.
    rings.append(coordinates);
    return geometry("Polygon", rings);
}

// ---- MapLegend, MapLabel ------------------------------------------------------------------

QX_SIGNATURE(MapLegendInitParams, "(self, entries: List[Tuple[Color, str]]) -> None");
py::object MapLegend_init(const MapLegendInitParams& p) {
    // Stored without a check. Each entry must be a pair of a Color and its label, which
    // MapLegend_serialize takes apart.
    p.self.attr(QX_NAME("_entries")) = p.entries;
    return {};
}

QX_SIGNATURE(MapLegendFromDataParams, "(cls, data: List[dict]) -> 'MapLegend'");
// Reads what MapLegend_serialize writes: {"color": hex, "label": text} becomes the pair (Color,
// text). An empty list gives a legend without entries.
py::object MapLegend_from_data(const MapLegendFromDataParams& p) {
    py::list entries;
    py::object from_hex = ns[QX_NAME("Color")].attr(QX_NAME("from_hex"));
    for (py::handle entry : p.data)
        entries.append(py::make_tuple(from_hex(entry[QX_NAME("color")]), entry[QX_NAME("label")]));
    return p.cls(entries);
}

py::object MapLegend_serialize(const qx::Self& p) {
    py::list out;
    for (py::handle entry : p.self.attr(QX_NAME("_entries"))) {
        // The colour is the first member of the pair and the label the second, hence `key` and
        // `value`.
        Pair pair = pair_of(entry);
        py::dict d;
        d[QX_NAME("color")] = pair.key.attr(QX_NAME("hex"));
        d[QX_NAME("label")] = pair.value;
        out.append(d);
    }
    return out;
}

QX_SIGNATURE(MapLabelInitParams,
             "(self, lat: float, lon: float, text: str, scale: float, *, "
             "fixed_size: bool = False) -> None");
// Stores the values as given, without range checks on the position or the scale.
py::object MapLabel_init(const MapLabelInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_lat"), p.lat},
                           {QX_NAME("_lon"), p.lon},
                           {QX_NAME("_text"), p.text},
                           {QX_NAME("_scale"), p.scale},
                           {QX_NAME("_fixed_size"), p.fixed_size}});
    return {};
}

QX_SIGNATURE(MapLabelFromDataParams, "(cls, data: dict) -> 'MapLabel'");
py::object MapLabel_from_data(const MapLabelFromDataParams& p) {
    py::handle data = p.data;
    py::dict kwargs;
    // `fixed_size` is keyword-only in the constructor, so it cannot follow the four positional
    // values. Each of the five keys must be present; a missing one raises a KeyError.
    kwargs[QX_NAME("fixed_size")] = data[QX_NAME("fixed_size")];
    return p.cls(data[QX_NAME("lat")], data[QX_NAME("lon")], data[QX_NAME("text")], data[QX_NAME("scale")], **kwargs);
}

// Writes the same five keys that MapLabel_from_data reads, so a label survives the round trip.
py::object MapLabel_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::dict out;
    out[QX_NAME("lat")] = self.attr(QX_NAME("_lat"));
    out[QX_NAME("lon")] = self.attr(QX_NAME("_lon"));
    out[QX_NAME("text")] = self.attr(QX_NAME("_text"));
    out[QX_NAME("scale")] = self.attr(QX_NAME("_scale"));
    out[QX_NAME("fixed_size")] = self.attr(QX_NAME("_fixed_size"));
    return out;
}

// ---- _GeoJSONSubResult --------------------------------------------------------------------

QX_SIGNATURE(GeoJSONSubResultInitParams,
             "(self, geojson: dict, labels: List[MapLabel] = None, "
             "legend: MapLegend = None, interaction_groups: Dict[str, "
             "Sequence[Union[int, str, MapFeature]]] = None) -> None");
py::object GeoJSONSubResult_init(const GeoJSONSubResultInitParams& p) {
    // Only stores. Labels, legend and groups are turned into plain data in
    // GeoJSONSubResult_serialize, which is also where a feature without an identifier is refused.
    qx::set_attrs(p.self, {{QX_NAME("geojson"), p.geojson},
                           {QX_NAME("labels"), p.labels},
                           {QX_NAME("legend"), p.legend},
                           {QX_NAME("interaction_groups"), p.interaction_groups}});
    return {};
}

// Replaces each absent part with an empty one, so the output always has the same four keys and
// GeoJSONSubResult_deserialize can read labels and legend without testing for null.
py::object GeoJSONSubResult_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::object given = self.attr(QX_NAME("interaction_groups"));
    py::object groups_in = truthy(given) ? given : py::dict();
    py::object feature_cls = ns[QX_NAME("MapFeature")];
    py::dict groups;
    for (py::handle name : groups_in) {
        py::list ids;
        for (py::handle item : groups_in[name]) {
            // A group may mix features and bare identifiers: a feature with the identifier "x"
            // next to the number 7 gives ["x", 7]. Bare identifiers are passed on without being
            // looked up among the features.
            if (py::isinstance(item, feature_cls)) {
                py::object identifier = item.attr(QX_NAME("_identifier"));
                // The group refers to a feature by its id, and Feature_geojson writes that id only
                // when it is truthy. Without this test the group could name something that the
                // GeoJSON does not contain.
                if (!truthy(identifier))
                    qx::raise(PyExc_ValueError, "MapFeature added to interaction group '" + qx::shown(name) +
                                                    "' does not have its identifier set.");
                ids.append(identifier);
            } else {
                ids.append(item);
            }
        }
        // The ids go into new lists, so the caller's groups keep their feature objects.
        qx::set_item(groups, name, ids);
    }
    py::list labels;
    py::object given_labels = self.attr(QX_NAME("labels"));
    if (truthy(given_labels))
        for (py::handle label : given_labels) labels.append(label.attr(QX_NAME("_serialize"))());
    py::object legend = self.attr(QX_NAME("legend"));
    py::dict out;
    qx::set_item(out, QX_NAME("geojson"), self.attr(QX_NAME("geojson")));
    qx::set_item(out, QX_NAME("labels"), labels);
    // Without a legend, an empty MapLegend is serialized in its place, which gives an empty list.
    qx::set_item(out, QX_NAME("legend"),
                 truthy(legend) ? legend.attr(QX_NAME("_serialize"))()
                                : ns[QX_NAME("MapLegend")](py::list()).attr(QX_NAME("_serialize"))());
    qx::set_item(out, QX_NAME("interaction_groups"), groups);
    return out;
}

QX_SIGNATURE(GeoJSONSubResultDeserializeParams, "(data: dict, *, api: '_API', workspace_id: int) -> Any");
py::object GeoJSONSubResult_deserialize(const GeoJSONSubResultDeserializeParams& p) {
    py::handle data = p.data;
    py::list labels;
    py::object label_cls = ns[QX_NAME("MapLabel")];
    // The labels are all built before the dict is touched, so a malformed label leaves `data` as
    // it was.
    for (py::handle label : data[QX_NAME("labels")]) labels.append(label_cls.attr(QX_NAME("_from_data"))(label));
    qx::set_item(data, QX_NAME("labels"), labels);
    // Written into the caller's dict, which is also what is returned. "geojson" and
    // "interaction_groups" stay as they came, so the groups hold identifiers and not MapFeature
    // objects.
    qx::set_item(data, QX_NAME("legend"),
                 ns[QX_NAME("MapLegend")].attr(QX_NAME("_from_data"))(data[QX_NAME("legend")]));
    return qx::borrow(p.data);
}

// ---- results ------------------------------------------------------------------------------

py::handle GeoJSONResult_cls, GeoJSONAndDataResult_cls, MapResult_cls, MapAndDataResult_cls;

// The attributes shared by the results with and without data. geojson_part reads them back under
// these names.
void store_map(py::handle self, py::handle labels, py::handle legend, py::handle groups) {
    self.attr(QX_NAME("labels")) = labels;
    self.attr(QX_NAME("legend")) = legend;
    self.attr(QX_NAME("interaction_groups")) = groups;
}

QX_SIGNATURE(GeoJSONResultInitParams,
             "(self, geojson: dict, labels: List[MapLabel] = None, "
             "legend: MapLegend = None, *, interaction_groups: Dict[str, "
             "Sequence[Union[int, str, MapFeature]]] = None) -> None");
py::object GeoJSONResult_init(const GeoJSONResultInitParams& p) {
    init_version(GeoJSONResult_cls, p.self);
    // Written to `_geojson` and not through the `geojson` property: MapResult's constructor also
    // comes through here, and its property refuses assignment.
    p.self.attr(QX_NAME("_geojson")) = p.geojson;
    store_map(p.self, p.labels, p.legend, p.interaction_groups);
    return {};
}

QX_SIGNATURE(GeoJSONAndDataResultInitParams,
             "(self, geojson: dict, data: DataGroup, labels: List[MapLabel] = None, "
             "legend: MapLegend = None, *, interaction_groups: Dict[str, "
             "Sequence[Union[int, str, MapFeature]]] = None) -> None");
py::object GeoJSONAndDataResult_init(const GeoJSONAndDataResultInitParams& p) {
    init_version(GeoJSONAndDataResult_cls, p.self);
    p.self.attr(QX_NAME("_geojson")) = p.geojson;
    // Kept on the result itself; with_data is later given the whole result and not just its image
    // or map part.
    p.self.attr(QX_NAME("data")) = p.data;
    store_map(p.self, p.labels, p.legend, p.interaction_groups);
    return {};
}

py::object geojson_get(const qx::Self& p) { return p.self.attr(QX_NAME("_geojson")); }
py::object geojson_set(const qx::SelfValue& p) {
    // The next read of `_sub_results` picks up the new value, because the part is built on access.
    p.self.attr(QX_NAME("_geojson")) = p.value;
    return {};
}
// The setter for the map results, whose GeoJSON is derived from their features. Assigning it alone
// would leave `_features` and `_geojson` out of step, so callers assign `features` instead.
py::object geojson_refused(const qx::SelfValue&) {
    not_implemented();
    return {};
}

// Collects the current attributes each time, so labels, legend or groups changed after
// construction are used.
py::object geojson_part(py::handle self) {
    return ns[QX_NAME("_GeoJSONSubResult")](self.attr(QX_NAME("_geojson")), self.attr(QX_NAME("labels")),
                                            self.attr(QX_NAME("legend")), self.attr(QX_NAME("interaction_groups")));
}

py::object GeoJSONResult_sub_results(const qx::Self& p) { return one(geojson_part(p.self)); }
py::object GeoJSONAndDataResult_sub_results(const qx::Self& p) { return with_data(geojson_part(p.self), p.self); }

QX_SIGNATURE(MapResultFeaturesToGeojsonParams, "(features: List[MapFeature]) -> dict");
// Reads each feature's `_geojson`, which builds that feature's dict at this moment. The collection
// is a snapshot: a feature changed later does not alter it. No features give a collection with an
// empty list.
py::object MapResult_features_to_geojson(const MapResultFeaturesToGeojsonParams& p) {
    py::list features;
    for (py::handle feature : p.features) features.append(feature.attr(QX_NAME("_geojson")));
    py::dict out;
    out[QX_NAME("type")] = "FeatureCollection";
    out[QX_NAME("features")] = features;
    return out;
}

py::object to_geojson(py::handle features) {
    // Goes through the MapResult class for both map results, though MapAndDataResult does not
    // derive from it, so MapResult must be in `ns` before either is used.
    return ns[QX_NAME("MapResult")].attr(QX_NAME("_features_to_geojson"))(features);
}

py::dict groups_keyword(py::handle groups) {
    py::dict kwargs;
    // The base constructors take the groups as a keyword-only argument, so they are wrapped for
    // `**`.
    qx::set_item(kwargs, QX_NAME("interaction_groups"), groups);
    return kwargs;
}

QX_SIGNATURE(MapResultInitParams,
             "(self, features: List[MapFeature], labels: List[MapLabel] = None, "
             "legend: MapLegend = None, *, interaction_groups: Dict[str, Sequence[Union[int, "
             "str, MapFeature]]] = None) -> None");
py::object MapResult_init(const MapResultInitParams& p) {
    // Built first, so a feature whose GeoJSON fails raises before anything on self is set.
    py::object geojson = to_geojson(p.features);
    qx::super(MapResult_cls, p.self)
        .attr(QX_NAME("__init__"))(geojson, p.labels, p.legend, **groups_keyword(p.interaction_groups));
    // Keeps the caller's own list beside the GeoJSON made from it. Appending to that list later
    // does not update `_geojson`; assigning `features` does, through features_set.
    p.self.attr(QX_NAME("_features")) = p.features;
    return {};
}

QX_SIGNATURE(MapAndDataResultInitParams,
             "(self, features: List[MapFeature], data: DataGroup, "
             "labels: List[MapLabel] = None, legend: MapLegend = None, *, "
             "interaction_groups: Dict[str, Sequence[Union[int, str, "
             "MapFeature]]] = None) -> None");
py::object MapAndDataResult_init(const MapAndDataResultInitParams& p) {
    py::object geojson = to_geojson(p.features);
    qx::super(MapAndDataResult_cls, p.self)
        .attr(QX_NAME("__init__"))(geojson, p.data, p.labels, p.legend, **groups_keyword(p.interaction_groups));
    p.self.attr(QX_NAME("_features")) = p.features;
    return {};
}

// Returns the stored object itself and not a copy, unlike the `points` and `holes` getters of the
// shapes.
py::object features_get(const qx::Self& p) { return p.self.attr(QX_NAME("_features")); }

// The new features are kept only once their GeoJSON has been built.
py::object features_set(const qx::SelfValue& p) {
    // May raise on a bad feature; both attributes then still hold the old, matching pair.
    py::object geojson = to_geojson(p.value);
    p.self.attr(QX_NAME("_features")) = p.value;
    p.self.attr(QX_NAME("_geojson")) = geojson;
    return {};
}

const char* const FEATURE_KWARGS_DOC =
    ":param kwargs: the arguments of MapFeature: title, description, color, entity_links, identifier.\n";
const char* const GROUPS_DOC =
    ":param interaction_groups: named groups of feature identifiers (or features) that map interactions can\n"
    "    select from ::version(v13.2.0)\n";

}  // namespace

void init_map_features(qx::Module& m) {
    // release() gives up ownership without dropping the reference, so the plain handle stays valid
    // for all the class definitions below.
    py::handle abc_meta = qx::lookup<"abc">("ABCMeta").release();
    qx::Class link(m, "MapEntityLink");
    link.doc("A link from a map feature to an entity of the platform, offered when the feature is clicked.")
        .def({"__init__", EntityLink_init,
              ":param label: text shown for the link.\n:param entity_id: id of the linked entity.\n"})
        .def({"_serialize", "(self) -> dict", EntityLink_serialize});
    link.build();

    // Comes before the shapes because each derives from it. ABC and Color are looked up in `ns`
    // here and must already be there. The shapes define `_geojson_properties` and
    // `_geojson_geometry`, which Feature_geojson reads through self.
    qx::Class feature(m, "MapFeature", py::make_tuple(ns[QX_NAME("ABC")]), abc_meta);
    feature.doc("The base of every feature of a map view.")
        .def({"__init__",
              Feature_init,
              ":param title: title of the clickable feature.\n"
              ":param description: description of the clickable feature.\n"
              ":param color: colour of the feature.\n"
              ":param entity_links: links to entities, offered when the feature is clicked.\n"
              ":param identifier: identifier of the feature for map interactions ::version(v13.2.0)\n",
              {{"DEFAULT_COLOR", ns[QX_NAME("Color")].attr("quenyx_black")()}}})
        .property("_geojson", Feature_geojson)
        .property("_geojson_properties", abstract_hook, nullptr, nullptr, true)
        .property("_geojson_geometry", abstract_hook, nullptr, nullptr, true);
    py::object feature_cls = feature.build();

    const std::string point_doc(
        std::string("A marker on the map.\n\n:param lat: latitude in degrees.\n:param lon: longitude in degrees.\n"
                    ":param alt: altitude (not shown).\n:param icon: name of the marker's icon; one of ") +
        [] {
            // Lists the names as "'arrow-down', 'arrow-left', ..." from the same table that
            // MapPoint_init checks, so the docstring follows any change to ICONS.
            std::string names;
            for (const char* name : ICONS) names += std::string(names.empty() ? "'" : ", '") + name + "'";
            return names;
        }() +
        " ('pin' when none is given).\n:param size: 'small', 'medium' or 'large' ::version(v14.5.0)\n" +
        FEATURE_KWARGS_DOC);
    qx::Class point(m, "MapPoint", py::make_tuple(feature_cls), abc_meta);
    point.def({"__init__", MapPoint_init, point_doc.c_str()})
        .def_class(
            {"from_geo_point", MapPoint_from_geo_point,
             "A map point at a geographic point.\n\n:param size: 'small', 'medium' or 'large' ::version(v14.5.0)\n"})
        .property({"lat", "(self) -> float", MapPoint_lat})
        .property({"lon", "(self) -> float", MapPoint_lon})
        .property({"alt", "(self) -> float", MapPoint_alt})
        .property("_geojson_properties", MapPoint_properties)
        .property("_geojson_geometry", MapPoint_geometry);
    // From here on MapPoint_init can make its super() call.
    MapPoint_cls = qx::keep(point.build());

    qx::Class polyline(m, "MapPolyline", py::make_tuple(feature_cls), abc_meta);
    polyline.doc("A line on the map through two or more points.")
        .def({"__init__", MapPolyline_init, FEATURE_KWARGS_DOC})
        .def_class({"from_geo_polyline", MapPolyline_from_geo_polyline})
        .property({"points", "(self) -> List[MapPoint]", points_list})
        .property("_geojson_properties", stroke)
        .property("_geojson_geometry", MapPolyline_geometry);
    MapPolyline_cls = qx::keep(polyline.build());

    // Derives from the class built just above, so the polyline has to be built first. The line
    // inherits its points, properties and geometry, and adds only the constructor and the two end
    // points.
    qx::Class line(m, "MapLine", py::make_tuple(qx::borrow(MapPolyline_cls)), abc_meta);
    line.doc("A straight line on the map between two points.")
        .def({"__init__", MapLine_init, FEATURE_KWARGS_DOC})
        .property({"start_point", "(self) -> MapPoint", MapLine_start})
        .property({"end_point", "(self) -> MapPoint", MapLine_end});
    MapLine_cls = qx::keep(line.build());

    // Shares the points getter with the polyline but writes a ring instead of an open line, and
    // fills it.
    qx::Class polygon(m, "MapPolygon", py::make_tuple(feature_cls), abc_meta);
    polygon.doc("An area on the map bounded by three or more points, with optional holes.")
        .def({"__init__", MapPolygon_init,
              ":param points: the exterior boundary; the ring is closed when it is written.\n"
              ":param holes: polygons that form holes in this one.\n"})
        .def_class({"from_geo_polygon", MapPolygon_from_geo_polygon})
        .property({"points", "(self) -> List[MapPoint]", points_list})
        .property({"holes", "(self) -> List['MapPolygon']", MapPolygon_holes})
        .property("_geojson_properties", stroke_and_fill)
        .property("_geojson_geometry", MapPolygon_geometry);
    MapPolygon_cls = qx::keep(polygon.build());

    // Has no getters for centre and radius, since both are plain public attributes.
    qx::Class circle(m, "MapCircle", py::make_tuple(feature_cls), abc_meta);
    circle.doc("::version(v14.22.0)\n\nA circle on the map around a centre point, of a radius in metres.")
        .def({"__init__", MapCircle_init,
              ":param center: centre of the circle.\n:param radius: radius in metres.\n"
              ":param num_edges: number of edges of the polygon that stands for the circle.\n"})
        .property("_geojson_properties", stroke_and_fill)
        .property("_geojson_geometry", MapCircle_geometry);
    MapCircle_cls = qx::keep(circle.build());

    qx::Class legend(m, "MapLegend");
    legend.doc("A legend of a map view: entries that each pair a colour with a label.")
        .def({"__init__", MapLegend_init})
        .def_class({"_from_data", MapLegend_from_data})
        .def({"_serialize", "(self) -> List[dict]", MapLegend_serialize});
    legend.build();

    qx::Class label(m, "MapLabel");
    label
        .doc(
            "A text on the map at a latitude and longitude.\n\n"
            "Scale 0-5 is about the scale of countries, 6-10 of cities, 11-15 of neighbourhoods and streets,\n"
            "16-18 of individual houses.")
        .def({"__init__", MapLabel_init,
              ":param lat: latitude in degrees.\n:param lon: longitude in degrees.\n:param text: text displayed.\n"
              ":param scale: size of the text, on an exponential scale.\n"
              ":param fixed_size: True: the text keeps its size whatever the zoom level.\n"})
        .def_class({"_from_data", MapLabel_from_data})
        .def({"_serialize", "(self) -> dict", MapLabel_serialize});
    label.build();
}

void init_geojson_sub_result(qx::Module& m) {
    // Looks up `_SubResult` at once, so that class must be in `ns` first. MapLabel, MapLegend and
    // MapFeature are looked up only when a part is serialized or deserialized.
    qx::Class c(m, "_GeoJSONSubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("geojson"))
        .def({"__init__", GeoJSONSubResult_init})
        .def({"_serialize", "(self) -> dict", GeoJSONSubResult_serialize})
        .def_static({"_deserialize", GeoJSONSubResult_deserialize});
    c.build();
}

void init_map_results(qx::Module& m) {
    py::object base = ns[QX_NAME("_ViewResult")];
    const std::string doc(std::string(":param labels: text labels on the map.\n:param legend: the map's legend.\n") +
                          GROUPS_DOC);
    const std::string data_doc(":param data: the result data.\n" + doc);

    qx::Class g(m, "GeoJSONResult", py::make_tuple(base));
    g.doc("Container with the GeoJSON that should be shown in a GeoJSONView.")
        .attr("_view_type_name", py::str("geojson"))
        .def({"__init__", GeoJSONResult_init, doc.c_str()})
        .property("geojson", geojson_get, geojson_set)
        .property("_sub_results", GeoJSONResult_sub_results);
    // Kept before MapResult is defined, which uses it as its base.
    GeoJSONResult_cls = qx::keep(g.build());

    qx::Class gd(m, "GeoJSONAndDataResult", py::make_tuple(base));
    gd.doc("Container with the GeoJSON and result data that should be shown in a GeoJSONAndDataView.")
        .attr("_view_type_name", py::str("geojson_and_data"))
        .def({"__init__", GeoJSONAndDataResult_init, data_doc.c_str()})
        .property("geojson", geojson_get, geojson_set)
        .property("_sub_results", GeoJSONAndDataResult_sub_results);
    GeoJSONAndDataResult_cls = qx::keep(gd.build());

    // Inherits `_view_type_name` and `_sub_results`, so it is delivered as "geojson". What it adds
    // is the features and a `geojson` that can be read but not assigned.
    qx::Class mr(m, "MapResult", py::make_tuple(qx::borrow(GeoJSONResult_cls)));
    mr.doc("Container with the map features that should be shown in a MapView.")
        .def({"__init__", MapResult_init, (":param features: the map features.\n" + doc).c_str()})
        .property("features", features_get, features_set)
        .property("geojson", geojson_get, geojson_refused)
        .def_static({"_features_to_geojson", MapResult_features_to_geojson});
    MapResult_cls = qx::keep(mr.build());

    // The same arrangement on top of GeoJSONAndDataResult. The static `_features_to_geojson` is
    // not repeated here, because to_geojson takes it from MapResult.
    qx::Class md(m, "MapAndDataResult", py::make_tuple(qx::borrow(GeoJSONAndDataResult_cls)));
    md.doc("Container with the map features and result data that should be shown in a MapAndDataView.")
        .def({"__init__", MapAndDataResult_init, (":param features: the map features.\n" + data_doc).c_str()})
        .property("features", features_get, features_set)
        .property("geojson", geojson_get, geojson_refused);
    MapAndDataResult_cls = qx::keep(md.build());
}

}  // namespace views
