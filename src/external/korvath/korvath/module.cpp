// Module `external.korvath.korvath`: the module body in its documented order.
#include "module.h"

namespace korvath {

// Fills the Python module when it is imported. The body binds `ns` to the module, brings in names
// that other code reads through `ns` at call time, sets the public name list, builds two text
// enumerations and then lets three init functions add the classes. The steps depend on their
// order: text_enum takes its base class from the module's own `Enum`, so the import from enum has
// to come first. The namespace string here ends up in the `_NS` map that init_parser gives to its
// class.
const char* const NAMESPACE = "http://www.korvath.eu/xml/iodoc";
qx::Namespace ns;

namespace {

// Makes an enumeration whose values are Python strings, binds it in the module under `name` and
// returns it. The base is looked up as `Enum` on `m`, so a call made before that import would
// fail.
py::object text_enum(qx::Module& m, const char* name, const char* doc,
                     const std::vector<std::pair<const char*, const char*>>& members) {
    std::vector<std::pair<const char*, py::object>> values;
    for (auto& mem : members) values.push_back({mem.first, py::str(mem.second)});
    py::object e = qx::enumeration(m, name, m.attr("Enum"), values, doc);
    qx::annotate_members(e);
    m.attr(name) = e;
    return e;
}

}  // namespace

}  // namespace korvath

QX_MODULE(korvath, m) {
    using namespace korvath;
    // Comes before the rest, so that whatever goes through `ns` later finds this module.
    ns.bind(m);
    qx::Module et = qx::import_module("xml.etree.ElementTree");
    for (const char* mod : {"base64", "gzip", "json"}) m.attr(mod) = qx::import_module(mod);
    // The parser's signatures name their element type as `ET.Element`, hence this short alias.
    m.attr("ET") = et;
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "io", {"BytesIO"});
    qx::import_from(m, "typing",
                    {"Optional", "List", "Tuple", "Dict", "Union", "BinaryIO", "TextIO", "cast", "Sequence"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "File"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError", "LicenseError", "InternalError", "KorvathParsingError"});
    qx::import_from(m, "quenyx.geometry", {"Vector"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_StreamedDict"});
    // Removing a name from this list can break code far from here: serialize.cpp, for one, looks
    // up `Concrete` and `NumericalCrossSection` through `ns`, and not before a model is
    // serialized.
    qx::import_from(m, "quenyx.external.korvath.object",
                    {"Material",
                     "Concrete",
                     "ArbitraryProfile",
                     "ArbitraryProfileSpan",
                     "SectionOnBeam",
                     "Beam",
                     "CrossSection",
                     "RectangularCrossSection",
                     "CircularCrossSection",
                     "LineSupportLine",
                     "LineSupportSurface",
                     "OpenSlab",
                     "RigidArm",
                     "Plane",
                     "Node",
                     "PointSupport",
                     "LineLoad",
                     "PointLoad",
                     "SurfaceLoad",
                     "ThermalLoad",
                     "ThermalSurfaceLoad",
                     "FreeSurfaceLoad",
                     "FreeLineLoad",
                     "FreePointLoad",
                     "LoadGroup",
                     "LoadCase",
                     "LoadCombination",
                     "ResultClass",
                     "PermanentLoadCase",
                     "VariableLoadCase",
                     "IntegrationStrip",
                     "MeshSetup",
                     "PointMomentNode",
                     "HingeOnBeam",
                     "LineForceSurface",
                     "NonLinearLoadCombination",
                     "NonLinearFunction",
                     "Subsoil",
                     "SurfaceSupportSurface",
                     "CircularHollowCrossSection",
                     "CircularComposedCrossSection",
                     "HingeOnPlane",
                     "Orthotropy",
                     "LineMomentOnBeam",
                     "LineMomentOnPlane",
                     "SectionOnPlane",
                     "InternalEdge",
                     "Layer",
                     "PointSupportLine",
                     "NumericalCrossSection",
                     "PointLoadNode",
                     "SolverSetup",
                     "LibraryCrossSection",
                     "ProjectData",
                     "CrossLink",
                     "Selection",
                     "KorvathObject",
                     "AveragingStrip",
                     "GeneralCrossSection",
                     "GeneralCrossSectionElement"});

    // Names alone: none of the five is bound yet at this point. Each must exist by the end of the
    // body, or a star import of the module fails.
    qx::set_all(m, {"CalcSetting", "Model", "OutputFileParser", "ResultType", "KorvathAnalysis"});

    text_enum(m, "CalcSetting", "Enumeration of calculation settings:",
              {{"NONE", "NONE"},
               {"NOC", "NOC"},
               {"LIN", "LIN"},
               {"NEL", "NEL"},
               {"EIG", "EIG"},
               {"STB", "STB"},
               {"INF", "INF"},
               {"MOB", "MOB"},
               {"TDA", "TDA"},
               {"SLN", "SLN"},
               {"PHA", "PHA"},
               {"NPH", "NPH"},
               {"CSS", "CSS"},
               {"NST", "NST"},
               {"TID", "TID"}});
    // NONE is the member whose value differs from its name: `ResultType("XML")` gives NONE, while
    // `ResultType("NONE")` raises ValueError.
    text_enum(m, "ResultType", "Enumeration of result types:",
              {{"NONE", "XML"}, {"MODEL", "MODEL"}, {"ENGINEERING_REPORT", "ENGINEERING_REPORT"}});

    init_analysis(m);
    init_model(m);
    init_parser(m);
}
