// What the module's rows need besides the layer's: their table, the forms of a plane edge
// reference and of a mapping, and the public names.
#include "module.h"
#include "factory.h"

namespace korvath {

// A tuple (plane, 2) becomes the list [plane.object_id, 2]; anything else is written as its own
// object_id alone.
py::object edge_record(py::handle edge) {
    if (PyTuple_Check(edge.ptr())) {
        // PySequence_GetItem returns a new reference, which steal takes over without raising the
        // count again.
        py::object plane = qx::steal(PySequence_GetItem(edge.ptr(), 0));
        py::object number = qx::steal(PySequence_GetItem(edge.ptr(), 1));
        py::list pair;
        pair.append(plane.attr(QX_NAME("object_id")));
        pair.append(number);
        return pair;
    }
    return edge.attr(QX_NAME("object_id"));
}

// Accepts the same two forms as edge_record: the first item of a tuple, or the edge's plane
// attribute.
py::object edge_plane(py::handle edge) {
    if (PyTuple_Check(edge.ptr())) return qx::steal(PySequence_GetItem(edge.ptr(), 0));
    return edge.attr(QX_NAME("plane"));
}

// Builds a list of (object_id, value) tuples in the mapping's order, so two keys with equal ids
// both stay in the record.
py::object pairs_record(py::handle mapping) {
    py::list pairs;
    for (auto item : py::iter(mapping.attr(QX_NAME("items"))())) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        pairs.append(py::make_tuple(kv[0].attr(QX_NAME("object_id")), kv[1]));
    }
    return pairs;
}

void value_error(const std::string& message) { qx::raise(PyExc_ValueError, message); }

// Created on the first call and not freed, so init_base and build work on one table whose address
// stays valid until the process ends.
declared::Table& declarations() {
    // KorvathObject keeps object_id and name, and its `_serialize` writes them around the row's record.
    static auto* table = new declared::Table{.bases = "KorvathObject",
                                             .base_args = "object_id name",
                                             .record = Record::Properties,
                                             .unwritten = {{"object_id name", declared::Unwritten::Base}},
                                             .hooks = &hook_table(),
                                             .factory_doc = kFactoryDoc,
                                             .factory_reference = kFactoryReference,
                                             .enums = &enum_rows()};
    return *table;
}

namespace {
std::vector<std::string>& names() {
    static auto* all = new std::vector<std::string>();
    return *all;
}
}  // namespace

void build(qx::Module& m, const std::vector<Row>& rows) {
    declared::build(declarations(), m, rows);
    // Names become public after the declarations are built; if that throws, none of these rows is
    // listed.
    for (const Row& r : rows) add_public(r.name);
}

void add_public(const char* name) { names().push_back(name); }

// Each call returns a fresh sorted list, and the stored names keep their order of registration.
// Names are not checked for duplicates, so one added twice appears twice.
py::list public_names() {
    py::list out;
    for (auto& n : names()) out.append(py::str(n));
    out.attr(QX_NAME("sort"))();
    return out;
}

}  // namespace korvath
