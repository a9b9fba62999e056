// Module `brennix`: the instruction-recording model of Brennix and its worker analysis.
#include "module.h"

namespace py = pybind11;
using namespace brennix;

QX_MODULE(brennix, m) {
    ns.bind(m);

    // Imports.
    m.attr("base64") = qx::import_module("base64");
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "typing", {"List", "Tuple", "Any", "Dict", "Optional", "Iterator", "Union"});
    qx::import_from(m, "enum", {"Enum", "auto"});
    qx::import_from(m, "io", {"BytesIO"});
    qx::import_from(m, "quenyx.external.farwork", {"Farwork", "_JobContent", "_get_file_body"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::import_from(m, "quenyx.errors", {"ModelError"});

    qx::set_all(m, {"BrennixAnalysis",
                    "CircleArc",
                    "CrossSection",
                    "CrossSectionInterface",
                    "Domain",
                    "DomainInterface",
                    "Line",
                    "LineInterface",
                    "LineSupport",
                    "LineSupportInterface",
                    "Load",
                    "LoadCase",
                    "LoadCaseInterface",
                    "LoadCombination",
                    "LoadCombinationInterface",
                    "LoadInterface",
                    "Material",
                    "MaterialInterface",
                    "Member",
                    "Model",
                    "Node",
                    "NodeInterface",
                    "NodeSupport",
                    "NodeSupportInterface",
                    "Object",
                    "Reference",
                    "ReferenceInterface",
                    "ResultInterface",
                    "Section",
                    "SectionInterface"});

    // Class statements, in module order.
    init_analysis(m);    // BrennixAnalysis
    init_values(m);      // _Point3D, CircleArc, _InstructionList
    init_handles(m);     // Object, Reference and its kinds, _ReferenceData, the handles with their enumerations
    init_interfaces(m);  // _Interface, then the interfaces of references .. domains
    init_loads(m);       // the interfaces of supports .. sections, ResultInterface, _CalculationInterface
    init_model(m);       // Model
}
