// Module `pellamor`: the body in its documented order. Imports, the type-checking import, the
// quiet pandas import and `__all__`, then the classes family by family.
#include "module.h"

#include <cstring>

namespace pellamor {

namespace {

const char* const kPublicNames[] = {
    "BearingPilesCalculationOptions",
    "BearingPilesModel",
    "CPTRule",
    "CalculationType",
    "ConstructionSequence",
    "PellamorAnalysis",
    "DrivenBasePile",
    "HShapedPile",
    "HollowOpenPile",
    "HollowPile",
    "LostTipPile",
    "MaxConeResistType",
    "Metadata",
    "OutputFileParser",
    "PileLoavOredodevazCurve",
    "PileMaterial",
    "PileSlipLayer",
    "PileType",
    "PileTypeClayLoamPeat",
    "ProfileLayer",
    "RectEnlPile",
    "RectPile",
    "RoundEnlPile",
    "RoundPile",
    "SectionPile",
    "SoilType",
    "TaperPile",
    "TensionPilesCalculationOptions",
    "TensionPilesModel",
    "UserPile",
};

}  // namespace

qx::Namespace ns;

void model_error(const std::string& message) { qx::raise(ns[QX_NAME("ModelError")], message); }
void parsing_error(const std::string& message) { qx::raise(ns[QX_NAME("ParsingError")], message); }

qx::Class& prop(qx::Class& c, const char* name, const char* signature, qx::Body getter, bool abstract,
                const char* doc) {
    py::object f = qx::function(c.module(), qx::Fn{name, signature, getter, doc}, c.qualname() + "." + name);
    if (abstract) f = qx::lookup<"abc">("abstractmethod")(f);
    py::object property = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    return c.attr(name, property(f));
}

py::dict dict_of(std::initializer_list<std::pair<py::handle, py::object>> items) {
    py::dict d;
    for (auto& kv : items) qx::set_item(d, kv.first, kv.second);
    return d;
}

}  // namespace pellamor

using namespace pellamor;

QX_MODULE(pellamor, m) {
    ns.bind(m);

    // Imports, in the documented order.
    for (const char* name : {"json", "re", "shlex", "warnings"}) m.attr(name) = qx::import_module(name);
    qx::import_from(m, "abc", {"ABCMeta", "abstractmethod"});
    qx::import_from(m, "datetime", {"datetime"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    qx::import_from(m, "typing",
                    {"Dict", "Any", "List", "Tuple", "Union", "Type", "Optional", "cast", "TextIO", "TYPE_CHECKING"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_ravezer_exception_map", "_get_ravezer_file_body"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "File", "Color"});
    qx::import_from(m, "quenyx.corvane", {"API"});
    qx::import_from(m, "quenyx.errors", {"ModelError", "ParsingError", "InternalError"});
    // The parsed cone penetration test is named in annotations only.
    if (qx::truthy(m.attr("TYPE_CHECKING"))) qx::import_from(m, "quenyx.geo", {"GEFData"});
    // pandas, with every warning of its import discarded and the filters restored afterwards:
    // the import needs it, `pd` is bound when first read.
    qx::lazy_imports(m, {{"pd", "pandas"}}, true);

    qx::set_all(m, kPublicNames);

    init_analysis(m);  // PellamorAnalysis
    init_enums(m);     // enumerations and naming tables
    init_options(m);   // Metadata and the calculation options
    init_soil(m);      // _Material, _CPT, ProfileLayer, _Profile
    init_piles(m);     // shapes, pile-type configurations, _PileType, _Pile
    init_models(m);    // _Model, BearingPilesModel, TensionPilesModel
    init_parsers(m);   // OutputFileParser, _to_numeric, _ParserV19 and the six readers
}
