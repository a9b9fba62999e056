// DynamoFile: a Dynamo graph document whose input values are set by node name.
#include "dynamo.h"
#include "qx_signatures.h"

namespace dynamo {
namespace {

using qx::Args;
using qx::equal;

QX_SIGNATURE(DynamoFileInitParams, "(self, file: File)");
py::object DynamoFile_init(const DynamoFileInitParams& p) {
    // The whole parsed document stays in `_data`: `update` changes it in place and `generate`
    // writes it out again, so the parts that are not touched are carried along and the input file
    // itself is left alone.
    p.self.attr(QX_NAME("_data")) = qx::lookup<"json">("loads")(p.file.attr(QX_NAME("getvalue_binary"))());
    return {};
}

py::object DynamoFile_generate(const qx::Self& p) {
    py::dict kwargs;
    kwargs[QX_NAME("indent")] = 2;
    py::object text = qx::lookup<"json">("dumps")(p.self.attr(QX_NAME("_data")), **kwargs);
    return qx::lookup<"quenyx.core">("File").attr(QX_NAME("from_data"))(text.attr(QX_NAME("encode"))("utf-8"));
}

// Being `[[noreturn]]`, this can end a function that returns a value without a return statement
// after it.
[[noreturn]] void not_found(py::handle name) {
    qx::raise(PyExc_ValueError, "Could not find Node with name '" + qx::shown(name) + "'");
}

QX_SIGNATURE(DynamoFileGetNodeIdParams, "(self, name: str) -> str");
py::object DynamoFile_get_node_id(const DynamoFileGetNodeIdParams& p) {
    py::object views = p.self.attr(QX_NAME("_data"))[QX_NAME("View")][QX_NAME("NodeViews")];
    // When several views share a name, the first one in the document wins.
    for (py::handle view : py::iter(views))
        if (equal(view[QX_NAME("Name")], p.name)) return view[QX_NAME("Id")];
    not_found(p.name);
}

QX_SIGNATURE(DynamoFileUpdateParams, "(self, name: str, value: object) -> None");
py::object DynamoFile_update(const DynamoFileUpdateParams& p) {
    // An unknown name already raises here, before anything has been changed.
    py::object id = p.self.attr(QX_NAME("get_node_id"))(p.name);
    py::object nodes = p.self.attr(QX_NAME("_data"))[QX_NAME("Nodes")];
    for (py::handle node : py::iter(nodes))
        if (equal(node[QX_NAME("Id")], id)) {
            // The value is stored as given and has to be something JSON can express, as it is only
            // serialized in `generate`.
            node[QX_NAME("InputValue")] = p.value;
            return {};
        }
    // Reached when a view has the name but no node carries its id.
    not_found(p.name);
}

}  // namespace

void init_file(qx::Module& m) {
    qx::Class c(m, "DynamoFile");
    c.doc("Dynamo file made from an existing input .dyn file, whose input nodes are changed with :meth:`update`.")
        .def({"__init__", DynamoFile_init, ":param file: Dynamo input file (.dyn)."})
        .def({"generate", "(self) -> File", DynamoFile_generate, "Generate the (updated) Dynamo input file."})
        .def({"update", DynamoFile_update,
              "Update the value of an input node with specified name.\n\n:param name: Name of the input node.\n"
              ":param value: New input value."})
        .def({"get_node_id", DynamoFile_get_node_id,
              "Retrieve the unique node id by name.\n\n:param name: Name of the node."});
    c.build();
}

}  // namespace dynamo
