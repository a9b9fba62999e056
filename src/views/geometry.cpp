// Geometry results: GeometryResult, GeometryAndDataResult and their geometry part.
#include "module.h"

namespace views {
namespace {

QX_SIGNATURE(GeometrySubResultInitParams,
             "(self, geometry: Union[TransformableObject, "
             "Sequence[TransformableObject], File], labels: List[Label] = None, *, "
             "geometry_type: str = 'gltf') -> None");
// Keeps the arguments as they are; wrapping a single object, lower-casing the type and replacing
// missing labels all wait until serialization.
py::object GeometrySubResult_init(const GeometrySubResultInitParams& p) {
    p.self.attr(QX_NAME("geometry")) = p.geometry;
    p.self.attr(QX_NAME("geometry_type")) = p.geometry_type;
    p.self.attr(QX_NAME("labels")) = p.labels;
    return {};
}

// Accepts one or more ASCII letters or digits: '3dm' passes, while '' and 'tar.gz' fail. The
// ranges are spelled out so that the locale has no say, and bytes of non-ASCII UTF-8 characters
// fall outside all of them. The result becomes part of an upload name, so dots and slashes must
// not get through.
bool is_extension(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Brings the three accepted forms of geometry down to one uploaded file, then describes it with
// its type and labels. A File is uploaded as it is; objects are first converted to glTF.
py::object GeometrySubResult_serialize(const qx::Self& p) {
    py::handle self = p.self;
    py::object geometry = self.attr(QX_NAME("geometry"));
    // A single object is wrapped so that the unpacking below works for one object as for many. The
    // File test comes afterwards and is not affected.
    if (py::isinstance(geometry, ns[QX_NAME("TransformableObject")])) geometry = py::list(py::make_tuple(geometry));
    // Each object becomes a positional argument: [a, b] leads to to_gltf(a, b). Going through a
    // tuple lets other iterables work as well as lists.
    py::object file = py::isinstance(geometry, ns[QX_NAME("File")])
                          ? geometry
                          : ns[QX_NAME("_GLTF")].attr(QX_NAME("to_gltf"))(*py::tuple(geometry));
    // Lower-casing comes before the check and the naming, so 'GLTF' gives the file name
    // quenyx.gltf and is also reported as 'gltf'.
    py::object geometry_type = self.attr(QX_NAME("geometry_type")).attr(QX_NAME("lower"))();
    std::string extension = qx::str(geometry_type);
    // The type is tested as well as the text, because lower() of some other object could return a
    // non-string whose text looks like a valid extension. Checking before the upload means a bad
    // type leaves no uploaded file behind.
    if (!PyUnicode_Check(geometry_type.ptr()) || !is_extension(extension))
        qx::raise(PyExc_ValueError, "geometry_type '" + extension + "' is not a valid file extension");
    // Held in a variable because upload takes a C string, which must stay valid during the call.
    std::string name = "quenyx." + extension;
    py::object url = upload(file, name.c_str());
    py::list labels;
    py::object given = self.attr(QX_NAME("labels"));
    // None and an empty list both give an empty list in the output, so the deserializer can loop
    // over labels without a test for None.
    if (truthy(given))
        for (py::handle label : given) labels.append(label.attr(QX_NAME("serialize"))());
    py::dict out;
    qx::set_item(out, QX_NAME("geometry"), url);
    qx::set_item(out, QX_NAME("geometry_type"), geometry_type);
    qx::set_item(out, QX_NAME("labels"), labels);
    return out;
}

QX_SIGNATURE(GeometrySubResultDeserializeParams, "(data: dict, *, api: '_API', workspace_id: int) -> Any");
// Changes the given dict in place and returns that same dict, with geometry_type left as it was. A
// caller that still needs the plain data must copy it first, since a second pass would hand
// from_url a File instead of a URL.
py::object GeometrySubResult_deserialize(const GeometrySubResultDeserializeParams& p) {
    py::handle data = p.data;
    qx::set_item(data, QX_NAME("geometry"), ns[QX_NAME("File")].attr(QX_NAME("from_url"))(data[QX_NAME("geometry")]));
    py::list labels;
    py::object label_cls = ns[QX_NAME("Label")];
    // Requires the labels key to hold an iterable; GeometrySubResult_serialize meets this by
    // writing a list in every case.
    for (py::handle item : data[QX_NAME("labels")]) labels.append(label_cls.attr(QX_NAME("_deserialize"))(item));
    // Replaced only after the loop has finished, so the list being read is not the one being
    // built.
    qx::set_item(data, QX_NAME("labels"), labels);
    return qx::borrow(p.data);
}

// Null until init_geometry_results stores the built classes, which the two constructors below pass
// to init_version.
py::handle GeometryResult_cls, GeometryAndDataResult_cls;

QX_SIGNATURE(GeometryResultInitParams,
             "(self, "
             "geometry: Union[TransformableObject, Sequence[TransformableObject], File], "
             "labels: List[Label] = None, *, geometry_type: str = 'gltf') -> None");
// Stores the same three values that geometry_part reads back; an attribute renamed here must be
// renamed there too.
py::object GeometryResult_init(const GeometryResultInitParams& p) {
    init_version(GeometryResult_cls, p.self);
    p.self.attr(QX_NAME("geometry")) = p.geometry;
    p.self.attr(QX_NAME("geometry_type")) = p.geometry_type;
    p.self.attr(QX_NAME("labels")) = p.labels;
    return {};
}

QX_SIGNATURE(GeometryAndDataResultInitParams,
             "(self, geometry: Union[TransformableObject, "
             "Sequence[TransformableObject], File], data: DataGroup, "
             "labels: List[Label] = None, *, geometry_type: str = 'gltf') -> None");
// data has no default in the signature, unlike in WebAndDataResult, so the caller must pass it
// even if it is None.
py::object GeometryAndDataResult_init(const GeometryAndDataResultInitParams& p) {
    init_version(GeometryAndDataResult_cls, p.self);
    p.self.attr(QX_NAME("geometry")) = p.geometry;
    p.self.attr(QX_NAME("geometry_type")) = p.geometry_type;
    p.self.attr(QX_NAME("labels")) = p.labels;
    p.self.attr(QX_NAME("data")) = p.data;
    return {};
}

// Shared by both geometry results. geometry_type goes by keyword because the constructor of
// _GeometrySubResult declares it after the asterisk; geometry and labels go by position.
py::object geometry_part(py::handle self) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("geometry_type"), self.attr(QX_NAME("geometry_type")));
    return ns[QX_NAME("_GeometrySubResult")](self.attr(QX_NAME("geometry")), self.attr(QX_NAME("labels")), **kwargs);
}

py::object GeometryResult_sub_results(const qx::Self& p) { return one(geometry_part(p.self)); }

// Differs from GeometryResult only in using with_data, so a change to geometry_part reaches both
// results.
py::object GeometryAndDataResult_sub_results(const qx::Self& p) { return with_data(geometry_part(p.self), p.self); }

// Every line ends with a newline, which lets the text for data be appended directly below.
const char* const GEOMETRY_DOC =
    ":param geometry: geometry objects or a glTF/GLB 2.0 file.\n"
    ":param labels: text labels that give additional information.\n"
    ":param geometry_type: the loader that renders the geometry: 'gltf' or '3dm' ::version(v14.4.0)\n";

}  // namespace

// Reads _SubResult from ns, so that base has to be registered before this function runs.
void init_geometry_sub_result(qx::Module& m) {
    qx::Class c(m, "_GeometrySubResult", py::make_tuple(ns[QX_NAME("_SubResult")]));
    c.attr("_type", py::str("geometry"))
        .def({"__init__", GeometrySubResult_init})
        .def({"_serialize", "(self) -> dict", GeometrySubResult_serialize})
        .def_static({"_deserialize", GeometrySubResult_deserialize});
    c.build();
}

void init_geometry_results(qx::Module& m) {
    // Fetched once and used as the base of both classes; _ViewResult must already be in ns.
    py::object base = ns[QX_NAME("_ViewResult")];
    qx::Class g(m, "GeometryResult", py::make_tuple(base));
    g.doc(
         "Container with the geometry that should be shown in a GeometryView.\n\n"
         "An object takes part in interaction when it is named through its identifier (in a glTF/GLB file, the\n"
         "\"name\" key of a node). When no object has a name, all objects get default names; a number is appended\n"
         "to repeated names.\n\n"
         "The geometry can be given as one geometry object or a list of them, as a geometry file read from a path\n"
         "or a URL (File.from_path, File.from_url), or as a file written at run time (for example a GLB export\n"
         "written into a new File through open_binary()). Supported geometry types are 'gltf' and '3dm'.\n\n"
         "Example::\n\n"
         "    @GeometryView('3D model', x_axis_to_right=True)\n"
         "    def get_geometry_view(self, params, **kwargs):\n"
         "        return GeometryResult([Line(Point(0, 0, 0), Point(1, 0, 0))])\n")
        .attr("_view_type_name", py::str("geometry"))
        .def({"__init__", GeometryResult_init, GEOMETRY_DOC})
        .property({"_sub_results", "(self) -> List[_SubResult]", GeometryResult_sub_results});
    GeometryResult_cls = qx::keep(g.build());

    // Lives until the end of the function, so the pointer passed with __init__ is still valid when
    // build() runs.
    const std::string data_doc(qx::cat({GEOMETRY_DOC, ":param data: the result data.\n"}));
    qx::Class d(m, "GeometryAndDataResult", py::make_tuple(base));
    d.doc(
         "Container with the geometry and result data that should be shown in a GeometryAndDataView.\n"
         "See GeometryResult for examples.")
        .attr("_view_type_name", py::str("geometry_and_data"))
        .def({"__init__", GeometryAndDataResult_init, data_doc.c_str()})
        .property("_sub_results", GeometryAndDataResult_sub_results);
    // Without this assignment GeometryAndDataResult_init would pass a null handle to init_version.
    GeometryAndDataResult_cls = qx::keep(d.build());
}

}  // namespace views
