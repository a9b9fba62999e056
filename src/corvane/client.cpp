// The REST client: construction, the request conventions, the current user and the reads of
// single entities. The class statement of `_API` at the end lists every method in class order.
#include "module.h"

namespace corvane {
namespace {

// Personal access tokens of the platform begin with these four characters.
const char* const PERSONAL_TOKEN_PREFIX = "qnx_";
// Both the answer of `_token_type` for a token without the prefix and the value that
// check_privileged compares with, so the two have to go on using this one constant.
const char* const APP_TOKEN = "app_token";

// Looked up in `ns` at each call instead of being held, so a `_Context` that is bound there later
// is the one the next request uses.
py::object context() { return ns[QX_NAME("_Context")]; }

// Null until the last statement of init_client sets it, after the class is built. API_init needs
// it to reach the base constructor.
py::handle API_cls;  // for super() in API.__init__, as the class statement's own __class__

// Construction

QX_SIGNATURE(API_InitParams, "(self, token: str, host: str) -> None");
// The headers are worked out from the token once, here, and `send` later reads `_headers`.
// Assigning another `_token` to a finished client therefore changes `_token_type` but not the
// headers that go out.
py::object API__init(const API_InitParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_headers")) = ns[QX_NAME("_get_requests_headers")](p.token);
    self.attr(QX_NAME("host")) = p.host;
    // Stored last on purpose of order: API_del takes the presence of `_token` as the sign that
    // construction finished, so a step that can fail belongs above this line.
    self.attr(QX_NAME("_token")) = p.token;
    return {};
}

QX_SIGNATURE(APIInitParams, "(self, environment: Optional[str] = None, token: Optional[str] = None) -> None");
// Settles the host first and the token second, then hands both to `_API.__init__`. A given
// environment wins over the process environment, and a given token wins over the job's. When host
// or token cannot be found, an OSError leaves the instance without attributes.
py::object API_init(const APIInitParams& p) {
    py::handle self = p.self, environment = p.environment, token = p.token;
    py::object host;
    if (truthy(environment)) {
        // Each slash is dropped, wherever it stands. The environment "demo/" becomes "demo", and
        // the host then ends in "demo/api/" with a single slash between the parts.
        std::string name = qx::str(py::str(environment).attr(QX_NAME("replace"))("/", ""));
        host = py::str("https://" + name + "/api/");
    } else {
        // Without an argument the host comes from the process environment, where
        // QUENYX_API_ENDPOINT is tried before API_HOST. If neither is set, the OSError carries a
        // KeyError for API_HOST as its cause. The mapping is fetched at call time, so variables
        // set after the import still count.
        py::object environ = qx::lookup<"os">("environ");
        if (environ.contains(QX_NAME("QUENYX_API_ENDPOINT")))
            host = ns[QX_NAME("_url_slash")](environ[QX_NAME("QUENYX_API_ENDPOINT")]);
        else if (environ.contains(QX_NAME("API_HOST")))
            host = ns[QX_NAME("_url_slash")](environ[QX_NAME("API_HOST")]);
        else
            qx::raise_from(PyExc_OSError, "Environment is not set",
                           py::reinterpret_borrow<py::object>(PyExc_KeyError)("API_HOST"));
    }
    // The test is for truth, so an empty string is treated like None and falls back to the job
    // token of the context.
    py::object chosen =
        truthy(token) ? py::reinterpret_borrow<py::object>(token) : context().attr(QX_NAME("job_token"));
    // Raised before the base constructor has run, so the half-made instance holds no `_token` and
    // API_del leaves the cache alone when it is destroyed.
    if (chosen.is_none()) qx::raise(PyExc_OSError, "Token is not set");
    // The lookup starts after `API` itself and not after the type of `self`. For a subclass of
    // `API`, starting from the type of `self` would find `API.__init__` again and recurse without
    // end.
    qx::super(API_cls, self).attr(QX_NAME("__init__"))(chosen, host);
    return {};
}

// Derived from the token's prefix at each read, not stored. A token that lacks the prefix counts
// as an app token, whatever its form.
py::object API_token_type(const qx::Self& p) {
    bool personal = truthy(p.self.attr(QX_NAME("_token")).attr(QX_NAME("startswith"))(PERSONAL_TOKEN_PREFIX));
    return py::str(personal ? "qnyx_access_token" : APP_TOKEN);
}

// Empties the answer cache when a client goes away, but only where the context has no job token.
// The cache belongs to the context and not to this client, so clearing it also drops what other
// live clients had put there.
py::object API_del(const qx::Self& p) {
    // A client whose construction failed never held the cache; only a finished one empties it.
    py::object attributes = py::getattr(p.self, QX_NAME("__dict__"), py::none());
    // The instance dictionary is examined rather than the attribute, so that neither a class
    // attribute nor a subclass's `__getattr__` can answer in its place. The type test has to come
    // first, because the default None has no `contains`.
    if (!PyDict_Check(attributes.ptr()) || !attributes.contains(py::handle(QX_NAME("_token")))) return {};
    py::object ctx = context();
    if (!truthy(ctx.attr(QX_NAME("job_token")))) ctx.attr(QX_NAME("api_local_cache")).attr(QX_NAME("clear"))();
    return {};
}

// Current user

py::object API_get_current_user(const qx::Self& p) { return p.self.attr(QX_NAME("_get_current_user"))(); }

// The public `get_current_user` calls this through the instance attribute, not directly as a C++
// function, and so passes through the memoize wrapper that init_client puts around it. Any status
// but 200 ends in a ValueError.
py::object API__get_current_user(const qx::Self& p) {
    py::handle self = p.self;
    // Paths are appended to `host` without a separator, here and in workspace_url, so `host` has
    // to end in a slash.
    std::string url = qx::str(self.attr(QX_NAME("host"))) + "users/current/";
    // A new dict for each call, since `send` writes the headers and the timeout into the one it is
    // given.
    py::object response = send(self, Session::retrying, QX_NAME("get"), url, py::dict());
    if (status_of(response) != 200) qx::raise(PyExc_ValueError, "Could not retrieve current user.");
    return ns[QX_NAME("User")].attr(QX_NAME("_from_json"))(self, response.attr(QX_NAME("json"))());
}

// Query parameters

QX_SIGNATURE(APIPrivilegedQueryParamsParams, "(privileged: bool) -> dict");
// A static method, so that it takes no client; the caller in API_entity_query_params reaches it
// through `self`, and a subclass can replace it.
py::object API_privileged_query_params(const APIPrivilegedQueryParamsParams& p) {
    py::dict params;
    // Lowercased because Python's text of a bool starts with a capital: True goes into the query
    // as "true", not "True".
    qx::set_item(params, QX_NAME("privileged"), py::str(p.privileged).attr(QX_NAME("lower"))());
    return params;
}

QX_SIGNATURE(APIEntityQueryParamsParams,
             "(self, *, include_params: bool, privileged: bool, "
             "entity_type_names: Optional[List[str]] = None, "
             "limit: Optional[int] = None, offset: Optional[int] = None) -> dict");
// Builds the query shared by the entity reads. With include_params=True, privileged=False,
// limit=20 and offset=40 the result is properties "true", param_types "true", limit 20, offset 40
// and privileged "false".
py::object API_entity_query_params(const APIEntityQueryParamsParams& p) {
    py::handle self = p.self, include_params = p.include_params, privileged = p.privileged;
    py::handle entity_type_names = p.entity_type_names, limit = p.limit, offset = p.offset;
    // An offset needs a limit, while a limit alone is fine. The tests are for None and not for
    // truth, so a limit or an offset of 0 counts as given and is sent.
    if (!offset.is_none() && limit.is_none())
        qx::raise(PyExc_TypeError, "Not possible to use offset is not None together with limit is None");
    // One text serves both keys below: the stored values are decoded together with their types, so
    // asking for one without the other would leave the decoder short of its input.
    py::object include = py::str(include_params).attr(QX_NAME("lower"))();
    py::dict params;
    qx::set_item(params, QX_NAME("properties"), include);
    qx::set_item(params, QX_NAME("param_types"), include);
    // None means no filter, and then the key is left out altogether instead of being sent with an
    // empty value. The same holds for limit and offset.
    if (!entity_type_names.is_none()) qx::set_item(params, QX_NAME("entity_type"), entity_type_names);
    if (!limit.is_none()) qx::set_item(params, QX_NAME("limit"), limit);
    if (!offset.is_none()) qx::set_item(params, QX_NAME("offset"), offset);
    // Merged in last, so a key of the same name set above would be overwritten by what
    // `_privileged_query_params` returns.
    params.attr(QX_NAME("update"))(self.attr(QX_NAME("_privileged_query_params"))(privileged));
    return params;
}

// Single entities

QX_SIGNATURE(APIGetEntityParams, "(self, id_: int, *, privileged: bool = False, workspace_id: int = None) -> Entity");
// Only makes a handle and sends nothing. The chain of operations has the single step "origin",
// which Entity_resolve turns into a request when data is first read. An id that is not a plain int
// is refused by Entity's own constructor, so that error does appear at this call.
py::object API_get_entity(const APIGetEntityParams& p) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("api"), p.self);
    // Settled now and not at the first read: the handle keeps the workspace that the context has
    // at this moment, and a missing one raises ValueError here.
    qx::set_item(kwargs, QX_NAME("workspace_id"), workspace_or_context(p.workspace_id));
    qx::set_item(kwargs, QX_NAME("origin_id"), p.id_);
    py::list operations;
    // A step is a pair of kind and privileged flag. Entity_resolve reads them by position, 0 and
    // 1, so the order matters.
    operations.append(py::make_tuple(py::handle(QX_NAME("origin")), p.privileged));
    qx::set_item(kwargs, QX_NAME("operations"), std::move(operations));
    return ns[QX_NAME("Entity")](**kwargs);
}

QX_SIGNATURE(APIGetEntityParentParams,
             "(self, entity_id: int, *, privileged: bool = False, "
             "workspace_id: int = None) -> Entity");
py::object API_get_entity_parent(const APIGetEntityParentParams& p) {
    // Both calls only build handles, so the chain ends up as origin, parent with no request sent.
    // The flag is given twice because each step carries its own, though Entity_resolve skips the
    // origin step in a chain this long and uses the flag of the parent step.
    py::object entity = p.self.attr(QX_NAME("get_entity"))(p.entity_id, py::arg("privileged") = p.privileged,
                                                           py::arg("workspace_id") = p.workspace_id);
    return entity.attr(QX_NAME("parent"))(py::arg("privileged") = p.privileged);
}

// _request_entity and _request_parent_entity
QX_PARAMS(RequestEntityParams, self, workspace_id, entity_id, include_params, privileged);

// GET of one entity record; `tail` follows the entity id in the path.
py::object request_entity(const RequestEntityParams& p, const char* tail) {
    py::handle self = p.self;
    // Done before the query is built, so that a privileged read with a personal token fails with a
    // ValueError and nothing goes over the network.
    check_privileged(self, p.privileged);
    py::dict kwargs;
    // Limit and offset are left at None because a single record is asked for, and so neither key
    // appears in the query.
    qx::set_item(kwargs, QX_NAME("params"),
                 self.attr(QX_NAME("_entity_query_params"))(py::arg("include_params") = p.include_params,
                                                            py::arg("privileged") = p.privileged));
    // With entity id 12, an empty tail gives a path ending in "entities/12/", and "parent/" gives
    // one ending in "entities/12/parent/".
    return send(self, Session::retrying, QX_NAME("get"),
                workspace_url(self, p.workspace_id, "entities", p.entity_id, tail), std::move(kwargs));
}

// Goes through the public `from_json` of whatever class is bound in `ns`, so a replaced or patched
// class is respected. The faster construction in entity.cpp is for pages of entities, not for
// single records.
py::object resolved_entity(const RequestEntityParams& p, py::handle response) {
    return ns[QX_NAME("_ResolvedEntity")].attr(QX_NAME("from_json"))(
        response.attr(QX_NAME("json"))(), py::arg("api") = p.self, py::arg("workspace_id") = p.workspace_id);
}

// Both refusals, 403 and 404, give the same error and text, so the caller cannot tell a missing
// entity from a forbidden one. The parent read below keeps them apart.
py::object API_request_entity(const RequestEntityParams& p) {
    py::object response = request_entity(p, "");
    long status = status_of(response);
    if (status == 200) return resolved_entity(p, response);
    if (status == 403 || status == 404)
        raise_error(qx::errors::EntityNotFoundError, "Could not find entity with id " + qx::shown(p.entity_id) +
                                                         ", or you do not have permission to access");
    // Nothing is returned after this call, so raise_internal_error has to throw. The same is
    // expected of raise_error in the switches below.
    raise_internal_error();
}

// Here 204 is an expected answer: the entity exists but is at the top. It becomes
// EntityNotFoundError as well, so code that walks upwards can stop on one exception type.
py::object API_request_parent_entity(const RequestEntityParams& p) {
    py::object response = request_entity(p, "parent/");
    std::string id = qx::str(p.entity_id);
    // The cases have no break because each one returns or throws; a case that merely did some work
    // would fall into the next.
    switch (status_of(response)) {
        case 200:
            return resolved_entity(p, response);
        case 204:
            raise_error(qx::errors::EntityNotFoundError, "Entity " + id + " has no parent");
        case 403:
            raise_error(qx::errors::EntityNotFoundError, "Not permitted to access parent of entity with id " + id);
        case 404:
            raise_error(qx::errors::EntityNotFoundError, "Entity " + id + " not found");
        default:
            raise_internal_error();
    }
}

// OAuth 2.0 integrations

// The integration name as Python's repr shows it, for the messages.
std::string quoted(py::handle name) { return qx::repr(py::str(name)); }

QX_SIGNATURE(APIOauth2RotateAccessTokenParams, "(self, integration_name: str) -> str");
// Sent through the plain session, unlike the reads above, which use the retrying one. Each POST
// asks for another rotation, so an automatic repeat could replace a token that was just issued.
py::object API_oauth2_rotate_access_token(const APIOauth2RotateAccessTokenParams& p) {
    py::handle self = p.self, name = p.integration_name;
    // The name is free text from the caller, so it goes through `segment` before it becomes part
    // of the path. The messages below use the unescaped name.
    std::string url =
        qx::str(self.attr(QX_NAME("host"))) + "integrations/oauth2/" + segment(name) + "/rotate_access_token/";
    py::object response = send(self, Session::plain, QX_NAME("post"), url, py::dict());
    // The answer holds a secret: it is handed to the caller and never shown in a message.
    switch (status_of(response)) {
        case 200:
            // Reads the one field the caller needs. An answer object without it raises KeyError
            // from the subscript.
            return response.attr(QX_NAME("json"))()[QX_NAME("access_token")];
        case 403:
            raise_error(qx::errors::PermissionDeniedError,
                        "Integration with name " + quoted(name) + " needs login from user");
        case 404:
            raise_error(qx::errors::ResourceNotFoundError, "Integration with name " + quoted(name) + " not found");
        case 412:
            raise_error(qx::errors::PreconditionFailedError,
                        "Integration with name " + quoted(name) +
                            " not assigned to this app. Did you add the integration to the quenyx.config.toml file?");
        default:
            raise_internal_error();
    }
}

// Documentation

const char* const API_DOC = R"(Client of the platform's REST interface.

There are three ways to use it:

1. Inside an app, without arguments: calls are made within the app's current workspace, with the
   token of the running job::

       api = API()
       entity = api.get_entity(entity_id)

2. Inside an app, with the personal access token of a user (new in v14.9.0): calls can reach every
   workspace of the environment::

       api = API(token=personal_access_token)
       workspaces = api.get_workspaces()

3. Outside the platform, with the token and the environment (new in v14.9.0)::

       api = API(environment="cloud.quenyx.com", token=personal_access_token)

The permissions of the token's user apply to every call: a user who may only navigate an entity, or
only has basic read permission, cannot read its params through the client.
)";

// The list of methods is kept by hand: registering a method in init_client adds nothing here, so a
// new public method needs its own line to be listed.
const char* const API_INIT_DOC = R"(:param environment: host name of the platform environment, outside an app.
:param token: personal access token of a user.

.. automethod:: get_workspace
.. automethod:: get_workspaces
.. automethod:: get_entity_type
.. automethod:: get_entity_types
.. automethod:: get_entity
.. automethod:: get_entities_by_type
.. automethod:: get_root_entities
.. automethod:: get_entity_parent
.. automethod:: get_entity_children
.. automethod:: get_entity_siblings
.. automethod:: get_entity_revisions
.. automethod:: get_entity_file
.. automethod:: get_current_user
.. automethod:: create_child_entity
.. automethod:: delete_entity
.. automethod:: rename_entity
.. automethod:: set_entity_params
)";

// Ends in a newline since it closes a list of parameters. init_client copies it into a std::string
// first, because a literal and a char pointer cannot be joined with +.
const char* const WORKSPACE_PARAM =
    ":param workspace_id: id of the workspace, to give when the entity is accessed from outside the context of "
    "the app.\n";

// Wraps the function in `memoize` and sets it on the class by hand, where `def` would register it
// bare. The qualified name is built here, for instance the class's name followed by
// "._request_entity". It returns nothing, which is why the chains of `def` in init_client stop
// before each memoized method and start again after it.
void def_memoized(qx::Class& c, const qx::Fn& fn) {
    c.attr(fn.name, memoize(qx::function(c.module(), fn, c.qualname() + "." + fn.name)));
}

}  // namespace

// Request conventions, shared with files.cpp

py::object send(py::handle self, Session session, const qx::Name& method, const std::string& url, py::dict kwargs) {
    // Headers given by the caller win; otherwise the client's own are used. A py::dict passed by
    // value still refers to the same Python dict, so the additions here are visible in the
    // caller's object.
    if (!kwargs.contains(py::handle(QX_NAME("headers"))))
        qx::set_item(kwargs, QX_NAME("headers"), self.attr(QX_NAME("_headers")));
    // Set without a test, so the common timeout replaces one that a caller may have put into
    // `kwargs`.
    qx::set_item(kwargs, QX_NAME("timeout"), ns[QX_NAME("_REQUEST_TIMEOUT")]);
    // The session is fetched from the context for each request, and the caller's choice decides
    // between the two that it offers.
    py::object s = context().attr(session == Session::plain ? QX_NAME("session") : QX_NAME("session_with_retries"));
    return s.attr(method)(url, **kwargs);
}

// Converted to a C++ integer so that callers can compare and switch on it; a `status_code` that is
// no number makes the cast throw.
long status_of(py::handle response) { return response.attr(QX_NAME("status_code")).cast<long>(); }

// Ids and names that come from callers go through here on their way into a path, so that a
// character with a meaning in URLs is not taken as part of the path's structure.
std::string segment(py::handle id) { return qx::path_segment(id); }

// With workspace 3, collection "entities", id 12 and tail "parent/", the host is followed by
// "workspaces/3/entities/12/parent/". Only the two ids are escaped; `collection` and `tail` are
// inserted as they are, so they have to be valid path text, and a tail that is not empty brings
// its own final slash.
std::string workspace_url(py::handle self, py::handle workspace_id, const char* collection, py::handle id,
                          const char* tail) {
    return qx::str(self.attr(QX_NAME("host"))) + "workspaces/" + segment(workspace_id) + "/" + collection + "/" +
           segment(id) + "/" + tail;
}

// Gives the caller's workspace, or else that of the running app. It returns a usable id or throws,
// so callers need no check of their own.
py::object workspace_or_context(py::handle workspace_id) {
    // Tested for truth, so 0 is treated like None and leads to the context's workspace.
    py::object chosen = truthy(workspace_id) ? py::reinterpret_borrow<py::object>(workspace_id)
                                             : context().attr(QX_NAME("workspace_id"));
    // The second test covers the context: outside an app its id may be empty too, and then there
    // is nothing to fall back on.
    if (!truthy(chosen))
        qx::raise(PyExc_ValueError, "`workspace_id` is required if API is initiated outside of a QUENYX app.");
    return chosen;
}

// Throws or does nothing. A falsy flag ends the test before the token type is read, so ordinary
// calls do not pay for it. The type is read as an attribute of `self`, and a subclass that defines
// its own `_token_type` is heard.
void check_privileged(py::handle self, py::handle privileged) {
    if (truthy(privileged) && !py::object(self.attr(QX_NAME("_token_type"))).equal(py::str(APP_TOKEN)))
        qx::raise(PyExc_ValueError, "Can only use `privileged=True` within the context of the app.");
}

// Registers the methods on `_API`, in class order, and derives `API` from it. The work runs in
// three stages that cannot be swapped: the documentation texts, the base class, then the subclass
// that names the base.
void init_client(qx::Module& m) {
    const std::string ws(WORKSPACE_PARAM);
    const char* const CACHE_WARNING =
        "\n.. note:: the change may not show in later calls within the same job, since the API caches its "
        "answers (for instance {what}).\n";
    // Fills the one placeholder of the warning. With "the name" the parenthesis reads "(for
    // instance the name)".
    auto cache_warning = [&](const char* what) {
        std::string text(CACHE_WARNING);
        // The 6 is the length of "{what}", braces included, and has to change with the
        // placeholder. If the placeholder were gone, `find` would give npos and `replace` would
        // throw. The reference that `replace` returns becomes a copy, as the lambda returns by
        // value, so the local text does not escape.
        return text.replace(text.find("{what}"), 6, what);
    };
    // Shared by the root, children and siblings texts. Reading by type writes its own line,
    // because there the type is already an argument and no filter by name exists.
    const char* const LIST_PARAMS =
        ":param include_params: include the params of the listed entities.\n"
        ":param entity_type_names: only entities of the given entity type names; None returns all.\n";

    // These texts are named locals and not temporaries: `def` below receives bare pointers from
    // `c_str()`, and they stay valid until this function returns.
    const std::string get_entity_doc(
        with_privileged_doc("Get the entity with the given id. Nothing is requested until its data is read.\n\n"
                            ":param id_: id of the entity.\n" +
                            ws));
    const std::string get_root_entities_doc(
        with_privileged_doc("Get the root entities of the workspace. Nothing is requested until the list is used.\n\n" +
                            std::string(LIST_PARAMS) + ws));
    const std::string get_entity_parent_doc(with_privileged_doc(
        "Get the parent of the entity with the given id. Nothing is requested until its data is read.\n\n"
        ":param entity_id: id of the child entity.\n" +
        ws));
    const std::string get_entity_children_doc(with_privileged_doc(
        "Get the children of the entity with the given id. Nothing is requested until the list is used.\n\n"
        ":param entity_id: id of the parent entity.\n" +
        std::string(LIST_PARAMS) + ws));
    const std::string get_entity_siblings_doc(with_privileged_doc(
        "Get the siblings of the entity with the given id. Nothing is requested until the list is used.\n\n"
        ":param entity_id: id of the entity.\n" +
        std::string(LIST_PARAMS) + ws));
    // This text has a part for the return value and the errors as well, passed as a second
    // argument so that it stays apart from the parameter list in the first.
    const std::string get_entity_file_doc(
        with_privileged_doc("Get the file of the entity with the given id.\n\n"
                            ":param entity_id: id of the entity.\n" +
                                ws,
                            ":return: File object (SourceType.URL)\n"
                            ":raises ValueError: if file does not have a file associated with it.\n"));
    const std::string create_child_entity_doc(with_privileged_doc(
        "Create a child entity under the given parent. An entity of a file type cannot be created this way.\n" +
        cache_warning("the children of the parent") +
        "\n:param parent_entity_id: id of the parent entity.\n"
        ":param entity_type_name: name of the entity type of the child; a child type of the parent's type.\n"
        ":param name: name of the child.\n"
        ":param params: params stored on the child.\n" +
        ws));
    const std::string get_entity_revisions_doc(with_privileged_doc(
        "Get all revisions of the entity with given id.\n\n:param entity_id: id of the entity.\n" + ws));
    const std::string delete_entity_doc(
        with_privileged_doc("Delete the entity with the given id.\n\n:param entity_id: id of the entity.\n" + ws));
    const std::string set_entity_params_doc(
        with_privileged_doc("Create a new revision of the entity with the given id, storing the given params.\n" +
                            cache_warning("the last saved params") +
                            "\n:param entity_id: id of the entity.\n"
                            ":param params: the params of the new revision.\n" +
                            ws));
    const std::string rename_entity_doc(with_privileged_doc(
        "Rename the entity with the given id, which creates a new revision.\n" + cache_warning("the name") +
        "\n:param entity_id: id of the entity.\n"
        ":param name: the new name.\n" +
        ws));
    const std::string get_entities_by_type_doc(with_privileged_doc(
        "Get the entities of the given entity type. Nothing is requested until the list is used.\n\n"
        ":param entity_type_name: name of the entity type.\n"
        ":param include_params: include the params of the listed entities.\n" +
        ws));
    const std::string generate_upload_url_doc(with_privileged_doc(
        "Get a URL for the upload of a file together with the creation of a child entity of the given entity "
        "type. It exists so that app code needs no hard-coded platform endpoints; other uses are discouraged.\n\n"
        ":param entity_type_name: name of the entity type of the entity to create.\n" +
        ws));

    // From here on the order of the statements is the order of the methods in the class, so a new
    // method goes where it belongs and not at the end.
    qx::Class c(m, "_API");
    // Entries such as `__init__` give no signature, as QX_SIGNATURE has already stated it beside
    // the function. Those that take qx::Self, such as `__del__`, have to spell it out here.
    c.doc("The requests of the platform's REST interface; apps use its subclass `API`.")
        .def({"__init__", API__init})
        .property({"_token_type", "(self) -> str", API_token_type, "\"app_token\" or \"qnyx_access_token\"."})
        .def({"__del__", "(self) -> None", API_del})
        .def({"get_current_user", "(self) -> User", API_get_current_user,
              " Get the current user in the environment.\n"});
    // The public `get_current_user` just above is registered bare and looks this attribute up on
    // each call, so the wrapper takes effect for it too.
    def_memoized(c, {"_get_current_user", "(self) -> User", API__get_current_user});
    c.def({"get_workspaces", API_get_workspaces,
           "::version(v14.9.0)\n\n"
           "Get the workspaces in the environment. Requires a token set on the API.\n\n"
           "Example::\n\n"
           "    api = API(token=personal_access_token)\n"
           "    for workspace in api.get_workspaces():\n"
           "        for entity in workspace.get_root_entities():\n"
           "            ...\n\n"
           ":param app_name: only the workspaces of the app with this name.\n"
           ":param include_archived: also list archived workspaces (only permitted for organisation "
           "administrators).\n"})
        .def({"get_workspace", API_get_workspace,
              "::version(v14.9.0)\n\n"
              "Get the workspace with the given id. Requires a token set on the API.\n\n"
              ":param id_: id of the workspace.\n"})
        .def({"get_entity", API_get_entity, get_entity_doc.c_str()})
        .def({"get_entity_type", API_get_entity_type,
              ("::version(v14.9.0)\n\nGet the entity type with given id.\n\n:param id_: id of the entity type.\n" + ws)
                  .c_str()})
        .def({"get_entity_types", API_get_entity_types,
              ("::version(v14.9.0)\n\nGet the entity types.\n\n" + ws).c_str()})
        .def({"get_root_entities", API_get_root_entities, get_root_entities_doc.c_str()})
        .def({"get_entity_parent", API_get_entity_parent, get_entity_parent_doc.c_str()})
        .def({"get_entity_children", API_get_entity_children, get_entity_children_doc.c_str()})
        .def({"get_entity_siblings", API_get_entity_siblings, get_entity_siblings_doc.c_str()})
        .def({"get_entity_file", API_get_entity_file, get_entity_file_doc.c_str()})
        .def({"entity_compute", API_entity_compute,
              "::version(v14.12.0)\n\n"
              "Run a callable controller method (view, button, step or preprocess method) of an entity as a "
              "computation job and return its result.\n\n"
              ":param workspace_id: id of the workspace of the entity.\n"
              ":param entity_id: id of the entity.\n"
              ":param method_name: name of the controller method.\n"
              ":param params: the params to run the method with.\n"
              ":param timeout: longest duration of the job in seconds, after which it times out.\n"})
        .def({"create_child_entity", API_create_child_entity, create_child_entity_doc.c_str()})
        .def({"get_entity_revisions", API_get_entity_revisions, get_entity_revisions_doc.c_str()})
        .def({"delete_entity", API_delete_entity, delete_entity_doc.c_str()})
        .def({"set_entity_params", API_set_entity_params, set_entity_params_doc.c_str()})
        .def({"rename_entity", API_rename_entity, rename_entity_doc.c_str()})
        .def({"get_entities_by_type", API_get_entities_by_type, get_entities_by_type_doc.c_str()})
        .def({"generate_upload_url", API_generate_upload_url, generate_upload_url_doc.c_str()})
        .def({"_get_conversation", API_get_conversation})
        .def({"_entity_query_params", API_entity_query_params})
        .def_static({"_privileged_query_params", API_privileged_query_params});
    def_memoized(c, {"_request_apps",
                     "(self, *, limit: int, offset: int, search: Optional[str] = None) "
                     "-> Tuple[int, List[App]]",
                     API_request_apps});
    def_memoized(c, {"_request_workspace", "(self, *, workspace_id: int) -> Workspace", API_request_workspace});
    def_memoized(c, {"_request_workspaces",
                     "(self, *, limit: int, offset: int, include_archived: bool, app_name: Optional[str]) "
                     "-> Tuple[int, List[Workspace]]",
                     API_request_workspaces});
    // Registered bare between memoized neighbours, so each call runs the function; the chain is
    // broken only to hold the class order.
    c.def({"_request_app_id", API_request_app_id});
    // The `*` makes the arguments keyword-only, which is how Entity_resolve passes them. These
    // names are therefore part of the agreement between the two files, and renaming one means
    // changing both.
    def_memoized(c, {"_request_entity",
                     "(self, *, workspace_id: int, entity_id: int, include_params: bool, privileged: bool) "
                     "-> _ResolvedEntity",
                     API_request_entity});
    def_memoized(c, {"_request_entity_type", "(self, *, workspace_id: int, entity_type_id: int) -> EntityType",
                     API_request_entity_type});
    def_memoized(c, {"_request_parent_entity",
                     "(self, *, workspace_id: int, entity_id: int, include_params: bool, privileged: bool) "
                     "-> _ResolvedEntity",
                     API_request_parent_entity});
    def_memoized(c, {"_request_children_entities",
                     "(self, *, workspace_id: int, entity_id: int, entity_type_names: Optional[List[str]], "
                     "include_params: bool, privileged: bool, limit: int, offset: int) "
                     "-> Tuple[int, List[_ResolvedEntity]]",
                     API_request_children_entities});
    def_memoized(c, {"_request_sibling_entities",
                     "(self, *, workspace_id: int, entity_id: int, entity_type_names: Optional[List[str]], "
                     "include_params: bool, privileged: bool, limit: int, offset: int) "
                     "-> Tuple[int, List[_ResolvedEntity]]",
                     API_request_sibling_entities});
    def_memoized(c, {"_request_root_entities",
                     "(self, *, workspace_id: int, entity_type_names: Optional[List[str]], include_params: bool, "
                     "privileged: bool, limit: int, offset: int) -> Tuple[int, List[_ResolvedEntity]]",
                     API_request_root_entities});
    def_memoized(c, {"_request_entity_revisions",
                     "(self, *, workspace_id: int, entity_id: int, include_params: bool, privileged: bool, "
                     "limit: int, offset: int) -> Tuple[int, List[EntityRevision]]",
                     API_request_entity_revisions});
    def_memoized(c, {"_request_entity_types",
                     "(self, *, workspace_id: int, limit: int, offset: int) -> Tuple[int, List[EntityType]]",
                     API_request_entity_types});
    c.def({"_request_entity_type_id", API_request_entity_type_id});
    def_memoized(c, {"_request_entities_by_type",
                     "(self, *, workspace_id: int, entity_type_id: int, include_params: bool, privileged: bool, "
                     "limit: int, offset: int) -> Tuple[int, List[_ResolvedEntity]]",
                     API_request_entities_by_type});
    // Neither of these is memoized, so a repeated call does the work again and does not get an
    // earlier answer.
    c.def({"_generate_temporary_file_urls", API_generate_temporary_file_urls})
        .def({"_upload_temporary_file", API_upload_temporary_file});
    def_memoized(c, {"_get_file_resource", "(self, *, workspace_id: int, source_id: int) -> _FileResource",
                     API_get_file_resource});
    // Creating a job and asking for its state are registered bare: each call has to reach the
    // function, as an answer kept from before would not show a job's progress.
    c.def({"_get_file_by_source_id", API_get_file_by_source_id})
        .def({"_create_entity_job", API_create_entity_job})
        .def({"_get_job", API_get_job});
    def_memoized(c, {"_list_conversation_exchanges",
                     "(self, *, workspace_id: int, entity_id: int, limit: int, offset: int, latest_exchange_id: int) "
                     "-> Tuple[int, List[_ConversationExchange]]",
                     API_list_conversation_exchanges});
    c.def({"_update_conversation_exchange", API_update_conversation_exchange})
        .def({"_oauth2_integration_rotate_access_token", API_oauth2_rotate_access_token,
              "Rotate the access token of the app's OAuth 2.0 integration `integration_name` and return the new "
              "token."});
    // The base has to be built before it can stand in the tuple of bases below, so its last method
    // is registered above this line.
    py::object base = c.build();

    // Overrides the constructor alone and inherits everything else, so the only difference between
    // the two classes is how host and token are found.
    qx::Class api(m, "API", py::make_tuple(base));
    api.doc(API_DOC).def({"__init__", API_init, API_INIT_DOC});
    // The handle does not own a reference, so `keep` holds the class for it. API_init reads it at
    // each construction and could not find its base without it.
    API_cls = qx::keep(api.build());
}

}  // namespace corvane
