// Module `pellamor`: the body in its documented order. Imports, the type-checking import, the
// quiet pandas import and `__all__`, then the classes family by family.
#include "module.h"

#include <cstring>

namespace pellamor {

namespace {
PyObject* module_dict = nullptr;  // borrowed: the module lives as long as the process

const char* const kPublicNames[] = {
    "BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType", "ConstructionSequence",
    "PellamorAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile", "HollowPile", "LostTipPile",
    "MaxConeResistType", "Metadata", "OutputFileParser", "PileLoavOredodevazCurve", "PileMaterial",
    "PileSlipLayer", "PileType", "PileTypeClayLoamPeat", "ProfileLayer", "RectEnlPile", "RectPile",
    "RoundEnlPile", "RoundPile", "SectionPile", "SoilType", "TaperPile", "TensionPilesCalculationOptions",
    "TensionPilesModel", "UserPile",
};

// The parameter names of a signature text, `self` excluded, in order.
std::vector<std::string> parameter_names(const std::string& sig) {
    std::vector<std::string> out;
    int depth = 0;
    char quote = 0;
    std::string current;
    bool in_name = true;
    auto flush = [&] {
        size_t b = current.find_first_not_of(" *");
        if (b != std::string::npos) {
            std::string n = current.substr(b);
            size_t e = n.find_first_of(" :=");
            n = n.substr(0, e);
            if (!n.empty() && n != "self" && n != "/") out.push_back(n);
        }
        current.clear();
        in_name = true;
    };
    for (size_t i = 0; i < sig.size(); ++i) {
        char c = sig[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c == '(' || c == '[') {
            if (depth++ == 0) continue;
        } else if (c == ')' || c == ']') {
            if (--depth == 0) {
                flush();
                break;
            }
        } else if (c == ',' && depth == 1) {
            flush();
            continue;
        }
        if (depth == 1) {
            if (c == ':' || c == '=') in_name = false;
            if (in_name) current += c;
        }
    }
    return out;
}

py::object store_all(qx::Args a) {
    py::handle names = a[0];
    Py_ssize_t n = PyTuple_GET_SIZE(names.ptr());
    for (Py_ssize_t i = 0; i < n; ++i)
        if (PyObject_SetAttr(a[1].ptr(), PyTuple_GET_ITEM(names.ptr(), i), a[2 + i].ptr()) < 0)
            throw py::error_already_set();
    return py::none();
}
}  // namespace

py::object global(const char* name) {
    PyObject* value = PyDict_GetItemString(module_dict, name);
    if (!value) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(value);
}

void model_error(const std::string& message) { qx::raise(global("ModelError"), message); }
void parsing_error(const std::string& message) { qx::raise(global("ParsingError"), message); }

void store(py::handle self, std::initializer_list<const char*> names, qx::Args a, Py_ssize_t first) {
    Py_ssize_t i = first;
    for (const char* n : names) {
        std::string attr = std::string("_") + n;
        if (PyObject_SetAttrString(self.ptr(), attr.c_str(), a[i++].ptr()) < 0) throw py::error_already_set();
    }
}

qx::Class& storing_init(qx::Class& c, const char* signature, const char* doc, qx::Defaults defaults) {
    std::vector<std::string> names = parameter_names(signature);
    py::tuple attrs(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        attrs[i] = py::reinterpret_steal<py::object>(PyUnicode_InternFromString(("_" + names[i]).c_str()));
    qx::Fn fn{"__init__", signature, store_all, doc, std::move(defaults)};
    return c.attr("__init__", qx::closure(c.module(), fn, attrs, c.qualname() + ".__init__"));
}

qx::Class& prop(qx::Class& c, const char* name, const char* signature, qx::Body getter, bool abstract,
                const char* doc) {
    py::object f = qx::function(c.module(), qx::Fn{name, signature, getter, doc}, c.qualname() + "." + name);
    if (abstract) f = qx::lookup("abc", "abstractmethod")(f);
    py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    return c.attr(name, property(f));
}

Py_ssize_t length(py::handle obj) {
    Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) throw py::error_already_set();
    return n;
}

bool lt(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
    if (r < 0) throw py::error_already_set();
    return r;
}
bool le(py::handle a, py::handle b) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LE);
    if (r < 0) throw py::error_already_set();
    return r;
}
py::dict dict_of(std::initializer_list<std::pair<const char*, py::object>> items) {
    py::dict d;
    for (auto& kv : items) qx::set_item(d, py::str(kv.first), kv.second);
    return d;
}

}  // namespace pellamor

using namespace pellamor;

QX_MODULE(pellamor, m) {
    module_dict = PyModule_GetDict(m.ptr());

    // Imports, in the documented order.
    for (const char* name : {"json", "re", "shlex", "warnings"}) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "abc", {"ABCMeta", "abstractmethod"});
    qx::import_from(m, "datetime", {"datetime"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    qx::import_from(m, "typing", {"Dict", "Any", "List", "Tuple", "Union", "Type", "Optional", "cast", "TextIO",
                                  "TYPE_CHECKING"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_ravezer_exception_map", "_get_ravezer_file_body"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "File", "Color"});
    qx::import_from(m, "quenyx.corvane", {"API"});
    qx::import_from(m, "quenyx.errors", {"ModelError", "ParsingError", "InternalError"});
    // The parsed cone penetration test is named in annotations only.
    if (qx::truthy(m.attr("TYPE_CHECKING"))) qx::import_from(m, "quenyx.geo", {"GEFData"});
    // pandas with every warning of its import discarded; the filters are restored afterwards.
    qx::without_warnings([&] { m.attr("pd") = qx::import_module("pandas"); });

    py::list all;
    for (const char* name : kPublicNames) all.append(name);
    m.attr("__all__") = all;

    init_analysis(m);  // PellamorAnalysis
    init_enums(m);     // enumerations and naming tables
    init_options(m);   // Metadata and the calculation options
    init_soil(m);      // _Material, _CPT, ProfileLayer, _Profile
    init_piles(m);     // shapes, pile-type configurations, _PileType, _Pile
    init_models(m);    // _Model, BearingPilesModel, TensionPilesModel
    init_parsers(m);   // OutputFileParser, _to_numeric, _ParserV19 and the six readers
}
