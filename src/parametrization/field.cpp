// Interaction, MapSelectInteraction, _Field and Field: the field base of the input form, with the
// evaluation of visibility and limits that fields, buttons, containers and arrays share.
#include "field.h"

#include "constraints.h"
#include "params.h"

#include <unordered_map>

namespace parametrization {

py::handle FieldBase_cls, Field_cls, Interaction_cls;

namespace {

py::handle MapSelectInteraction_cls;
// Field's own evaluation members, as found in its class dictionary: a class that still resolves a
// name to one of these is evaluated in C++ without the attribute call.
py::handle own_handle_visible, own_get_visibility, own_valid_visible, own_valid_min_max, own_default_generate;

using qx::borrow;
using qx::set_item;

// cls.<name>(args..., entity_id=..., entity_name=..., workspace_id=...) for an overriding class.
template <typename... A>
py::object call_member(py::handle cls, const qx::Name& name, const CallbackContext& ctx, A&&... args) {
    AppCall app;
    return py::getattr(cls, name)(std::forward<A>(args)..., py::arg("entity_id") = ctx.entity_id,
                                  py::arg("entity_name") = ctx.entity_name, py::arg("workspace_id") = ctx.workspace_id);
}

py::list repeated(py::handle value, Py_ssize_t n) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i)
        PyList_SET_ITEM(out.ptr(), i, py::reinterpret_borrow<py::object>(value).release().ptr());
    return out;
}

}  // namespace

bool instance_of(py::handle obj, py::handle cls) {
    if (PyType_IsSubtype(Py_TYPE(obj.ptr()), reinterpret_cast<PyTypeObject*>(cls.ptr()))) return true;
    int r = scoped_instance_test(obj, cls);
    if (r >= 0) return r == 1;
    r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

namespace {

// ---- visibility ------------------------------------------------------------------------------

using Evaluation = py::object (*)(py::handle operand, py::handle params, const CallbackContext& ctx);

// cls.<name>(operand, params, ...) of a static evaluation member, in C++ while it is Field's own.
py::object evaluate_with(py::handle cls, const qx::Name& name, py::handle own, Evaluation body, py::handle operand,
                         py::handle params, const CallbackContext& ctx) {
    if (uses_own(cls, name, own)) return body(operand, params, ctx);
    return call_member(cls, name, ctx, operand, params);
}

py::object valid_visible(py::handle cls, py::handle operand, py::handle params, const CallbackContext& ctx) {
    return evaluate_with(cls, QX_NAME("_get_valid_visible_evaluation"), own_valid_visible, valid_visible_evaluation,
                         operand, params, ctx);
}

py::object get_visibility(py::handle cls, py::handle visible, py::handle params, py::handle dynamic_array_name,
                          const CallbackContext& ctx) {
    if (dynamic_array_name.is_none()) {
        if (is_dynamic_array_constraint(visible) || is_row_lookup(visible)) {
            warn("Operand " + qx::shown(visible) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and visibility "
                 "will be set to True.");
            return py::bool_(true);
        }
        return valid_visible(cls, visible, params, ctx);
    }
    py::object rows = get_key_recursive(params, dynamic_array_name);
    if (rows.is_none()) return py::list();
    if (is_row_lookup(visible)) {
        py::list out;
        for (py::handle row : rows) out.append(valid_visible(cls, visible, row, ctx));
        return out;
    }
    py::object visibility = valid_visible(cls, visible, params, ctx);
    Py_ssize_t n = py::len(rows);
    if (PyBool_Check(visibility.ptr())) return repeated(visibility, n);
    if (static_cast<Py_ssize_t>(py::len(visibility)) != n) {
        if (PyCallable_Check(visible.ptr()))
            warn("Callback function '" + name_of(visible) +
                 "' used to set the visibility of a field within a dynamic array does not evaluate to the correct "
                 "amount of rows. Constraint is ignored and will be set to True for each row.");
        else
            warn("Operand " + qx::shown(visible) +
                 " that is used to set the visibility of a field within a dynamic array does not evaluate to the "
                 "correct amount of rows. Constraint is ignored and will be set to True for each row.");
        return repeated(Py_True, n);
    }
    return visibility;
}

std::pair<py::object, py::object> handle_visible(py::handle cls, py::handle constraint, py::handle params,
                                                 py::handle dynamic_array_name, const CallbackContext& ctx) {
    try {
        py::object visible =
            uses_own(cls, QX_NAME("_get_visibility"), own_get_visibility)
                ? get_visibility(cls, constraint, params, dynamic_array_name, ctx)
                : call_member(cls, QX_NAME("_get_visibility"), ctx, constraint, params, dynamic_array_name);
        return {std::move(visible), py::none()};
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return {py::none(), callback_failure("visible", e)};
    } catch (py::builtin_exception& b) {
        b.set_error();
        py::error_already_set e;
        return {py::none(), callback_failure("visible", e)};
    }
}

// ---- limits ----------------------------------------------------------------------------------

bool is_plain_number(py::handle v) { return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); }

const char* const NOT_A_NUMBER =
    "' that is used to set the min / max of an input field does not evaluate to a number, please check your "
    "logic. Boundary will be set to None.";

py::object valid_min_max_evaluation(py::handle operand, py::handle params, const CallbackContext& ctx) {
    py::object value;
    try {
        value = PyCallable_Check(operand.ptr()) ? call_callback(operand, params, ctx) : evaluate(operand, params);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError)) {
            warn("Operand '" + qx::shown(operand) + NOT_A_NUMBER);
            return py::none();
        }
        if (e.matches(ns[QX_NAME("_ParamNotFoundError")])) {
            warn("Operand '" + qx::shown(e.value().attr(QX_NAME("_key"))) +
                 "' that is used to set the min / max of an input field points to a target which cannot be found in "
                 "the parametrization, please check your logic. Boundary will be set to None.");
            return py::none();
        }
        throw;
    }
    if (PyList_Check(value.ptr())) {
        for (py::handle item : value)
            if (!is_plain_number(item)) {
                warn("Operand '" + qx::shown(operand) +
                     "' that is used to set the min / max of an input field does not evaluate to a list of numbers, "
                     "please check your logic. Boundary will be set to None.");
                return repeated(Py_None, PyList_GET_SIZE(value.ptr()));
            }
        return value;
    }
    if (value.is_none()) return value;
    if (!is_plain_number(value)) {
        warn("Operand '" + qx::shown(operand) + NOT_A_NUMBER);
        return py::none();
    }
    return value;
}

py::object valid_min_max(py::handle cls, py::handle operand, py::handle params, const CallbackContext& ctx) {
    return evaluate_with(cls, QX_NAME("_get_valid_min_max_evaluation"), own_valid_min_max, valid_min_max_evaluation,
                         operand, params, ctx);
}

py::object min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dynamic_array_name,
                   const CallbackContext& ctx) {
    if (constraint.is_none()) return py::none();
    if (dynamic_array_name.is_none()) {
        if (is_row_lookup(constraint)) {
            warn("Operand " + qx::shown(constraint) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and will be set to "
                 "None.");
            return py::none();
        }
        if (is_lookup(constraint) || is_function_lookup(constraint) || PyCallable_Check(constraint.ptr()))
            return valid_min_max(cls, constraint, params, ctx);
        return borrow(constraint);
    }
    py::object rows = get_key_recursive(params, dynamic_array_name);
    if (is_lookup(constraint) || is_function_lookup(constraint)) {
        py::object value = valid_min_max(cls, constraint, params, ctx);
        if (PyList_Check(value.ptr()) && py::len(value) != py::len(rows))
            warn("Constraint '" + qx::shown(constraint) +
                 "' used to set the min or max of a field within a dynamic array does not evaluate to the correct "
                 "amount of rows.");
        return value;
    }
    if (PyCallable_Check(constraint.ptr())) {
        py::object value = valid_min_max(cls, constraint, params, ctx);
        if (PyList_Check(value.ptr())) {
            Py_ssize_t n = py::len(rows);
            if (PyList_GET_SIZE(value.ptr()) != n) {
                warn("Callback function '" + name_of(constraint) +
                     "' used to set the min or max of a field within a dynamic array does not evaluate to the "
                     "correct amount of rows. Constraint is ignored and will be set to None for each row.");
                return repeated(Py_None, n);
            }
        }
        return value;
    }
    if (is_row_lookup(constraint)) {
        py::list out;
        for (py::handle row : rows) out.append(valid_min_max(cls, constraint, row, ctx));
        return out;
    }
    return borrow(constraint);
}

// ---- Interaction -----------------------------------------------------------------------------

QX_PARAMS(InteractionInitParams, self, view, selection);
py::object Interaction_init(const InteractionInitParams& p) {
    p.self.attr(QX_NAME("_view")) = p.view;
    p.self.attr(QX_NAME("_selection")) = p.selection;
    return py::none();
}

py::object Interaction_type(const qx::Self&) { return py::none(); }

py::object Interaction_serialize(const qx::Self& p) {
    py::dict out;
    qx::set_item(out, QX_NAME("type"), p.self.attr(QX_NAME("_type")));
    qx::set_item(out, QX_NAME("view"), p.self.attr(QX_NAME("_view")));
    py::object selection = p.self.attr(QX_NAME("_selection"));
    qx::set_item(out, QX_NAME("include"), qx::truthy(selection) ? selection : py::none());
    return out;
}

QX_PARAMS(MapSelectInteractionInitParams, self, view, selection, min_select, max_select);
py::object MapSelectInteraction_init(const MapSelectInteractionInitParams& p) {
    py::handle self = p.self, min_select = p.min_select, max_select = p.max_select;
    qx::super(MapSelectInteraction_cls, self).attr(QX_NAME("__init__"))(p.view, p.selection);
    store_selection_limits(self, min_select, max_select);
    return py::none();
}

py::object MapSelectInteraction_serialize(const qx::Self& p) {
    // dict(...) copies: the base's dictionary stays as it was returned.
    py::object out = qx::borrow(reinterpret_cast<PyObject*>(&PyDict_Type))(
        qx::super(MapSelectInteraction_cls, p.self).attr(QX_NAME("_serialize"))());
    qx::set_item(out, QX_NAME("min_select"), p.self.attr(QX_NAME("_min_select")));
    qx::set_item(out, QX_NAME("max_select"), p.self.attr(QX_NAME("_max_select")));
    return out;
}

// ---- _Field and Field ------------------------------------------------------------------------

QX_PARAMS(FieldBaseInitParams, self, ui_name, visible, flex, description);
py::object FieldBase_init(const FieldBaseInitParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_ui_name")) = p.ui_name;
    self.attr(QX_NAME("_visible")) = p.visible;
    self.attr(QX_NAME("_description")) = p.description;
    self.attr(QX_NAME("_flex")) = p.flex;
    return py::none();
}

py::object FieldBase_type(const qx::Self&) { return py::none(); }

QX_PARAMS(FieldInitParams, self, ui_name, name, prefix, suffix, default_, flex, visible, description);
py::object Field_init(const FieldInitParams& p) {
    py::handle self = p.self, ui_name = p.ui_name, flex = p.flex, visible = p.visible, description = p.description;
    check_text_length(description, "description", "field", ui_name, 200);
    check_callback_signature(visible, ui_name);
    qx::super(Field_cls, self).attr(QX_NAME("__init__"))(ui_name, visible, flex, description);
    self.attr(QX_NAME("_name")) = p.name;
    self.attr(QX_NAME("_prefix")) = p.prefix;
    self.attr(QX_NAME("_suffix")) = p.suffix;
    self.attr(QX_NAME("_default")) = p.default_;
    return py::none();
}

py::object Field_type(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

QX_PARAMS(FieldHandleVisibleParams, cls, constraint, params, dynamic_array_name, entity_id, entity_name, workspace_id);
py::object Field_handle_visible_constraint(const FieldHandleVisibleParams& p) {
    auto r = handle_visible(p.cls, p.constraint, p.params, p.dynamic_array_name, context(p));
    return py::make_tuple(std::move(r.first), std::move(r.second));
}

QX_PARAMS(FieldGetVisibilityParams, cls, visible, params, dynamic_array_name, entity_id, entity_name, workspace_id);
py::object Field_get_visibility(const FieldGetVisibilityParams& p) {
    return get_visibility(p.cls, p.visible, p.params, p.dynamic_array_name, context(p));
}

py::object Field_get_valid_visible_evaluation(const OperandParams& p) {
    return valid_visible_evaluation(p.operand, p.params, context(p));
}

QX_PARAMS(FieldGetMinMaxParams, cls, constraint, params, dynamic_array_name, entity_id, entity_name, workspace_id);
py::object Field_get_min_max(const FieldGetMinMaxParams& p) {
    return min_max(p.cls, p.constraint, p.params, p.dynamic_array_name, context(p));
}

py::object Field_get_valid_min_max_evaluation(const OperandParams& p) {
    return valid_min_max_evaluation(p.operand, p.params, context(p));
}

py::object default_state(const GenerateParams& p, py::list& summary) {
    py::handle self = p.self, name = p.name, params = p.params, dynamic_array_name = p.dynamic_array_name;
    CallbackContext ctx = context(p);
    py::object spec = describe_member(self, name);
    auto [visible, failure] = own_visibility(self, params, dynamic_array_name, ctx);
    py::list failures;
    if (qx::truthy(failure)) failures.append(failure);
    return finish_state(spec, visible, failures, field_attr(self, QX_NAME("_ui_name")), name, dynamic_array_name,
                        summary);
}

// ---- documentation ---------------------------------------------------------------------------

const char* const MAP_SELECT_INIT_DOC = R"(::version(v13.2.0)

Interaction for the selection of one or more features in a map view.

See :class:`Interaction` for the parameters ``view`` and ``selection``.

Example::

    button = ActionButton('Select points', method='my_method',
                          interaction=MapSelectInteraction('my_map_view', selection=['points']))

:param view: name of the map view method whose features are selected.
:param selection: names of the interaction groups whose features may be selected; None allows every
    feature that has an identifier.
:param min_select: minimum number of features a user must select (>=1).
:param max_select: maximum number of features a user may select; None for no limit.
)";

const char* const INTERACTION_INIT_DOC = R"(
:param view: name of the view method the user interacts with.
:param selection: names of the interaction groups (declared on the view result through its
    ``interaction_groups``) whose features or objects may be interacted with; None allows interaction
    with every feature or object that has an identifier, regardless of the groups.
)";

const char* const FIELD_INIT_DOC = R"(
:param ui_name: the label of the field in the interface.
:param name: the position of the parameter in the stored parameter set (database).
:param prefix: text in front of the label, such as a currency sign (not yet shown for input fields).
:param suffix: text behind the label, such as a unit.
:param default: the value filled in as the initial input.
:param flex: width of the field, from 0 to 100 (default 33).
:param visible: visibility: a boolean, a constraint or a callback, for visibility that depends on other input.
:param description: tooltip text shown on hover (at most 200 characters).
)";

const char* const GENERATE_ENTITY_TYPE_DOC = R"(Returns the field specification necessary to setup the entity_type.

:param name: Attribute name to which the field is allocated.
)";

}  // namespace

// ---- evaluated state ---------------------------------------------------------------------

std::pair<py::object, py::object> own_visibility(py::handle self, py::handle params, py::handle dynamic_array_name,
                                                 const CallbackContext& ctx) {
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    if (binds_own(self, QX_NAME("_handle_visible_constraint"), own_handle_visible))
        return handle_visible(cls, field_attr(self, QX_NAME("_visible")), params, dynamic_array_name, ctx);
    py::object r = call_member(self, QX_NAME("_handle_visible_constraint"), ctx, field_attr(self, QX_NAME("_visible")),
                               params, dynamic_array_name);
    return {r[py::int_(0)], r[py::int_(1)]};
}

std::pair<py::object, py::object> handle_visible_constraint(py::handle visible, py::handle params,
                                                            py::handle dynamic_array_name, const CallbackContext& ctx) {
    if (uses_own(Field_cls, QX_NAME("_handle_visible_constraint"), own_handle_visible))
        return handle_visible(Field_cls, visible, params, dynamic_array_name, ctx);
    py::object r = call_member(Field_cls, QX_NAME("_handle_visible_constraint"), ctx, visible, params,
                               dynamic_array_name);
    return {r[py::int_(0)], r[py::int_(1)]};
}

py::object valid_visible_evaluation(py::handle operand, py::handle params, const CallbackContext& ctx) {
    if (PyBool_Check(operand.ptr())) return borrow(operand);
    static const char* const NOT_A_BOOL =
        "' that is used to set visibility of an input field does not evaluate to a boolean, please check your "
        "logic. Visibility will be set to True.";
    py::object visibility;
    try {
        visibility = PyCallable_Check(operand.ptr()) ? call_callback(operand, params, ctx) : evaluate(operand, params);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError)) {
            warn("Operand '" + qx::shown(operand) + NOT_A_BOOL);
            return py::bool_(true);
        }
        if (e.matches(ns[QX_NAME("_ParamNotFoundError")])) {
            warn("Operand 'Lookup(" + qx::shown(e.value().attr(QX_NAME("_key"))) +
                 ")' that is used to set visibility of an input field points to a target which cannot be found in "
                 "the parametrization, please check your logic. Visibility will be set to True.");
            return py::bool_(true);
        }
        throw;
    }
    if (PyList_Check(visibility.ptr())) {
        for (py::handle item : visibility)
            if (!PyBool_Check(item.ptr())) {
                warn("Operand '" + qx::shown(operand) +
                     "' that is used to set visibility of an input field does not evaluate to a list of booleans, "
                     "please check your logic. Visibility will be set to True.");
                return repeated(Py_True, PyList_GET_SIZE(visibility.ptr()));
            }
        return visibility;
    }
    if (!PyBool_Check(visibility.ptr())) {
        warn("Operand '" + qx::shown(operand) + NOT_A_BOOL);
        return py::bool_(true);
    }
    return visibility;
}

py::object get_min_max(py::handle constraint, py::handle params, py::handle dynamic_array_name,
                       const CallbackContext& ctx) {
    return min_max(Field_cls, constraint, params, dynamic_array_name, ctx);
}

// _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)
// of the fields whose only evaluated key is their visibility.
py::object default_generate_body(const GenerateParams& p) {
    if (binds_own(p.self, QX_NAME("_default_generate"), own_default_generate)) return whole_state<default_state>(p);
    return call_method(p.self, QX_NAME("_default_generate"), {p.name, p.params}, context(p), p.dynamic_array_name);
}

py::object default_generate_split(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                                  py::list& summary) {
    if (binds_own(self, QX_NAME("_default_generate"), own_default_generate))
        return split_state<default_state>(self, name, params, ctx, summary);
    return unpack_state(default_generate_body({self, name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id,
                                               py::handle(Py_None)}),
                        summary);
}

// ---- class statements ------------------------------------------------------------------------

void init_field_base(qx::Module& m) {
    py::handle ABC = qx::import("abc").attr("ABC");

    qx::Class interaction(m, "Interaction", py::make_tuple(ABC));
    interaction.def_abstract(
        {"__init__", "(self, view: str, selection: Sequence[str] = None)", Interaction_init, INTERACTION_INIT_DOC});
    def_abstract_type(interaction, Interaction_type, "Type of interaction, required for frontend.");
    interaction.def_abstract({"_serialize", "(self) -> dict", Interaction_serialize});
    Interaction_cls = qx::keep(interaction.build());

    qx::Class map_select(m, "MapSelectInteraction", py::make_tuple(Interaction_cls));
    map_select.attr("_type", py::str("map_select"))
        .def({"__init__",
              "(self, view: str, *, selection: Sequence[str] = None, min_select: int = 1, max_select: int = None)",
              MapSelectInteraction_init, MAP_SELECT_INIT_DOC})
        .def({"_serialize", "(self) -> dict", MapSelectInteraction_serialize});
    MapSelectInteraction_cls = qx::keep(map_select.build());

    qx::Class field_base(m, "_Field", py::make_tuple(ABC));
    field_base.doc("Abstract base class of a field or button.")
        .def({"__init__", "(self, ui_name: str, visible: VisibleType, flex: Optional[int], description: Optional[str])",
              FieldBase_init});
    def_abstract_type(field_base, FieldBase_type, "Type definition necessary for frontend");
    FieldBase_cls = qx::keep(field_base.build());
}

void init_field(qx::Module& m) {
    const char* ctx_params = "*, entity_id: int, entity_name: str, workspace_id: int";
    auto sig = [&](const std::string& head, const std::string& tail, const char* result) {
        return head + ctx_params + tail + ") -> " + result;
    };
    // The signature texts must outlive the class build: keep them here.
    std::string s_handle = sig("(cls, constraint: VisibleType, params: Munch, dynamic_array_name: str = None, ", "",
                               "Tuple[Optional[Union[bool, List[bool]]], Optional[dict]]");
    std::string s_visibility = sig("(cls, visible: VisibleType, params: Munch, dynamic_array_name: Optional[str], ", "",
                                   "Union[bool, List[bool]]");
    std::string s_valid_visible = sig("(operand: VisibleType, params: Munch, ", "", "Union[bool, List[bool]]");
    std::string s_min_max =
        sig("(cls, constraint: Optional[MinMaxType], params: Munch, dynamic_array_name: str = None, ", "",
            "Optional[Union[float, list]]");
    std::string s_valid_min_max =
        sig("(operand: Union[Lookup, FunctionLookup, RowLookup, Callable], params: Munch, ", "", "Optional[float]");
    std::string s_generate =
        sig("(self, name: str, params: Munch, ", ", dynamic_array_name: str = None", "Dict[str, Union[dict, list]]");
    std::string s_default_generate =
        sig("(self, name: str, params: Munch, ", ", dynamic_array_name: str = None", "dict");

    qx::Class field(m, "Field", py::make_tuple(FieldBase_cls));
    field.def({"__init__",
               "(self, *, ui_name: str, name: str = None, prefix: str = None, suffix: str = None, default: Any = None, "
               "flex: int = None, visible: VisibleType = True, description: str = None)",
               Field_init, FIELD_INIT_DOC});
    def_abstract_type(field, Field_type, nullptr);
    field.def_class({"_handle_visible_constraint", s_handle.c_str(), Field_handle_visible_constraint})
        .def_class({"_get_visibility", s_visibility.c_str(), Field_get_visibility})
        .def_static({"_get_valid_visible_evaluation", s_valid_visible.c_str(), Field_get_valid_visible_evaluation})
        .def_class({"_get_min_max", s_min_max.c_str(), Field_get_min_max})
        .def_static({"_get_valid_min_max_evaluation", s_valid_min_max.c_str(), Field_get_valid_min_max_evaluation})
        .def_abstract({"_generate_entity_type",
                       "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
                       "settings: Optional[_EntityTypeSettings] = None) -> dict",
                       qx::abstract_body, GENERATE_ENTITY_TYPE_DOC})
        .def_abstract({"_generate", s_generate.c_str(), qx::abstract_body, "Generate the field."})
        .def({"_default_generate", s_default_generate.c_str(), whole_state<default_state>});
    Field_cls = qx::keep(field.build());

    py::object own_dict = Field_cls.attr("__dict__");
    own_handle_visible = qx::keep(own_dict[py::handle(QX_NAME("_handle_visible_constraint"))]);
    own_get_visibility = qx::keep(own_dict[py::handle(QX_NAME("_get_visibility"))]);
    own_valid_visible = qx::keep(own_dict[py::handle(QX_NAME("_get_valid_visible_evaluation"))]);
    own_valid_min_max = qx::keep(own_dict[py::handle(QX_NAME("_get_valid_min_max_evaluation"))]);
    own_default_generate = qx::keep(own_dict[py::handle(QX_NAME("_default_generate"))]);
}

}  // namespace parametrization
