// The lazy lists of the platform's resources: each length, index and iteration asks the client for
// one page (or walks the pages) at the moment it runs, and keeps nothing of the answer.
#include "module.h"

namespace corvane {
namespace {

// The same wording as Python's own list, used for each way an index can miss in item_at.
const char* const OUT_OF_RANGE = "list index out of range";

bool is_relation(py::handle relation, const char* word) { return qx::equal(relation, py::str(word)); }

// The keyword arguments that each list adds to its page requests, per access.
enum class Access { length, item, iteration };
using Extras = py::dict (*)(py::handle self, Access access);

// A length needs just the count, so parameters are not asked for; items and iteration follow the
// setting stored in the list.
py::dict EntityList_extras(py::handle self, Access access) {
    py::object include =
        access == Access::length ? py::object(py::bool_(false)) : self.attr(QX_NAME("_include_params"));
    return keywords({{QX_NAME("include_params"), include}});
}

// Stays empty because EntityTypeList_resolve accepts `limit` and `offset` alone; another keyword
// would not fit its signature.
py::dict EntityTypeList_extras(py::handle, Access) { return py::dict(); }

// This list stores no include setting: parameters are requested for items and iteration and left
// out for a length.
py::dict EntityRevisionList_extras(py::handle, Access access) {
    return keywords({{QX_NAME("include_params"), py::bool_(access != Access::length)}});
}

// The filters go with every kind of access, since they change the count as well as the items. A
// copy is passed, so the stored dictionary cannot be changed through it.
py::dict WorkspaceList_extras(py::handle self, Access) { return dict_copy(self.attr(QX_NAME("_filters"))); }

// `self._resolve(limit=..., offset=..., **extras)`
py::object resolve_page(py::handle self, py::handle limit, py::handle offset, py::dict extras) {
    // `extras` must not contain `limit` or `offset`, or call_merged raises a TypeError for the
    // repeated keyword.
    return call_merged(self.attr(QX_NAME("_resolve")), py::tuple(),
                       keywords({{QX_NAME("limit"), limit}, {QX_NAME("offset"), offset}}), extras);
}

// Asks for the smallest page, one item from offset 0, and drops the item. The length is the count
// the server reports, not the number of items received.
py::object count_of(py::handle self, Extras extras) {
    return unpack_pair(resolve_page(self, py::int_(1), py::int_(0), extras(self, Access::length))).first;
}

// Turns an index into a page of one item at that offset. A non-negative index costs one `_resolve`
// call, a negative one two, because the length is needed first.
py::object item_at(py::handle self, py::handle index_arg, Extras extras) {
    // A slice is refused here. A bool gets through, as it is a subclass of int, so True means
    // index 1.
    if (!PyLong_Check(index_arg.ptr()))
        qx::raise(PyExc_TypeError,
                  std::string("list indices must be integers, not ") + Py_TYPE(index_arg.ptr())->tp_name);
    // The index stays a Python integer throughout, so a huge value cannot overflow a C type and
    // simply ends as out of range.
    py::object index = qx::borrow(index_arg);
    py::int_ zero(0);
    if (index < zero) {
        // Calls the method directly, not through `len()`, which keeps the length a Python integer;
        // PyNumber_Index rejects a result that is not integral.
        py::object length =
            qx::steal(PyNumber_Index(qx::steal(PyObject_CallMethod(self.ptr(), "__len__", nullptr)).ptr()));
        // With a length of 5, index -2 becomes 3, while -6 becomes -1 and is out of range.
        index = index + length;
        if (index < zero) qx::raise(PyExc_IndexError, OUT_OF_RANGE);
    }
    auto [count, items] = unpack_pair(resolve_page(self, py::int_(1), index, extras(self, Access::item)));
    // Tested against the count of this very answer, so a list that shrank after the length was
    // read is still caught.
    if (!(index < count)) qx::raise(PyExc_IndexError, OUT_OF_RANGE);
    // The items may be any iterable, so the first one is taken by iteration, not by subscript.
    py::object first = first_match(items, [](py::handle) { return true; });
    // A page can be empty although its count promised an item; that too is an IndexError, not a
    // null object handed to Python.
    if (!first) qx::raise(PyExc_IndexError, OUT_OF_RANGE);
    return first;
}

// Hands the bound `_resolve` to the paginator, which leaves the page size to it. Every call starts
// a new walk, so a list can be iterated repeatedly.
py::object walk(py::handle self, Extras extras) {
    return call_merged(ns[QX_NAME("_iter_paginated_response")], py::make_tuple(self.attr(QX_NAME("_resolve"))),
                       extras(self, Access::iteration), py::dict());
}

// The extras function is a template argument, so each list class gets its own plain function with
// no state to carry; the table in init_lists names these instances.
template <Extras E>
py::object List_len(const qx::Self& p) {
    return count_of(p.self, E);
}
QX_PARAMS(ListGetitemParams, self, index);
template <Extras E>
py::object List_getitem(const ListGetitemParams& p) {
    return item_at(p.self, p.index, E);
}
template <Extras E>
py::object List_iter(const qx::Self& p) {
    return walk(p.self, E);
}

// EntityList

// The signature is the EntityList row of init_lists' table.
QX_PARAMS(EntityListInitParams, self, api, workspace_id, relation, origin, entity_type_names, include_params,
          privileged);
// Checks the combination before it stores anything, so a refused call sets no attributes. The
// relation decides the rest: "root" and "types" start from the workspace, other values from an
// entity.
py::object EntityList_init(const EntityListInitParams& p) {
    py::handle relation = p.relation, origin = p.origin, names = p.entity_type_names;
    bool listed_from_workspace = is_relation(relation, "root") || is_relation(relation, "types");
    // Refuses both mismatches: "root" with an origin, and "children" without one.
    if (origin.is_none() != listed_from_workspace)
        qx::raise(PyExc_TypeError, "Invalid combination: origin is None if and only if relation == 'root' | 'types'");
    // None and an empty list both fail here; EntityList_resolve relies on this when it reads the
    // first name.
    if (is_relation(relation, "types") && !truthy(names))
        qx::raise(PyExc_TypeError, "Invalid combination: entity_type_names must be set if relation == 'types'");
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api},
                           {QX_NAME("_workspace_id"), p.workspace_id},
                           {QX_NAME("_relation"), p.relation},
                           {QX_NAME("_origin"), p.origin},
                           {QX_NAME("_entity_type_names"), p.entity_type_names},
                           {QX_NAME("_include_params"), p.include_params},
                           {QX_NAME("_privileged"), p.privileged}});
    return {};
}

QX_PARAMS(EntityListResolveParams, self, include_params, limit, offset);
// Turns the stored relation into one of the client's page requests and its answer into entities.
// `include_params` comes from the caller and not from the attribute, because a length asks for
// False whatever the list was set to.
py::object EntityList_resolve(const EntityListResolveParams& p) {
    py::handle self = p.self, include_params = p.include_params, limit = p.limit, offset = p.offset;
    py::object api = self.attr(QX_NAME("_api")), workspace_id = self.attr(QX_NAME("_workspace_id"));
    py::object relation = self.attr(QX_NAME("_relation")), names = self.attr(QX_NAME("_entity_type_names"));
    py::object privileged = self.attr(QX_NAME("_privileged"));
    py::object answer;
    // Both relations take the same arguments, so only the method's name differs. The origin's id
    // is read at each access.
    if (is_relation(relation, "children") || is_relation(relation, "siblings")) {
        const qx::Name& request = is_relation(relation, "children") ? QX_NAME("_request_children_entities")
                                                                    : QX_NAME("_request_sibling_entities");
        answer = call(api.attr(request), {{QX_NAME("workspace_id"), workspace_id},
                                          {QX_NAME("entity_id"), self.attr(QX_NAME("_origin")).attr(QX_NAME("id"))},
                                          {QX_NAME("entity_type_names"), names},
                                          {QX_NAME("include_params"), include_params},
                                          {QX_NAME("privileged"), privileged},
                                          {QX_NAME("limit"), limit},
                                          {QX_NAME("offset"), offset}});
    } else if (is_relation(relation, "root")) {
        answer = call(api.attr(QX_NAME("_request_root_entities")), {{QX_NAME("workspace_id"), workspace_id},
                                                                    {QX_NAME("entity_type_names"), names},
                                                                    {QX_NAME("include_params"), include_params},
                                                                    {QX_NAME("privileged"), privileged},
                                                                    {QX_NAME("limit"), limit},
                                                                    {QX_NAME("offset"), offset}});
    } else if (is_relation(relation, "types")) {
        // Only the first name is used. The id is asked of the client on each resolve, as the list
        // does not store it.
        py::object type_id = api.attr(QX_NAME("_request_entity_type_id"))(workspace_id, names[py::int_(0)]);
        answer = call(api.attr(QX_NAME("_request_entities_by_type")), {{QX_NAME("workspace_id"), workspace_id},
                                                                       {QX_NAME("entity_type_id"), type_id},
                                                                       {QX_NAME("include_params"), include_params},
                                                                       {QX_NAME("privileged"), privileged},
                                                                       {QX_NAME("limit"), limit},
                                                                       {QX_NAME("offset"), offset}});
    } else {
        // The constructor lets an unknown relation pass when it has an origin, so such a list
        // fails here at its first use.
        qx::raise(PyExc_NotImplementedError);
    }
    // The count is passed on as it came; the second part is turned into entities of the list's
    // workspace.
    auto [count, resolved] = unpack_pair(answer);
    return py::make_tuple(count, entities_of(resolved, workspace_id));
}

// EntityTypeList

QX_PARAMS(EntityTypeListInitParams, self, api, workspace_id);
py::object EntityTypeList_init(const EntityTypeListInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api}, {QX_NAME("_workspace_id"), p.workspace_id}});
    return {};
}

QX_PARAMS(EntityTypeListResolveParams, self, limit, offset);
// The client's answer is returned directly, since API_request_entity_types already gives a pair of
// count and built entity types.
py::object EntityTypeList_resolve(const EntityTypeListResolveParams& p) {
    py::handle self = p.self;
    return call(self.attr(QX_NAME("_api")).attr(QX_NAME("_request_entity_types")),
                {{QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id"))},
                 {QX_NAME("limit"), p.limit},
                 {QX_NAME("offset"), p.offset}});
}

// EntityRevisionList

QX_PARAMS(EntityRevisionListInitParams, self, api, entity, privileged);
// Keeps the entity itself instead of its ids; EntityRevisionList_resolve reads workspace and id
// from it at each access.
py::object EntityRevisionList_init(const EntityRevisionListInitParams& p) {
    qx::set_attrs(p.self,
                  {{QX_NAME("_api"), p.api}, {QX_NAME("_entity"), p.entity}, {QX_NAME("_privileged"), p.privileged}});
    return {};
}

QX_PARAMS(EntityRevisionListResolveParams, self, limit, offset, kwargs);
py::object EntityRevisionList_resolve(const EntityRevisionListResolveParams& p) {
    py::handle self = p.self;
    py::object entity = self.attr(QX_NAME("_entity"));
    // The value normally comes from EntityRevisionList_extras; a direct call of `_resolve` without
    // it gets True.
    py::object include_params = p.kwargs.attr(QX_NAME("get"))(py::handle(QX_NAME("include_params")), true);
    return call(self.attr(QX_NAME("_api")).attr(QX_NAME("_request_entity_revisions")),
                {{QX_NAME("workspace_id"), entity.attr(QX_NAME("_workspace_id"))},
                 {QX_NAME("entity_id"), entity.attr(QX_NAME("id"))},
                 {QX_NAME("include_params"), include_params},
                 {QX_NAME("privileged"), self.attr(QX_NAME("_privileged"))},
                 {QX_NAME("limit"), p.limit},
                 {QX_NAME("offset"), p.offset}});
}

// WorkspaceList

QX_PARAMS(WorkspaceListInitParams, self, api, app_name, include_archived);
py::object WorkspaceList_init(const WorkspaceListInitParams& p) {
    p.self.attr(QX_NAME("_api")) = p.api;
    // These keys must match the ones WorkspaceList_resolve looks up: a renamed key would be
    // ignored there and its default used.
    p.self.attr(QX_NAME("_filters")) =
        keywords({{QX_NAME("app_name"), p.app_name}, {QX_NAME("include_archived"), p.include_archived}});
    return {};
}

QX_PARAMS(WorkspaceListResolveParams, self, limit, offset, kwargs);
// Reads the filters from the keywords and not from `_filters`; WorkspaceList_extras is what puts
// them there. A direct call with just `limit` and `offset` therefore runs unfiltered, with False
// and None.
py::object WorkspaceList_resolve(const WorkspaceListResolveParams& p) {
    py::handle self = p.self;
    py::object kwargs = qx::borrow(p.kwargs);
    return call(
        self.attr(QX_NAME("_api")).attr(QX_NAME("_request_workspaces")),
        {{QX_NAME("limit"), p.limit},
         {QX_NAME("offset"), p.offset},
         {QX_NAME("include_archived"), kwargs.attr(QX_NAME("get"))(py::handle(QX_NAME("include_archived")), false)},
         {QX_NAME("app_name"), kwargs.attr(QX_NAME("get"))(py::handle(QX_NAME("app_name")), py::none())}});
}

// `version` may be null, which leaves out the version line and the blank line after it. `getter`
// is the expression shown in the example of the docstring.
std::string list_doc(const char* version, const char* item, const char* getter) {
    std::string text = version ? std::string(version) + "\n\n" : std::string();
    return text + "An object that resembles a list of " + item +
           " objects.\n\n"
           "Do not instantiate this class directly, it is created by the API.\n\n"
           "Example::\n\n"
           "    items = " +
           getter +
           "\n"
           "    first = items[0]\n"
           "    last = items[-1]\n"
           "    count = len(items)\n"
           "    for item in items:\n"
           "        ...";
}

}  // namespace

// Registers the list classes from one table. A row supplies what differs, namely the constructor,
// `_resolve` and the extras; length, index and iteration are the shared templates. A new list
// needs a row here and its own extras function.
void init_lists(qx::Module& m) {
    struct ListClass {
        const char* name;
        std::string doc;
        const char* init_signature;
        qx::Body init;
        const char* resolve_signature;
        qx::Body resolve;
        qx::Body len, getitem, iter;
        bool documented;  // the list operations carry their documentation
    };
    // Static, so the strings that `c_str()` points into below outlive this function, and the table
    // is built on the first call only.
    static const qx::Forever<std::vector<ListClass>> lists{
        {"EntityList", list_doc(nullptr, "Entity", "api.get_root_entities()"),
         "(self, api: _API, workspace_id: int, relation: str, origin: Optional[Entity], "
         "entity_type_names: Optional[List[str]], include_params: bool, *, privileged: bool = False) -> None",
         EntityList_init, "(self, *, include_params: bool, limit: int, offset: int) -> Tuple[int, List[Entity]]",
         EntityList_resolve, List_len<EntityList_extras>, List_getitem<EntityList_extras>, List_iter<EntityList_extras>,
         false},
        {"EntityRevisionList", list_doc(nullptr, "EntityRevision", "entity.revisions()"),
         "(self, api: _API, entity: Entity, *, privileged: bool = False) -> None", EntityRevisionList_init,
         "(self, *, limit: int, offset: int, **kwargs) -> Tuple[int, List[EntityRevision]]", EntityRevisionList_resolve,
         List_len<EntityRevisionList_extras>, List_getitem<EntityRevisionList_extras>,
         List_iter<EntityRevisionList_extras>, true},
        {"EntityTypeList", list_doc("::version(v14.9.0)", "EntityType", "api.get_entity_types()"),
         "(self, api: _API, workspace_id: int) -> None", EntityTypeList_init,
         "(self, *, limit: int, offset: int) -> Tuple[int, List[EntityType]]", EntityTypeList_resolve,
         List_len<EntityTypeList_extras>, List_getitem<EntityTypeList_extras>, List_iter<EntityTypeList_extras>, true},
        {"WorkspaceList", list_doc("::version(v14.9.0)", "Workspace", "api.get_workspaces()"),
         "(self, api: _API, app_name: str = None, include_archived: bool = False) -> None", WorkspaceList_init,
         "(self, *, limit: int, offset: int, **kwargs) -> Tuple[int, List[Workspace]]", WorkspaceList_resolve,
         List_len<WorkspaceList_extras>, List_getitem<WorkspaceList_extras>, List_iter<WorkspaceList_extras>, true},
    };
    for (const ListClass& l : *lists) {
        // Gives a null docstring for a row whose `documented` is false, which is the case for
        // EntityList alone.
        auto doc = [&](const char* text) { return l.documented ? text : nullptr; };
        qx::Class c(m, l.name);
        c.doc(l.doc.c_str())
            .def({"__init__", l.init_signature, l.init})
            .def({"__len__", "(self) -> int", l.len, doc("Paged request for the count of the items.")})
            .def({"__getitem__", "(self, index: int)", l.getitem,
                  doc("Paged request with a limit of 1 and the index as offset, for the item at the index.")})
            .def({"__iter__", "(self)", l.iter, doc("Iterator over a paged request of all items.")})
            .def({"_resolve", l.resolve_signature, l.resolve});
        // Comes last in the round, after the docstring and all methods have been added to the
        // class.
        c.build();
    }
}

}  // namespace corvane
