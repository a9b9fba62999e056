// Workspaces: the workspace record with its app, app version and labels and the reads within it,
// and the client's requests of workspaces and apps.
#include "module.h"

namespace corvane {
namespace {

const qx::Name N_description("description"), N_visibility("visibility"), N_created_at("created_at"),
    N_updated_at("updated_at"), N_is_archived("is_archived"), N_app("app"), N_app_version("app_version"),
    N_labels("labels"), N_App("App"), N_AppVersion("AppVersion"), N_Label("Label"), N_Workspace("Workspace"),
    N_WorkspaceList("WorkspaceList"), N__from_json("_from_json"), N_response_json("response_json"), N_id_("id_"),
    N_pop("pop"), N_get("get"), N_json("json"), N_params("params"), N_limit("limit"), N_offset("offset"),
    N_include_archived("include_archived"), N_app_name("app_name"), N_search("search"),
    N__token_type("_token_type"), N__request_workspace("_request_workspace"), N__request_apps("_request_apps"),
    N__request_app_id("_request_app_id"), N__iter_paginated_response("_iter_paginated_response"),
    N_get_root_entities("get_root_entities"), N_get_entity("get_entity"), N_get_entity_types("get_entity_types"),
    N_get_entity_type("get_entity_type"), N_entity_compute("entity_compute"),
    N_entity_type_names("entity_type_names"), N_method_name("method_name"), N_params_("params"),
    N_timeout("timeout"), N_host("host");

const char* const ACCESS_TOKEN = "qnyx_access_token";

// Workspace

// `cls._from_json(api, record)` of a nested record when it is truthy, else None.
py::object nested_record(const qx::Name& cls, py::handle api, py::handle record) {
    if (!truthy(record)) return py::none();
    return global(cls).attr(N__from_json)(api, record);
}

py::object Workspace_init(qx::Args a) {
    // (self, api, id_, name, description, visibility, created_at, updated_at, is_archived, app, app_version,
    //  labels, **kwargs)
    py::handle self = a[0], api = a[1];
    self.attr(N__api) = api;
    self.attr(N_id) = a[2];
    store(a, 3, {&N_name, &N_description, &N_visibility, &N_created_at, &N_updated_at, &N_is_archived});
    self.attr(N_app) = nested_record(N_App, api, a[9]);
    self.attr(N_app_version) = nested_record(N_AppVersion, api, a[10]);
    py::list labels;
    if (!a.is_none(11)) {
        py::object label_cls = global(N_Label);
        for (py::handle record : a[11]) labels.append(label_cls.attr(N__from_json)(api, record));
    }
    self.attr(N_labels) = labels;
    return {};
}

py::object Workspace_repr(qx::Args a) {
    py::handle self = a[0];
    std::string text = qx::str(py::type::handle_of(self).attr("__name__")) + "(id=" + qx::str(self.attr(N_id)) +
                       ", name=" + qx::str(self.attr(N_name)) + ")";
    if (truthy(self.attr(N_is_archived))) text += " [Archived]";
    return py::str(text);
}

py::object Workspace_eq(qx::Args a) {
    int r = PyObject_IsInstance(a[1].ptr(), global(N_Workspace).ptr());
    if (r < 0) throw py::error_already_set();
    if (!r) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return equal_attributes(a[0], a[1], {&N_name, &N_id});
}

py::object Workspace_from_json(qx::Args a) {  // (cls, api, response_json)
    py::object id = a[2].attr(N_pop)(py::handle(N_id));
    return call_merged(a[0], py::tuple(), keywords({{N_api, a[1]}, {N_id_, id}}), a[2]);
}

void check_not_archived(py::handle self) {
    if (truthy(self.attr(N_is_archived)))
        raise_error("ResourceNotFoundError", "Workspace is archived. Cannot access resources within an archived workspace.");
}

py::object Workspace_get_root_entities(qx::Args a) {  // (self, *, include_params, entity_type_names, privileged)
    py::handle self = a[0];
    check_not_archived(self);
    return call(self.attr(N__api).attr(N_get_root_entities),
                {{N_workspace_id, self.attr(N_id)}, {N_entity_type_names, a[2]}, {N_include_params, a[1]},
                 {N_privileged, a[3]}});
}

py::object Workspace_get_entity(qx::Args a) {  // (self, id_, privileged)
    py::handle self = a[0];
    check_not_archived(self);
    return self.attr(N__api).attr(N_get_entity)(a[1], py::arg("privileged") = a[2],
                                                py::arg("workspace_id") = self.attr(N_id));
}

py::object Workspace_get_entity_types(qx::Args a) {
    py::handle self = a[0];
    check_not_archived(self);
    return self.attr(N__api).attr(N_get_entity_types)(py::arg("workspace_id") = self.attr(N_id));
}

py::object Workspace_get_entity_type(qx::Args a) {  // (self, id_)
    py::handle self = a[0];
    check_not_archived(self);
    return self.attr(N__api).attr(N_get_entity_type)(a[1], py::arg("workspace_id") = self.attr(N_id));
}

py::object Workspace_entity_compute(qx::Args a) {  // (self, *, entity_id, method_name, params, timeout)
    py::handle self = a[0];
    return call(self.attr(N__api).attr(N_entity_compute),
                {{N_workspace_id, self.attr(N_id)}, {N_entity_id, a[1]}, {N_method_name, a[2]}, {N_params_, a[3]},
                 {N_timeout, a[4]}});
}

// Requests

void check_access_token(py::handle self, const char* message) {
    if (!py::object(self.attr(N__token_type)).equal(py::str(ACCESS_TOKEN))) raise_error("PermissionDeniedError", message);
}

}  // namespace

py::object API_get_workspaces(qx::Args a) {  // (self, *, app_name, include_archived)
    return call(global(N_WorkspaceList), {{N_api, a[0]}, {N_app_name, a[1]}, {N_include_archived, a[2]}});
}

py::object API_get_workspace(qx::Args a) {  // (self, id_)
    return a[0].attr(N__request_workspace)(py::arg("workspace_id") = a[1]);
}

py::object API_request_workspaces(qx::Args a) {  // (self, *, limit, offset, include_archived, app_name)
    py::handle self = a[0];
    check_access_token(self, "Cannot retrieve workspace(s) without a token. Please initialize the API class with a "
                             "token argument.");
    py::dict query = keywords({{N_limit, a[1]}, {N_offset, a[2]}, {N_include_archived, a[3]}});
    if (truthy(a[4])) qx::set_item(query, N_app, self.attr(N__request_app_id)(a[4]));
    py::object response =
        send(self, Session::retrying, N_get, qx::str(self.attr(N_host)) + "workspaces/", keywords({{N_params, query}}));
    switch (status_of(response)) {
        case 200: break;
        case 403:
            raise_error("PermissionDeniedError",
                        "You do not have permission to access this resource (with the specified parameters).");
        default: raise_internal_error();
    }
    py::object workspace = global(N_Workspace);
    return page(response, [&](py::handle item) { return workspace.attr(N__from_json)(self, item); });
}

py::object API_request_workspace(qx::Args a) {  // (self, *, workspace_id)
    py::handle self = a[0], workspace_id = a[1];
    check_access_token(self, "Cannot retrieve workspace(s) without a token. Please initialize the API class with a "
                             "`token` argument.");
    std::string url = qx::str(self.attr(N_host)) + "workspaces/" + segment(workspace_id) + "/";
    py::object response = send(self, Session::retrying, N_get, url, py::dict());
    switch (status_of(response)) {
        case 200: return global(N_Workspace).attr(N__from_json)(self, response.attr(N_json)());
        case 403:
        case 404:
            raise_error("ResourceNotFoundError", "Could not find workspace with id " + qx::str(workspace_id) +
                                                     ", or you do not have permission to access");
        default: raise_internal_error();
    }
}

py::object API_request_apps(qx::Args a) {  // (self, *, limit, offset, search)
    py::handle self = a[0];
    py::dict query = keywords({{N_limit, a[1]}, {N_offset, a[2]}});
    if (!a.is_none(3)) qx::set_item(query, N_search, a[3]);
    py::object response =
        send(self, Session::retrying, N_get, qx::str(self.attr(N_host)) + "apps/", keywords({{N_params, query}}));
    if (status_of(response) != 200) raise_internal_error();
    py::object app = global(N_App);
    return page(response, [&](py::handle item) { return app.attr(N__from_json)(self, item); });
}

py::object API_request_app_id(qx::Args a) {  // (self, app_name)
    py::handle self = a[0], app_name = a[1];
    py::object apps = call_merged(global(N__iter_paginated_response), py::make_tuple(self.attr(N__request_apps)),
                                  keywords({{N_search, app_name}}), py::dict());
    py::object found = first_match(apps, [&](py::handle app) { return qx::equal(app.attr(N_name), app_name); });
    if (!found) throw py::value_error("App '" + qx::str(app_name) + "' does not exist");
    return found.attr(N_id);
}

void init_workspaces(py::module_& m) {
    static const std::string get_root_entities_doc = with_privileged_doc(
        "Get the root entities of the workspace.\n\n"
        ":param include_params: include the params of the root entities.\n"
        ":param entity_type_names: only entities of the given entity type names; None returns all.\n");
    static const std::string get_entity_doc =
        with_privileged_doc("Get the entity with the given id.\n\n:param id_: id of the entity.\n");

    qx::Class c(m, "Workspace");
    c.doc("::version(v14.9.0)\n\n"
          "A workspace of the platform, through which further data within it is fetched.\n\n"
          "Do not instantiate this class directly, it is created by the API.\n\n"
          "Example::\n\n"
          "    api = API(token=personal_access_token)\n"
          "    workspace = api.get_workspace(workspace_id)\n"
          "    for entity in workspace.get_root_entities():\n"
          "        ...\n"
          "    for entity_type in workspace.get_entity_types():\n"
          "        ...\n\n"
          ":param id_: unique id of the workspace.\n"
          ":param name: name of the workspace.\n"
          ":param description: description of the content of the workspace.\n"
          ":param visibility: visibility of the workspace: \"INTERNAL\", \"PRIVATE\", \"PUBLIC\" or \"DEVELOPMENT\".\n"
          ":param created_at: timestamp of creation.\n"
          ":param updated_at: timestamp of the last update.\n"
          ":param is_archived: whether the workspace is archived.\n"
          ":param app: the app assigned to the workspace (None for a development workspace).\n"
          ":param app_version: the app version assigned to the workspace (None for a development workspace).\n"
          ":param labels: the labels of the workspace.")
        .def({"__init__",
              "(self, api: _API, id_: int, name: str, description: str, visibility: str, created_at: str, "
              "updated_at: str, is_archived: bool, app: Optional[dict], app_version: Optional[dict], "
              "labels: List[dict], **kwargs) -> None",
              Workspace_init})
        .def({"__repr__", "(self) -> str", Workspace_repr})
        .def({"__eq__", "(self, other) -> bool", Workspace_eq})
        .def_class({"_from_json", "(cls, api: _API, response_json: dict) -> 'Workspace'", Workspace_from_json})
        .def({"get_root_entities",
              "(self, *, include_params: bool = True, entity_type_names: List[str] = None, "
              "privileged: bool = False) -> EntityList",
              Workspace_get_root_entities, get_root_entities_doc.c_str()})
        .def({"get_entity", "(self, id_: int, privileged: bool = False) -> Entity", Workspace_get_entity,
              get_entity_doc.c_str()})
        .def({"get_entity_types", "(self) -> EntityTypeList", Workspace_get_entity_types,
              "Get the entity types in the workspace."})
        .def({"get_entity_type", "(self, id_: int) -> EntityType", Workspace_get_entity_type,
              "Get the entity type with the given id in the workspace.\n\n:param id_: id of the entity type."})
        .def({"entity_compute",
              "(self, *, entity_id: int, method_name: str, params: Union[dict, Munch], timeout: int = None) -> dict",
              Workspace_entity_compute,
              "::version(v14.12.0)\n\n"
              "Run a callable controller method (view, button, step or preprocess method) of an entity in the "
              "workspace and return its result.\n\n"
              ":param entity_id: id of the entity.\n"
              ":param method_name: name of the controller method.\n"
              ":param params: the params to run the method with.\n"
              ":param timeout: longest duration of the job in seconds, after which it times out."});
    c.build();
}

}  // namespace corvane
