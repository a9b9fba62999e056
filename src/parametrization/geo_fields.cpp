// Geometry selection fields (`_GeometryField`, GeometrySelectField, GeometryMultiSelectField) and the
// map fields (`_GeoField`, the point, polyline and polygon fields and their list forms) with their
// value codecs.
#include "codecs.h"
#include "declared.h"
#include "field.h"
#include "qx_signatures.h"

namespace parametrization {
namespace {

using qx::borrow;

// Builds the Python classes for picking geometry objects and map shapes, and converts map values
// between shape objects and plain dicts and lists. The two init functions create the classes and
// fill the handles below, which later super calls and subclass statements read, so a base must be
// built before its subclasses. Shapes and lists are converted element by element through
// encode_with and decode_with, down to single points. On the way in, one undecodable element turns
// a whole shape into None and a whole list into an empty list, while a value of the wrong kind
// raises a TypeError.
py::handle GeometryField_cls, GeometryMultiSelectField_cls, GeoField_cls, GeoMultiField_cls;

// ---- geometry selection fields ---------------------------------------------------------------

QX_SIGNATURE(GeometryFieldValidateParams, "(self, name: str, *, view_methods: OrderedDict) -> None");
// An unset or empty `_view` passes unchecked. Otherwise the view must be a key of view_methods:
// with `_view` "a" and the keys "b" and "c", the ValueError names the field's class, its name and
// the view.
py::object GeometryField_validate(const GeometryFieldValidateParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods;
    py::object view = self.attr(QX_NAME("_view"));
    if (!qx::truthy(view)) return py::none();
    int found = PySequence_Contains(view_methods.ptr(), view.ptr());
    // A negative result means that the lookup itself raised, for instance on an unhashable view;
    // that Python error goes on unchanged instead of counting as "not found".
    if (found < 0) throw py::error_already_set();
    if (found) return py::none();
    qx::raise(PyExc_ValueError, "View method " + qx::repr(view) + " is defined in " +
                                    qx::shown(py::type::handle_of(self).attr(QX_NAME("__name__"))) + " " +
                                    qx::repr(name) + ", but could not be found in controller.");
}

QX_SIGNATURE(GeometryFieldDescribeParams,
             "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
             "**__: Any) -> dict");
// Assembles the description in insertion order: the shared head, then the three keys of this
// family, then the shared tail.
py::object GeometryField_describe(const GeometryFieldDescribeParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods;
    // Called through the instance, so a subclass's own `_validate` takes effect. Without
    // view_methods there is nothing to compare the view with, and the description is made
    // unchecked.
    if (!view_methods.is_none()) self.attr(QX_NAME("_validate"))(name, py::arg("view_methods") = view_methods);
    py::dict d = describe_head(self, name);
    qx::set_item(d, QX_NAME("default"), self.attr(QX_NAME("_default")));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    qx::set_item(d, QX_NAME("view"), self.attr(QX_NAME("_view")));
    describe_tail(d);
    return d;
}

// The selection limits, checked and stored once the base has taken the other parameters.
QX_PARAMS(GeometryMultiSelectFieldLimitsParams, self, ui_name, name, default_, visible, flex, description, view,
          min_select, max_select);
// Runs as the `then` step of the constructor declared in init_geometry_fields, which lists both
// limits as `unstored`: this call is what puts them on the instance. Its parameter names must
// match those of that constructor's signature.
py::object GeometryMultiSelectField_limits(const GeometryMultiSelectFieldLimitsParams& p) {
    store_selection_limits(p.self, p.min_select, p.max_select);
    return py::none();
}

QX_SIGNATURE(GeometryMultiSelectFieldDescribeParams,
             "(self, name: str, *, "
             "view_methods: Optional[OrderedDict] = None, **__: Any) -> dict");
// Extends the base description through super, so the view check and the shared keys come from
// GeometryField_describe unless a class in between overrides it. The two limits follow after the
// base's last key.
py::object GeometryMultiSelectField_describe(const GeometryMultiSelectFieldDescribeParams& p) {
    py::handle self = p.self;
    py::object base = qx::super(GeometryMultiSelectField_cls, self)
                          .attr(QX_NAME("_generate_entity_type"))(p.name, py::arg("view_methods") = p.view_methods);
    // Calls Python's `dict` on the base result, which makes a shallow copy: the keys added below
    // do not appear in the object that the base returned, and any mapping will do as that result.
    py::dict d = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyDict_Type))(base);
    qx::set_item(d, QX_NAME("min_select"), self.attr(QX_NAME("_min_select")));
    qx::set_item(d, QX_NAME("max_select"), self.attr(QX_NAME("_max_select")));
    return d;
}

// ---- map fields ------------------------------------------------------------------------------

// The default that the list fields hand on: an empty list for a false one.
QX_PARAMS(GeoMultiFieldDefaultParams, self, ui_name, name, default_);
// A false default, such as None or (), gives a new list on each call, so two fields never share
// one mutable default. A true default is handed on as the same object, not copied.
py::object GeoMultiField_default(const GeoMultiFieldDefaultParams& p) {
    return qx::truthy(p.default_) ? qx::borrow(p.default_) : py::list();
}

QX_SIGNATURE(GeoFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// View methods and settings arrive in `**__` and are ignored. The default goes in as
// encoded_default gives it, not as the raw attribute that the geometry fields store.
py::object GeoField_describe(const GeoFieldDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = describe_head(self, p.name);
    qx::set_item(d, QX_NAME("default"), encoded_default(self));
    describe_tail(d);
    return d;
}

QX_SIGNATURE(GeoSerializeParams, "(value: Any) -> Optional[Union[dict, list]]");
// Stands in the abstract base only; each concrete map field registers its own static encoder over
// it in init_geo_fields.
py::object GeoField_serialize_param(const GeoSerializeParams&) { qx::raise(PyExc_NotImplementedError); }

QX_SIGNATURE(GeoDeserializeParams, "(value: Any, **__: Any) -> Any");
// The decoding counterpart, likewise replaced in each concrete map field by the row's decoder.
py::object GeoField_deserialize_param(const GeoDeserializeParams&) { qx::raise(PyExc_NotImplementedError); }

}  // namespace

// -- encoders: each point, shape or element through the codec of its class

py::object encode_point(py::handle point) {
    py::dict d;
    qx::set_item(d, QX_NAME("lat"), point.attr(QX_NAME("lat")));
    qx::set_item(d, QX_NAME("lon"), point.attr(QX_NAME("lon")));
    return d;
}

namespace {
// A new list of `encode_with(codec, element)` of each element of `elements`, in order.
py::list encode_each(py::handle elements, Codec codec) {
    py::list out;
    for (py::handle element : elements) out.append(encode_with(codec, element));
    return out;
}
}  // namespace

py::object encode_polyline(py::handle shape) { return encode_each(shape.attr(QX_NAME("_points")), Codec::GeoPoint); }

// Closes the ring by repeating the first point at the end: a shape with points A, B, C becomes [A,
// B, C, A]. decode_polygon relies on this and drops the last entry again.
py::object encode_polygon(py::handle shape) {
    py::list out = encode_each(shape.attr(QX_NAME("_points")), Codec::GeoPoint);
    // Index 0 needs at least one point; an empty `_points` raises IndexError here instead of
    // giving an empty ring.
    py::object first = qx::steal(PySequence_GetItem(shape.attr(QX_NAME("_points")).ptr(), 0));
    // The first point is encoded a second time, so the codec runs once more for it than there are
    // points.
    out.append(encode_with(Codec::GeoPoint, first));
    return out;
}

py::object encode_points(py::handle value) { return encode_each(value, Codec::GeoPoint); }
py::object encode_polylines(py::handle value) { return encode_each(value, Codec::GeoPolyline); }
py::object encode_polygons(py::handle value) { return encode_each(value, Codec::GeoPolygon); }

// -- decoders

namespace {

// Exact types only: a bool, although a subclass of int, is refused, as are numeric texts and None.
// Range is not looked at here, so NaN passes on to the constructor.
bool is_coordinate(py::handle v) { return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); }

// Calls a shape constructor; its ValueError gives None.
py::object build_shape(const qx::Name& type, py::handle args) {
    PyObject* r = PyObject_Call(ns[type].ptr(), args.ptr(), nullptr);
    if (r) return qx::steal(r);
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    return py::none();
}

// GeoPointField._deserialize_param(element) of each element, or an empty object at the first None.
py::object decode_each_point(py::handle elements) {
    py::list points;
    for (py::handle element : elements) {
        py::object point = decode_with(Codec::GeoPoint, element, {});
        if (point.is_none()) return py::object();
        points.append(point);
    }
    return points;
}

// An iterator of `value`, or `message` as a TypeError raised `from None`.
py::object iterator_or_raise(py::handle value, const char* message) {
    PyObject* it = PyObject_GetIter(value.ptr());
    if (it) return qx::steal(it);
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    qx::raise_from(PyExc_TypeError, message, py::none());
}

// value[:-1]
py::object all_but_last(py::handle value) {
    py::object slice = qx::steal(PySlice_New(nullptr, py::int_(-1).ptr(), nullptr));
    return qx::steal(PyObject_GetItem(value.ptr(), slice.ptr()));
}

// The list decoders: each element through `codec`; an empty list at the first None.
py::object decode_list(py::handle value, Codec codec, const char* message) {
    py::object iterator = iterator_or_raise(value, message);
    py::list out;
    while (PyObject* item = PyIter_Next(iterator.ptr())) {
        py::object decoded = decode_with(codec, qx::steal(item), {});
        if (decoded.is_none()) return py::list();
        out.append(decoded);
    }
    // PyIter_Next returns null both at the end and on failure; without this test an error raised
    // halfway would pass for a complete list.
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

}  // namespace

// None and coordinates of another type give None, whereas a missing key raises. For {"lat": "52",
// "lon": 4} the text fails the first check and `lon` is never read; {"lat": 52, "lon": 4.5}
// reaches the GeoPoint constructor.
py::object decode_point(py::handle value, const DecodeKeywords&) {
    if (value.is_none()) return py::none();
    py::object lat = qx::steal(PyObject_GetItem(value.ptr(), QX_NAME("lat").ptr()));
    if (!is_coordinate(lat)) return py::none();
    py::object lon = qx::steal(PyObject_GetItem(value.ptr(), QX_NAME("lon").ptr()));
    if (!is_coordinate(lon)) return py::none();
    return build_shape(QX_NAME("GeoPoint"), py::make_tuple(lat, lon));
}

py::object decode_polyline(py::handle value, const DecodeKeywords&) {
    if (value.is_none()) return py::none();
    // The iterator is dropped at once: the call serves only to raise the readable TypeError before
    // any element is decoded. Errors from the elements themselves keep their own type and text.
    iterator_or_raise(value, "GeoPolyline must be constructed from a sequence of GeoPoints.");
    py::object points = decode_each_point(value);
    if (!points) return py::none();
    // The tuple becomes the positional arguments, so the constructor is called as GeoPolyline(p1,
    // p2, ...). If it raises ValueError, for instance over the number of points, the result is
    // None.
    return build_shape(QX_NAME("GeoPolyline"), qx::steal(PySequence_Tuple(points.ptr())));
}

// Undoes the closing of encode_polygon: [A, B, C, A] becomes GeoPolygon(A, B, C). The last entry
// is dropped without being compared with the first, so the input has to be a closed ring.
py::object decode_polygon(py::handle value, const DecodeKeywords&) {
    if (value.is_none()) return py::none();
    PyObject* test = nullptr;
    try {
        // A trial run that slices and iterates the value once, before decoding. It can fail in two
        // ways: all_but_last throws a C++ exception, caught below, or PySequence_List returns null
        // and leaves the Python error set.
        test = PySequence_List(all_but_last(value).ptr());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    if (!test) {
        // After a caught exception no Python error is pending, and the general message follows. A
        // pending error comes from PySequence_List, and only a TypeError may be replaced; anything
        // else is thrown on.
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        qx::raise_from(PyExc_TypeError, "GeoPolygon must be constructed from a sequence of GeoPoints.", py::none());
    }
    Py_DECREF(test);
    // Slices afresh, as the trial list was released. A TypeError from decoding an element now lies
    // outside the trial and keeps its own message.
    py::object points = decode_each_point(all_but_last(value));
    if (!points) return py::none();
    return build_shape(QX_NAME("GeoPolygon"), qx::steal(PySequence_Tuple(points.ptr())));
}

py::object decode_points(py::handle value, const DecodeKeywords&) {
    return decode_list(value, Codec::GeoPoint, "Could not create a list of GeoPoint objects: value is not a sequence.");
}
// Each element is itself a list of points. An element that decodes to None empties the whole
// result, but one that is not iterable raises the polyline decoder's TypeError.
py::object decode_polylines(py::handle value, const DecodeKeywords&) {
    return decode_list(value, Codec::GeoPolyline,
                       "Could not create a list of GeoPolyline objects: value is not a sequence.");
}
py::object decode_polygons(py::handle value, const DecodeKeywords&) {
    return decode_list(value, Codec::GeoPolygon,
                       "Could not create a list of GeoPolygon objects: value is not a sequence.");
}

namespace {

// The Python bodies of the codecs: (value) and (value, **__).
using Encode = py::object (*)(py::handle);
using Decode = py::object (*)(py::handle, const DecodeKeywords&);
QX_PARAMS(EncodeBodyParams, value);
// Taking the codec as a template argument makes each instantiation a separate plain function,
// which the table below can hold as a qx::Body.
template <Encode Body>
py::object encode_body(const EncodeBodyParams& p) {
    return Body(p.value);
}
QX_PARAMS(DecodeBodyParams, value, __);
template <Decode Body>
py::object decode_body(const DecodeBodyParams& p) {
    return Body(p.value, {});
}

// ---- declaration table of the six concrete map fields ----------------------------------------

struct GeoRow {
    const char* name;
    bool multi;
    // Becomes the class attribute `_type`.
    const char* type;
    const char* shape;    // annotation of `default` and of the encoder's value
    const char* encoded;  // result annotation of the encoder
    const char* decoded;  // result annotation of the decoder
    // Registered as the static methods `_serialize_param` and `_deserialize_param` of the class.
    qx::Body encode, decode;
    const char* doc;
};

py::handle GeoPoint_cls, GeoPolyline_cls, GeoPolygon_cls, GeoMultiPoint_cls, GeoMultiPolyline_cls, GeoMultiPolygon_cls;
// Same order as the rows of kGeoFields: one index picks the row, its signature and the handle to
// fill, so a new field needs its entry at the same place in both tables.
py::handle* const geo_classes[6] = {&GeoPoint_cls,      &GeoPolyline_cls,      &GeoPolygon_cls,
                                    &GeoMultiPoint_cls, &GeoMultiPolyline_cls, &GeoMultiPolygon_cls};

// The order carries meaning: init_geo_fields builds rows 0 to 2 on `_GeoField` and rows 3 to 5 on
// `_GeoMultiField`, by position.
const GeoRow kGeoFields[] = {
    {"GeoPointField", false, "geo_point", "'GeoPoint'", "dict", "Optional['GeoPoint']", encode_body<encode_point>,
     decode_body<decode_point>,
     "Field to select a geographical location on a map view or GeoJSON view. See :class:`Field` for the "
     "parameters.\n\nThe value in the params is a :class:`GeoPoint`.\n"},
    {"GeoPolylineField", false, "geo_polyline", "'GeoPolyline'", "List[dict]", "Optional['GeoPolyline']",
     encode_body<encode_polyline>, decode_body<decode_polyline>,
     "Field to select a geographical (poly)line on a map view or GeoJSON view. See :class:`Field` for the "
     "parameters.\n\nThe value in the params is a :class:`GeoPolyline`.\n"},
    {"GeoPolygonField", false, "geo_polygon", "'GeoPolygon'", "List[dict]", "Optional['GeoPolygon']",
     encode_body<encode_polygon>, decode_body<decode_polygon>,
     "Field to select a geographical polygon on a map view or GeoJSON view. See :class:`Field` for the "
     "parameters.\n\nThe value in the params is a :class:`GeoPolygon`.\n"},
    {"_GeoMultiPointField", true, "geo_multi_point", "List['GeoPoint']", "List[dict]", "List['GeoPoint']",
     encode_body<encode_points>, decode_body<decode_points>,
     "Field to select several geographical locations on a map view or GeoJSON view. See :class:`Field` for the "
     "parameters.\n\nThe value in the params is a list of :class:`GeoPoint`.\n"},
    {"_GeoMultiPolylineField", true, "geo_multi_polyline", "List['GeoPolyline']", "List[List[dict]]",
     "List['GeoPolyline']", encode_body<encode_polylines>, decode_body<decode_polylines>,
     "Field to select several geographical (poly)lines on a map view or GeoJSON view. See :class:`Field` for "
     "the parameters.\n\nThe value in the params is a list of :class:`GeoPolyline`.\n"},
    {"_GeoMultiPolygonField", true, "geo_multi_polygon", "List['GeoPolygon']", "List[List[dict]]", "List['GeoPolygon']",
     encode_body<encode_polygons>, decode_body<decode_polygons>,
     "Field to select several geographical polygons on a map view or GeoJSON view. See :class:`Field` for the "
     "parameters.\n\nThe value in the params is a list of :class:`GeoPolygon`.\n"},
};

// Inserts the annotation as source text, quotes included: "'GeoPoint'" gives "default: 'GeoPoint'
// = None". The result owns its text, so a caller that takes c_str() must keep the string alive.
std::string geo_init_sig(const char* default_annotation) {
    return std::string("(self, ui_name: str, *, name: str = None, default: ") + default_annotation +
           " = None, visible: VisibleType = True, description: str = None)";
}

const char* const GEOMETRY_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param view: name of the controller's view method to which the field is connected; None connects it to
    the first GeometryView or IFCView of the controller.
)";

const char* const GEOMETRY_SELECT_DOC = R"(::version(v14.10.0)

Field to select one geometry object in a view. The value in the params is a str, or None when nothing is
selected.
)";

const char* const GEOMETRY_MULTI_DOC = R"(::version(v14.10.0)

Field to select several geometry objects in a view. The value in the params is a list of str, an empty
list when nothing is selected.
)";

const char* const GEOMETRY_MULTI_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param view: name of the controller's view method to which the field is connected; None connects it to
    the first GeometryView or IFCView of the controller.
:param min_select: least number of objects that the user must select (>=1).
:param max_select: largest number of objects that the user may select; None for no limit.
)";

}  // namespace

// Needs Field_cls to be set beforehand, since the first class statement derives from it.
void init_geometry_fields(qx::Module& m) {
    const char* generate_sig =
        "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
        "dynamic_array_name: str = None) -> dict";
    qx::Class base(m, "_GeometryField", py::make_tuple(Field_cls, qx::import<"abc">().attr("ABC")));
    // `cls` is the address of the handle, not its value: the handle is still unset at this point
    // and is filled by the build below.
    declared::init(base, {.signature = "(self, ui_name: str, *, name: str = None, "
                                       "default: Union[str, List[str]] = None, visible: VisibleType = True, "
                                       "flex: int = None, description: str = None, view: str = None)",
                          .doc = GEOMETRY_INIT_DOC,
                          .base = Field_cls,
                          .cls = &GeometryField_cls,
                          .keywords = {{"ui_name"}, {"name"}, {"flex"}, {"default"}, {"visible"}, {"description"}}});
    def_abstract_type(base, qx::abstract_body, SELECT_TYPE_DOC);
    base.def({"_validate", GeometryField_validate})
        .def({"_generate_entity_type", GeometryField_describe})
        .def({"_generate", generate_sig, default_generate_body});
    GeometryField_cls = qx::keep(base.build());

    // Adds only its doc and `_type`; constructor, view check and description are inherited from
    // `_GeometryField`.
    qx::Class single(m, "GeometrySelectField", py::make_tuple(GeometryField_cls));
    single.doc(GEOMETRY_SELECT_DOC).attr("_type", py::str("geometry_select"));
    single.build();

    qx::Class multi(m, "GeometryMultiSelectField", py::make_tuple(GeometryField_cls));
    multi.doc(GEOMETRY_MULTI_DOC).attr("_type", py::str("geometry_multi_select"));
    declared::init(multi, {.signature = "(self, ui_name: str, *, name: str = None, default: List[str] = None, "
                                        "visible: VisibleType = True, flex: int = None, description: str = None, "
                                        "view: str = None, min_select: int = 1, max_select: int = None)",
                           .doc = GEOMETRY_MULTI_INIT_DOC,
                           .base = GeometryField_cls,
                           .cls = &GeometryMultiSelectField_cls,
                           .base_args = {"ui_name"},
                           .base_keywords = true,
                           .unstored = {"min_select", "max_select"},
                           .then = GeometryMultiSelectField_limits});
    multi.def({"_generate_entity_type", GeometryMultiSelectField_describe});
    // GeometryMultiSelectField_describe passes this handle to super, so it must be set before a
    // field of this class is described.
    GeometryMultiSelectField_cls = qx::keep(multi.build());
}

void init_geo_fields(qx::Module& m) {
    const std::string any_default = geo_init_sig(
        "Union['GeoPoint', 'GeoPolyline', 'GeoPolygon', List['GeoPoint'], List['GeoPolyline'], List['GeoPolygon']]");
    qx::Class base(m, "_GeoField", py::make_tuple(Field_cls));
    declared::init(base, {.signature = any_default.c_str(),
                          .base = Field_cls,
                          .cls = &GeoField_cls,
                          .base_keywords = true,
                          .abstract = true});
    def_abstract_type(base, qx::abstract_body, SELECT_TYPE_DOC);
    base.def_static({"_serialize_param", GeoField_serialize_param})
        .def_static({"_deserialize_param", GeoField_deserialize_param})
        .def({"_generate_entity_type", GeoField_describe})
        .def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    GeoField_cls = qx::keep(base.build());

    // The single-shape fields, then the list base and the list fields, in module order.
    std::vector<std::string> signatures;
    // All signatures are made before the first class is built, because a growing vector would move
    // strings whose c_str() had already been handed to a declaration.
    for (const GeoRow& row : kGeoFields) signatures.push_back(geo_init_sig(row.shape));
    // Builds the class of row i on the given base and stores it in the matching handle. The codec
    // signatures are local strings that stay alive until after c.build().
    auto build = [&](size_t i, py::handle base_cls) {
        const GeoRow& row = kGeoFields[i];
        std::string encode_sig = std::string("(value: ") + row.shape + ") -> " + row.encoded;
        std::string decode_sig = std::string("(value: Any, **__: Any) -> ") + row.decoded;
        qx::Class c(m, row.name, py::make_tuple(base_cls));
        c.attr("_type", py::str(row.type));
        declared::init(c, {.signature = signatures[i].c_str(),
                           .doc = row.doc,
                           .base = base_cls,
                           .cls = geo_classes[i],
                           .base_args = {"ui_name"},
                           .base_keywords = true});
        c.def_static({"_serialize_param", encode_sig.c_str(), row.encode})
            .def_static({"_deserialize_param", decode_sig.c_str(), row.decode});
        *geo_classes[i] = qx::keep(c.build());
    };
    // GeoField_cls is passed by value, so it has to be filled before this loop runs.
    for (size_t i = 0; i < 3; ++i) build(i, GeoField_cls);

    const std::string list_default = geo_init_sig("Union[List['GeoPoint'], List['GeoPolyline'], List['GeoPolygon']]");
    qx::Class multi(m, "_GeoMultiField", py::make_tuple(GeoField_cls));
    // Replaces a false `default` through GeoMultiField_default before handing it to `_GeoField`.
    // The concrete list fields construct through this class, so one made without a default ends up
    // with [] instead of None.
    declared::init(multi, {.signature = list_default.c_str(),
                           .base = GeoField_cls,
                           .cls = &GeoMultiField_cls,
                           .base_args = {"ui_name"},
                           .base_keywords = true,
                           .abstract = true,
                           .keywords = {{"name"}, {.name = "default", .value = GeoMultiField_default}}});
    def_abstract_type(multi, qx::abstract_body, SELECT_TYPE_DOC);
    GeoMultiField_cls = qx::keep(multi.build());
    // Runs only after GeoMultiField_cls is filled, as the three list classes derive from it.
    for (size_t i = 3; i < 6; ++i) build(i, GeoMultiField_cls);
}

}  // namespace parametrization
