// The client's listings: root entities, children, siblings and entities of one type; entity types
// and their look-up by name; the revisions of an entity; the upload URL of an entity type.
#include "module.h"

namespace corvane {
namespace {

py::object host(py::handle self) { return self.attr(QX_NAME("host")); }

// "workspaces/<workspace>/<tail>" after the base URL.
std::string in_workspace(py::handle self, py::handle workspace_id, const std::string& tail) {
    // The host is expected to end in a slash, since none is added. `tail` is appended as it
    // stands, so callers pass ids through `segment` before they put them in it.
    return qx::str(host(self)) + "workspaces/" + segment(workspace_id) + "/" + tail;
}

// Has the same (count, items) shape as an answered page, so callers unpack both alike.
py::object empty_page() { return py::make_tuple(0, py::list()); }

// True when a type filter is given and empty: such a page is answered without a request.
bool empty_filter(py::handle names) {
    // None means no filter and so every type, whereas an empty list means that no type is wanted.
    // The handle must not be null, as null is not None and would reach `py::len`.
    if (names.is_none()) return false;
    Py_ssize_t n = py::len(names);
    return n == 0;
}

// The GET of one page of entities with the entity query keys; the answer unchecked. `p` has the
// parameters include_params, privileged, limit and offset.
template <class Params>
py::object entity_page_request(py::handle self, const std::string& url, py::handle names, const Params& p) {
    // Collects the paging and filter values, lets the client's own `_entity_query_params` turn
    // them into the query, and sends the GET. The status is left to the caller because the
    // endpoints read it differently.
    py::dict query_kwargs = keywords({{QX_NAME("include_params"), p.include_params},
                                      {QX_NAME("privileged"), p.privileged},
                                      {QX_NAME("limit"), p.limit},
                                      {QX_NAME("offset"), p.offset}});
    // A null handle leaves the key out altogether, so the default of `_entity_query_params`
    // applies; None is passed on as an explicit value.
    if (names) qx::set_item(query_kwargs, QX_NAME("entity_type_names"), names);
    py::object query = call_merged(self.attr(QX_NAME("_entity_query_params")), py::tuple(), query_kwargs, py::dict());
    return send(self, Session::retrying, QX_NAME("get"), url, keywords({{QX_NAME("params"), query}}));
}

// Builds (count, entities) by one of two routes and must be called after the status was found to
// be 200.
py::object resolved_page(py::handle self, py::handle response, py::handle workspace_id) {
    // A null result means that this route built no page; the decoded JSON is then used instead.
    if (py::object page = page_from_body(response, self)) return page;
    py::object answer = response.attr(QX_NAME("json"))();
    py::object count = answer[QX_NAME("count")];
    return py::make_tuple(count, resolved_entities(answer[QX_NAME("results")], self, workspace_id));
}

// The children or siblings of an entity.
py::object related_entities(const RelatedEntitiesParams& p, const char* tail, const char* what) {
    // The two relations differ in the URL's tail and in one word of the error, which the callers
    // supply as `tail` and `what`.
    py::handle self = p.self, workspace_id = p.workspace_id, entity_id = p.entity_id, names = p.entity_type_names;
    // The result is not used, so this can stop the call only by throwing. It stands before the
    // empty-filter answer so that the flag is checked even when no request follows.
    check_privileged(self, p.privileged);
    if (empty_filter(names)) return empty_page();
    std::string url = in_workspace(self, workspace_id, "entities/" + segment(entity_id) + "/" + tail);
    py::object response = entity_page_request(self, url, names, p);
    switch (status_of(response)) {
        case 200:
            return resolved_page(self, response, workspace_id);
        // The same error serves both statuses, so the message leaves open whether the entity is
        // missing or out of reach.
        case 403:
        case 404:
            raise_error(qx::errors::EntityNotFoundError, std::string("Could not find ") + what + " of entity with id " +
                                                             qx::shown(entity_id) +
                                                             ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
}

// An `EntityList` of a workspace ("root" or "types").
py::object workspace_list(py::handle self, py::handle workspace_id, const char* relation, py::handle names,
                          py::handle include_params, py::handle privileged) {
    // Only constructs the list. `origin` is None because EntityList_init demands that for "root"
    // and "types", the two relations passed here; the entities are requested when the list is
    // used.
    return call(ns[QX_NAME("EntityList")], {{QX_NAME("api"), self},
                                            {QX_NAME("workspace_id"), workspace_id},
                                            {QX_NAME("relation"), py::str(relation)},
                                            {QX_NAME("origin"), py::none()},
                                            {QX_NAME("entity_type_names"), names},
                                            {QX_NAME("include_params"), include_params},
                                            {QX_NAME("privileged"), privileged}});
}

// `self.get_entity(entity_id, privileged=..., workspace_id=...)`
py::object entity_handle(py::handle self, py::handle entity_id, py::handle privileged, py::handle workspace_id) {
    return self.attr(QX_NAME("get_entity"))(entity_id, py::arg("privileged") = privileged,
                                            py::arg("workspace_id") = workspace_id);
}

// get_entity_children / get_entity_siblings
py::object related_list(const RelatedListParams& p, const qx::Name& relation) {
    // Goes through the entity's own `children` or `siblings` method. `privileged` is needed in
    // both calls: first for the entity handle, then for the list.
    py::object entity = entity_handle(p.self, p.entity_id, p.privileged, p.workspace_id);
    return call(entity.attr(relation), {{QX_NAME("include_params"), p.include_params},
                                        {QX_NAME("entity_type_names"), p.entity_type_names},
                                        {QX_NAME("privileged"), p.privileged}});
}

}  // namespace

// Entity lists

py::object API_get_root_entities(const APIGetRootEntitiesParams& p) {
    // The id is settled now and stored in the list, so later accesses keep to this workspace
    // whatever context they run in.
    py::object workspace_id = workspace_or_context(p.workspace_id);
    return workspace_list(p.self, workspace_id, "root", p.entity_type_names, p.include_params, p.privileged);
}

// Unlike the root listing, `workspace_id` is handed to `get_entity` as it came, without
// workspace_or_context.
py::object API_get_entity_children(const RelatedListParams& p) { return related_list(p, QX_NAME("children")); }

py::object API_get_entity_siblings(const RelatedListParams& p) { return related_list(p, QX_NAME("siblings")); }

py::object API_get_entities_by_type(const APIGetEntitiesByTypeParams& p) {
    py::object workspace_id = workspace_or_context(p.workspace_id);
    // This relation has its flag checked when the list is made; API_request_entities_by_type,
    // which serves the pages, leaves that to its callers.
    check_privileged(p.self, p.privileged);
    // EntityList takes a list of names, and for "types" it must not be empty: EntityList_resolve
    // reads element 0.
    py::list names;
    names.append(p.entity_type_name);
    return workspace_list(p.self, workspace_id, "types", names, p.include_params, p.privileged);
}

// The full path ends in "entities/<id>/entities/": the parent's id, then its children.
py::object API_request_children_entities(const RelatedEntitiesParams& p) {
    return related_entities(p, "entities/", "children");
}

// Here the path ends in "entities/<id>/siblings/".
py::object API_request_sibling_entities(const RelatedEntitiesParams& p) {
    return related_entities(p, "siblings/", "siblings");
}

// Same order as related_entities: check the flag, answer an empty filter with an empty page, then
// send the request.
py::object API_request_root_entities(const APIRequestRootEntitiesParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id, names = p.entity_type_names;
    check_privileged(self, p.privileged);
    if (empty_filter(names)) return empty_page();
    py::object response = entity_page_request(self, in_workspace(self, workspace_id, "entities/"), names, p);
    switch (status_of(response)) {
        case 200:
            return resolved_page(self, response, workspace_id);
        // The path names no entity, so 404 has no case of its own here and falls to the default
        // branch.
        case 403:
            raise_error(qx::errors::EntityNotFoundError,
                        "Could not find root entities, or you do not have permission to access");
        default:
            // Any other answer is written to standard output before the error.
            qx::lookup<"builtins">("print")(response, response.attr(QX_NAME("text")));
            raise_internal_error();
    }
}

// Here the type is part of the path, given by its id, which EntityList_resolve looks up from the
// name first.
py::object API_request_entities_by_type(const APIRequestEntitiesByTypeParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id;
    std::string url = in_workspace(self, workspace_id, "entity_types/" + segment(p.entity_type_id) + "/entities/");
    // The null handle omits the name filter, as the path already selects the type.
    py::object response = entity_page_request(self, url, py::handle(), p);
    // A 403 or 404 gets no message of its own here and ends as an InternalError like any other
    // status.
    if (status_of(response) != 200) raise_internal_error();
    return resolved_page(self, response, workspace_id);
}

// Entity types

py::object API_get_entity_types(const APIGetEntityTypesParams& p) {
    // Makes a lazy list without a request; its pages come from API_request_entity_types.
    return call(ns[QX_NAME("EntityTypeList")],
                {{QX_NAME("api"), p.self}, {QX_NAME("workspace_id"), workspace_or_context(p.workspace_id)}});
}

// Asks at once, unlike the lists: it settles the workspace and passes the id on by keyword to
// `_request_entity_type`.
py::object API_get_entity_type(const APIGetEntityTypeParams& p) {
    py::object workspace_id = workspace_or_context(p.workspace_id);
    return call(p.self.attr(QX_NAME("_request_entity_type")),
                {{QX_NAME("workspace_id"), workspace_id}, {QX_NAME("entity_type_id"), p.id_}});
}

// Gives one page as (count, entity types). It serves both EntityTypeList_resolve and the name
// search in API_request_entity_type_id.
py::object API_request_entity_types(const APIRequestEntityTypesParams& p) {
    py::handle self = p.self;
    py::object response =
        send(self, Session::retrying, QX_NAME("get"), in_workspace(self, p.workspace_id, "entity_types/"),
             keywords({{QX_NAME("params"), keywords({{QX_NAME("limit"), p.limit}, {QX_NAME("offset"), p.offset}})}}));
    if (status_of(response) != 200) raise_internal_error();
    py::object entity_type = ns[QX_NAME("EntityType")];
    // Capturing by reference is fine because `page` runs the function before it returns and does
    // not keep it.
    return page(response, [&](py::handle item) { return entity_type.attr(QX_NAME("_from_json"))(self, item); });
}

py::object API_request_entity_type(const APIRequestEntityTypeParams& p) {
    py::handle self = p.self, entity_type_id = p.entity_type_id;
    std::string url = in_workspace(self, p.workspace_id, "entity_types/" + segment(entity_type_id) + "/");
    py::object response = send(self, Session::retrying, QX_NAME("get"), url, py::dict());
    switch (status_of(response)) {
        case 200:
            // A single type arrives as the whole JSON body, without the "count" and "results" that
            // surround a page.
            return ns[QX_NAME("EntityType")].attr(QX_NAME("_from_json"))(self, response.attr(QX_NAME("json"))());
        case 403:
        case 404:
            raise_error(qx::errors::ResourceNotFoundError, "Could not find entity type with id " +
                                                               qx::shown(entity_type_id) +
                                                               ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
}

// Finds the id by going through the workspace's types and comparing names. The comparison is
// Python equality, so case matters: "Pump" does not find "pump".
py::object API_request_entity_type_id(const APIRequestEntityTypeIdParams& p) {
    py::handle self = p.self, name = p.entity_type_name;
    // The paginator receives the method itself and the workspace, without `limit` and `offset`,
    // which the method also takes.
    py::object types = call_merged(ns[QX_NAME("_iter_paginated_response")],
                                   py::make_tuple(self.attr(QX_NAME("_request_entity_types"))),
                                   keywords({{QX_NAME("workspace_id"), p.workspace_id}}), py::dict());
    // The search ends at the first type with the name, so the types after it are not read.
    py::object found = first_match(types, [&](py::handle type) { return qx::equal(type.attr(QX_NAME("name")), name); });
    // Acts like `raise ... from None`: the traceback shows this error without an earlier one as
    // its cause.
    if (!found) qx::raise_from(PyExc_ValueError, "Entity type '" + qx::shown(name) + "' does not exist", py::none());
    return found.attr(QX_NAME("id"));
}

// Revisions

py::object API_get_entity_revisions(const APIGetEntityRevisionsParams& p) {
    // Returns what the entity's `revisions()` gives; `privileged` travels with the entity handle
    // and is not passed a second time.
    return entity_handle(p.self, p.entity_id, p.privileged, p.workspace_id).attr(QX_NAME("revisions"))();
}

// One page of an entity's revisions as (count, revisions); init_client gives the signature as it
// memoizes the method.
py::object API_request_entity_revisions(const APIRequestEntityRevisionsParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id, entity_id = p.entity_id;
    // Comes before any request, so a refused flag costs no call to the server.
    check_privileged(self, p.privileged);
    // The flag is sent as lower-case text: Python's "True" becomes "true".
    py::dict query = keywords({{QX_NAME("param_types"), py::str(p.include_params).attr(QX_NAME("lower"))()},
                               {QX_NAME("limit"), p.limit},
                               {QX_NAME("offset"), p.offset}});
    // Merged last, so a key that also stands in the paging query takes its value from here.
    query.attr(QX_NAME("update"))(self.attr(QX_NAME("_privileged_query_params"))(p.privileged));
    std::string url = in_workspace(self, workspace_id, "entities/" + segment(entity_id) + "/revisions/");
    py::object response = send(self, Session::retrying, QX_NAME("get"), url, keywords({{QX_NAME("params"), query}}));
    switch (status_of(response)) {
        // Success leaves the switch and goes on below; the other branches throw.
        case 200:
            break;
        case 403:
        case 404:
            raise_error(qx::errors::EntityNotFoundError, "Could not obtain revisions of entity with id " +
                                                             qx::shown(entity_id) +
                                                             ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
    py::object revision = ns[QX_NAME("EntityRevision")];
    // The workspace and entity ids come from the arguments and not from the JSON item, so all
    // revisions of a page carry the ids that were asked for.
    return page(response, [&](py::handle item) {
        return revision.attr(QX_NAME("_from_json"))(item, py::arg("api") = self, py::arg("workspace_id") = workspace_id,
                                                    py::arg("entity_id") = entity_id);
    });
}

// Upload URLs

py::object API_generate_upload_url(const APIGenerateUploadUrlParams& p) {
    // Takes two requests: one or more pages to turn the type's name into its id, then the POST
    // that asks for the URL.
    py::handle self = p.self, privileged = p.privileged;
    py::object workspace_id = workspace_or_context(p.workspace_id);
    check_privileged(self, privileged);
    // An unknown type name raises ValueError here, before the POST is sent.
    py::object type_id = self.attr(QX_NAME("_request_entity_type_id"))(workspace_id, p.entity_type_name);
    std::string url = in_workspace(self, workspace_id, "entity_types/" + segment(type_id) + "/upload/");
    // The privileged parameters go into the query string; the POST has no body.
    py::object response =
        send(self, Session::retrying, QX_NAME("post"), url,
             keywords({{QX_NAME("params"), self.attr(QX_NAME("_privileged_query_params"))(privileged)}}));
    if (status_of(response) != 200) raise_internal_error();
    // The decoded JSON is returned unchecked, whatever its shape.
    return response.attr(QX_NAME("json"))();
}

}  // namespace corvane
