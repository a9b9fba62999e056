// The groups of definitions of module `views`, each in its own file, and what they share;
// module.cpp runs them in module order.
#pragma once

#include "guard.h"
#include "qx.h"

#include <functional>
#include <initializer_list>
#include <string>
#include "qx_signatures.h"

namespace views {
namespace py = pybind11;

void init_data(qx::Module& m);           // DataStatus, DataItem, DataGroup                   data.cpp
void init_map_features(qx::Module& m);   // MapEntityLink, MapFeature ... MapLabel             map.cpp
void init_labels(qx::Module& m);         // Label                                             labels.cpp
void init_table_content(qx::Module& m);  // TableCellValue, TableCell, TableHeader            table.cpp
void init_protocol(qx::Module& m);       // _SubResult, _ViewResult                            protocol.cpp
// The sub-results, in module order.
void init_data_sub_result(qx::Module& m);      // data.cpp
void init_geometry_sub_result(qx::Module& m);  // geometry.cpp
void init_image_sub_result(qx::Module& m);     // image.cpp
void init_geojson_sub_result(qx::Module& m);   // map.cpp
void init_web_sub_result(qx::Module& m);       // files.cpp
void init_plotly_sub_result(qx::Module& m);    // plotly.cpp
void init_pdf_sub_result(qx::Module& m);       // files.cpp
void init_ifc_sub_result(qx::Module& m);       // files.cpp
void init_table_sub_result(qx::Module& m);     // table_grid.cpp
// The results, in module order.
void init_geometry_results(qx::Module& m);   // GeometryResult, GeometryAndDataResult             geometry.cpp
void init_data_result(qx::Module& m);        // DataResult                                        data.cpp
void init_image_results(qx::Module& m);      // ImageResult, ImageAndDataResult                   image.cpp
void init_map_results(qx::Module& m);        // GeoJSON..., Map...                                map.cpp
void init_web_results(qx::Module& m);        // WebResult, WebAndDataResult                       files.cpp
void init_plotly_results(qx::Module& m);     // PlotlyResult, PlotlyAndDataResult                 plotly.cpp
void init_pdf_result(qx::Module& m);         // PDFResult                                         files.cpp
void init_ifc_results(qx::Module& m);        // IFCResult, IFCAndDataResult                       files.cpp
void init_table_result(qx::Module& m);       // TableResult                                       table.cpp
void init_hexmoor_result(qx::Module& m);     // HexmoorResult                                     hexmoor.cpp
void init_summaries(qx::Module& m);          // SummaryItem, Summary                              data.cpp
void init_views(qx::Module& m);              // View and the decorators up to TableView           view.cpp
void init_interaction_event(qx::Module& m);  // InteractionEvent                                  view.cpp
void init_hexmoor_view(qx::Module& m);       // HexmoorView                                       view.cpp

// ---- shared by the files of the module ----------------------------------------------------

// The module's globals, read at call time.
extern qx::Namespace ns;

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
QX_SIGNATURE(UnchangedParams, "(data: dict, *, api: '_API', workspace_id: int) -> Any");
py::object unchanged(const UnchangedParams& p);
// The signature of every sub-result's `_deserialize`.
extern const char* const DESERIALIZE_SIGNATURE;
// `member.value`. Enum's own `value` (an enum member's, unless its class defines another) reads
// `_value_`: then read directly.
py::object enum_value(py::handle member);
extern qx::Own Enum_value;  // Enum's `value`, as DataStatus finds it
// The key and value of one element of `mapping.items()`; ValueError unless it unpacks into two.
struct Pair {
    py::object key, value;
};
Pair pair_of(py::handle item);

}  // namespace views
