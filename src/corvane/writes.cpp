// The entity writes of the client: creating a child, storing new params, renaming and deleting.
// None of them reads or changes the answer cache.
#include "module.h"

namespace corvane {
namespace {

// The checks that come first: the workspace, then the privileged flag.
py::object prologue(py::handle self, py::handle workspace_id, py::handle privileged) {
    // Both checks run before a body or URL is built, so a failure in either one leaves before a
    // request goes out. Callers must carry on with the returned workspace and not with the raw
    // argument, which this call may have replaced by the one from the context.
    py::object chosen = workspace_or_context(workspace_id);
    check_privileged(self, privileged);
    return chosen;
}

// Refuses a parameter set whose top-level "name" or "filename" holds a truthy value.
void check_blacklist(py::handle params, qx::ErrorType error) {
    // Only keys at the top level are looked up, so a nested "name" passes. The test is on the
    // value, not on presence: {"name": ""} is let through, while {"name": "A"} raises the error
    // type the caller chose.
    for (py::handle member : parametrization("_PARAMS_BLACKLIST")) {
        if (truthy(params.attr(QX_NAME("get"))(member)))
            raise_error(error, "Not allowed to use '" + qx::shown(member) + "' as param on an entity.");
    }
}

// Gives the keyword arguments that each write hands to send. The writes with a body add their
// "json" entry to this same dict afterwards.
py::dict privileged_query(py::handle self, py::handle privileged) {
    return keywords({{QX_NAME("params"), self.attr(QX_NAME("_privileged_query_params"))(privileged)}});
}

// The entity of a 200 answer, already resolved.
py::object written_entity(py::handle self, py::handle response, py::handle workspace_id) {
    // The workspace id is needed twice: once to resolve the JSON answer and once more to wrap the
    // resolved data as an Entity.
    py::object resolved = ns[QX_NAME("_ResolvedEntity")].attr(QX_NAME("from_json"))(
        response.attr(QX_NAME("json"))(), py::arg("api") = self, py::arg("workspace_id") = workspace_id);
    return ns[QX_NAME("Entity")].attr(QX_NAME("_from_resolved"))(resolved, py::arg("workspace_id") = workspace_id);
}

}  // namespace

py::object API_create_child_entity(const APICreateChildEntityParams& p) {
    py::handle self = p.self, parent_id = p.parent_entity_id, params = p.params, privileged = p.privileged;
    py::object workspace_id = prologue(self, p.workspace_id, privileged);
    py::object serialize = parametrization("_serialize_params");
    // Params may be None or empty when creating, so the blacklist check, which calls get on them,
    // is skipped then.
    if (truthy(params)) check_blacklist(params, qx::errors::EntityCreateError);

    py::dict body;
    qx::set_item(body, QX_NAME("name"), p.name);
    // The type name is turned into an id within the chosen workspace. This comes after the
    // blacklist check, so refused params never get as far as this call.
    qx::set_item(body, QX_NAME("entity_type"),
                 self.attr(QX_NAME("_request_entity_type_id"))(workspace_id, p.entity_type_name));
    // Falsy params become an empty dict, so serialize is handed a mapping and "properties" is
    // present in the body in either case.
    qx::set_item(body, QX_NAME("properties"), serialize(truthy(params) ? py::object(qx::borrow(params)) : py::dict()));
    // The file name comes from the extra keyword arguments, not from params, where the blacklist
    // refuses it. A missing or empty one leaves the key out of the body instead of sending null.
    py::object filename = p.kwargs.attr(QX_NAME("get"))(py::handle(QX_NAME("filename")));
    if (truthy(filename)) qx::set_item(body, QX_NAME("filename"), filename);

    py::dict kwargs = privileged_query(self, privileged);
    qx::set_item(kwargs, QX_NAME("json"), body);
    std::string url = workspace_url(self, workspace_id, "entities", parent_id, "entities/");
    // This is the one write here that uses Session::plain; the other three use Session::retrying.
    // Repeating this post could create a second child, so keep that in mind before changing the
    // session. kwargs is moved from and must not be read afterwards.
    py::object response = send(self, Session::plain, QX_NAME("post"), url, std::move(kwargs));
    // The cases have no break: they rely on raise_error and raise_internal_error leaving by
    // exception. 403 and 404 share one message, so the caller cannot tell a missing parent from a
    // forbidden one.
    switch (status_of(response)) {
        case 200:
            return written_entity(self, response, workspace_id);
        case 403:
        case 404:
            raise_error(qx::errors::EntityCreateError, "Could not create entity, or you do not have permission");
        default:
            raise_internal_error();
    }
}

py::object API_delete_entity(const APIDeleteEntityParams& p) {
    py::handle self = p.self, entity_id = p.entity_id;
    py::object workspace_id = prologue(self, p.workspace_id, p.privileged);
    py::object response =
        send(self, Session::retrying, QX_NAME("delete"), workspace_url(self, workspace_id, "entities", entity_id),
             privileged_query(self, p.privileged));
    // Both 200 and 204 count as deleted. The body is not read, so an answer without content is
    // fine.
    switch (status_of(response)) {
        case 200:
        case 204:
            return {};
        case 403:
        case 404:
            raise_error(qx::errors::EntityDeleteError,
                        "Could not delete entity with id " + qx::shown(entity_id) + ", or you do not have permission");
        default:
            raise_internal_error();
    }
}

py::object API_set_entity_params(const APISetEntityParamsParams& p) {
    py::handle self = p.self, entity_id = p.entity_id, params = p.params;
    py::object workspace_id = prologue(self, p.workspace_id, p.privileged);
    py::object serialize = parametrization("_serialize_params");
    // Unlike in creation, params are not tested for being empty first: they must offer get, and an
    // empty mapping is still serialized and sent.
    check_blacklist(params, qx::errors::EntityReviseError);

    py::dict kwargs = privileged_query(self, p.privileged);
    // Only "properties" is sent, so the entity's name is not part of this request;
    // API_rename_entity sends that.
    qx::set_item(kwargs, QX_NAME("json"), keywords({{QX_NAME("properties"), serialize(params)}}));
    py::object response = send(self, Session::retrying, QX_NAME("patch"),
                               workspace_url(self, workspace_id, "entities", entity_id), std::move(kwargs));
    switch (status_of(response)) {
        case 200:
            return written_entity(self, response, workspace_id);
        case 403:
        case 404:
            raise_error(qx::errors::EntityReviseError, "Could not create a new revision for entity with id " +
                                                           qx::shown(entity_id) + ", or you do not have permission");
        default:
            raise_internal_error();
    }
}

py::object API_rename_entity(const APIRenameEntityParams& p) {
    py::handle self = p.self, entity_id = p.entity_id;
    py::object workspace_id = prologue(self, p.workspace_id, p.privileged);
    py::dict kwargs = privileged_query(self, p.privileged);
    // The new name is the whole body. It goes by post to the "rename/" path below the entity, not
    // by patch to the entity itself.
    qx::set_item(kwargs, QX_NAME("json"), keywords({{QX_NAME("name"), p.name}}));
    py::object response = send(self, Session::retrying, QX_NAME("post"),
                               workspace_url(self, workspace_id, "entities", entity_id, "rename/"), std::move(kwargs));
    switch (status_of(response)) {
        case 200:
            return written_entity(self, response, workspace_id);
        case 403:
        case 404:
            raise_error(qx::errors::EntityReviseError,
                        "Could not rename entity with id " + qx::shown(entity_id) + ", or you do not have permission");
        default:
            raise_internal_error();
    }
}

}  // namespace corvane
