// Model: owns the fourteen interfaces and serializes twelve of them.
#include "module.h"

#include <array>
#include <utility>

namespace brennix {
namespace {

// Defines the Python class Model from one table, in which each row ties an attribute to its
// interface class and, where present, to a property and a serialization key. Model_init walks the
// table to create the interfaces, Model_serialize walks it again to collect their output, and
// init_model publishes the properties. Row order matters: an interface that receives others in its
// constructor must stand below them, so `_node_supports` follows `_lines`, and `_results` follows
// the four that it takes.
struct Field {
    const char* field;     // the model's attribute
    const char* cls;       // the interface class
    const char* property;  // the read-only property, or nullptr
    const char* doc;       // the property's documentation
    const char* key;       // the key in the serialized model, or nullptr
};

// In construction order, which is also the order of the serialized keys ("Calculation" comes
// last of those with a key).
const Field FIELDS[] = {
    {"_references", "ReferenceInterface", "references",
     "Interface for creating reference points, vectors, axes, planes and angles.", "References"},
    {"_materials", "MaterialInterface", "materials", "Interface for creating materials.", "Materials"},
    {"_nodes", "NodeInterface", "nodes", "Interface for creating nodes.", "Nodes"},
    {"_cross_sections", "CrossSectionInterface", "cross_sections", "Interface for creating cross-sections.",
     "CrossSections"},
    {"_lines", "LineInterface", "lines", "Interface for creating lines, beams, etc.", "Lines"},
    {"_domains", "DomainInterface", "domains", "Interface for creating domains.", "Domains"},
    {"_node_supports", "NodeSupportInterface", "node_supports", "Interface for creating node supports.",
     "NodesSupports"},
    {"_line_supports", "LineSupportInterface", "line_supports", "Interface for creating line supports.",
     "LineSupports"},
    {"_load_cases", "LoadCaseInterface", "load_cases", "Interface for creating load cases.", "LoadCases"},
    {"_loads", "LoadInterface", "loads", "Interface for creating loads.", "Loads"},
    {"_load_combinations", "LoadCombinationInterface", "load_combinations", "Interface for creating load combinations.",
     "LoadCombinations"},
    {"_calculations", "_CalculationInterface", nullptr, nullptr, "Calculation"},
    {"_sections", "SectionInterface", "sections", "Interface for creating sections, on which results can be obtained.",
     nullptr},
    {"_results", "ResultInterface", "results",
     "Interface for requesting results from the worker (only requested results will be returned).", nullptr},
};

py::object Model_init(const qx::Self& p) {
    py::handle self = p.self;
    for (const Field& f : FIELDS) {
        // Looked up when a model is constructed, so the interface classes have to be in ns by
        // then, not yet when init_model runs.
        py::object cls = ns[f.cls];
        py::object interface;
        // Made a std::string so that the comparisons below test the text; comparing the char
        // pointers would test addresses.
        std::string field(f.field);
        if (field == "_node_supports")
            interface = cls(self.attr(QX_NAME("_lines")));
        else if (field == "_results")
            interface = cls(self.attr(QX_NAME("_nodes")), self.attr(QX_NAME("_node_supports")),
                            self.attr(QX_NAME("_lines")), self.attr(QX_NAME("_sections")));
        else
            interface = cls();
        // Stored right away, because later rows read it back: `_results` picks up the
        // `_node_supports` set by an earlier pass.
        self.attr(f.field) = interface;
    }
    return {};
}

py::object Model_serialize(const qx::Self& p) {
    py::handle self = p.self;
    // Must come before the loop, which otherwise would serialize the calculation list without this
    // analysis.
    self.attr(QX_NAME("_calculations")).attr(QX_NAME("create_linear_analysis"))();
    py::dict out;
    // Rows without a key, `_sections` and `_results`, are skipped. Their requests are available
    // through the result interface's own `_serialize`.
    for (const Field& f : FIELDS)
        if (f.key) qx::set_item(out, py::str(f.key), self.attr(f.field).attr(QX_NAME("_serialize"))());
    return out;
}

// One getter per property: the body knows its field through the property table's position.
template <size_t I>
py::object Model_property(const qx::Self& p) {
    // A qx::Body receives only the call's parameters, so the row number is compiled in as I.
    // Model_property<2> returns `_nodes`, for instance.
    return p.self.attr(FIELDS[I].field);
}

template <size_t... I>
std::array<qx::Body, sizeof...(I)> getters(std::index_sequence<I...>) {
    // Expands to one function per index, in table order, so that entry i of the array belongs to
    // row i of FIELDS.
    return {Model_property<I>...};
}

// One getter per row of FIELDS.
const auto GETTERS = getters(std::make_index_sequence<std::size(FIELDS)>());

const char* const MODEL_DOC =
    "The model that is the input of a :class:`BrennixAnalysis`.\n"
    "\n"
    "Objects are created and modified through the methods of the interfaces that the model's properties\n"
    "return. Every interface supports conversion to a list, indexing and slicing, iteration, ``len`` and the\n"
    "membership test:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    model = Model()\n"
    "    material = model.materials.add_from_catalog('C30/37', Material.DesignCode.EURO_CODE)\n"
    "    css = model.cross_sections.create_rectangular(0.3, 0.5)\n"
    "    node_1 = model.nodes.create(0, 0, 0)\n"
    "    node_2 = model.nodes.create(5, 0, 0)\n"
    "    beam = model.lines.create(node_1, node_2).define_as_beam(material, css)\n"
    "    model.node_supports.create_relative_to_member(node_1, stiffness_z=1e10)\n"
    "    load_case = model.load_cases.create()\n"
    "    model.loads.create_beam_self_weight(load_case, beam)\n"
    "    model.results.nodal_displacements([node_2])\n";

}  // namespace

void init_model(qx::Module& m) {
    qx::Class model(m, "Model");
    model.doc(MODEL_DOC).def({"__init__", "(self)", Model_init});
    // Row number that runs along with the loop to pick the matching getter.
    int i = 0;
    for (const Field& f : FIELDS) {
        std::string getter = std::string("(self) -> ") + f.cls;
        // `_calculations` has no property name and stays internal; each other row gets a property
        // with the interface class as its return type.
        if (f.property) model.property({f.property, getter.c_str(), GETTERS[i], f.doc});
        // Counts skipped rows too. `_calculations` is row 11, so `sections` must use getter 12;
        // counting only published properties would make it return the calculation interface.
        ++i;
    }
    model.def({"_serialize", "(self) -> dict", Model_serialize});
    model.build();
}

}  // namespace brennix
