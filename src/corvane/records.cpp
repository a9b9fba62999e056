// Stored-file handles and the small records of the platform's answers: users, labels, apps,
// app versions and entity types.
#include "module.h"

namespace corvane {
namespace {


const char* const NOT_TO_CONSTRUCT = "\n\nDo not instantiate this class directly, it is created by the API.";

std::string doc(const char* head) { return std::string(head) + NOT_TO_CONSTRUCT; }

py::object not_implemented() { return py::reinterpret_borrow<py::object>(Py_NotImplemented); }

bool same_kind(py::handle other, py::handle cls) {
    int r = PyObject_IsInstance(other.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r != 0;
}

py::handle type_of(py::handle obj) { return reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())); }

// FileResource

// The handle's client, or a new default client for this read.
py::object client_of(py::handle self) {
    py::object api = self.attr(QX_NAME("_api"));
    return truthy(api) ? api : global(QX_NAME("API"))();
}

py::object FileResource_init(qx::Args a) {
    a[0].attr(QX_NAME("_api")) = a[3];
    store(a, 1, {&QX_NAME("_workspace_id"), &QX_NAME("_source_id")});
    return {};
}

py::dict file_arguments(py::handle self) {
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id")));
    qx::set_item(kwargs, QX_NAME("source_id"), self.attr(QX_NAME("_source_id")));
    return kwargs;
}

py::object FileResource_file(qx::Args a) {
    return client_of(a[0]).attr(QX_NAME("_get_file_by_source_id"))(**file_arguments(a[0]));
}

py::object FileResource_filename(qx::Args a) {
    return client_of(a[0]).attr(QX_NAME("_get_file_resource"))(**file_arguments(a[0])).attr(QX_NAME("filename"));
}

// _FileResource

py::object FileResourceRecord_init(qx::Args a) {
    store(a, 1, {&QX_NAME("source_id"), &QX_NAME("scope"), &QX_NAME("entity_id"), &QX_NAME("filename")});
    return {};
}

py::object FileResourceRecord_from_json(qx::Args a) {
    py::object answer = a.object(2);
    py::dict kwargs;
    qx::set_item(kwargs, QX_NAME("source_id"), a[1]);
    qx::set_item(kwargs, QX_NAME("scope"), answer[QX_NAME("scope")]);
    qx::set_item(kwargs, QX_NAME("entity_id"), answer[QX_NAME("entity_id")]);
    qx::set_item(kwargs, QX_NAME("filename"), answer[QX_NAME("filename")]);
    return a[0](**kwargs);
}

// _from_json of the records: "id" taken out of the answer becomes `id_`, every other member a
// keyword argument of the same name.
py::object Record_from_json(qx::Args a) {
    py::dict id;
    qx::set_item(id, QX_NAME("id_"), a[2].attr(QX_NAME("pop"))(py::handle(QX_NAME("id"))));
    return call_merged(a[0], py::make_tuple(a[1]), id, a[2]);
}

// User

py::object User_init(qx::Args a) {
    store(a, 1, {&QX_NAME("_api"), &QX_NAME("id"), &QX_NAME("first_name"), &QX_NAME("last_name"), &QX_NAME("email"), &QX_NAME("job_title")});
    return {};
}

py::object User_eq(qx::Args a) {
    if (!same_kind(a[1], global(QX_NAME("User")))) return not_implemented();
    return equal_attributes(a[0], a[1], {&QX_NAME("id"), &QX_NAME("first_name"), &QX_NAME("last_name"), &QX_NAME("email"), &QX_NAME("job_title")});
}

py::object User_full_name(qx::Args a) {
    return py::str(qx::str(a[0].attr(QX_NAME("first_name"))) + " " + qx::str(a[0].attr(QX_NAME("last_name"))));
}

// Label

py::object Label_init(qx::Args a) {
    store(a, 1, {&QX_NAME("_api"), &QX_NAME("id"), &QX_NAME("name"), &QX_NAME("description")});
    py::object digits = a[5].attr("replace")("#", "");
    a[0].attr(QX_NAME("color")) = global(QX_NAME("Color")).attr(QX_NAME("from_hex"))(digits);
    return {};
}

py::object Label_repr(qx::Args a) {
    py::handle s = a[0];
    return py::str("Label(id=" + qx::str(s.attr(QX_NAME("id"))) + ", name=" + qx::str(s.attr(QX_NAME("name"))) +
                   ", color=" + qx::str(s.attr(QX_NAME("color"))) + ")");
}

py::object Label_eq(qx::Args a) {
    if (!same_kind(a[1], type_of(a[0]))) return not_implemented();
    return equal_attributes(a[0], a[1], {&QX_NAME("id"), &QX_NAME("name"), &QX_NAME("description"), &QX_NAME("color")});
}

// App and EntityType: an id and a name

py::object IdName_init(qx::Args a) {
    store(a, 1, {&QX_NAME("_api"), &QX_NAME("id"), &QX_NAME("name")});
    return {};
}

py::object id_name_repr(py::handle self, const char* cls) {
    return py::str(std::string(cls) + "(id=" + qx::str(self.attr(QX_NAME("id"))) + ", name=" + qx::str(self.attr(QX_NAME("name"))) +
                   ")");
}

py::object App_repr(qx::Args a) { return id_name_repr(a[0], "App"); }

py::object App_eq(qx::Args a) {
    if (!same_kind(a[1], type_of(a[0]))) return not_implemented();
    return equal_attributes(a[0], a[1], {&QX_NAME("name"), &QX_NAME("id")});
}

// AppVersion

py::object AppVersion_init(qx::Args a) {
    store(a, 1,
          {&QX_NAME("_api"), &QX_NAME("id"), &QX_NAME("tag"), &QX_NAME("status"), &QX_NAME("app_type"), &QX_NAME("sdk_version"), &QX_NAME("python_version"), &QX_NAME("created_at")});
    return {};
}

py::object AppVersion_repr(qx::Args a) {
    py::handle s = a[0];
    return py::str("AppVersion(id=" + qx::str(s.attr(QX_NAME("id"))) + ", tag=" + qx::str(s.attr(QX_NAME("tag"))) +
                   ", status=" + qx::str(s.attr(QX_NAME("status"))) + ", app_type=" + qx::str(s.attr(QX_NAME("app_type"))) + ")");
}

py::object AppVersion_eq(qx::Args a) {
    if (!same_kind(a[1], type_of(a[0]))) return not_implemented();
    return equal_attributes(a[0], a[1], {&QX_NAME("tag"), &QX_NAME("id")});
}

// EntityType

py::object EntityType_repr(qx::Args a) { return id_name_repr(a[0], "EntityType"); }

py::object EntityType_eq(qx::Args a) {
    if (!same_kind(a[1], global(QX_NAME("EntityType")))) return not_implemented();
    return equal_attributes(a[0], a[1], {&QX_NAME("name"), &QX_NAME("id")});
}

const qx::Fn from_json{"_from_json", "(cls, api: _API, response_json: dict)", Record_from_json};

}  // namespace

void init_records(qx::Module& m) {
    static const std::string file_resource_doc =
        "File resource stored in the file manager.\n\n"
        "Do not instantiate this class directly, it is returned in the parameter set when a file field or a\n"
        "multi-file field is used.";
    qx::Class file_resource(m, "FileResource");
    file_resource.doc(file_resource_doc.c_str())
        .def({"__init__", "(self, workspace_id: int, source_id: int, api: _API = None) -> None", FileResource_init})
        .property({"file", "(self) -> File", FileResource_file,
                   "The file attached to the resource, with a URL as its source."})
        .property({"filename", "(self) -> str", FileResource_filename,
                   "The name of the file.\n\nNote: this requires a request to the platform."});
    file_resource.build();

    static const std::string file_record_doc = doc(
        "The metadata of a file in the file manager.\n\n"
        ":param source_id: unique identifier of the file.\n"
        ":param scope: \"entity\" or \"workspace\": whether the file belongs to one entity or to the workspace.\n"
        ":param entity_id: the entity to which the file is bound in the \"entity\" scope, else None.\n"
        ":param filename: name of the file.");
    qx::Class file_record(m, "_FileResource");
    file_record.doc(file_record_doc.c_str())
        .def({"__init__", "(self, *, source_id: int, scope: str, entity_id: Optional[int], filename: str) -> None",
              FileResourceRecord_init})
        .def_class({"_from_json", "(cls, source_id: int, response_json: dict) -> '_FileResource'",
                    FileResourceRecord_from_json});
    file_record.build();

    // The records of the platform's answers: constructor, _from_json, text form and equality.
    struct Record {
        const char* name;
        const char* doc;
        const char* init_signature;
        qx::Body init, repr, eq;
        qx::Body full_name = nullptr;  // User only
    };
    static const std::string user_doc = doc("User information.");
    static const std::string label_doc = doc("::version(v14.9.0)\n\nA label of a workspace.");
    static const std::string app_doc = doc("::version(v14.9.0)\n\nAn app on the platform.");
    static const std::string app_version_doc = doc(
        "::version(v14.9.0)\n\nA published version of an app.\n\n"
        ":param tag: tag of the version.\n"
        ":param status: status of the publishing of the version.\n"
        ":param app_type: type of app as defined in the app's definition.\n"
        ":param sdk_version: version of the SDK the app was built with.\n"
        ":param python_version: version of Python the app runs with.\n"
        ":param created_at: timestamp of creation.");
    static const std::string entity_type_doc = doc(
        "A type of entity of the app.\n\n"
        ":param id_: unique id of the entity type.\n"
        ":param class_name: the entity type's name as the app declares it (not its display label).");
    const Record records[] = {
        {"User", user_doc.c_str(),
         "(self, api: _API, *, id_: int, first_name: str, last_name: str, email: str, job_title: str, **_kwargs) "
         "-> None",
         User_init, nullptr, User_eq, User_full_name},
        {"Label", label_doc.c_str(),
         "(self, api: _API, id_: int, name: str, description: str, color: str, **_kwargs) -> None", Label_init,
         Label_repr, Label_eq},
        {"App", app_doc.c_str(), "(self, api: _API, id_: int, name: str, **_kwargs) -> None", IdName_init, App_repr,
         App_eq},
        {"AppVersion", app_version_doc.c_str(),
         "(self, api: _API, id_: int, tag: str, status: str, app_type: str, sdk_version: str, python_version: str, "
         "created_at: str, **_kwargs) -> None",
         AppVersion_init, AppVersion_repr, AppVersion_eq},
        {"EntityType", entity_type_doc.c_str(), "(self, api: _API, id_: int, class_name: str, **_kwargs) -> None",
         IdName_init, EntityType_repr, EntityType_eq},
    };
    for (const Record& r : records) {
        qx::Class c(m, r.name);
        c.doc(r.doc).def({"__init__", r.init_signature, r.init}).def_class(from_json);
        if (r.repr) c.def({"__repr__", "(self) -> str", r.repr});
        c.def({"__eq__", "(self, other) -> bool", r.eq});
        if (r.full_name) c.property({"full_name", "(self) -> str", r.full_name, "First and last name of the user."});
        c.build();
    }
}

}  // namespace corvane
