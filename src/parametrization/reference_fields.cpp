// Fields whose values refer to objects outside the form: the entity selection fields and the
// child entity manager, the file upload fields and the cloud-file field, with their value codecs.
#include "reference_fields.h"

#include "codecs.h"
#include "declared.h"
#include "field.h"
#include "qx_signatures.h"

namespace parametrization {

// Builds the Python classes for the entity, file and cloud-file fields and converts their values
// to stored ids or URLs and back. The init functions create the classes base first, keeping in
// shared handles those that later classes or super calls need, so `Field_cls` must be set before
// they run. A field describes itself by reading its own attributes into a dict. The static
// serialize and deserialize methods are thin wrappers: they pack their keywords and call the
// encode and decode functions, and the list forms go back through the codec of the single value,
// element by element.
py::handle ChildEntityManager_cls;

namespace {

using qx::borrow;

// These handles stay empty until the matching init function has built the class. Code that is
// registered earlier, such as the `.cls` entries and the describe templates, therefore takes their
// address and reads the class at call time.
py::handle EntityField_cls, EntitySelectField_cls, EntityOptionField_cls, EntityOptionBase_cls, EntityMultiField_cls,
    EntityMultiSelectBase_cls, EntityMultiSelectField_cls, FileFieldBase_cls, HexmoorFileField_cls;

// Raised by decode_file when no workspace id is given. decode_entity makes no such check and hands
// the missing id on to the client.
const char* const ID_REQUIRED = "`workspace_id` is required if API is initiated outside of a QUENYX app.";

// "name", "description", "parametrization_path", "ui_name", "flex", "type": the opening of the
// descriptions of the entity, file and cloud-file fields.
py::dict reference_head(py::handle self, py::handle name) {
    // The callers append their own keys to this dict and, since Python dicts keep insertion order,
    // these six come first in the description.
    py::dict d;
    py::object own_name = self.attr(QX_NAME("_name"));
    // A name set on the field wins over the one passed in, while the path is always the one passed
    // in. With `_name` "width" and `name` "w", the dict gets name "width" and parametrization_path
    // "w". A `_name` of None or an empty one falls back to "w" for both.
    qx::set_item(d, QX_NAME("name"), qx::truthy(own_name) ? own_name : borrow(name));
    qx::set_item(d, QX_NAME("description"), self.attr(QX_NAME("_description")));
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("ui_name"), self.attr(QX_NAME("_ui_name")));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    return d;
}

// None, or a new list of the items of `file_types`.
py::object file_types_of(py::handle file_types) {
    // None is kept apart from an empty list, which comes back as a new empty list. The copy means
    // that a later change to the caller's list does not reach the field, and the extensions are
    // copied as given, with no change of case.
    if (file_types.is_none()) return py::none();
    return qx::steal(PySequence_List(file_types.ptr()));
}

// A decoded list: `decode(element)` for each element; `not_a_sequence` when the value cannot be
// iterated (the original error is dropped), `none_element` when an element decodes to None.
template <class Decode>
py::object decode_list(py::handle value, const char* not_a_sequence, const char* none_element, Decode decode) {
    // None is not iterable, so a None value ends in the `not_a_sequence` error here, whereas the
    // decoders of single values return None for it.
    PyObject* it = PyObject_GetIter(value.ptr());
    if (!it) {
        // Just the TypeError for a value without iteration is reworded. Another exception, for
        // example one raised inside the value's own `__iter__`, reaches the caller unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        qx::raise(PyExc_TypeError, not_a_sequence);
    }
    // The owning object takes over the new reference, so the iterator is released on the normal
    // return and also when a decoder throws in the middle of the loop.
    py::object iterator = qx::steal(it);
    py::list out;
    // PyIter_Next returns a new reference, which `element` takes over, and null both at the end
    // and on failure. An empty input never enters the loop and gives an empty list.
    while (PyObject* item = PyIter_Next(iterator.ptr())) {
        py::object element = qx::steal(item);
        py::object decoded = decode(element);
        // One None spoils the whole list: for [3, None] the first element is decoded and appended,
        // then the second raises and the partly filled list is dropped.
        if (decoded.is_none()) qx::raise(PyExc_TypeError, none_element);
        out.append(decoded);
    }
    // Tells the two meanings of null apart. Without this check an iterator that fails halfway
    // would look finished, and a shortened list would be returned as if complete.
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

// A new list of `encode_with(codec, element)` of each element, in order.
py::list encode_list(py::handle value, Codec codec) {
    // Unlike decode_list, this rewords no errors: a value that cannot be iterated, or an element
    // that its codec rejects, raises its own exception. An empty input gives an empty list.
    py::list out;
    for (py::handle element : value) out.append(encode_with(codec, element));
    return out;
}

// What a list decoder hands on to the decoder of its elements: `workspace_id` and `api`.
DecodeKeywords element_keywords(const DecodeKeywords& k) {
    // The members are filled by position. The middle one is left as an empty handle, so whatever
    // `k` holds there does not reach the elements.
    return {DecodeKeywords::given(k.workspace_id), py::handle(), DecodeKeywords::given(k.api)};
}

// ---- entity fields ---------------------------------------------------------------------------

QX_SIGNATURE(EntityFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Base description for all the entity selection fields. The generic and relative versions call it
// through super and then add one key of their own, which therefore lands after the part written by
// describe_tail.
py::object EntityField_describe(const EntityFieldDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = reference_head(self, p.name);
    qx::set_item(d, QX_NAME("allowed_types"), self.attr(QX_NAME("_entity_type_names")));
    describe_tail(d);
    return d;
}

// EntityOptionField / EntityMultiSelectField, once the base has taken the parameters: at least one
// entity type.
QX_PARAMS(GenericEntityParams, self, ui_name, entity_type_names);
// `Multi` selects nothing but the class name in the error message; the check and the stored
// attribute are the same for both classes.
template <bool Multi>
py::object GenericEntity_then(const GenericEntityParams& p) {
    py::handle self = p.self, ui_name = p.ui_name, names = p.entity_type_names;
    // An empty list gives the ValueError below. None has no length, so it fails in the call to len
    // with Python's own TypeError instead.
    if (py::len(names) < 1)
        qx::raise(PyExc_ValueError, std::string(Multi ? "EntityMultiSelectField" : "EntityOptionField") + " '" +
                                        qx::shown(ui_name) + "' should specify at least 1 'entity_type_names'.");
    // GenericEntity_describe reads this attribute back from the instance, so it has to be set here
    // even though its value is None.
    self.attr(QX_NAME("_common_ancestor_type")) = py::none();
    return py::none();
}

QX_PARAMS(GenericEntityDescribeParams, self, name, __);
// `Cls` is a pointer because a template argument must be a constant, while the class object does
// not exist until the init function has built it. The handle is read when the method is called, by
// which time it is filled.
template <py::handle* Cls>
py::object GenericEntity_describe(const GenericEntityDescribeParams& p) {
    // The lookup starts above the class that defines this method, not above the type of `self`.
    // With the type of `self`, an instance of a Python subclass would find this same method again
    // and recurse without end.
    py::object d = qx::super(*Cls, p.self).attr(QX_NAME("_generate_entity_type"))(p.name);
    qx::set_item(d, QX_NAME("common_ancestor_type"), p.self.attr(QX_NAME("_common_ancestor_type")));
    return d;
}

QX_PARAMS(RelativeEntityDescribeParams, self, name, __);
// Serves the child and sibling fields through their two abstract bases. `Cls` must name the base
// on which the method is registered, since the super lookup starts just above it.
template <py::handle* Cls>
py::object RelativeEntity_describe(const RelativeEntityDescribeParams& p) {
    py::object d = qx::super(*Cls, p.self).attr(QX_NAME("_generate_entity_type"))(p.name);
    // True for None alone. With `_entity_type_names` None the result is true, with ['Beam'] it is
    // false, and an empty list also gives false because it is not None.
    qx::set_item(d, QX_NAME("allow_all_types"), py::bool_(p.self.attr(QX_NAME("_entity_type_names")).is_none()));
    return d;
}

// A client passed in is reused; otherwise a new one is made on each call. The class is looked up
// in `ns` at that moment. Decoding several entities without an `api` thus creates a client for
// each of them.
py::object client_of(py::handle api) { return api.is_none() ? ns[QX_NAME("API")]() : borrow(api); }

}  // namespace

// The codecs of the reference fields: _serialize_param(value) and
// _deserialize_param(value, *, workspace_id=None, api=None, **__); a list field's codec hands each
// element to the codec of the single field.

py::object encode_entity(py::handle value) { return value.attr(QX_NAME("id")); }

// None means that nothing is selected and decodes to None before any client is made. Inside a list
// that same None is turned into an error by decode_list.
py::object decode_entity(py::handle value, const DecodeKeywords& k) {
    if (value.is_none()) return py::none();
    // The exact check also refuses subclasses of int, so True is rejected although bool derives
    // from int. A float such as 7.0 or a string such as "7" is rejected too.
    if (!PyLong_CheckExact(value.ptr()))
        qx::raise(PyExc_TypeError, "Entity cannot be instantiated from a non-integer entity_id.");
    // `workspace_id` is handed over even when none was given, so what a missing one means is up to
    // `get_entity`.
    return client_of(DecodeKeywords::given(k.api))
        .attr(QX_NAME("get_entity"))(value, py::arg("workspace_id") = DecodeKeywords::given(k.workspace_id));
}

// Entities with the ids 4 and 9 become [4, 9]; the order is kept and duplicates are not removed.
py::object encode_entities(py::handle value) { return encode_list(value, Codec::EntitySelect); }

// Both messages passed here concern the list itself. An element of the wrong type, as in [4, "x"],
// raises the error of the single decoder, which decode_list lets through.
py::object decode_entities(py::handle value, const DecodeKeywords& k) {
    return decode_list(
        value, "Could not create a list of Entity objects: value is not a sequence.",
        "Could not create a list of Entity objects: array value cannot be None.",
        [&](py::handle element) { return decode_with(Codec::EntitySelect, element, element_keywords(k)); });
}

namespace {

QX_SIGNATURE(EntitySelectSerializeParamParams, "(value: Entity) -> int");
py::object EntitySelect_serialize_param(const EntitySelectSerializeParamParams& p) { return encode_entity(p.value); }
QX_SIGNATURE(EntitySelectDeserializeParamParams,
             "(value: Any, *, workspace_id: int = None, api: _API = None, "
             "**__: Any) -> Optional[Entity]");
// The keywords go in by position, with an empty handle in the middle slot that this signature has
// no parameter for.
py::object EntitySelect_deserialize_param(const EntitySelectDeserializeParamParams& p) {
    return decode_entity(p.value, {p.workspace_id, py::handle(), p.api});
}
QX_SIGNATURE(EntityMultiSerializeParamParams, "(value: List[Entity]) -> List[int]");
py::object EntityMulti_serialize_param(const EntityMultiSerializeParamParams& p) { return encode_entities(p.value); }
QX_SIGNATURE(EntityMultiDeserializeParamParams,
             "(value: Any, *, workspace_id: int = None, api: _API = None, "
             "**__: Any) -> List[Entity]");
// Returns a list even when nothing is selected, so the stored form of an empty selection must be
// an empty list; a stored None raises.
py::object EntityMulti_deserialize_param(const EntityMultiDeserializeParamParams& p) {
    return decode_entities(p.value, {p.workspace_id, py::handle(), p.api});
}

// ---- ChildEntityManager ----------------------------------------------------------------------

// The entity type is stored before the base runs; the label handed on names it.
QX_PARAMS(ChildEntityManagerTypeParams, self, entity_type_name);
// Writes the attribute that ChildEntityManager_describe later reads. The None returned carries no
// result.
py::object ChildEntityManager_store_type(const ChildEntityManagerTypeParams& p) {
    p.self.attr(QX_NAME("_entity_type_name")) = p.entity_type_name;
    return py::none();
}
// The manager's constructor takes no `ui_name`, so this text is given to the base in its place.
// For the type "Beam" it is "ChildEntityManager ('Beam')".
py::object ChildEntityManager_label(const ChildEntityManagerTypeParams& p) {
    return py::str("ChildEntityManager ('" + qx::str(p.entity_type_name) + "')");
}

QX_SIGNATURE(ChildEntityManagerDescribeParams, "(self, name: str, **__: Any) -> Dict[str, Any]");
// Builds its dict by hand instead of using reference_head and describe_tail, so it has no name,
// description, ui_name or flex. A change to those shared helpers does not show up here.
py::object ChildEntityManager_describe(const ChildEntityManagerDescribeParams& p) {
    py::handle self = p.self;
    py::dict d;
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    qx::set_item(d, QX_NAME("entity_type_name"), self.attr(QX_NAME("_entity_type_name")));
    qx::set_item(d, QX_NAME("visible"), py::none());
    qx::set_item(d, QX_NAME("parametrization_path"), p.name);
    // A fresh list on each call, so that entries added to one description do not turn up in the
    // next.
    qx::set_item(d, QX_NAME("callback_exceptions"), py::list());
    return d;
}

// ---- file fields -----------------------------------------------------------------------------

QX_PARAMS(FileFieldTypesParams, self, ui_name, file_types);
// Supplies the value for the `file_types` parameter, so that the field works with its own copy, or
// None for no restriction.
py::object FileField_file_types(const FileFieldTypesParams& p) { return file_types_of(p.file_types); }

QX_SIGNATURE(FileFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Reports the limits and does not apply them: extensions and size are passed on as they are stored
// on the field.
py::object FileField_describe(const FileFieldDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = reference_head(self, p.name);
    qx::set_item(d, QX_NAME("allowed_file_extensions"), self.attr(QX_NAME("_file_types")));
    qx::set_item(d, QX_NAME("max_size_bytes"), self.attr(QX_NAME("_max_size")));
    describe_tail(d);
    return d;
}

}  // namespace

// The value must be an object with a `_source_id`; None has none and raises an AttributeError.
py::object encode_file(py::handle value) { return value.attr(QX_NAME("_source_id")); }

// The order of the checks matters. None returns first, so a field without a file decodes even
// where no workspace is known, and the type error comes before the workspace error.
py::object decode_file(py::handle value, const DecodeKeywords& k) {
    if (value.is_none()) return py::none();
    // As for entities, the exact check rejects True and other instances of int subclasses.
    if (!PyLong_CheckExact(value.ptr()))
        qx::raise(PyExc_TypeError, "FileResource cannot be instantiated from a non-integer source id.");
    py::handle workspace_id = DecodeKeywords::given(k.workspace_id);
    // Tests for truth rather than for None, so a workspace id of 0 counts as missing as well.
    if (!qx::truthy(workspace_id)) qx::raise(PyExc_ValueError, ID_REQUIRED);
    // The arguments go by position: workspace, source id, client. No client is created here when
    // `api` is missing, unlike in decode_entity.
    return ns[QX_NAME("FileResource")](workspace_id, value, DecodeKeywords::given(k.api));
}

py::object encode_files(py::handle value) { return encode_list(value, Codec::File); }

// The workspace is checked per element, not for the list. Without a workspace id an empty list
// still decodes to an empty list, while [5] raises the ValueError of decode_file.
py::object decode_files(py::handle value, const DecodeKeywords& k) {
    return decode_list(value, "Could not create a list of FileResource objects: value is not a sequence.",
                       "Could not create a list of FileResource objects: array value cannot be None.",
                       [&](py::handle element) { return decode_with(Codec::File, element, element_keywords(k)); });
}

py::object encode_hexmoor_file(py::handle value) { return value.attr(QX_NAME("_url")); }

// The URL is all that is needed to rebuild the value, so the keywords are ignored and neither a
// workspace nor a client is required.
py::object decode_hexmoor_file(py::handle value, const DecodeKeywords&) {
    if (value.is_none()) return py::none();
    // Exactly str is accepted; an instance of a str subclass is refused. The content of the URL is
    // not examined here.
    if (!PyUnicode_CheckExact(value.ptr())) qx::raise(PyExc_TypeError, "HexmoorFile requires a string-type URL.");
    return ns[QX_NAME("HexmoorFile")](value);
}

namespace {

QX_SIGNATURE(FileSerializeParamParams, "(value: FileResource) -> int");
py::object File_serialize_param(const FileSerializeParamParams& p) { return encode_file(p.value); }
QX_SIGNATURE(FileDeserializeParamParams,
             "(value: Any, *, workspace_id: int = None, api: _API = None, "
             "**__: Any) -> Optional[FileResource]");
py::object File_deserialize_param(const FileDeserializeParamParams& p) {
    return decode_file(p.value, {p.workspace_id, py::handle(), p.api});
}
QX_SIGNATURE(MultiReferenceEncodeParams, "(value: List[FileResource]) -> List[int]");
py::object MultiFile_serialize_param(const MultiReferenceEncodeParams& p) { return encode_files(p.value); }
QX_SIGNATURE(MultiReferenceDecodeParams,
             "(value: Any, *, workspace_id: int = None, api: _API = None, "
             "**__: Any) -> List[FileResource]");
py::object MultiFile_deserialize_param(const MultiReferenceDecodeParams& p) {
    return decode_files(p.value, {p.workspace_id, py::handle(), p.api});
}

// ---- HexmoorFileField ------------------------------------------------------------------------

QX_PARAMS(HexmoorFileFieldTypesParams, self, ui_name, oauth2_integration, file_types);
py::object HexmoorFileField_file_types(const HexmoorFileFieldTypesParams& p) { return file_types_of(p.file_types); }

QX_SIGNATURE(HexmoorFileFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Differs from FileField_describe in one key: the name of the integration stands where the size
// limit would be.
py::object HexmoorFileField_describe(const HexmoorFileFieldDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = reference_head(self, p.name);
    qx::set_item(d, QX_NAME("allowed_file_extensions"), self.attr(QX_NAME("_file_types")));
    qx::set_item(d, QX_NAME("oauth2_integration"), self.attr(QX_NAME("_oauth2_integration")));
    describe_tail(d);
    return d;
}

QX_SIGNATURE(HexmoorReferenceEncodeParams, "(value: HexmoorFile) -> str");
py::object HexmoorFile_serialize_param(const HexmoorReferenceEncodeParams& p) { return encode_hexmoor_file(p.value); }

QX_SIGNATURE(HexmoorReferenceDecodeParams, "(value: Any, **__: Any) -> Optional[HexmoorFile]");
// A workspace id or client passed by the caller is absorbed by `**__` and dropped. Empty keywords
// suffice because the decoder does not read them.
py::object HexmoorFile_deserialize_param(const HexmoorReferenceDecodeParams& p) {
    return decode_hexmoor_file(p.value, {});
}

// ---- documentation ---------------------------------------------------------------------------

const char* const ENTITY_FIELD_INIT_DOC = R"(
:param ui_name: the text shown in the interface.
:param name: the position of the parameter in the stored parameter set (database).
:param visible: visibility; a constraint or callback when it depends on other input fields.
:param flex: width of the field, from 0 to 100.
:param entity_type_names: the entity types whose entities the user may select.
:param description: tooltip text shown on hover (at most 200 characters).
)";

const char* const ENTITY_OPTION_DOC = R"(Field to select any entity of the given type(s).

A single entity is not selected automatically. The value in the params is an :class:`Entity`, or
None when nothing is selected.
)";

const char* const CHILD_OPTION_DOC = R"(Field to select a child entity of the given type(s).

A single entity is not selected automatically. The value in the params is an :class:`Entity`, or
None when nothing is selected.
)";

const char* const SIBLING_OPTION_DOC = R"(Field to select a sibling entity of the given type(s).

A single entity is not selected automatically. The value in the params is an :class:`Entity`, or
None when nothing is selected.
)";

const char* const ENTITY_MULTI_DOC = R"(Field to select zero or more entities of the given type(s).

The value in the params is a list of :class:`Entity`, an empty list when nothing is selected.
)";

const char* const CHILD_MULTI_DOC = R"(Field to select zero or more child entities of the given type(s). The drop-down
shows up to 5000 entities.

The value in the params is a list of :class:`Entity`, an empty list when nothing is selected.
)";

const char* const SIBLING_MULTI_DOC =
    R"(Field to select zero or more sibling entities of the given type(s). The drop-down
shows up to 5000 entities.

The value in the params is a list of :class:`Entity`, an empty list when nothing is selected.
)";

// Shared by EntityOptionField and EntityMultiSelectField, whose "at least one" rule is enforced by
// GenericEntity_then.
const char* const GENERIC_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param entity_type_names: only entities of these types can be selected (at least one).
)";

// Shared by the bases of the child and sibling fields, which accept None and report it as
// `allow_all_types`.
const char* const RELATIVE_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param entity_type_names: only entities of these types can be selected; None for entities of every type.
)";

const char* const MANAGER_INIT_DOC = R"(::version(v14.2.0)

A manager in which the user can create, inspect and delete child entities of one entity type.

:param entity_type_name: the user is only able to manage entities of this type.
:param visible: visibility; may depend on other input fields.
)";

const char* const FILE_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param file_types: optional restriction to file types, as extensions with their leading dot (e.g. ['.png',
    '.jpg', '.jpeg']), compared without regard to case.
:param max_size: optional limit on the size of a file, in bytes (e.g. 10_000_000 for 10 MB).
)";

const char* const FILE_DOC = R"(Field to upload a file. The value in the params is a :class:`FileResource`, or None
when nothing is uploaded.)";

const char* const MULTI_FILE_DOC = R"(Field to upload one or more files. The value in the params is a list of
:class:`FileResource`, an empty list when nothing is uploaded.)";

const char* const HEXMOOR_INIT_DOC = R"(::version(14.25.0)

Field to choose a file in the CAD vendor's cloud store. The value in the params is a :class:`HexmoorFile`,
or None when no file is chosen.

:param ui_name: the label shown in the interface.
:param oauth2_integration: the name of the app's OAuth 2.0 integration with the vendor to which the field
    is linked.
:param file_types: optional restriction to file types, as extensions with their leading dot, compared
    without regard to case.
:param name: the position of the parameter in the stored parameter set (database).
:param visible: visibility; may depend on other input fields.
:param flex: width of the field as a percentage of the form, from 0 to 100.
:param description: tooltip text shown on hover (at most 200 characters).
)";

// Here the entity types are required and may be given by position, with the rest by keyword.
// RELATIVE_INIT_SIG is the reverse: name, visible and flex may be positional, while the entity
// types are optional and by keyword.
const char* const GENERIC_INIT_SIG =
    "(self, ui_name: str, entity_type_names: List[str], *, name: str = None, visible: VisibleType = True, "
    "flex: int = None, description: str = None)";
const char* const RELATIVE_INIT_SIG =
    "(self, ui_name: str, name: str = None, visible: VisibleType = True, flex: int = None, *, "
    "entity_type_names: List[str] = None, description: str = None)";

// class <name>(<base>): _type = <type>, with its documentation.
py::handle concrete(qx::Module& m, const char* name, py::handle base, const char* type, const char* doc) {
    // The class gets no constructor or describe method of its own and inherits them from `base`.
    // The `_type` set here is what reference_head writes into the description, so it alone tells a
    // child field from a sibling field there.
    qx::Class c(m, name, py::make_tuple(base));
    c.doc(doc).attr("_type", py::str(type));
    return qx::keep(c.build());
}

}  // namespace

// Each class must be built and its handle stored before it appears as a base below, so the blocks
// cannot be reordered freely. The tree splits under `_EntityField` into a branch for one entity
// and a branch for lists.
void init_entity_fields(qx::Module& m) {
    py::handle ABC = qx::import<"abc">().attr("ABC");

    qx::Class entity(m, "_EntityField", py::make_tuple(Field_cls, ABC));
    declared::init(entity, {.signature = "(self, *, ui_name: str, name: str = None, visible: VisibleType = True, "
                                         "flex: int = None, entity_type_names: List[str] = None, "
                                         "description: str = None)",
                            .doc = ENTITY_FIELD_INIT_DOC,
                            .base = Field_cls,
                            .cls = &EntityField_cls,
                            .in_base_order = true});
    def_abstract_type(entity, qx::abstract_body, SELECT_TYPE_DOC);
    entity.def({"_generate_entity_type", EntityField_describe})
        .def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    EntityField_cls = qx::keep(entity.build());

    // Adds the codec for one entity, which both the generic field and the child and sibling fields
    // below inherit. Its constructor comes from `_EntityField`.
    qx::Class select(m, "_EntitySelectField", py::make_tuple(EntityField_cls, ABC));
    def_abstract_type(select, qx::abstract_body, SELECT_TYPE_DOC);
    select.def_static({"_serialize_param", EntitySelect_serialize_param})
        .def_static({"_deserialize_param", EntitySelect_deserialize_param});
    EntitySelectField_cls = qx::keep(select.build());

    qx::Class option(m, "EntityOptionField", py::make_tuple(EntitySelectField_cls));
    option.doc(ENTITY_OPTION_DOC).attr("_type", py::str("generic_entity"));
    // `.then` runs the check for at least one entity type; the relative bases below leave it out
    // because None is allowed there.
    declared::init(option, {.signature = GENERIC_INIT_SIG,
                            .doc = GENERIC_INIT_DOC,
                            .base = EntitySelectField_cls,
                            .cls = &EntityOptionField_cls,
                            .base_keywords = true,
                            .then = GenericEntity_then<false>});
    option.def({"_generate_entity_type", DESCRIBE_SIG, GenericEntity_describe<&EntityOptionField_cls>});
    EntityOptionField_cls = qx::keep(option.build());

    // Differs from the public EntityOptionField by the underscore alone, but neither derives from
    // the other. This one is the abstract base of the child and sibling fields.
    qx::Class option_base(m, "_EntityOptionField", py::make_tuple(EntitySelectField_cls, ABC));
    declared::init(option_base, {.signature = RELATIVE_INIT_SIG,
                                 .doc = RELATIVE_INIT_DOC,
                                 .base = EntitySelectField_cls,
                                 .cls = &EntityOptionBase_cls,
                                 .base_keywords = true});
    def_abstract_type(option_base, qx::abstract_body, SELECT_TYPE_DOC);
    option_base.def({"_generate_entity_type", DESCRIBE_SIG, RelativeEntity_describe<&EntityOptionBase_cls>});
    EntityOptionBase_cls = qx::keep(option_base.build());
    concrete(m, "ChildEntityOptionField", EntityOptionBase_cls, "child_entity", CHILD_OPTION_DOC);
    concrete(m, "SiblingEntityOptionField", EntityOptionBase_cls, "sibling_entity", SIBLING_OPTION_DOC);

    // Counterpart of `_EntitySelectField` for lists: the same description, but with the codecs
    // that read and write a list of ids.
    qx::Class multi(m, "_EntityMultiField", py::make_tuple(EntityField_cls, ABC));
    def_abstract_type(multi, qx::abstract_body, SELECT_TYPE_DOC);
    multi.def_static({"_serialize_param", EntityMulti_serialize_param})
        .def_static({"_deserialize_param", EntityMulti_deserialize_param});
    EntityMultiField_cls = qx::keep(multi.build());

    qx::Class multi_base(m, "_EntityMultiSelectField", py::make_tuple(EntityMultiField_cls, ABC));
    declared::init(multi_base, {.signature = RELATIVE_INIT_SIG,
                                .doc = RELATIVE_INIT_DOC,
                                .base = EntityMultiField_cls,
                                .cls = &EntityMultiSelectBase_cls,
                                .base_keywords = true});
    def_abstract_type(multi_base, qx::abstract_body, SELECT_TYPE_DOC);
    multi_base.def({"_generate_entity_type", DESCRIBE_SIG, RelativeEntity_describe<&EntityMultiSelectBase_cls>});
    EntityMultiSelectBase_cls = qx::keep(multi_base.build());

    qx::Class multi_select(m, "EntityMultiSelectField", py::make_tuple(EntityMultiField_cls));
    multi_select.doc(ENTITY_MULTI_DOC).attr("_type", py::str("multi_generic_entity"));
    declared::init(multi_select, {.signature = GENERIC_INIT_SIG,
                                  .doc = GENERIC_INIT_DOC,
                                  .base = EntityMultiField_cls,
                                  .cls = &EntityMultiSelectField_cls,
                                  .base_keywords = true,
                                  .then = GenericEntity_then<true>});
    multi_select.def({"_generate_entity_type", DESCRIBE_SIG, GenericEntity_describe<&EntityMultiSelectField_cls>});
    EntityMultiSelectField_cls = qx::keep(multi_select.build());
    concrete(m, "ChildEntityMultiSelectField", EntityMultiSelectBase_cls, "multi_child_entity", CHILD_MULTI_DOC);

    // Derives straight from Field and is given no serialize or deserialize method here, as it
    // manages entities and does not hold a selection.
    qx::Class manager(m, "ChildEntityManager", py::make_tuple(Field_cls));
    manager.attr("_type", py::str("child_entity_manager"));
    // The type is stored in the check step, and the base receives two keywords: the label computed
    // from that type, and `visible`.
    declared::init(manager, {.signature = "(self, entity_type_name: str, *, visible: VisibleType = True)",
                             .doc = MANAGER_INIT_DOC,
                             .check = ChildEntityManager_store_type,
                             .base = Field_cls,
                             .cls = &ChildEntityManager_cls,
                             .unstored = {"entity_type_name"},
                             .keywords = {{.name = "ui_name", .value = ChildEntityManager_label}, {"visible"}}});
    manager.def({"_generate_entity_type", ChildEntityManager_describe})
        .def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    ChildEntityManager_cls = qx::keep(manager.build());

    concrete(m, "SiblingEntityMultiSelectField", EntityMultiSelectBase_cls, "multi_sibling_entity", SIBLING_MULTI_DOC);
}

void init_file_fields(qx::Module& m) {
    qx::Class base(m, "_FileField", py::make_tuple(Field_cls, qx::import<"abc">().attr("ABC")));
    // `file_types` is replaced by the result of FileField_file_types, while the other parameters
    // are taken as passed.
    declared::init(base, {.signature = "(self, ui_name: str, file_types: Sequence[str] = None, *, "
                                       "max_size: int = None, name: str = None, visible: VisibleType = True, "
                                       "flex: int = None, description: str = None)",
                          .doc = FILE_INIT_DOC,
                          .base = Field_cls,
                          .cls = &FileFieldBase_cls,
                          .in_base_order = true,
                          .computed = {{"file_types", FileField_file_types}}});
    def_abstract_type(base, qx::abstract_body, SELECT_TYPE_DOC);
    base.def({"_generate_entity_type", FileField_describe}).def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    FileFieldBase_cls = qx::keep(base.build());

    // FileField and MultiFileField share the constructor and description of their base and differ
    // in `_type`, documentation and codec.
    qx::Class file(m, "FileField", py::make_tuple(FileFieldBase_cls));
    file.doc(FILE_DOC)
        .attr("_type", py::str("file"))
        .def_static({"_serialize_param", File_serialize_param})
        .def_static({"_deserialize_param", File_deserialize_param});
    // The built class is not stored in a handle, since nothing here derives from it or needs it
    // for a super call.
    file.build();

    qx::Class multi(m, "MultiFileField", py::make_tuple(FileFieldBase_cls));
    multi.doc(MULTI_FILE_DOC)
        .attr("_type", py::str("multi_file"))
        .def_static({"_serialize_param", MultiFile_serialize_param})
        .def_static({"_deserialize_param", MultiFile_deserialize_param});
    multi.build();
}

void init_hexmoor_file_field(qx::Module& m) {
    // A single concrete class with no abstract layer. It derives from Field and not from
    // `_FileField`, so it has no `max_size` and its value is a URL instead of a source id.
    qx::Class c(m, "HexmoorFileField", py::make_tuple(Field_cls));
    c.attr("_type", py::str("hexmoor_file"));
    declared::init(c, {.signature = "(self, ui_name: str, oauth2_integration: str, *, "
                                    "file_types: Sequence[str] = None, name: str = None, "
                                    "visible: VisibleType = True, flex: int = None, description: str = None)",
                       .doc = HEXMOOR_INIT_DOC,
                       .base = Field_cls,
                       .cls = &HexmoorFileField_cls,
                       .in_base_order = true,
                       .computed = {{"file_types", HexmoorFileField_file_types}}});
    c.def({"_generate_entity_type", HexmoorFileField_describe})
        .def({"_generate", GENERATE_ANY_SIG, default_generate_body})
        .def_static({"_serialize_param", HexmoorFile_serialize_param})
        .def_static({"_deserialize_param", HexmoorFile_deserialize_param});
    HexmoorFileField_cls = qx::keep(c.build());
}

}  // namespace parametrization
