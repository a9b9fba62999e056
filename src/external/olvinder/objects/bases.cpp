// The bases of the open model: `_OpenObject` (value objects), `_OpenElementId` (numbered
// objects) and the reference `_ReferenceElement` (number and type name of a numbered object).
#include "module.h"

namespace olvinder_objects {

py::handle ReferenceElement_cls, OpenElementId_cls;

namespace {

py::object nothing(const qx::Self&) { return py::none(); }
py::object empty_dict(const qx::Self&) { return py::dict(); }
py::object id_get(const qx::Self& p) { return p.self.attr(QX_NAME("_id")); }

const std::vector<Store> OPEN_ELEMENT_ID_FIELDS = {{"id_", "_id"}};

const Row OPEN_ELEMENT_ID{
    .name = "_OpenElementId",
    .bases = {"ABC"},
    .init = "(self, id_: int) -> None",
    .stores = OPEN_ELEMENT_ID_FIELDS,
    .serialize = true,
    .keys = keys_of(OPEN_ELEMENT_ID_FIELDS),
};

const Row REFERENCE_ELEMENT{
    .name = "_ReferenceElement",
    .bases = {},
    .init = "(self, id_: int, type_name: str) -> None",
    .stores = {{"id_", "_id"}, {"type_name", "_type_name"}},
    .serialize = true,
    .keys = {{"type_name", "_type_name"}, {"id", "_id"}},
};

}  // namespace

void init_bases(qx::Module& m) {
    qx::Class open_object(m, "_OpenObject", py::make_tuple(m.attr("ABC")), qx::lookup("abc", "ABCMeta"));
    open_object.doc("Abstract base class of all Olvinder OpenModel objects.")
        .def_abstract({"__init__", "(self) -> None", nothing})
        .def_abstract({"_serialize", "(self) -> dict", empty_dict});
    open_object.build();

    Builder id(m, OPEN_ELEMENT_ID);
    id.init();
    id.cls().property({"id", "(self) -> int", id_get});
    OpenElementId_cls = id.serialize().build();

    Builder ref(m, REFERENCE_ELEMENT);
    ref.init();
    ref.cls().property({"id", "(self) -> int", id_get});
    ReferenceElement_cls = ref.serialize().build();
}

}  // namespace olvinder_objects
