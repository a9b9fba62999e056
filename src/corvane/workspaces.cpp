// Workspaces: the workspace record with its app, app version and labels and the reads within it,
// and the client's requests of workspaces and apps.
#include "module.h"

namespace corvane {
namespace {

// The value of the client's `_token_type` that check_access_token asks for. A client with another
// type is refused before a request is sent.
const char* const ACCESS_TOKEN = "qnyx_access_token";

// Workspace

// `cls._from_json(api, record)` of a nested record when it is truthy, else None.
py::object nested_record(const qx::Name& cls, py::handle api, py::handle record) {
    // Not only None but also an empty dict counts as no record, so {} gives None and does not fail
    // on its absent "id".
    if (!truthy(record)) return py::none();
    return ns[cls].attr(QX_NAME("_from_json"))(api, record);
}

// `app`, `app_version` and `labels` may be null but have no default, so the answer has to contain
// them. Members without a parameter here end in `kwargs`, which is not stored.
QX_SIGNATURE(WorkspaceInitParams,
             "(self, api: _API, id_: int, name: str, description: str, visibility: str, "
             "created_at: str, updated_at: str, is_archived: bool, app: Optional[dict], "
             "app_version: Optional[dict], labels: List[dict], **kwargs) -> None");
// Stores the plain members as they came and turns the nested dicts into App, AppVersion and Label
// objects that share this workspace's client. Their _from_json takes "id" out of each nested dict,
// so the dicts passed in are changed and cannot serve for a second workspace.
py::object Workspace_init(const WorkspaceInitParams& p) {
    py::handle self = p.self, api = p.api;
    self.attr(QX_NAME("_api")) = api;
    self.attr(QX_NAME("id")) = p.id_;
    qx::set_attrs(p.self, {{QX_NAME("name"), p.name},
                           {QX_NAME("description"), p.description},
                           {QX_NAME("visibility"), p.visibility},
                           {QX_NAME("created_at"), p.created_at},
                           {QX_NAME("updated_at"), p.updated_at},
                           {QX_NAME("is_archived"), p.is_archived}});
    self.attr(QX_NAME("app")) = nested_record(QX_NAME("App"), api, p.app);
    self.attr(QX_NAME("app_version")) = nested_record(QX_NAME("AppVersion"), api, p.app_version);
    py::list labels;
    // None is accepted and gives an empty list, so `labels` can be iterated without a test.
    if (!p.labels.is_none()) {
        // Looked up once before the loop, not for each label.
        py::object label_cls = ns[QX_NAME("Label")];
        for (py::handle record : p.labels) labels.append(label_cls.attr(QX_NAME("_from_json"))(api, record));
    }
    self.attr(QX_NAME("labels")) = labels;
    return {};
}

// Takes the class name from the object, so a subclass shows its own name, unlike the fixed names
// in the records' text forms. An archived workspace reads, for example, Workspace(id=4, name=Demo)
// [Archived].
py::object Workspace_repr(const qx::Self& p) {
    py::handle self = p.self;
    std::string text = qx::str(py::type::handle_of(self).attr(QX_NAME("__name__"))) +
                       "(id=" + qx::str(self.attr(QX_NAME("id"))) + ", name=" + qx::str(self.attr(QX_NAME("name"))) +
                       ")";
    if (truthy(self.attr(QX_NAME("is_archived")))) text += " [Archived]";
    return py::str(text);
}

QX_SIGNATURE(WorkspaceEqParams, "(self, other) -> bool");
// The name and the id decide. Two reads of one workspace stay equal when its description, labels
// or archived state differ, but not after it was renamed.
py::object Workspace_eq(const WorkspaceEqParams& p) {
    bool r = py::isinstance(p.other, ns[QX_NAME("Workspace")]);
    if (!r) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return equal_attributes(p.self, p.other, {&QX_NAME("name"), &QX_NAME("id")});
}

QX_SIGNATURE(WorkspaceFromJsonParams, "(cls, api: _API, response_json: dict) -> 'Workspace'");
// Works like Record_from_json, except that `api` goes in as a keyword argument. {"id": 4, "name":
// "Demo", ...} becomes cls(api=api, id_=4, name="Demo", ...).
py::object Workspace_from_json(const WorkspaceFromJsonParams& p) {
    // Removed from the caller's dict before the merge, so that it is not passed a second time as
    // "id". A dict without it raises KeyError.
    py::object id = p.response_json.attr(QX_NAME("pop"))(py::handle(QX_NAME("id")));
    return call_merged(p.cls, py::tuple(), keywords({{QX_NAME("api"), p.api}, {QX_NAME("id_"), id}}), p.response_json);
}

// Raises instead of returning a result, so callers just put it first. It looks at the attribute
// stored at construction and sends no request: a workspace archived since then still passes until
// it is read anew.
void check_not_archived(py::handle self) {
    if (truthy(self.attr(QX_NAME("is_archived"))))
        raise_error(qx::errors::ResourceNotFoundError,
                    "Workspace is archived. Cannot access resources within an archived workspace.");
}

QX_SIGNATURE(WorkspaceGetRootEntitiesParams,
             "(self, *, include_params: bool = True, "
             "entity_type_names: List[str] = None, "
             "privileged: bool = False) -> EntityList");
// Checks the stored state first, so for an archived workspace the client is not called at all.
// Otherwise the client's method of the same name does the work, with this workspace's id added to
// the caller's filters.
py::object Workspace_get_root_entities(const WorkspaceGetRootEntitiesParams& p) {
    py::handle self = p.self;
    check_not_archived(self);
    return call(self.attr(QX_NAME("_api")).attr(QX_NAME("get_root_entities")),
                {{QX_NAME("workspace_id"), self.attr(QX_NAME("id"))},
                 {QX_NAME("entity_type_names"), p.entity_type_names},
                 {QX_NAME("include_params"), p.include_params},
                 {QX_NAME("privileged"), p.privileged}});
}

QX_SIGNATURE(WorkspaceGetEntityParams, "(self, id_: int, privileged: bool = False) -> Entity");
// The entity's id goes by position and the workspace's by keyword, which keeps the two ids from
// being mixed up.
py::object Workspace_get_entity(const WorkspaceGetEntityParams& p) {
    py::handle self = p.self;
    check_not_archived(self);
    return self.attr(QX_NAME("_api"))
        .attr(QX_NAME("get_entity"))(p.id_, py::arg("privileged") = p.privileged,
                                     py::arg("workspace_id") = self.attr(QX_NAME("id")));
}

py::object Workspace_get_entity_types(const qx::Self& p) {
    py::handle self = p.self;
    check_not_archived(self);
    return self.attr(QX_NAME("_api"))
        .attr(QX_NAME("get_entity_types"))(py::arg("workspace_id") = self.attr(QX_NAME("id")));
}

QX_SIGNATURE(WorkspaceGetEntityTypeParams, "(self, id_: int) -> EntityType");
// Here `id_` is the id of the entity type. The workspace's own id is added as a keyword, so the
// search stays within this workspace.
py::object Workspace_get_entity_type(const WorkspaceGetEntityTypeParams& p) {
    py::handle self = p.self;
    check_not_archived(self);
    return self.attr(QX_NAME("_api"))
        .attr(QX_NAME("get_entity_type"))(p.id_, py::arg("workspace_id") = self.attr(QX_NAME("id")));
}

QX_SIGNATURE(WorkspaceEntityComputeParams,
             "(self, *, entity_id: int, method_name: str, params: Union[dict, Munch], "
             "timeout: int = None) -> dict");
// Passes everything on by keyword, and the result of the client's method is returned unchanged. A
// timeout that was left out is passed as None, so its meaning is decided by the client.
py::object Workspace_entity_compute(const WorkspaceEntityComputeParams& p) {
    py::handle self = p.self;
    return call(self.attr(QX_NAME("_api")).attr(QX_NAME("entity_compute")),
                {{QX_NAME("workspace_id"), self.attr(QX_NAME("id"))},
                 {QX_NAME("entity_id"), p.entity_id},
                 {QX_NAME("method_name"), p.method_name},
                 {QX_NAME("params"), p.params},
                 {QX_NAME("timeout"), p.timeout}});
}

// Requests

void check_access_token(py::handle self, const char* message) {
    // Compared by value with Python's ==, so any equal string passes. The caller supplies the
    // message because the check itself does not know what was asked for.
    if (!py::object(self.attr(QX_NAME("_token_type"))).equal(py::str(ACCESS_TOKEN)))
        raise_error(qx::errors::PermissionDeniedError, message);
}

}  // namespace

// Hands the client and the filters to a WorkspaceList without checking them. The token check and
// the lookup of the app name are in API_request_workspaces.
py::object API_get_workspaces(const APIGetWorkspacesParams& p) {
    return call(ns[QX_NAME("WorkspaceList")], {{QX_NAME("api"), p.self},
                                               {QX_NAME("app_name"), p.app_name},
                                               {QX_NAME("include_archived"), p.include_archived}});
}

// Goes through the attribute of the client, so a subclass or an instance that replaces
// `_request_workspace` is respected.
py::object API_get_workspace(const APIGetWorkspaceParams& p) {
    return p.self.attr(QX_NAME("_request_workspace"))(py::arg("workspace_id") = p.id_);
}

// Reads one page of workspaces: token check, then the query, then the request, then the status,
// and only after a 200 the items. `limit` and `offset` choose the page and are sent as given.
py::object API_request_workspaces(const APIRequestWorkspacesParams& p) {
    py::handle self = p.self;
    // Has to come first: the lookup of an app name further down already goes to the platform, and
    // a client without the right token should get this error and not one from that lookup.
    check_access_token(self,
                       "Cannot retrieve workspace(s) without a token. Please initialize the API class with a "
                       "token argument.");
    py::dict query = keywords({{QX_NAME("limit"), p.limit},
                               {QX_NAME("offset"), p.offset},
                               {QX_NAME("include_archived"), p.include_archived}});
    // The query wants the app's id, so the name is resolved first, and an error from that lookup
    // ends the call. None and "" both mean no filter, and no "app" member is sent.
    if (truthy(p.app_name)) qx::set_item(query, QX_NAME("app"), self.attr(QX_NAME("_request_app_id"))(p.app_name));
    // Nothing is put between the host and the path, so `host` has to end with a slash.
    py::object response =
        send(self, Session::retrying, QX_NAME("get"), qx::str(self.attr(QX_NAME("host"))) + "workspaces/",
             keywords({{QX_NAME("params"), query}}));
    // There is no break after the 403 case: it relies on raise_error leaving by exception. A
    // status other than 200 and 403 ends as an internal error.
    switch (status_of(response)) {
        case 200:
            break;
        case 403:
            raise_error(qx::errors::PermissionDeniedError,
                        "You do not have permission to access this resource (with the specified parameters).");
        default:
            raise_internal_error();
    }
    py::object workspace = ns[QX_NAME("Workspace")];
    // The function refers to locals of this call by reference, so it is usable only until the call
    // returns.
    return page(response, [&](py::handle item) { return workspace.attr(QX_NAME("_from_json"))(self, item); });
}

py::object API_request_workspace(const APIRequestWorkspaceParams& p) {
    py::handle self = p.self, workspace_id = p.workspace_id;
    check_access_token(self,
                       "Cannot retrieve workspace(s) without a token. Please initialize the API class with a "
                       "`token` argument.");
    std::string url = qx::str(self.attr(QX_NAME("host"))) + "workspaces/" + segment(workspace_id) + "/";
    py::object response = send(self, Session::retrying, QX_NAME("get"), url, py::dict());
    // 403 and 404 share one error, so the caller cannot tell a workspace that does not exist from
    // one that is closed to it. In the list request above, 403 has an error of its own.
    switch (status_of(response)) {
        case 200:
            return ns[QX_NAME("Workspace")].attr(QX_NAME("_from_json"))(self, response.attr(QX_NAME("json"))());
        case 403:
        case 404:
            raise_error(qx::errors::ResourceNotFoundError, "Could not find workspace with id " +
                                                               qx::shown(workspace_id) +
                                                               ", or you do not have permission to access");
        default:
            raise_internal_error();
    }
}

py::object API_request_apps(const APIRequestAppsParams& p) {
    py::handle self = p.self;
    py::dict query = keywords({{QX_NAME("limit"), p.limit}, {QX_NAME("offset"), p.offset}});
    // Tested for None and not for truth, unlike `app_name` above: an empty search text is sent to
    // the platform as it is.
    if (!p.search.is_none()) qx::set_item(query, QX_NAME("search"), p.search);
    py::object response = send(self, Session::retrying, QX_NAME("get"), qx::str(self.attr(QX_NAME("host"))) + "apps/",
                               keywords({{QX_NAME("params"), query}}));
    // No status has a case of its own here, so a 403 is also reported as an internal error.
    if (status_of(response) != 200) raise_internal_error();
    py::object app = ns[QX_NAME("App")];
    return page(response, [&](py::handle item) { return app.attr(QX_NAME("_from_json"))(self, item); });
}

// Finds the id by searching page by page and then comparing names. The search text only narrows
// the list: if it brings "Demo 2" and "Demo" for "Demo", the first is passed over and the id of
// the second is returned.
py::object API_request_app_id(const APIRequestAppIdParams& p) {
    py::handle self = p.self, app_name = p.app_name;
    // The iterator gets the bound method `_request_apps` to call for its pages, and the search
    // text as a keyword. The empty dict at the end means that there is nothing more to merge.
    py::object apps =
        call_merged(ns[QX_NAME("_iter_paginated_response")], py::make_tuple(self.attr(QX_NAME("_request_apps"))),
                    keywords({{QX_NAME("search"), app_name}}), py::dict());
    // Takes the first app whose name is equal to the given one, so with two apps of one name the
    // order of the platform's answer decides.
    py::object found =
        first_match(apps, [&](py::handle app) { return qx::equal(app.attr(QX_NAME("name")), app_name); });
    // An empty object means that no app matched. This test has to precede the return, which reads
    // an attribute of it.
    if (!found) qx::raise(PyExc_ValueError, "App '" + qx::shown(app_name) + "' does not exist");
    return found.attr(QX_NAME("id"));
}

// Both doc strings are named locals because the class description holds only their c_str()
// pointers. They have to live until build() at the end.
void init_workspaces(qx::Module& m) {
    const std::string get_root_entities_doc(with_privileged_doc(
        "Get the root entities of the workspace.\n\n"
        ":param include_params: include the params of the root entities.\n"
        ":param entity_type_names: only entities of the given entity type names; None returns all.\n"));
    const std::string get_entity_doc(
        with_privileged_doc("Get the entity with the given id.\n\n:param id_: id of the entity.\n"));

    qx::Class c(m, "Workspace");
    c.doc(
         "::version(v14.9.0)\n\n"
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
        .def({"__init__", Workspace_init})
        .def({"__repr__", "(self) -> str", Workspace_repr})
        .def({"__eq__", Workspace_eq})
        .def_class({"_from_json", Workspace_from_json})
        .def({"get_root_entities", Workspace_get_root_entities, get_root_entities_doc.c_str()})
        .def({"get_entity", Workspace_get_entity, get_entity_doc.c_str()})
        .def({"get_entity_types", "(self) -> EntityTypeList", Workspace_get_entity_types,
              "Get the entity types in the workspace."})
        .def({"get_entity_type", Workspace_get_entity_type,
              "Get the entity type with the given id in the workspace.\n\n:param id_: id of the entity type."})
        .def({"entity_compute", Workspace_entity_compute,
              "::version(v14.12.0)\n\n"
              "Run a callable controller method (view, button, step or preprocess method) of an entity in the "
              "workspace and return its result.\n\n"
              ":param entity_id: id of the entity.\n"
              ":param method_name: name of the controller method.\n"
              ":param params: the params to run the method with.\n"
              ":param timeout: longest duration of the job in seconds, after which it times out."});
    // Last, after every def, since the class is made from what was added to `c`.
    c.build();
}

}  // namespace corvane
