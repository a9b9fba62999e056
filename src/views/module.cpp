// Module `views`: view decorators, view results and their content.
#include "module.h"

namespace py = pybind11;
using namespace views;

namespace {

const char* const STANDARD_MODULES[] = {"base64", "hashlib", "json", "logging", "math",
                                        "re",     "warnings", "os",  "datetime", "copy"};

const std::vector<const char*> TYPING_NAMES = {"Any",   "Callable", "Tuple",    "Dict",    "List",          "Optional",
                                               "Type",  "Union",    "Sequence", "Literal", "TYPE_CHECKING"};

const char* const PUBLIC_NAMES[] = {"Label"};

}  // namespace

QX_MODULE(views, m) {
    set_module(m);

    // Imports: the standard library, the image-type guesser, the standard names, the kit's and
    // the runtime's modules, then Munch with warnings silenced.
    for (const char* name : STANDARD_MODULES) m.attr(name) = py::module_::import(name);
    qx::import_from(m, "quenyx._vendor", {"filetype"});
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "collections", {"OrderedDict"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "inspect", {"signature"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    qx::import_from(m, "typing", TYPING_NAMES);
    qx::import_from(m, "quenyx.corvane", {"API", "FileResource", "_API"});
    qx::import_from(m, "quenyx.core", {"Color", "File", "_Result"});
    qx::import_from(m, "quenyx.errors", {"ViewError", "SummaryError"});
    qx::import_from(m, "quenyx.external.hexmoor", {"HexmoorFile"});
    qx::import_from(m, "quenyx.geometry",
                    {"Point", "TransformableObject", "GeoPoint", "GeoPolygon", "GeoPolyline", "_GLTF"});
    qx::without_warnings([&] { qx::import_from(m, "munch", {"Munch"}); });

    py::list all;
    for (const char* name : PUBLIC_NAMES) all.append(name);
    m.attr("__all__") = all;
    m.attr("logger") = qx::logger("quenyx.views");

    // Class statements, in module order.
    init_labels(m);
}
