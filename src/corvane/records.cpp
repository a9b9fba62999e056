// Stored-file handles and the small records of the platform's answers: users, labels, apps,
// app versions and entity types.
#include "module.h"

namespace corvane {
namespace {

// The leading blank line makes the sentence a paragraph of its own below whatever head text it is
// joined to.
const char* const NOT_TO_CONSTRUCT = "\n\nDo not instantiate this class directly, it is created by the API.";

// Gives a string by value: a caller that passes on its c_str() has to keep the string in a named
// variable for as long as the pointer is used, as init_records does.
std::string doc(const char* head) { return std::string(head) + NOT_TO_CONSTRUCT; }

// For an __eq__ that cannot judge the other operand: returned, not raised, it lets Python ask the
// other operand and, if that one declines too, fall back to identity. The singleton is borrowed,
// so the reference handed out is counted.
py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

// Held: an instance test may run an app's `__instancecheck__`, which may give `obj` another class.
py::object type_of(py::handle obj) { return qx::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr()))); }

// FileResource

// The handle's client, or a new default client for this read.
py::object client_of(py::handle self) {
    // `_api` is read anew on each call. A client made here is not stored in the handle, so a
    // handle built with api=None gets another new client at its next read.
    py::object api = self.attr(QX_NAME("_api"));
    return truthy(api) ? api : ns[QX_NAME("API")]();
}

// `api` may be left out. None is then stored as it is, and client_of deals with it when the file
// or its name is read.
QX_SIGNATURE(FileResourceInitParams, "(self, workspace_id: int, source_id: int, api: _API = None) -> None");
py::object FileResource_init(const FileResourceInitParams& p) {
    p.self.attr(QX_NAME("_api")) = p.api;
    qx::set_attrs(p.self, {{QX_NAME("_workspace_id"), p.workspace_id}, {QX_NAME("_source_id"), p.source_id}});
    return {};
}

// The keyword arguments that FileResource_file and FileResource_filename both pass, so the two
// client methods they call have to accept the same pair of names, `workspace_id` and `source_id`.
py::dict file_arguments(py::handle self) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id")));
    qx::set_item(kwargs, QX_NAME("source_id"), self.attr(QX_NAME("_source_id")));
    return kwargs;
}

py::object FileResource_file(const qx::Self& p) {
    return client_of(p.self).attr(QX_NAME("_get_file_by_source_id"))(**file_arguments(p.self));
}

// Fetches the file's record through the client and takes the name from it. Nothing is kept in the
// handle, so reading the property twice calls the client twice.
py::object FileResource_filename(const qx::Self& p) {
    return client_of(p.self).attr(QX_NAME("_get_file_resource"))(**file_arguments(p.self)).attr(QX_NAME("filename"));
}

// _FileResource

QX_SIGNATURE(FileResourceRecordInitParams,
             "(self, *, source_id: int, scope: str, entity_id: Optional[int], "
             "filename: str) -> None");
// Stores the four values unchanged under their own names. `entity_id` may be None, and the bare *
// in the signature makes the arguments keyword-only, which is how FileResourceRecord_from_json
// passes them.
py::object FileResourceRecord_init(const FileResourceRecordInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("source_id"), p.source_id},
                           {QX_NAME("scope"), p.scope},
                           {QX_NAME("entity_id"), p.entity_id},
                           {QX_NAME("filename"), p.filename}});
    return {};
}

QX_SIGNATURE(FileResourceRecordFromJsonParams, "(cls, source_id: int, response_json: dict) -> '_FileResource'");
// Takes `source_id` from the caller and the three other values from the answer. They are read by
// subscript, so a dict without "scope", "entity_id" or "filename" raises KeyError, while a null
// `entity_id` passes as None. Unlike Record_from_json it leaves the answer unchanged and ignores
// further members.
py::object FileResourceRecord_from_json(const FileResourceRecordFromJsonParams& p) {
    py::object answer = qx::borrow(p.response_json);
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("source_id"), p.source_id);
    qx::set_item(kwargs, QX_NAME("scope"), answer[QX_NAME("scope")]);
    qx::set_item(kwargs, QX_NAME("entity_id"), answer[QX_NAME("entity_id")]);
    qx::set_item(kwargs, QX_NAME("filename"), answer[QX_NAME("filename")]);
    // Built through `cls`, so a subclass that calls _from_json gets an instance of itself.
    return p.cls(**kwargs);
}

// _from_json of the records: "id" taken out of the answer becomes `id_`, every other member a
// keyword argument of the same name.
QX_PARAMS(RecordFromJsonParams, cls, api, response_json);
// One body serves five classes because it builds through `cls`. For example {"id": 7, "name": "x"}
// becomes cls(api, id_=7, name="x"). The members arrive by name, so the parameter names of the
// constructors have to match the members of the platform's answer.
py::object Record_from_json(const RecordFromJsonParams& p) {
    py::dict id;
    // pop changes the caller's dict: a second _from_json with the same dict raises KeyError. It
    // has to come before the merge, or "id" would also be passed on beside `id_`.
    qx::set_item(id, QX_NAME("id_"), p.response_json.attr(QX_NAME("pop"))(py::handle(QX_NAME("id"))));
    return call_merged(p.cls, py::make_tuple(p.api), id, p.response_json);
}

// User

QX_PARAMS(UserInitParams, self, api, id_, first_name, last_name, email, job_title, _kwargs);
// `_kwargs` takes members of the answer that the class does not know and is not stored, so an
// additional member does not make the construction fail.
py::object User_init(const UserInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api},
                           {QX_NAME("id"), p.id_},
                           {QX_NAME("first_name"), p.first_name},
                           {QX_NAME("last_name"), p.last_name},
                           {QX_NAME("email"), p.email},
                           {QX_NAME("job_title"), p.job_title}});
    return {};
}

QX_PARAMS(UserEqParams, self, other);
// Tests against the registered User class, not the class of `self`, so instances of two different
// subclasses of User are still compared by their attributes. `_api` is not in the list: the same
// user read through two clients can be equal.
py::object User_eq(const UserEqParams& p) {
    if (!py::isinstance(p.other, ns[QX_NAME("User")])) return not_implemented();
    return equal_attributes(
        p.self, p.other,
        {&QX_NAME("id"), &QX_NAME("first_name"), &QX_NAME("last_name"), &QX_NAME("email"), &QX_NAME("job_title")});
}

// Computed at each read, so it follows later changes of the two attributes. "A" and "B" give "A
// B"; the space stays even when one part is empty.
py::object User_full_name(const qx::Self& p) {
    return py::str(qx::str(p.self.attr(QX_NAME("first_name"))) + " " + qx::str(p.self.attr(QX_NAME("last_name"))));
}

// Label

QX_PARAMS(LabelInitParams, self, api, id_, name, description, color, _kwargs);
py::object Label_init(const LabelInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api},
                           {QX_NAME("id"), p.id_},
                           {QX_NAME("name"), p.name},
                           {QX_NAME("description"), p.description}});
    // Every "#" is removed, so "#ff8800" and "ff8800" both reach from_hex as "ff8800". The color
    // has to be a string: None has no `replace` and raises AttributeError.
    py::object digits = p.color.attr(QX_NAME("replace"))("#", "");
    p.self.attr(QX_NAME("color")) = ns[QX_NAME("Color")].attr(QX_NAME("from_hex"))(digits);
    return {};
}

// Values go in without quotes, so the text is for reading and not for evaluation. The color is
// shown in the text form of the object from from_hex, not as the platform sent it.
py::object Label_repr(const qx::Self& p) {
    py::handle s = p.self;
    return py::str("Label(id=" + qx::str(s.attr(QX_NAME("id"))) + ", name=" + qx::str(s.attr(QX_NAME("name"))) +
                   ", color=" + qx::str(s.attr(QX_NAME("color"))) + ")");
}

QX_PARAMS(LabelEqParams, self, other);
// The test is against the class of `self`, so it depends on the side: a Label accepts an instance
// of a subclass, but a subclass instance declines a plain Label, and Python then asks the Label.
// Colors are compared as the objects that Label_init made.
py::object Label_eq(const LabelEqParams& p) {
    if (!py::isinstance(p.other, type_of(p.self))) return not_implemented();
    return equal_attributes(p.self, p.other,
                            {&QX_NAME("id"), &QX_NAME("name"), &QX_NAME("description"), &QX_NAME("color")});
}

// App and EntityType: an id and a name

QX_PARAMS(AppInitParams, self, api, id_, name, _kwargs);
py::object App_init(const AppInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api}, {QX_NAME("id"), p.id_}, {QX_NAME("name"), p.name}});
    return {};
}

// An entity type keeps its class name as its name.
std::span<const qx::Name* const> EntityType_stored() {  // what EntityType_init stores, in its order
    // Static, because the returned span only points at the array and would dangle if the array
    // ended with the call. The order is a contract with EntityType_init, which gives its values by
    // position.
    static const qx::Name* const names[] = {&QX_NAME("_api"), &QX_NAME("id"), &QX_NAME("name")};
    return names;
}

// The parameter is called `class_name` because Record_from_json passes the answer's members by
// name. Only the stored attribute is called `name`.
QX_PARAMS(EntityTypeInitParams, self, api, id_, class_name, _kwargs);
py::object EntityType_init(const EntityTypeInitParams& p) {
    // Values pair with EntityType_stored() by position: api to `_api`, id_ to `id`, class_name to
    // `name`. A change to one list needs the same change in the other.
    store(p.self, EntityType_stored(), {p.api, p.id_, p.class_name});
    return {};
}

// Shared text form, such as App(id=3, name=Demo). The class name is the literal that the caller
// passes, so a subclass is shown under the name of its base.
py::object id_name_repr(py::handle self, const char* cls) {
    return py::str(std::string(cls) + "(id=" + qx::str(self.attr(QX_NAME("id"))) +
                   ", name=" + qx::str(self.attr(QX_NAME("name"))) + ")");
}

py::object App_repr(const qx::Self& p) { return id_name_repr(p.self, "App"); }

QX_PARAMS(AppEqParams, self, other);
// Follows the same rule for subclasses as Label_eq. The client is left out of the comparison, so
// it does not matter through which one an app was read.
py::object App_eq(const AppEqParams& p) {
    if (!py::isinstance(p.other, type_of(p.self))) return not_implemented();
    return equal_attributes(p.self, p.other, {&QX_NAME("name"), &QX_NAME("id")});
}

// AppVersion

QX_PARAMS(AppVersionInitParams, self, api, id_, tag, status, app_type, sdk_version, python_version, created_at,
          _kwargs);
// The values are stored as they came: `created_at`, for one, stays the platform's text and is not
// turned into a date.
py::object AppVersion_init(const AppVersionInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api},
                           {QX_NAME("id"), p.id_},
                           {QX_NAME("tag"), p.tag},
                           {QX_NAME("status"), p.status},
                           {QX_NAME("app_type"), p.app_type},
                           {QX_NAME("sdk_version"), p.sdk_version},
                           {QX_NAME("python_version"), p.python_version},
                           {QX_NAME("created_at"), p.created_at}});
    return {};
}

py::object AppVersion_repr(const qx::Self& p) {
    py::handle s = p.self;
    return py::str("AppVersion(id=" + qx::str(s.attr(QX_NAME("id"))) + ", tag=" + qx::str(s.attr(QX_NAME("tag"))) +
                   ", status=" + qx::str(s.attr(QX_NAME("status"))) +
                   ", app_type=" + qx::str(s.attr(QX_NAME("app_type"))) + ")");
}

QX_PARAMS(AppVersionEqParams, self, other);
// Identity is the tag and the id. Two reads of one version stay equal when its status has changed
// in between.
py::object AppVersion_eq(const AppVersionEqParams& p) {
    if (!py::isinstance(p.other, type_of(p.self))) return not_implemented();
    return equal_attributes(p.self, p.other, {&QX_NAME("tag"), &QX_NAME("id")});
}

// EntityType

py::object EntityType_repr(const qx::Self& p) { return id_name_repr(p.self, "EntityType"); }

QX_PARAMS(EntityTypeEqParams, self, other);
// As in User_eq, the registered class decides and not that of `self`, so EntityType and its
// subclasses can be compared from either side.
py::object EntityType_eq(const EntityTypeEqParams& p) {
    if (!py::isinstance(p.other, ns[QX_NAME("EntityType")])) return not_implemented();
    return equal_attributes(p.self, p.other, {&QX_NAME("name"), &QX_NAME("id")});
}

// Made once and added to each of the five classes in init_records. Its signature can be shared
// because the differing members travel inside `response_json`.
const qx::Forever<qx::Fn> from_json("_from_json", "(cls, api: _API, response_json: dict)", Record_from_json);

}  // namespace

// Stands outside the unnamed namespace, so it can be used from other source files. It is filled in
// init_records, after the EntityType class is built, and must not be relied on before that.
KitClass EntityType_kit;

// Builds the two file classes one by one and the five records from a table. The function bodies
// look classes up in `ns` when they run, not here, so the order of the classes in this function
// does not matter to them.
void init_records(qx::Module& m) {
    qx::Class file_resource(m, "FileResource");
    file_resource
        .doc(
            "File resource stored in the file manager.\n\n"
            "Do not instantiate this class directly, it is returned in the parameter set when a file field or a\n"
            "multi-file field is used.")
        .def({"__init__", FileResource_init})
        .property({"file", "(self) -> File", FileResource_file,
                   "The file attached to the resource, with a URL as its source."})
        .property({"filename", "(self) -> str", FileResource_filename,
                   "The name of the file.\n\nNote: this requires a request to the platform."});
    file_resource.build();

    // A named string, so that the pointer from c_str() below is still valid when build() runs.
    const std::string file_record_doc(
        doc("The metadata of a file in the file manager.\n\n"
            ":param source_id: unique identifier of the file.\n"
            ":param scope: \"entity\" or \"workspace\": whether the file belongs to one entity or to the workspace.\n"
            ":param entity_id: the entity to which the file is bound in the \"entity\" scope, else None.\n"
            ":param filename: name of the file."));
    qx::Class file_record(m, "_FileResource");
    file_record.doc(file_record_doc.c_str())
        .def({"__init__", FileResourceRecord_init})
        .def_class({"_from_json", FileResourceRecord_from_json});
    file_record.build();

    // The records of the platform's answers: constructor, _from_json, text form and equality.
    struct Record {
        const char* name;
        // Points into one of the strings below and does not own the text, so these strings have to
        // outlive the table and the loop.
        const char* doc;
        const char* init_signature;
        // `repr` may be null, and the class then gets no __repr__ of its own. `init` and `eq` are
        // used without a test and have to be set.
        qx::Body init, repr, eq;
        qx::Body full_name = nullptr;  // User only
    };
    const std::string user_doc(doc("User information."));
    const std::string label_doc(doc("::version(v14.9.0)\n\nA label of a workspace."));
    const std::string app_doc(doc("::version(v14.9.0)\n\nAn app on the platform."));
    const std::string app_version_doc(
        doc("::version(v14.9.0)\n\nA published version of an app.\n\n"
            ":param tag: tag of the version.\n"
            ":param status: status of the publishing of the version.\n"
            ":param app_type: type of app as defined in the app's definition.\n"
            ":param sdk_version: version of the SDK the app was built with.\n"
            ":param python_version: version of Python the app runs with.\n"
            ":param created_at: timestamp of creation."));
    const std::string entity_type_doc(
        doc("A type of entity of the app.\n\n"
            ":param id_: unique id of the entity type.\n"
            ":param class_name: the entity type's name as the app declares it (not its display label)."));
    // Each signature names the parameters in the order of the matching QX_PARAMS list above, and
    // the two have to be changed together. User's are keyword-only after `api`, which suits
    // Record_from_json: it passes `api` by position and the rest by name.
    const Record records[] = {
        {"User", user_doc.c_str(),
         "(self, api: _API, *, id_: int, first_name: str, last_name: str, email: str, job_title: str, **_kwargs) "
         "-> None",
         User_init, nullptr, User_eq, User_full_name},
        {"Label", label_doc.c_str(),
         "(self, api: _API, id_: int, name: str, description: str, color: str, **_kwargs) -> None", Label_init,
         Label_repr, Label_eq},
        {"App", app_doc.c_str(), "(self, api: _API, id_: int, name: str, **_kwargs) -> None", App_init, App_repr,
         App_eq},
        {"AppVersion", app_version_doc.c_str(),
         "(self, api: _API, id_: int, tag: str, status: str, app_type: str, sdk_version: str, python_version: str, "
         "created_at: str, **_kwargs) -> None",
         AppVersion_init, AppVersion_repr, AppVersion_eq},
        {"EntityType", entity_type_doc.c_str(), "(self, api: _API, id_: int, class_name: str, **_kwargs) -> None",
         EntityType_init, EntityType_repr, EntityType_eq},
    };
    for (const Record& r : records) {
        qx::Class c(m, r.name);
        c.doc(r.doc).def({"__init__", r.init_signature, r.init}).def_class(*from_json);
        // Skipped for User, whose entry has nullptr here.
        if (r.repr) c.def({"__repr__", "(self) -> str", r.repr});
        c.def({"__eq__", "(self, other) -> bool", r.eq});
        if (r.full_name) c.property({"full_name", "(self) -> str", r.full_name, "First and last name of the user."});
        // Comes after the last def and property, since it makes the class from what was added to
        // `c`.
        py::object made = c.build();
        // The entry is recognised by its constructor. The kit gets the same list of names that
        // EntityType_init stores by, so the two cannot differ.
        if (r.init == qx::Body(EntityType_init)) EntityType_kit.keep(made, QX_NAME("EntityType"), EntityType_stored());
    }
}

}  // namespace corvane
