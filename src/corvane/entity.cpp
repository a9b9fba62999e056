// Entities: the record of an entity as the platform answered it, and the lazy handle that
// resolves its chain of navigation steps when it is first read.
#include "module.h"

#include "page_json.h"

namespace corvane {

// ---- KitClass ---------------------------------------------------------------------------------

void KitClass::keep(py::handle cls, const qx::Name& global, std::span<const qx::Name* const> stored,
                    const qx::Name* method) {
    // `type_` is a bare pointer, so a reference is kept for it; otherwise a class that the app
    // replaces could be freed while the kit still points at it.
    type_ = reinterpret_cast<PyTypeObject*>(qx::keep(qx::borrow(cls)).ptr());
    // Takes note of the global and of `__init__` as they are now. `unchanged` compares with these
    // later, so `keep` has to run once the class is complete and before app code can alter it.
    global_ = qx::Own::global(ns, global);
    init_ = qx::Own::member(cls, QX_NAME("__init__"));
    // Null for a class without a constructing class method; `unchanged` then skips that
    // comparison.
    if (method) method_ = qx::Own::member(cls, *method);
    // A span owns nothing, so the names have to live as long as the kit. The functions that supply
    // them return static arrays.
    stored_ = stored;
}

// Tells whether making an object without calling its class would give the same result as calling
// it. False is no error: callers then take the public construction. It has to be asked again after
// Python code has run, since that code may have patched the class.
bool KitClass::unchanged() const {
    PyTypeObject* t = type_;
    py::handle cls = reinterpret_cast<PyObject*>(t);
    // A kit that `keep` has not set up yet has a null type and counts as changed; this test has to
    // stand first, as the next one reads the type's header. A metaclass other than `type` is
    // refused because it could define what calling the class means.
    if (!t || Py_TYPE(t) != &PyType_Type || !qx::global_keeps(global_)) return false;
    // Its bases (only object, whose attributes cannot change), creation and attribute access as
    // made; `__init__` and the class method still the ones made, and no class attribute named as
    // what `__init__` stores.
    PyObject* mro = t->tp_mro;
    // The order of lookup must be the class and then object, two entries. A base added later makes
    // it three, and that base could bring its own attributes.
    if (!mro || PyTuple_GET_SIZE(mro) != 2 ||
        PyTuple_GET_ITEM(mro, 1) != reinterpret_cast<PyObject*>(&PyBaseObject_Type))
        return false;
    // `make` creates through object's own slot and stores with the generic setter, so a class that
    // overrides either one would be bypassed.
    if (PyType_GetSlot(t, Py_tp_new) != PyType_GetSlot(&PyBaseObject_Type, Py_tp_new) ||
        PyType_GetSlot(t, Py_tp_setattro) != reinterpret_cast<void*>(PyObject_GenericSetAttr) ||
        !qx::generic_getattribute(cls))
        return false;
    // `make` does not run `__init__`, and page building does not run the class method, so a
    // replacement of either has to turn the direct way off.
    if (!qx::class_keeps(cls, init_) || (method_ && !qx::class_keeps(cls, method_))) return false;
    // A property named like a stored attribute, for instance "name", would take over the
    // assignment, and the value would not land in the instance as `make` intends.
    for (const qx::Name* name : stored_)
        if (!qx::class_lacks(cls, *name)) return false;
    return true;
}

// Makes an instance without running `__init__`, storing the values under the names of `stored_` by
// position. The caller has to have seen `unchanged` hold, and has to repeat any check that
// `__init__` makes, as entities_of does for the id.
py::object KitClass::make(std::initializer_list<py::handle> values) const {
    // One empty tuple serves as the arguments of each creation, since object's constructor needs a
    // tuple but reads nothing from it.
    py::object self = qx::steal(PyBaseObject_Type.tp_new(type_, QX_ONCE(py::tuple()).ptr(), nullptr));
    // The names advance with the values and their number is not compared, so a caller gives as
    // many values as there are names, in the same order.
    auto name = stored_.begin();
    for (py::handle value : values)
        if (PyObject_GenericSetAttr(self.ptr(), (*name++)->ptr(), value.ptr()) < 0) throw py::error_already_set();
    return self;
}

// The loop of `make` for use inside `__init__`. It stores with the ordinary attribute protocol,
// because `self` may be of a subclass with its own `__setattr__`, which has to be respected here.
void store(py::handle self, std::span<const qx::Name* const> names, std::initializer_list<py::handle> values) {
    auto name = names.begin();
    for (py::handle value : values)
        if (PyObject_SetAttr(self.ptr(), (*name++)->ptr(), value.ptr()) < 0) throw py::error_already_set();
}

namespace {

// _ResolvedEntity

KitClass ResolvedEntity_kit;
// One list for three uses: what `__init__` stores, what `make` stores, and which names `unchanged`
// wants free on the class. A new attribute goes in here and into both lists of values, at the same
// position.
std::span<const qx::Name* const> ResolvedEntity_stored() {  // what ResolvedEntity_init stores, in its order
    static const qx::Name* const names[] = {&QX_NAME("_api"),
                                            &QX_NAME("name"),
                                            &QX_NAME("id"),
                                            &QX_NAME("entity_type"),
                                            &QX_NAME("_last_saved_params"),
                                            &QX_NAME("_last_saved_summary")};
    return names;
}

QX_SIGNATURE(ResolvedEntityInitParams,
             "(self, api: _API, name: str, id_: int, entity_type: EntityType, "
             "params: Optional[Munch] = None, summary: Optional[Munch] = None) -> None");
// The constructor's `id_` is stored as `id`. Params and summary may be None; the two `last_saved_`
// properties turn that into an AttributeError when they are read.
py::object ResolvedEntity_init(const ResolvedEntityInitParams& p) {
    store(p.self, ResolvedEntity_stored(), {p.api, p.name, p.id_, p.entity_type, p.params, p.summary});
    return {};
}

// `answer.get(key)` of a plain dict, or of any mapping through its `get`.
py::object get(py::handle answer, const qx::Name& key) {
    // The exact type is required for the short way: a subclass of dict may have its own `get` or
    // `__missing__`, so it is asked through the method.
    if (!PyDict_CheckExact(answer.ptr())) return answer.attr(QX_NAME("get"))(py::handle(key));
    // Null has two meanings here, an absent key or a failed lookup, and only the error indicator
    // tells them apart. The result is borrowed from the dict, so it is given its own reference
    // before it is returned.
    PyObject* value = PyDict_GetItemWithError(answer.ptr(), key.ptr());
    if (!value && PyErr_Occurred()) throw py::error_already_set();
    return value ? qx::borrow(value) : py::none();
}

// The body of `from_json`. `direct`: `cls` and EntityType are the kit's unchanged (KitClass), so
// that their objects are made without calling them.
py::object resolved_from_answer(py::handle cls, py::handle answer, py::handle api, py::handle workspace_id,
                                bool direct) {
    // Id, type and name are required and raise KeyError when a dict lacks them. Properties,
    // param_types and summary are optional and read as None.
    py::object id = answer[QX_NAME("id")];
    py::object type_id = answer[QX_NAME("entity_type")], type_name = answer[QX_NAME("entity_type_name")];
    // The direct branch is taken before any decoder has run, so the caller's check of the
    // EntityType kit still holds at this point.
    py::object entity_type =
        direct ? EntityType_kit.make({api, type_id, type_name}) : ns[QX_NAME("EntityType")](api, type_id, type_name);

    bool ran_code = false;  // the decoders of the form and of summaries may be an app's
    py::object params = get(answer, QX_NAME("properties"));
    py::object param_types = get(answer, QX_NAME("param_types"));
    // Tested for truth: None and an empty dict both skip the decoder and end as None, which
    // last_saved_params reports as not present.
    if (truthy(params)) {
        // Page building pauses the collector, and a decoder may run an app's code for long, so it
        // is resumed for exactly this scope and then returns to the state it had.
        qx::GcResume app;
        ran_code = true;
        params = parametrization("_deserialize_params")(param_types, params, py::arg("workspace_id") = workspace_id,
                                                        py::arg("entity_id") = id, py::arg("api") = api);
    } else {
        params = py::none();
    }

    py::object summary = get(answer, QX_NAME("summary"));
    // Unlike the params this is tested for None, so an empty summary is still decoded and counts
    // as present.
    if (!summary.is_none()) {
        qx::GcResume app;
        ran_code = true;
        summary = parametrization("_deserialize_summary")(summary);
    }
    py::object name = answer[QX_NAME("name")];
    // A decoder may have patched the class since the caller looked, so the kit is asked again if
    // one ran. Only this kit matters by now, as the EntityType object is already made.
    if (direct && (!ran_code || ResolvedEntity_kit.unchanged()))
        return ResolvedEntity_kit.make({api, name, id, entity_type, params, summary});
    // The public way calls `cls`, so a subclass that inherits `from_json` gets instances of its
    // own and a patched `__init__` is run.
    return py::reinterpret_borrow<py::object>(cls)(api, name, id, entity_type, params, summary);
}

QX_SIGNATURE(ResolvedEntityFromJsonParams,
             "(cls, response_json: dict, *, api: _API, "
             "workspace_id: int) -> '_ResolvedEntity'");
// Passes false for `direct`, because `cls` may be a subclass and no one has checked the kits.
// Direct construction is reserved for resolved_entities, which does check them.
py::object ResolvedEntity_from_json(const ResolvedEntityFromJsonParams& p) {
    return resolved_from_answer(p.cls, p.response_json, p.api, p.workspace_id, false);
}

// An AttributeError fits the way Python probes attributes: `hasattr` gives False for an entity
// read without params. Code here that wants to test for params reads `_last_saved_params`, as
// Entity_resolve does.
py::object ResolvedEntity_last_saved_params(const qx::Self& p) {
    py::object params = p.self.attr(QX_NAME("_last_saved_params"));
    if (params.is_none())
        qx::raise(PyExc_AttributeError,
                  "`params` are not present because the entity type has no parametrization, or `include_params` is not "
                  "set to `True`");
    return params;
}

// The summary is None when the answer held none, and also for entities that page_from_body made,
// since it passes None for it.
py::object ResolvedEntity_last_saved_summary(const qx::Self& p) {
    py::object summary = p.self.attr(QX_NAME("_last_saved_summary"));
    if (summary.is_none()) qx::raise(PyExc_AttributeError, "`last_saved_summary` is not present");
    return summary;
}

// Writes "Entity" whatever the class is called: id 12 shows as "Entity(id=12)". The id is at hand,
// so no request is needed.
py::object ResolvedEntity_repr(const qx::Self& p) {
    return py::str("Entity(id=" + qx::str(p.self.attr(QX_NAME("id"))) + ")");
}

// EntityRevision

QX_SIGNATURE(EntityRevisionInitParams,
             "(self, api: _API, id_: int, params: Munch, "
             "created_date: datetime.datetime) -> None");
// This class has no kit, so its instances are made by calling it and this constructor runs for
// each of them.
py::object EntityRevision_init(const EntityRevisionInitParams& p) {
    qx::set_attrs(p.self, {{QX_NAME("_api"), p.api},
                           {QX_NAME("id"), p.id_},
                           {QX_NAME("params"), p.params},
                           {QX_NAME("created_date"), p.created_date}});
    return {};
}

QX_SIGNATURE(EntityRevisionFromJsonParams,
             "(cls, response_json: dict, *, api: _API, workspace_id: int, "
             "entity_id: int) -> 'EntityRevision'");
// Stricter than its counterpart for entities: "properties" is required, and the decoder runs even
// if they are empty. Only "param_types" may be absent, which gives the decoder None.
py::object EntityRevision_from_json(const EntityRevisionFromJsonParams& p) {
    py::object answer = qx::borrow(p.response_json);
    py::object param_types = answer.attr(QX_NAME("get"))(py::handle(QX_NAME("param_types")));
    py::object params = parametrization("_deserialize_params")(
        param_types, answer[QX_NAME("properties")], py::arg("workspace_id") = p.workspace_id,
        py::arg("entity_id") = p.entity_id, py::arg("api") = p.api);
    py::object id = answer[QX_NAME("id")];
    // The Z is matched as a plain letter, so the datetime that results has no time zone. `%f`
    // takes one to six digits after the point, and a time without a fraction raises ValueError.
    py::object created = ns[QX_NAME("datetime")]
                             .attr(QX_NAME("datetime"))
                             .attr(QX_NAME("strptime"))(answer[QX_NAME("created_at")], "%Y-%m-%dT%H:%M:%S.%fZ");
    // Calls the class it was invoked on, so a subclass yields its own instances.
    return p.cls(p.api, id, params, created);
}

// Takes the name from the instance's type, so a subclass shows under its own name, in contrast to
// the entity record above.
py::object EntityRevision_repr(const qx::Self& p) {
    return py::str(qx::str(py::type::handle_of(p.self).attr(QX_NAME("__name__"))) +
                   "(created_date=" + qx::str(p.self.attr(QX_NAME("created_date"))) + ")");
}

// Entity

KitClass Entity_kit;
// Shared by Entity_init, the kit's check and the direct construction in entities_of, which have to
// give their values in this order.
std::span<const qx::Name* const> Entity_stored() {  // what Entity_init stores, in its order
    static const qx::Name* const names[] = {&QX_NAME("_api"), &QX_NAME("_workspace_id"), &QX_NAME("_origin_id"),
                                            &QX_NAME("_operations"), &QX_NAME("_resolved")};
    return names;
}

QX_SIGNATURE(EntityInitParams,
             "(self, api: _API, workspace_id: int, origin_id: int, "
             "operations: List[Tuple[str, bool]], "
             "resolved: Optional[_ResolvedEntity] = None) -> None");
// Makes a lazy handle: an origin id, the steps that lead from it to the entity meant, and the
// record if it is already known. With `resolved` left at None the first read sends the requests.
py::object Entity_init(const EntityInitParams& p) {
    // The type has to be exactly int. That refuses the text "12" and also True, since bool is a
    // subclass of int and would otherwise pass as id 1.
    if (!PyLong_CheckExact(p.origin_id.ptr()))
        qx::raise(PyExc_TypeError, "Incorrect entity id '" + qx::shown(p.origin_id) + "' (must be integer)");
    store(p.self, Entity_stored(), {p.api, p.workspace_id, p.origin_id, p.operations, p.resolved});
    return {};
}

// [("origin", False)]: a new list of the one step, which is immutable and shared.
py::list origin_chain() {
    // Built on first use and then shared by the handles, which is possible because nothing can
    // alter a tuple.
    py::handle step = QX_ONCE(py::make_tuple(py::handle(QX_NAME("origin")), py::handle(Py_False)));
    // The list itself must be new each time: Entity keeps the object it is given, and a shared one
    // would tie handles to each other.
    py::list chain(1);
    // The macro takes over a reference and does not add one, so the shared tuple gets a new one
    // for this list.
    PyList_SET_ITEM(chain.ptr(), 0, Py_NewRef(step.ptr()));
    return chain;
}

QX_SIGNATURE(EntityFromResolvedParams, "(cls, resolved: _ResolvedEntity, *, workspace_id: int) -> 'Entity'");
// The record is passed along, so reading the name sends no request. The one-step chain carries
// False as its flag, which is also what `revisions` and `get_file` will use on such a handle.
py::object Entity_from_resolved(const EntityFromResolvedParams& p) {
    py::handle resolved = p.resolved;
    return p.cls(resolved.attr(QX_NAME("_api")), p.workspace_id, resolved.attr(QX_NAME("id")), origin_chain(),
                 resolved);
}

// A value that json gives, whose truth no app code decides.
bool plain_json(PyObject* v) {
    // Exact types are asked for because a subclass could define its own `__bool__` or `__len__`.
    // For bool the plain check is enough, as it cannot be subclassed.
    return v == Py_None || PyDict_CheckExact(v) || PyList_CheckExact(v) || PyUnicode_CheckExact(v) ||
           PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v);
}

// A value of the dict `d`, borrowed, or null.
PyObject* value_of(PyObject* d, const qx::Name& key) {
    // Null stands for an absent key, whereas a JSON null comes back as None and is not null. The
    // pointer is valid only while the dict holds the value.
    PyObject* v = PyDict_GetItemWithError(d, key.ptr());
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Goes through the instance attribute, so that an overriding or patched `_resolve` is the one that
// runs. The properties below depend on this for their data.
py::object resolve(py::handle self, bool include_params) {
    return self.attr(QX_NAME("_resolve"))(py::arg("include_params") = include_params);
}

// Asks without params, which a name does not need; a record fetched earlier serves in either case.
py::object Entity_name(const qx::Self& p) { return resolve(p.self, false).attr(QX_NAME("name")); }

py::object Entity_entity_type(const qx::Self& p) { return resolve(p.self, false).attr(QX_NAME("entity_type")); }

// A chain of one step names the origin itself, so its id is known and no request is sent. With a
// parent step the id belongs to another entity and the chain has to be resolved.
py::object Entity_id(const qx::Self& p) {
    if (py::len(p.self.attr(QX_NAME("_operations"))) == 1) return p.self.attr(QX_NAME("_origin_id"));
    return resolve(p.self, false).attr(QX_NAME("id"));
}

// The one property that asks for params. If the name was read first, the cached record lacks them,
// and Entity_resolve asks again with include_params set.
py::object Entity_last_saved_params(const qx::Self& p) {
    return resolve(p.self, true).attr(QX_NAME("last_saved_params"));
}

// The summary is read from a record without params, so reading it does not force the second,
// larger request.
py::object Entity_last_saved_summary(const qx::Self& p) {
    return resolve(p.self, false).attr(QX_NAME("last_saved_summary"));
}

// The privileged flag of the chain's last step.
py::object last_privileged(py::handle self) {
    // The flag of the last step is the one given for the entity that the handle stands for. For
    // origin False followed by parent True the result is True.
    py::object operations = self.attr(QX_NAME("_operations"));
    return operations[py::int_(py::len(operations) - 1)][py::int_(1)];
}

QX_SIGNATURE(EntityParentParams, "(self, *, privileged: bool = False) -> 'Entity'");
// Sends nothing, even if the entity turns out to be at the top; that shows as EntityNotFoundError
// when the parent is first read. A handle with the chain origin gives one with origin, parent.
py::object Entity_parent(const EntityParentParams& p) {
    py::handle self = p.self;
    // Always a new list. Appending to the handle's own would turn the entity itself into its
    // parent.
    auto operations = py::reinterpret_steal<py::list>(PySequence_List(self.attr(QX_NAME("_operations")).ptr()));
    if (!operations) throw py::error_already_set();
    operations.append(py::make_tuple(py::handle(QX_NAME("parent")), p.privileged));
    // The origin id stays the same, and `_resolved` is not passed on, because the record held by
    // this handle describes the child.
    return ns[QX_NAME("Entity")](self.attr(QX_NAME("_api")), self.attr(QX_NAME("_workspace_id")),
                                 self.attr(QX_NAME("_origin_id")), operations);
}

// children / siblings
QX_SIGNATURE(RelatedParams,
             "(self, *, include_params: bool = True, entity_type_names: List[str] = None, "
             "privileged: bool = False) -> EntityList");
// The handle itself is passed as `origin`, not its id. Reading the id here could send requests for
// a longer chain, before the list is even used.
py::object related(const RelatedParams& p, const char* relation) {
    py::handle self = p.self;
    return call(ns[QX_NAME("EntityList")], {{QX_NAME("api"), self.attr(QX_NAME("_api"))},
                                            {QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id"))},
                                            {QX_NAME("relation"), py::str(relation)},
                                            {QX_NAME("origin"), self},
                                            {QX_NAME("entity_type_names"), p.entity_type_names},
                                            {QX_NAME("include_params"), p.include_params},
                                            {QX_NAME("privileged"), p.privileged}});
}

py::object Entity_children(const RelatedParams& p) { return related(p, "children"); }

py::object Entity_siblings(const RelatedParams& p) { return related(p, "siblings"); }

// Takes no flag of its own and uses that of the chain's last step, so revisions are read with the
// same privilege as the entity.
py::object Entity_revisions(const qx::Self& p) {
    py::handle self = p.self;
    return ns[QX_NAME("EntityRevisionList")](self.attr(QX_NAME("_api")), py::arg("entity") = self,
                                             py::arg("privileged") = last_privileged(self));
}

// Not lazy: it calls the API at once, and for a chain with a parent step reading the id may send
// requests first. The flag is again that of the last step.
py::object Entity_get_file(const qx::Self& p) {
    py::handle self = p.self;
    return self.attr(QX_NAME("_api"))
        .attr(QX_NAME("get_entity_file"))(self.attr(QX_NAME("id")), py::arg("privileged") = last_privileged(self),
                                          py::arg("workspace_id") = self.attr(QX_NAME("_workspace_id")));
}

QX_SIGNATURE(EntityCreateChildParams,
             "(self, entity_type_name: str, name: str, *, "
             "params: Union[dict, Munch] = None, privileged: bool = False, "
             "**kwargs) -> Entity");
// The kwargs pass through to the API call, so arguments that the signature does not name can still
// be given, workspace_id among them.
py::object Entity_create_child(const EntityCreateChildParams& p) {
    py::handle self = p.self;
    // Read before anything else, so a chain that cannot be resolved fails before the creation is
    // attempted.
    py::object id = self.attr(QX_NAME("id"));
    // The child goes into this handle's workspace unless the caller names another.
    py::dict options = keywords({{QX_NAME("params"), p.params}, {QX_NAME("privileged"), p.privileged}});
    // Added only if the caller gave none; otherwise the same keyword would be present in both
    // dicts that are merged below.
    if (!p.kwargs.contains(py::handle(QX_NAME("workspace_id"))))
        qx::set_item(options, QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id")));
    return call_merged(self.attr(QX_NAME("_api")).attr(QX_NAME("create_child_entity")),
                       py::make_tuple(id, p.entity_type_name, p.name), options, p.kwargs);
}

// The id, then `api.<write>(id, *arguments, privileged=..., workspace_id=<this handle's>)`.
py::object write(py::handle self, const qx::Name& method, py::tuple arguments, py::handle privileged) {
    // Common to delete, set_params and rename. For a longer chain this sends the requests that
    // find the id, and an error there stops the write.
    py::object id = self.attr(QX_NAME("id"));
    // The id takes the first place and the arguments follow: renaming entity 12 gives the tuple
    // 12, name, and deleting it gives 12 alone.
    py::tuple positional(1 + arguments.size());
    positional[0] = id;
    for (size_t i = 0; i < arguments.size(); ++i) positional[i + 1] = arguments[i];
    // The last dict is empty because these writes accept no further keywords from the caller.
    return call_merged(
        self.attr(QX_NAME("_api")).attr(method), positional,
        keywords({{QX_NAME("privileged"), privileged}, {QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id"))}}),
        py::dict());
}

QX_SIGNATURE(EntityDeleteParams, "(self, *, privileged: bool = False) -> None");
// The API's result is dropped so that the method returns None, as its signature says. The handle
// keeps its cached record, so a name read before still shows afterwards.
py::object Entity_delete(const EntityDeleteParams& p) {
    write(p.self, QX_NAME("delete_entity"), py::tuple(), p.privileged);
    return {};
}

QX_SIGNATURE(EntitySetParamsParams, "(self, params: Union[dict, Munch], *, privileged: bool = False) -> Entity");
// Returns what the API call gives and does not touch this handle: `_resolved` stays as it was, so
// last_saved_params here goes on showing a record fetched earlier.
py::object Entity_set_params(const EntitySetParamsParams& p) {
    return write(p.self, QX_NAME("set_entity_params"), py::make_tuple(p.params), p.privileged);
}

QX_SIGNATURE(EntityRenameParams, "(self, name: str, *, privileged: bool = False) -> Entity");
py::object Entity_rename(const EntityRenameParams& p) {
    return write(p.self, QX_NAME("rename_entity"), py::make_tuple(p.name), p.privileged);
}

QX_SIGNATURE(EntityComputeParams,
             "(self, method_name: str, *, params: Union[dict, Munch], "
             "timeout: int = None) -> dict");
// Has no privileged flag to pass. The method name, params and timeout go on unexamined, and a
// timeout of None is passed as None.
py::object Entity_compute(const EntityComputeParams& p) {
    py::handle self = p.self;
    py::object id = self.attr(QX_NAME("id"));
    return call(self.attr(QX_NAME("_api")).attr(QX_NAME("entity_compute")),
                {{QX_NAME("workspace_id"), self.attr(QX_NAME("_workspace_id"))},
                 {QX_NAME("entity_id"), id},
                 {QX_NAME("method_name"), p.method_name},
                 {QX_NAME("params"), p.params},
                 {QX_NAME("timeout"), p.timeout}});
}

QX_SIGNATURE(EntityResolveParams, "(self, *, include_params: bool) -> _ResolvedEntity");
// Turns the chain into one record and caches it. For origin 12, parent, parent it skips the
// origin, asks for the parent of 12 without params, takes the id of the answer, say 7, and asks
// for the parent of 7 with the caller's include_params: two requests for three steps.
py::object Entity_resolve(const EntityResolveParams& p) {
    py::handle self = p.self, include_params = p.include_params;
    py::object cached = self.attr(QX_NAME("_resolved"));
    // A cached record serves unless params are wanted and it has none. The private attribute is
    // read because the public property would raise where None is the answer looked for.
    if (!cached.is_none() && !(truthy(include_params) && cached.attr(QX_NAME("_last_saved_params")).is_none()))
        return cached;

    py::object api = self.attr(QX_NAME("_api")), workspace_id = self.attr(QX_NAME("_workspace_id"));
    // `current` is the entity that the next request starts from; it begins at the origin and moves
    // up one level with each parent step that is not the last.
    py::object current = self.attr(QX_NAME("_origin_id")), result = py::none();
    py::list operations(self.attr(QX_NAME("_operations")));
    Py_ssize_t n = static_cast<Py_ssize_t>(operations.size());
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object step = operations[i];
        py::object kind = step[py::int_(0)], privileged = step[py::int_(1)];
        py::dict kwargs;
        qx::set_item(kwargs, QX_NAME("workspace_id"), workspace_id);
        qx::set_item(kwargs, QX_NAME("entity_id"), current);
        qx::set_item(kwargs, QX_NAME("privileged"), privileged);
        if (kind.equal(py::handle(QX_NAME("origin")))) {
            // The origin's record is needed only if it is the goal. In a longer chain its id is
            // enough, so the request is saved.
            if (n != 1) continue;
            qx::set_item(kwargs, QX_NAME("include_params"), include_params);
            result = api.attr(QX_NAME("_request_entity"))(**kwargs);
        } else if (kind.equal(py::handle(QX_NAME("parent")))) {
            bool last = i == n - 1;
            // Intermediate records are read for their id alone, so they are asked for without
            // params. Only the last one is what the caller wanted.
            qx::set_item(kwargs, QX_NAME("include_params"), last ? include_params : py::handle(Py_False));
            result = api.attr(QX_NAME("_request_parent_entity"))(**kwargs);
            // Moves on to the parent just found. After the last step the id is not needed, so it
            // is not read.
            if (!last) current = result.attr(QX_NAME("id"));
        } else {
            // A kind other than origin or parent reaches this, so a new sort of step needs its own
            // branch above.
            qx::raise(PyExc_NotImplementedError);
        }
    }
    // Stored only after the whole chain has worked. If a request throws, the handle keeps what it
    // had and the next read tries again.
    self.attr(QX_NAME("_resolved")) = result;
    return result;
}

// Sends no request, so a handle can be printed or logged at no cost. It shows id and name if the
// record is there, the origin id for a one-step chain, and empty parentheses otherwise, since the
// id is then not known.
py::object Entity_repr(const qx::Self& p) {
    py::handle self = p.self;
    std::string cls = qx::str(py::type::handle_of(self).attr(QX_NAME("__name__")));
    py::object resolved = self.attr(QX_NAME("_resolved"));
    if (!resolved.is_none())
        return py::str(cls + "(id=" + qx::str(resolved.attr(QX_NAME("id"))) +
                       ", name=" + qx::str(resolved.attr(QX_NAME("name"))) + ")");
    if (py::len(self.attr(QX_NAME("_operations"))) == 1)
        return py::str(cls + "(id=" + qx::str(self.attr(QX_NAME("_origin_id"))) + ")");
    return py::str(cls + "()");
}

}  // namespace

// The objects of a page are made by the kit's classes directly while those are unchanged, with
// the collector paused (they form no cycle): `made(item, ran_code)` gives the object, or nothing
// where the item takes `call`, the public construction through the classes (`from_json`, with the
// collector as the app has it). The classes
// are checked again (`known`) after anything that ran Python code.
template <class Known, class Made, class Call>
py::list page_objects(py::handle items, Known known, Made made, Call call) {
    // Wraps the public construction, which may run app code, so the collector works again for its
    // duration and is paused once more for the next item.
    auto called = [&](py::handle item) {
        qx::GcResume app;
        return call(item);
    };
    py::list out;
    qx::GcPause paused;
    // Anything but a plain list is handled wholly by `call`, with the collector resumed for the
    // iteration too. The answer then does not depend on the kits.
    if (!PyList_CheckExact(items.ptr())) {  // iterating it may run app code
        qx::GcResume app;
        for (py::handle item : items) out.append(call(item));
        return out;
    }
    bool direct = known();
    // An iterator and not an index over a fixed length: app code run by `call` could alter the
    // list, and this then behaves like a Python for loop.
    py::object iter = qx::steal(PyObject_GetIter(items.ptr()));
    // Null means either the end or an error. The loop stops for both, and the check after it tells
    // them apart.
    while (PyObject* next = PyIter_Next(iter.ptr())) {
        py::object item = qx::steal(next);
        bool ran_code = false;
        // An empty object means that this one item needs the public way. It does not turn the
        // direct way off for the items after it.
        py::object object = direct ? made(item, ran_code) : py::object();
        if (!object) {
            object = called(item);
            // `call` is taken to have run Python code whatever it did, so the classes are examined
            // again below.
            ran_code = true;
        }
        out.append(object);
        // An item may patch the classes through a decoder, and the next item then goes the public
        // way. The result can also turn true again if the patch is undone.
        if (ran_code) direct = known();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

// Turns the items of an answer into records, directly where the kits allow it. Both kits are
// needed, as each record holds an EntityType object of its own.
py::list resolved_entities(py::handle items, py::handle api, py::handle workspace_id) {
    // Fetched once, so that the items left to the public way are all made by the class that was
    // bound when the page began.
    py::object cls = ns[QX_NAME("_ResolvedEntity")];
    auto known = [&] {
        // The last test ties `cls` to the global: the kit may be as it was while `cls` was read
        // when another class was bound, and then direct objects would differ from those that `cls`
        // makes.
        return ResolvedEntity_kit.unchanged() && EntityType_kit.unchanged() && ns[QX_NAME("_ResolvedEntity")].is(cls);
    };
    auto made = [&](py::handle item, bool& ran_code) {
        if (!PyDict_CheckExact(item.ptr())) return py::object();
        PyObject* properties = value_of(item.ptr(), QX_NAME("properties"));
        // Truth is asked of this value here and in resolved_from_answer. Where that could run app
        // code, the item goes the public way, with the collector resumed.
        if (properties && !plain_json(properties)) return py::object();  // its truth may be app code
        // Foretells whether a decoder will run, and has to follow the tests in
        // resolved_from_answer. A summary that is present but null counts as well, which costs one
        // more check of the classes and nothing else.
        ran_code = (properties && truthy(properties)) || value_of(item.ptr(), QX_NAME("summary"));
        return resolved_from_answer(cls, item, api, workspace_id, true);
    };
    return page_objects(items, known, made, [&](py::handle item) {
        return cls.attr(QX_NAME("from_json"))(item, py::arg("api") = api, py::arg("workspace_id") = workspace_id);
    });
}

namespace {

// What Python's json makes of a scanned scalar.
py::object json_value(const page_json::Scalar& s) {
    using page_json::Scalar;
    // Gives the Python object that the ordinary JSON route would give, so that callers cannot tell
    // which way a page was read.
    switch (s.kind) {
        case Scalar::string: {
            std::string unescaped;
            std::string_view text = s.text;
            // `text` may now point into the local string, which is declared before it and in the
            // same scope so that it lives until the decoding is done. A string without escapes is
            // decoded from the scanned text with no copy.
            if (s.escaped) text = unescaped = page_json::unescaped(s.text);
            return qx::steal(PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), nullptr));
        }
        case Scalar::integer: {
            // Used as a number too: it is 1 for a minus sign, both as the count to subtract from
            // the length and as the index of the first digit.
            bool negative = s.text[0] == '-';
            // Any number of 18 digits is below the limit of a long long, about 9.2 times ten to
            // the 18th, so the sum cannot overflow. For "-42" the size is 3 less 1, the loop
            // starts at index 1, v becomes 42, and the result is -42.
            if (s.text.size() - negative <= 18) {  // within a long long
                long long v = 0;
                for (size_t i = negative; i < s.text.size(); ++i) v = v * 10 + (s.text[i] - '0');
                return qx::steal(PyLong_FromLongLong(negative ? -v : v));
            }
            // Longer numbers are left to Python, whose integers have no limit of this kind. The
            // copy supplies the terminating zero that the function needs, and the sign is part of
            // the text.
            std::string digits(s.text);
            return qx::steal(PyLong_FromString(digits.c_str(), nullptr, 10));
        }
        case Scalar::real: {
            std::string text(s.text);  // float(text), as json reads a number with a fraction or an exponent
            double d = PyOS_string_to_double(text.c_str(), nullptr, nullptr);
            // -1.0 is also an ordinary value, so only the error indicator shows a failure. A
            // number too large for a double gives infinity, as the null exception argument asks
            // for no error.
            if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            return qx::steal(PyFloat_FromDouble(d));
        }
        case Scalar::true_:
            return py::reinterpret_borrow<py::object>(Py_True);
        case Scalar::false_:
            return py::reinterpret_borrow<py::object>(Py_False);
        // A null and a key that was not there both end as None, so the two cannot be told apart
        // afterwards.
        case Scalar::null:
        case Scalar::missing:
            break;
    }
    return py::none();
}

// The encodings under which the session's response reads the body as UTF-8: none given (JSON's
// own, which `json()` detects), or UTF-8 by name.
bool read_as_utf8(py::handle encoding) {
    if (encoding.is_none()) return true;
    if (!PyUnicode_CheckExact(encoding.ptr())) return false;
    // Only these spellings are accepted. Another alias gives false, and page_from_body then leaves
    // the response to the ordinary route, which costs time but changes no result.
    for (const char* name : {"utf-8", "UTF-8", "utf8", "UTF8"})
        if (PyUnicode_CompareWithASCIIString(encoding.ptr(), name) == 0) return true;
    return false;
}

// `response.<name>`, or an empty object (no error set) where reading it fails.
py::object read_or_nothing(py::handle response, const qx::Name& name) {
    PyObject* value = PyObject_GetAttr(response.ptr(), name.ptr());
    // The error is cleared because failure here only means that the shortcut does not apply. An
    // exception left pending would surface in some later, unrelated call.
    if (!value) PyErr_Clear();
    return qx::steal(value);
}

// `function`'s name is `qualname` in requests.models (a property: its getter's).
bool defined_by_requests(py::handle function, const char* qualname) {
    // `text` and `content` are properties on the class, so the function to examine is the getter;
    // `json` is a plain method and is examined as it is.
    if (function && PyObject_TypeCheck(function.ptr(), &PyProperty_Type))
        function = read_or_nothing(function, QX_NAME("fget"));
    if (!function || !PyFunction_Check(function.ptr())) return false;
    // A replacement defined elsewhere carries the name of its own module, which is how a patched
    // method is noticed. Both values are checked to be text before they are compared.
    py::object module = read_or_nothing(function, QX_NAME("__module__")),
               name = read_or_nothing(function, QX_NAME("__qualname__"));
    return module && name && PyUnicode_Check(module.ptr()) && PyUnicode_Check(name.ptr()) &&
           PyUnicode_CompareWithASCIIString(module.ptr(), "requests.models") == 0 &&
           PyUnicode_CompareWithASCIIString(name.ptr(), qualname) == 0;
}

// A response of requests itself, whose `json()` reads its `text`, the body decoded by its
// `encoding`, with the stdlib's (or simplejson's) json: for a document that scan() takes, the
// values that the body gives as JSON.
bool plain_requests_response(py::handle response) {
    // Looks among the modules already loaded and imports nothing. If requests was not loaded, the
    // response cannot be one of its own.
    py::object models = qx::steal(PyImport_GetModule(QX_NAME("requests.models").ptr()));
    if (!models) {
        PyErr_Clear();
        return false;
    }
    py::object cls = read_or_nothing(models, QX_NAME("Response"));
    // The type has to be exactly Response. A subclass could override what is examined below, so it
    // is refused even if it did not.
    if (!cls || Py_TYPE(response.ptr()) != reinterpret_cast<PyTypeObject*>(cls.ptr())) return false;
    // The three are examined together because `json` reads `text` and `text` reads `content`; a
    // change in one of them would alter what the ordinary route returns.
    return defined_by_requests(qx::type_lookup(cls, QX_NAME("json")), "Response.json") &&
           defined_by_requests(qx::type_lookup(cls, QX_NAME("text")), "Response.text") &&
           defined_by_requests(qx::type_lookup(cls, QX_NAME("content")), "Response.content");
}

}  // namespace

// Builds a page of records straight from the bytes, without the dicts that `json()` would make. It
// returns the pair of count and list, or an empty object if any condition fails, and the caller
// then has to use the ordinary route. No condition raises, so nothing is lost by trying.
py::object page_from_body(py::handle response, py::handle api) {
    if (!ResolvedEntity_kit.unchanged() || !EntityType_kit.unchanged() || !plain_requests_response(response))
        return py::object();
    // The body has to be plain bytes, since the macros below read its memory without a check of
    // their own.
    py::object body = read_or_nothing(response, QX_NAME("content"));
    if (!body || !PyBytes_CheckExact(body.ptr())) return py::object();
    py::object encoding = read_or_nothing(response, QX_NAME("encoding"));
    if (!encoding || !read_as_utf8(encoding)) return py::object();
    page_json::Page page;
    // The scanner gets a view of the bytes and not a copy, so `body` has to stay alive while the
    // page is in use. A document that it does not take ends the attempt before any object is made.
    if (!page_json::scan(std::string_view(PyBytes_AS_STRING(body.ptr()), size_t(PyBytes_GET_SIZE(body.ptr()))), page))
        return py::object();
    qx::GcPause paused;  // the page's objects form no cycle, and no app code runs
    py::object count = json_value(page.count);
    // Created at its full length with empty slots, which the loop fills by index. Nothing may read
    // the list before the loop is done.
    py::list resolved(page.results.size());
    py::handle none = Py_None;
    for (size_t i = 0; i < page.results.size(); ++i) {
        const page_json::Entity& e = page.results[i];
        py::object id = json_value(e.id), name = json_value(e.name);
        py::object entity_type = EntityType_kit.make({api, json_value(e.type_id), json_value(e.type_name)});
        // Params and summary are None here. Asking an Entity for its params later finds none in
        // this record, and Entity_resolve then sends a request for them.
        py::object made = ResolvedEntity_kit.make({api, name, id, entity_type, none, none});
        // The macro takes over the reference, so `release` gives it up; otherwise the object would
        // be released twice.
        PyList_SET_ITEM(resolved.ptr(), Py_ssize_t(i), made.release().ptr());
    }
    return py::make_tuple(count, resolved);
}

// Wraps records in Entity handles that already hold them, so reading names or types from a listed
// page sends no further request. No request is sent here either.
py::list entities_of(py::handle resolved, py::handle workspace_id) {
    auto known = [] { return Entity_kit.unchanged() && ResolvedEntity_kit.unchanged(); };
    // The kit's own items: their attributes come from their dictionaries, no Python code runs.
    auto made = [&](py::handle r, bool&) {
        // Subclass instances and foreign objects go the public way, since reading their attributes
        // could run Python code and the flag below is left false.
        if (Py_TYPE(r.ptr()) != ResolvedEntity_kit.type()) return py::object();
        py::object api = r.attr(QX_NAME("_api")), id = r.attr(QX_NAME("id"));
        if (!PyLong_CheckExact(id.ptr())) return py::object();  // Entity's __init__ refuses it
        // The values follow the order of Entity_stored. Each handle gets its own chain list, and
        // the record comes last so that it lands in `_resolved`.
        return Entity_kit.make({api, workspace_id, id, origin_chain(), r});
    };
    return page_objects(resolved, known, made, [&](py::handle r) {
        return ns[QX_NAME("Entity")].attr(QX_NAME("_from_resolved"))(r, py::arg("workspace_id") = workspace_id);
    });
}

// Builds the three classes and hands two of them to their kits. A kit is not usable before its
// `keep` call, and until then `unchanged` gives false and objects are made the public way.
void init_entities(qx::Module& m) {
    qx::Class resolved(m, "_ResolvedEntity");
    resolved.doc("An entity that has been resolved through a get request, with or without params.")
        .def({"__init__", ResolvedEntity_init,
              ":param params: the decoded params of the entity.\n:param summary: the decoded summary of the entity."})
        .def_class({"from_json", ResolvedEntity_from_json})
        .property("last_saved_params", ResolvedEntity_last_saved_params)
        .property("last_saved_summary", ResolvedEntity_last_saved_summary)
        .def({"__repr__", "(self) -> str", ResolvedEntity_repr});
    // Runs directly on the class just built, so the `__init__` and `from_json` noted here are the
    // ones registered above. The name given is the global under which the class is found in `ns`.
    ResolvedEntity_kit.keep(resolved.build(), QX_NAME("_ResolvedEntity"), ResolvedEntity_stored(),
                            &QX_NAME("from_json"));

    qx::Class revision(m, "EntityRevision");
    revision
        .doc(
            "A saved revision of an entity.\n\n"
            ":param params: the params stored in the revision.\n"
            ":param created_date: the date and time when the revision was created.\n\n"
            "Do not instantiate this class directly, it is created by the API.")
        .def({"__init__", EntityRevision_init})
        .def_class({"_from_json", EntityRevision_from_json})
        .def({"__repr__", "(self) -> str", EntityRevision_repr});
    // No kit is set up for this class, so the built object is not needed here; revisions are made
    // by calling the class.
    revision.build();

    // A fixed text without a placeholder, unlike the one for `_API`. It is a char pointer, so the
    // joins below start from a std::string.
    static const char* const CACHE_WARNING =
        "\n.. note:: the change may not show in later calls within the same job, since the API caches its "
        "answers.\n";
    // The texts are held in locals because `def` is given their `c_str()` pointers, which have to
    // be valid while the class is registered.
    const std::string parent_doc(with_privileged_doc("Parent of the entity.\n"));
    const std::string children_doc(with_privileged_doc(
        "Get the child entities.\n\n"
        ":param include_params: include the params of the child entities.\n"
        ":param entity_type_names: only entities of the given entity type names; None returns all.\n"));
    const std::string siblings_doc(with_privileged_doc(
        "Get the sibling entities.\n\n"
        ":param include_params: include the params of the sibling entities.\n"
        ":param entity_type_names: only entities of the given entity type names; None returns all.\n"));
    const std::string create_child_doc(with_privileged_doc(
        std::string("Create a child entity with the given name and entity type. The entity type must be a child "
                    "type of this entity's type; an entity of a file type cannot be created this way.\n") +
        CACHE_WARNING +
        "\n:param entity_type_name: name of the entity type of the child.\n"
        ":param name: name of the child.\n"
        ":param params: params stored on the child.\n"));
    const std::string delete_doc(with_privileged_doc("Delete the entity.\n"));
    const std::string set_params_doc(
        with_privileged_doc(std::string("Create a new revision of the entity that stores the given params.\n") +
                            CACHE_WARNING + "\n:param params: the params of the new revision.\n"));
    const std::string rename_doc(
        with_privileged_doc(std::string("Create a new revision of the entity with the given name.\n") + CACHE_WARNING +
                            "\n:param name: the new name.\n"));
    // The properties read through Entity_resolve on access, while the methods below either make
    // further handles or call the API. `_resolve` has to be registered under that name, because
    // the properties look it up on the instance.
    qx::Class entity(m, "Entity");
    entity
        .doc(
            "An entity of the app's data on the platform. Nothing is requested until its data is read.\n\n"
            "Do not instantiate this class directly, it is created by the API.")
        .def({"__init__", Entity_init})
        .def_class({"_from_resolved", Entity_from_resolved})
        .property({"name", "(self) -> str", Entity_name, "Name of the entity."})
        .property({"entity_type", "(self) -> EntityType", Entity_entity_type, "Type of the entity."})
        .property({"id", "(self) -> int", Entity_id, "Id of the entity."})
        .property(
            {"last_saved_params", "(self) -> Munch", Entity_last_saved_params, "Params of the last saved revision."})
        .property(
            {"last_saved_summary", "(self) -> Munch", Entity_last_saved_summary, "Summary of the last saved revision."})
        .def({"parent", Entity_parent, parent_doc.c_str()})
        .def({"children", Entity_children, children_doc.c_str()})
        .def({"siblings", Entity_siblings, siblings_doc.c_str()})
        .def({"revisions", "(self) -> EntityRevisionList", Entity_revisions, "Get all revisions of the entity."})
        .def({"get_file", "(self) -> File", Entity_get_file,
              "Get the file of the entity.\n\n"
              ":return: File object (SourceType.URL)\n"
              ":raises ValueError: if the entity does not have a file associated with it."})
        .def({"create_child", Entity_create_child, create_child_doc.c_str()})
        .def({"delete", Entity_delete, delete_doc.c_str()})
        .def({"set_params", Entity_set_params, set_params_doc.c_str()})
        .def({"rename", Entity_rename, rename_doc.c_str()})
        .def({"compute", Entity_compute,
              "::version(v14.12.0)\n\n"
              "Run a callable controller method (view, button, step or preprocess method) of the entity and return "
              "its result.\n\n"
              ":param method_name: name of the controller method.\n"
              ":param params: the params to run the method with.\n"
              ":param timeout: longest duration of the job in seconds, after which it times out."})
        .def({"_resolve", Entity_resolve})
        .def({"__repr__", "(self) -> str", Entity_repr});
    // Notes `_from_resolved` along with `__init__`, as entities_of replaces a call to it by direct
    // construction and must stop doing so once either is patched.
    Entity_kit.keep(entity.build(), QX_NAME("Entity"), Entity_stored(), &QX_NAME("_from_resolved"));
}

}  // namespace corvane
