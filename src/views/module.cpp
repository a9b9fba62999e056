// Module `views`: view decorators, view results and their content.
#include "module.h"

namespace py = pybind11;
using namespace views;

namespace {

// Each entry is used twice, as the name to import and as the attribute bound on the module, so it
// has to be a plain top-level name. A dotted name would be bound under its whole dotted string,
// which no ordinary global lookup finds.
const char* const STANDARD_MODULES[] = {"base64", "hashlib",  "json", "logging",  "math",
                                        "re",     "warnings", "os",   "datetime", "copy"};

// Every class listed here has to be bound by one of the init functions below. Names bound on the
// module but absent from the list, such as `logger` or `_SubResult`, can still be imported
// explicitly.
const char* const PUBLIC_NAMES[] = {"HexmoorResult",
                                    "HexmoorView",
                                    "DataGroup",
                                    "DataItem",
                                    "DataResult",
                                    "DataStatus",
                                    "DataView",
                                    "GeoJSONAndDataResult",
                                    "GeoJSONAndDataView",
                                    "GeoJSONResult",
                                    "GeoJSONView",
                                    "GeometryAndDataResult",
                                    "GeometryAndDataView",
                                    "GeometryResult",
                                    "GeometryView",
                                    "IFCAndDataResult",
                                    "IFCAndDataView",
                                    "IFCResult",
                                    "IFCView",
                                    "ImageAndDataResult",
                                    "ImageAndDataView",
                                    "ImageResult",
                                    "ImageView",
                                    "InteractionEvent",
                                    "Label",
                                    "MapAndDataResult",
                                    "MapAndDataView",
                                    "MapCircle",
                                    "MapEntityLink",
                                    "MapFeature",
                                    "MapLabel",
                                    "MapLegend",
                                    "MapLine",
                                    "MapPoint",
                                    "MapPolygon",
                                    "MapPolyline",
                                    "MapResult",
                                    "MapView",
                                    "PDFResult",
                                    "PDFView",
                                    "PlotlyAndDataResult",
                                    "PlotlyAndDataView",
                                    "PlotlyResult",
                                    "PlotlyView",
                                    "Summary",
                                    "SummaryItem",
                                    "TableCell",
                                    "TableHeader",
                                    "TableResult",
                                    "TableView",
                                    "WebAndDataResult",
                                    "WebAndDataView",
                                    "WebResult",
                                    "WebView"};

}  // namespace

QX_MODULE(views, m) {
    // Has to come first: the init functions look names up through `ns` while they build classes,
    // as the Plotly ones do for `_SubResult` and `_ViewResult`.
    ns.bind(m);

    // Imports: the standard library, the image-type guesser, the standard names, the kit's and
    // the runtime's modules, then Munch with warnings silenced.
    for (const char* name : STANDARD_MODULES) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "quenyx._vendor", {"filetype"});
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "collections", {"OrderedDict"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "inspect", {"signature"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    // The signature strings of the definitions spell their annotations with these names, for
    // example `Union` in the Plotly constructors and `List` in `_sub_results`.
    qx::import_from(m, "typing",
                    {"Any", "Callable", "Tuple", "Dict", "List", "Optional", "Type", "Union", "Sequence", "Literal",
                     "TYPE_CHECKING"});
    qx::import_from(m, "quenyx.corvane", {"API", "FileResource", "_API"});
    qx::import_from(m, "quenyx.core", {"Color", "File", "_Result"});
    qx::import_from(m, "quenyx.errors", {"ViewError", "SummaryError"});
    qx::import_from(m, "quenyx.external.hexmoor", {"HexmoorFile"});
    qx::import_from(m, "quenyx.geometry",
                    {"Point", "TransformableObject", "GeoPoint", "GeoPolygon", "GeoPolyline", "_GLTF"});
    // Only this import runs inside the lambda, so warnings raised by the imports above or by the
    // class statements below are not silenced.
    qx::without_warnings([&] { qx::import_from(m, "munch", {"Munch"}); });

    // None of the listed classes exists yet. Only strings are passed here, so this may run ahead
    // of the init functions that bind the classes.
    qx::set_all(m, PUBLIC_NAMES);
    m.attr("logger") = qx::logger("quenyx.views");

    // Class statements, in module order: each needs only what the ones before it bound.
    init_data(m);
    init_map_features(m);
    init_labels(m);
    init_table_content(m);
    // Binds the bases `_SubResult` and `_ViewResult`. The Plotly init functions read them from
    // `ns` at once to create their subclasses, so this call cannot move below the sub-results or
    // results.
    init_protocol(m);
    // One source file can feed several groups: data.cpp supplies the first call, this one,
    // `init_data_result` and `init_summaries`. The calls follow module order, not file order.
    init_data_sub_result(m);
    init_geometry_sub_result(m);
    init_image_sub_result(m);
    init_geojson_sub_result(m);
    init_web_sub_result(m);
    init_plotly_sub_result(m);
    init_pdf_sub_result(m);
    init_ifc_sub_result(m);
    init_table_sub_result(m);
    init_geometry_results(m);
    init_data_result(m);
    init_image_results(m);
    init_map_results(m);
    init_web_results(m);
    // Creating these classes needs `_ViewResult` but not `_PlotlySubResult`, which is looked up
    // only when `_sub_results` is read.
    init_plotly_results(m);
    init_pdf_result(m);
    init_ifc_results(m);
    init_table_result(m);
    init_hexmoor_result(m);
    init_summaries(m);
    init_views(m);
    init_interaction_event(m);
    // Kept apart from `init_views`, which ends at TableView, because InteractionEvent comes
    // between them in module order.
    init_hexmoor_view(m);
}
