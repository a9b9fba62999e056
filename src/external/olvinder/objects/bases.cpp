// The bases of the open model: `_OpenObject` (value objects), `_OpenElementId` (numbered
// objects) and the reference `_ReferenceElement` (number and type name of a numbered object).
#include "module.h"

namespace olvinder_objects {

// Builds the root classes of the open model and keeps two of them in handles for other code:
// reference_to in builder.cpp calls ReferenceElement_cls, so init_bases has to run before a
// reference is made. Both numbered classes store their number in _id and show it through the
// property id.
py::handle ReferenceElement_cls, OpenElementId_cls;

namespace {

py::object nothing(const qx::Self&) { return py::none(); }
py::object empty_dict(const qx::Self&) { return py::dict(); }
py::object id_get(const qx::Self& p) { return p.self.attr(QX_NAME("_id")); }

const qx::Forever<Row> OPEN_ELEMENT_ID(Row{
    .name = "_OpenElementId",
    .bases = "ABC",
    .init = {.signature = "(self, id_: int) -> None", .store = "_id=id_"},
    .fields = {{"*"}},
    .record = Record::Own,
});

const qx::Forever<Row> REFERENCE_ELEMENT(Row{
    .name = "_ReferenceElement",
    .bases = "",
    .init = {.signature = "(self, id_: int, type_name: str) -> None", .store = "_id=id_ _type_name"},
    .fields = {{"type_name"}, {"id"}},
    .record = Record::Own,
});

}  // namespace

void init_bases(qx::Module& m) {
    // The abstract methods keep this class from being instantiated until a subclass overrides
    // both. The numbered classes below don't derive from it.
    qx::Class open_object(m, "_OpenObject", py::make_tuple(m.attr("ABC")), qx::lookup<"abc">("ABCMeta"));
    open_object.doc("Abstract base class of all Olvinder OpenModel objects.")
        .def_abstract({"__init__", "(self) -> None", nothing})
        .def_abstract({"_serialize", "(self) -> dict", empty_dict});
    open_object.build();

    declared::ClassBuilder id(declarations(), m, *OPEN_ELEMENT_ID);
    id.init();
    id.cls().property({"id", "(self) -> int", id_get});
    // The handle is empty until this assignment, so nothing may use it earlier.
    OpenElementId_cls = id.record().build();

    declared::ClassBuilder ref(declarations(), m, *REFERENCE_ELEMENT);
    ref.init();
    ref.cls().property({"id", "(self) -> int", id_get});
    ReferenceElement_cls = ref.record().build();
}

}  // namespace olvinder_objects
