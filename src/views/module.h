// The groups of definitions of module `views`, each in its own file, and what they share;
// module.cpp runs them in module order.
#pragma once

#include "qx.h"

#include <functional>
#include <initializer_list>
#include <string>

namespace views {
namespace py = pybind11;

void init_data(py::module_& m);              // DataStatus, DataItem, DataGroup                   data.cpp
void init_map_features(py::module_& m);      // MapEntityLink, MapFeature ... MapLabel             map.cpp
void init_labels(py::module_& m);            // Label                                             labels.cpp
void init_table_content(py::module_& m);     // TableCellValue, TableCell, TableHeader            table.cpp
void init_protocol(py::module_& m);          // _SubResult, _ViewResult                            protocol.cpp
// The sub-results, in module order.
void init_data_sub_result(py::module_& m);      // data.cpp
void init_geometry_sub_result(py::module_& m);  // geometry.cpp
void init_image_sub_result(py::module_& m);     // image.cpp
void init_geojson_sub_result(py::module_& m);   // map.cpp
void init_web_sub_result(py::module_& m);       // files.cpp
void init_plotly_sub_result(py::module_& m);    // plotly.cpp
void init_pdf_sub_result(py::module_& m);       // files.cpp
void init_ifc_sub_result(py::module_& m);       // files.cpp
void init_table_sub_result(py::module_& m);     // table.cpp
// The results, in module order.
void init_geometry_results(py::module_& m);  // GeometryResult, GeometryAndDataResult             geometry.cpp
void init_data_result(py::module_& m);       // DataResult                                        data.cpp
void init_image_results(py::module_& m);     // ImageResult, ImageAndDataResult                   image.cpp
void init_map_results(py::module_& m);       // GeoJSON..., Map...                                map.cpp
void init_web_results(py::module_& m);       // WebResult, WebAndDataResult                       files.cpp
void init_plotly_results(py::module_& m);    // PlotlyResult, PlotlyAndDataResult                 plotly.cpp
void init_pdf_result(py::module_& m);        // PDFResult                                         files.cpp
void init_ifc_results(py::module_& m);       // IFCResult, IFCAndDataResult                       files.cpp
void init_table_result(py::module_& m);      // TableResult                                       table.cpp
void init_hexmoor_result(py::module_& m);    // HexmoorResult                                     hexmoor.cpp
void init_summaries(py::module_& m);         // SummaryItem, Summary                              data.cpp
void init_views(py::module_& m);             // View and the decorators up to TableView           view.cpp
void init_interaction_event(py::module_& m); // InteractionEvent                                  view.cpp
void init_hexmoor_view(py::module_& m);      // HexmoorView                                       view.cpp

// ---- shared by the files of the module ----------------------------------------------------

// Keeps the module for `global`; the first statement of the module body.
void set_module(py::module_& m);
// A name of the module's namespace, looked up at every call as a Python module's globals are,
// so that the imported names (`API`, `File`, ...) and the classes can be replaced.
py::object global(const qx::Name& name);

// Stores the body's arguments a[first], a[first + 1], ... as the attributes `names` of a[0].
void store(qx::Args a, Py_ssize_t first, std::initializer_list<const qx::Name*> names);

using qx::truthy;

// super(cls, self).__init__(version=1): the result protocol's version.
void init_version(py::handle cls, py::handle self);
// `with file.open_binary() as reader: return body(reader)`.
py::object with_open(py::handle file, const std::function<py::object(py::handle)>& body);
// The file uploaded as a temporary file of the platform through a new `API()`; returns its URL.
// `view_type` null: none passed.
py::object upload(py::handle file, const char* file_name, const char* view_type = nullptr);
// The sub-results of a result: its one part, or its part followed by `_DataSubResult(self.data)`.
py::list one(py::object part);
py::list with_data(py::object part, py::handle self);
// A static `_deserialize` that returns its data unchanged.
py::object unchanged(qx::Args a);
// The signature of every sub-result's `_deserialize`.
extern const char* const DESERIALIZE_SIGNATURE;
// The key and value of one element of `mapping.items()`; ValueError unless it unpacks into two.
struct Pair {
    py::object key, value;
};
Pair pair_of(py::handle item);
// isinstance(obj, type)
inline bool is_instance(py::handle obj, py::handle type) {
    int r = PyObject_IsInstance(obj.ptr(), type.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

inline const qx::Name N_File("File"), N_Color("Color"), N_Point("Point"), N_API("API"), N_Label("Label"),
    N_x("x"), N_y("y"), N_z("z"), N_hex("hex"), N_from_hex("from_hex"), N_from_url("from_url"),
    N_from_data("from_data"), N_from_path("from_path"), N_open_binary("open_binary"),
    N_getvalue_binary("getvalue_binary"), N_getvalue("getvalue"), N_serialize("serialize"),
    N__serialize("_serialize"), N__deserialize("_deserialize"), N__type("_type"), N_data("data"),
    N_size_factor("size_factor"), N_color("color"), N_text("text"), N_labels("labels"),
    N__upload_temporary_file("_upload_temporary_file"), N_url("url"), N_html("html"), N_file("file"),
    N__DataSubResult("_DataSubResult"), N_DataGroup("DataGroup"), N__validate("_validate");

}  // namespace views
