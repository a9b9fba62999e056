// What the module's rows need besides the layer's: their table, hooks and forms.
#include "module.h"

namespace olvinder_objects {

// Holds what the object families share: one declaration table with the module's hooks, make to
// turn a row into a finished class, and small converters for dates, angles and references.
py::handle module_handle;

namespace {
const std::vector<declared::Hook>& hook_table() {
    static const qx::Forever<std::vector<declared::Hook>> table{
        {"component_outlines", component_outlines},
        {"start_point", start_point},
    };
    return *table;
}
}  // namespace

declared::Table& declarations() {
    static auto* table = new declared::Table{.hooks = &hook_table()};
    return *table;
}

py::handle make(qx::Module& m, const Row& row) {
    return declared::ClassBuilder(declarations(), m, row).init().record().build();
}

py::object date_text(py::handle value) { return value.attr(QX_NAME("strftime"))("%Y-%m-%d"); }

py::object radians(py::handle degrees) {
    py::handle f = QX_ONCE(qx::lookup<"math">("radians"));
    return f(degrees);
}

// The type name comes from the caller and isn't compared with obj, which only has to offer an id.
py::object reference_to(py::handle obj, const char* type_name) {
    return qx::borrow(ReferenceElement_cls)(obj.attr(QX_NAME("id")), type_name);
}

}  // namespace olvinder_objects
