// DynamoFile: a Dynamo graph document whose input values are set by node name.
#include "dynamo.h"

namespace dynamo {
namespace {

using qx::Args;
using qx::equal;

py::object DynamoFile_init(Args a) {
    a[0].attr(QX_NAME("_data")) = qx::lookup("json", "loads")(a[1].attr("getvalue_binary")());
    return {};
}

py::object DynamoFile_generate(Args a) {
    py::dict kwargs;
    kwargs["indent"] = 2;
    py::object text = qx::lookup("json", "dumps")(a[0].attr(QX_NAME("_data")), **kwargs);
    return qx::lookup("quenyx.core", "File").attr("from_data")(text.attr("encode")("utf-8"));
}

[[noreturn]] void not_found(py::handle name) {
    throw py::value_error("Could not find Node with name '" + qx::str(name) + "'");
}

py::object DynamoFile_get_node_id(Args a) {
    py::object views = a[0].attr(QX_NAME("_data"))[py::str("View")][py::str("NodeViews")];
    for (py::handle view : py::iter(views))
        if (equal(view[py::str("Name")], a[1])) return view[py::str("Id")];
    not_found(a[1]);
}

py::object DynamoFile_update(Args a) {
    py::object id = a[0].attr("get_node_id")(a[1]);
    py::object nodes = a[0].attr(QX_NAME("_data"))[py::str("Nodes")];
    for (py::handle node : py::iter(nodes))
        if (equal(node[py::str("Id")], id)) {
            node[py::str("InputValue")] = a[2];
            return {};
        }
    not_found(a[1]);
}

}  // namespace

void init_file(qx::Module& m) {
    qx::Class c(m, "DynamoFile");
    c.doc("Dynamo file made from an existing input .dyn file, whose input nodes are changed with :meth:`update`.")
        .def({"__init__", "(self, file: File)", DynamoFile_init, ":param file: Dynamo input file (.dyn)."})
        .def({"generate", "(self) -> File", DynamoFile_generate, "Generate the (updated) Dynamo input file."})
        .def({"update", "(self, name: str, value: object) -> None", DynamoFile_update,
              "Update the value of an input node with specified name.\n\n:param name: Name of the input node.\n"
              ":param value: New input value."})
        .def({"get_node_id", "(self, name: str) -> str", DynamoFile_get_node_id,
              "Retrieve the unique node id by name.\n\n:param name: Name of the node."});
    c.build();
}

}  // namespace dynamo
