// Entities: the record of an entity as the platform answered it, and the lazy handle that
// resolves its chain of navigation steps when it is first read.
#include "module.h"

namespace corvane {
namespace {

const qx::Name N__last_saved_params("_last_saved_params"), N__last_saved_summary("_last_saved_summary"),
    N_entity_type("entity_type"), N_entity_type_name("entity_type_name"), N_properties("properties"),
    N_param_types("param_types"), N_summary("summary"), N_get("get"), N__origin_id("_origin_id"),
    N__operations("_operations"), N__resolved("_resolved"), N__resolve("_resolve"), N_parent("parent"),
    N__request_entity("_request_entity"), N__request_parent_entity("_request_parent_entity"),
    N_get_entity_file("get_entity_file"), N_origin("origin");

// _ResolvedEntity

py::object ResolvedEntity_init(qx::Args a) {
    store(a, 1, {&N__api, &N_name, &N_id, &N_entity_type, &N__last_saved_params, &N__last_saved_summary});
    return {};
}

py::object ResolvedEntity_from_json(qx::Args a) {
    py::object answer = a.object(1);
    py::handle api = a[2], workspace_id = a[3];
    py::object id = answer[N_id];
    py::object entity_type = global(N_EntityType)(api, answer[N_entity_type], answer[N_entity_type_name]);

    py::object params = answer.attr(N_get)(py::handle(N_properties));
    py::object param_types = answer.attr(N_get)(py::handle(N_param_types));
    if (truthy(params))
        params = parametrization("_deserialize_params")(param_types, params, py::arg("workspace_id") = workspace_id,
                                                       py::arg("entity_id") = id, py::arg("api") = api);
    else
        params = py::none();

    py::object summary = answer.attr(N_get)(py::handle(N_summary));
    if (!summary.is_none()) summary = parametrization("_deserialize_summary")(summary);

    return a[0](api, answer[N_name], id, entity_type, params, summary);
}

py::object ResolvedEntity_last_saved_params(qx::Args a) {
    py::object params = a[0].attr(N__last_saved_params);
    if (params.is_none())
        throw py::attribute_error(
            "`params` are not present because the entity type has no parametrization, or `include_params` is not "
            "set to `True`");
    return params;
}

py::object ResolvedEntity_last_saved_summary(qx::Args a) {
    py::object summary = a[0].attr(N__last_saved_summary);
    if (summary.is_none()) throw py::attribute_error("`last_saved_summary` is not present");
    return summary;
}

py::object ResolvedEntity_repr(qx::Args a) { return py::str("Entity(id=" + qx::str(a[0].attr(N_id)) + ")"); }

// Entity

py::object Entity_init(qx::Args a) {
    if (!PyLong_CheckExact(a[3].ptr()))
        throw py::type_error("Incorrect entity id '" + qx::str(a[3]) + "' (must be integer)");
    store(a, 1, {&N__api, &N__workspace_id, &N__origin_id, &N__operations, &N__resolved});
    return {};
}

py::list origin_chain(py::handle privileged) {
    py::list chain;
    chain.append(py::make_tuple(py::handle(N_origin), privileged));
    return chain;
}

py::object Entity_from_resolved(qx::Args a) {
    py::handle resolved = a[1];
    return a[0](resolved.attr(N__api), a[2], resolved.attr(N_id), origin_chain(Py_False), resolved);
}

py::object resolve(py::handle self, bool include_params) {
    return self.attr(N__resolve)(py::arg("include_params") = include_params);
}

py::object Entity_name(qx::Args a) { return resolve(a[0], false).attr(N_name); }

py::object Entity_entity_type(qx::Args a) { return resolve(a[0], false).attr(N_entity_type); }

py::object Entity_id(qx::Args a) {
    if (py::len(a[0].attr(N__operations)) == 1) return a[0].attr(N__origin_id);
    return resolve(a[0], false).attr(N_id);
}

py::object Entity_last_saved_params(qx::Args a) { return resolve(a[0], true).attr("last_saved_params"); }

py::object Entity_last_saved_summary(qx::Args a) { return resolve(a[0], false).attr("last_saved_summary"); }

// The privileged flag of the chain's last step.
py::object last_privileged(py::handle self) {
    py::object operations = self.attr(N__operations);
    return operations[py::int_(py::len(operations) - 1)][py::int_(1)];
}

py::object Entity_parent(qx::Args a) {
    py::handle self = a[0];
    auto operations = py::reinterpret_steal<py::list>(PySequence_List(self.attr(N__operations).ptr()));
    if (!operations) throw py::error_already_set();
    operations.append(py::make_tuple(py::handle(N_parent), a[1]));
    return global(N_Entity)(self.attr(N__api), self.attr(N__workspace_id), self.attr(N__origin_id), operations);
}

py::object Entity_get_file(qx::Args a) {
    py::handle self = a[0];
    return self.attr(N__api).attr(N_get_entity_file)(self.attr(N_id), py::arg("privileged") = last_privileged(self),
                                                     py::arg("workspace_id") = self.attr(N__workspace_id));
}

py::object Entity_resolve(qx::Args a) {
    py::handle self = a[0], include_params = a[1];
    py::object cached = self.attr(N__resolved);
    if (!cached.is_none() && !(truthy(include_params) && cached.attr(N__last_saved_params).is_none())) return cached;

    py::object api = self.attr(N__api), workspace_id = self.attr(N__workspace_id);
    py::object current = self.attr(N__origin_id), result = py::none();
    py::list operations(self.attr(N__operations));
    Py_ssize_t n = static_cast<Py_ssize_t>(operations.size());
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object step = operations[i];
        py::object kind = step[py::int_(0)], privileged = step[py::int_(1)];
        py::dict kwargs;
        qx::set_item(kwargs, N_workspace_id, workspace_id);
        qx::set_item(kwargs, N_entity_id, current);
        qx::set_item(kwargs, N_privileged, privileged);
        if (kind.equal(py::handle(N_origin))) {
            if (n != 1) continue;
            qx::set_item(kwargs, N_include_params, include_params);
            result = api.attr(N__request_entity)(**kwargs);
        } else if (kind.equal(py::handle(N_parent))) {
            bool last = i == n - 1;
            qx::set_item(kwargs, N_include_params, last ? include_params : py::handle(Py_False));
            result = api.attr(N__request_parent_entity)(**kwargs);
            if (!last) current = result.attr(N_id);
        } else {
            qx::raise(PyExc_NotImplementedError);
        }
    }
    self.attr(N__resolved) = result;
    return result;
}

py::object Entity_repr(qx::Args a) {
    py::handle self = a[0];
    std::string cls = qx::str(py::type::handle_of(self).attr("__name__"));
    py::object resolved = self.attr(N__resolved);
    if (!resolved.is_none())
        return py::str(cls + "(id=" + qx::str(resolved.attr(N_id)) + ", name=" + qx::str(resolved.attr(N_name)) +
                       ")");
    if (py::len(self.attr(N__operations)) == 1) return py::str(cls + "(id=" + qx::str(self.attr(N__origin_id)) + ")");
    return py::str(cls + "()");
}

}  // namespace

void init_entities(py::module_& m) {
    qx::Class resolved(m, "_ResolvedEntity");
    resolved.doc("An entity that has been resolved through a get request, with or without params.")
        .def({"__init__",
              "(self, api: _API, name: str, id_: int, entity_type: EntityType, params: Optional[Munch] = None, "
              "summary: Optional[Munch] = None) -> None",
              ResolvedEntity_init,
              ":param params: the decoded params of the entity.\n:param summary: the decoded summary of the entity."})
        .def_class({"from_json", "(cls, response_json: dict, *, api: _API, workspace_id: int) -> '_ResolvedEntity'",
                    ResolvedEntity_from_json})
        .property("last_saved_params", ResolvedEntity_last_saved_params)
        .property("last_saved_summary", ResolvedEntity_last_saved_summary)
        .def({"__repr__", "(self) -> str", ResolvedEntity_repr});
    resolved.build();

    static const std::string parent_doc = with_privileged_doc("Parent of the entity.\n");
    qx::Class entity(m, "Entity");
    entity
        .doc("An entity of the app's data on the platform. Nothing is requested until its data is read.\n\n"
             "Do not instantiate this class directly, it is created by the API.")
        .def({"__init__",
              "(self, api: _API, workspace_id: int, origin_id: int, operations: List[Tuple[str, bool]], "
              "resolved: Optional[_ResolvedEntity] = None) -> None",
              Entity_init})
        .def_class({"_from_resolved", "(cls, resolved: _ResolvedEntity, *, workspace_id: int) -> 'Entity'",
                    Entity_from_resolved})
        .property("name", Entity_name, nullptr, "Name of the entity.")
        .property("entity_type", Entity_entity_type, nullptr, "Type of the entity.")
        .property("id", Entity_id, nullptr, "Id of the entity.")
        .property("last_saved_params", Entity_last_saved_params, nullptr, "Params of the last saved revision.")
        .property("last_saved_summary", Entity_last_saved_summary, nullptr, "Summary of the last saved revision.")
        .def({"parent", "(self, *, privileged: bool = False) -> 'Entity'", Entity_parent, parent_doc.c_str()})
        .def({"get_file", "(self) -> File", Entity_get_file,
              "Get the file of the entity.\n\n"
              ":return: File object (SourceType.URL)\n"
              ":raises ValueError: if the entity does not have a file associated with it."})
        .def({"_resolve", "(self, *, include_params: bool) -> _ResolvedEntity", Entity_resolve})
        .def({"__repr__", "(self) -> str", Entity_repr});
    entity.build();
}

}  // namespace corvane
