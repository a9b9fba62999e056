// Module `external.olvinder.olvinder`: builds Olvinder check models (`OpenModel`, `Model`), turns
// them into the program's input file, runs the check on a worker and reads its result document.
#include "module.h"

#include <iterator>
#include <vector>

namespace py = pybind11;
using namespace olvinder;

namespace {

// Assembles the module: it binds the shared namespace, imports the names the bodies and
// annotations use, sets the export list and then runs the class statements family by family. The
// function bodies in the other files look names up through `ns` while they run, not when the
// module loads, so a name replaced in the module later takes effect. That is also why binding
// comes before everything else. The small helpers here wrap Python calls, products, keyword
// dictionaries and defaults for the other files.
const char* const OBJECTS_NAMES[] = {"_OpenObject",
                                     "_ReferenceElement",
                                     "CheckMember",
                                     "CheckMember1D",
                                     "MatReinforcement",
                                     "MatConcrete",
                                     "MatConcreteEc2",
                                     "MatReinforcementEc2",
                                     "CrossSection",
                                     "CrossSectionParameter",
                                     "ReinforcedCrossSection",
                                     "ReinforcedBar",
                                     "Stirrup",
                                     "CheckSection",
                                     "StandardCheckSection",
                                     "ConcreteMemberDataEc2",
                                     "ExposureClassesDataEc2",
                                     "ThermalState",
                                     "BarSurface",
                                     "ReinfClass",
                                     "ReinfType",
                                     "ReinfDiagramType",
                                     "ReinfFabrication",
                                     "ConcDiagramType",
                                     "ConcAggregateType",
                                     "ConcCementClass",
                                     "ConcDependentParams",
                                     "CrossSectionType",
                                     "CheckSectionExtreme",
                                     "LoadingSLS",
                                     "LoadingULS",
                                     "MemberType",
                                     "TwoWaySlabType",
                                     "CalculationSetup",
                                     "ConcreteMaterial",
                                     "ReinforcementMaterial",
                                     "_MATERIAL_NAMES",
                                     "_MATERIAL_PROPERTIES",
                                     "CodeSettings",
                                     "ProjectData",
                                     "FatigueLoading",
                                     "CrossSectionComponent"};

// The names passed to set_all. Imported names and the classes with a leading underscore are
// attributes of the module too, but are not listed here.
const char* const ALL[] = {"Beam",
                           "CompressionMember",
                           "GeneralShape",
                           "OlvinderAnalysis",
                           "Model",
                           "OneWaySlab",
                           "OpenModel",
                           "OutputFileParser",
                           "OlvinderOutputFileParser",
                           "RectSection",
                           "SectionPrototype1D"};

}  // namespace

namespace olvinder {

// Unbound until the module body runs its first statement, so no static initializer may look a name
// up through it.
qx::Namespace ns;

// `args` has to be a tuple and `kwargs`, when given, a dict, as PyObject_Call demands. An empty
// handle becomes a null pointer, which means no keywords. The call returns a new reference, and
// steal takes it over without counting it again.
py::object call(py::handle callable, py::handle args, py::handle kwargs) {
    return qx::steal(PyObject_Call(callable.ptr(), args.ptr(), kwargs ? kwargs.ptr() : nullptr));
}

// The factor is always a Python float, so an int does not stay an int: 3 times 2.0 gives 6.0.
// `value` is the left operand, so a type with its own multiplication decides what the result is.
py::object times(py::handle value, double factor) {
    return qx::steal(PyNumber_Multiply(value.ptr(), py::float_(factor).ptr()));
}

// The dict takes its own references, so the handles need to stay valid only until this returns. A
// temporary in the caller's argument list lives long enough. If a key occurs twice, the later
// value stays.
py::dict keywords(std::initializer_list<Keyword> items) {
    py::dict kwargs;
    for (const Keyword& item : items) kwargs[item.key] = item.value;
    return kwargs;
}

// The test is Python truth, so 0, an empty list and None all give the fallback. The fallback is a
// finished object: the caller has evaluated it before the call, even when it is not used.
py::object or_else(py::handle value, py::object fallback) { return qx::truthy(value) ? qx::borrow(value) : fallback; }

}  // namespace olvinder

// Imports have to precede the class statements, because these fetch base classes and other names
// from the module while they run.
QX_MODULE(olvinder, m) {
    ns.bind(m);

    // Standard facilities: base64, gzip, JSON, mathematics, the XML readers, abstract bases,
    // enumerations, in-memory streams and the typing names of the annotations.
    for (const char* name : {"base64", "gzip", "json", "math"}) m.attr(name) = qx::import_module(name);
    // Annotations such as `element: ET.Element` refer to the XML library by this short name.
    m.attr("ET") = qx::import_module("xml.etree.ElementTree");
    // init_prototypes reads `ABC` back from the module as a base class, so this import must have
    // run by then.
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "enum", {"Enum"});
    qx::import_from(m, "io", {"BytesIO", "StringIO"});
    qx::import_from(m, "typing",
                    {"Any", "BinaryIO", "Dict", "Iterator", "List", "Optional", "Sequence", "Tuple", "Union"});
    // The open-model objects, the worker framework, the error types and the runtime.
    qx::import_from(m, "quenyx.external.olvinder.objects",
                    std::vector<const char*>(std::begin(OBJECTS_NAMES), std::end(OBJECTS_NAMES)));
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_JobContent"});
    qx::import_from(m, "quenyx.errors", {"ExecutionError", "ParsingError", "InternalError"});
    qx::import_from(m, "quenyx.core", {"_post_on_addon_endpoint", "File"});

    qx::set_all(m, ALL);

    // Class statements, in module order.
    init_analysis(m);
    init_model(m);
    init_prototypes(m);
    init_members(m);
    init_builder(m);
    init_readers(m);
}
