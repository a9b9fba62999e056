// Interaction, MapSelectInteraction, _Field and Field: the field base of the input form, and the
// services of the field author's API (field.h): argument checks, descriptions, evaluated states.
#include "field.h"
#include "declared.h"

#include "params.h"

#include "kwargs_rule.h"
#include "qx_signatures.h"

namespace parametrization {

// Null until the class statements at the end run: init_field_base binds FieldBase_cls and
// Interaction_cls, init_field binds Field_cls. Code that builds a subclass or calls through one of
// these handles has to run after that.
py::handle FieldBase_cls, Field_cls, Interaction_cls;

namespace {

// Bound once the class is built. MapSelectInteraction_serialize reads it at call time to start its
// super lookup, and the class statement passes its address because the value is not there yet.
py::handle MapSelectInteraction_cls;
// Filled at the end of init_field and compared in default_generate_body and
// default_generate_split, to tell whether an object still has Field's own method or one that
// replaces it.
qx::Own own_default_generate;  // Field._default_generate, as found in its class dictionary

using qx::borrow;
using qx::set_item;

// ---- Interaction -----------------------------------------------------------------------------

QX_SIGNATURE(InteractionInitParams, "(self, view: str, selection: Sequence[str] = None)");
// Both arguments are stored as given, without a check. An empty or None selection is dealt with
// later, in Interaction_serialize.
py::object Interaction_init(const InteractionInitParams& p) {
    p.self.attr(QX_NAME("_view")) = p.view;
    p.self.attr(QX_NAME("_selection")) = p.selection;
    return py::none();
}

// Body of the abstract property; a concrete interaction replaces it, as MapSelectInteraction does
// with the plain string "map_select".
py::object Interaction_type(const qx::Self&) { return py::none(); }

// Reads `_type` through the instance, so a subclass gets its own type into the dictionary without
// overriding this method.
py::object Interaction_serialize(const qx::Self& p) {
    py::dict out;
    qx::set_item(out, QX_NAME("type"), p.self.attr(QX_NAME("_type")));
    qx::set_item(out, QX_NAME("view"), p.self.attr(QX_NAME("_view")));
    py::object selection = p.self.attr(QX_NAME("_selection"));
    // The selection goes out under the key "include", and an empty one becomes None: ['points']
    // stays ['points'], while [] and None both give None, which stands for no restriction by
    // group.
    qx::set_item(out, QX_NAME("include"), qx::truthy(selection) ? selection : py::none());
    return out;
}

QX_PARAMS(MapSelectLimits, self, view, selection, min_select, max_select);
// Runs as the `then` step of the declared __init__. The two limits are listed there as unstored,
// so this is the step that checks them and writes them to the instance.
py::object MapSelectInteraction_limits(const MapSelectLimits& p) {
    store_selection_limits(p.self, p.min_select, p.max_select);
    return py::none();
}

py::object MapSelectInteraction_serialize(const qx::Self& p) {
    // dict(...) copies: the base's dictionary stays as it was returned.
    py::object out = qx::borrow(reinterpret_cast<PyObject*>(&PyDict_Type))(
        qx::super(MapSelectInteraction_cls, p.self).attr(QX_NAME("_serialize"))());
    // Added behind the base's keys, so the result reads type, view, include, min_select,
    // max_select.
    qx::set_item(out, QX_NAME("min_select"), p.self.attr(QX_NAME("_min_select")));
    qx::set_item(out, QX_NAME("max_select"), p.self.attr(QX_NAME("_max_select")));
    return out;
}

// ---- _Field and Field ------------------------------------------------------------------------

QX_SIGNATURE(FieldBaseInitParams,
             "(self, ui_name: str, visible: VisibleType, flex: Optional[int], "
             "description: Optional[str])");
// The parameter order ui_name, visible, flex, description is the one that Field's class statement
// repeats in its `positional` list; change both together.
py::object FieldBase_init(const FieldBaseInitParams& p) {
    py::handle self = p.self;
    self.attr(QX_NAME("_ui_name")) = p.ui_name;
    self.attr(QX_NAME("_visible")) = p.visible;
    self.attr(QX_NAME("_description")) = p.description;
    self.attr(QX_NAME("_flex")) = p.flex;
    return py::none();
}

py::object FieldBase_type(const qx::Self&) { return py::none(); }

QX_PARAMS(FieldChecks, self, ui_name, name, prefix, suffix, default_, flex, visible, description);
// The length is checked before the callback, so a field with both mistakes reports the
// description. The label `ui_name` is passed along to name the field in either message.
py::object Field_check(const FieldChecks& p) {
    check_text_length(p.description, "description", "field", p.ui_name, 200);
    check_callback_signature(p.visible, p.ui_name);
    return py::none();
}

// Unlike the `_type` of `_Field`, which gives None, this body raises when a subclass reaches it
// through super.
py::object Field_type(const qx::Self&) { qx::raise(PyExc_NotImplementedError); }

// Field._default_generate: the description with the evaluated visibility.
py::object default_state(const GenerateParams& p, py::list& summary, WalkState& w) {
    py::handle self = p.self, name = p.name, params = p.params, dynamic_array_name = p.dynamic_array_name;
    CallbackContext ctx = context(p);
    // The description is made first and carries a placeholder for the visibility; finish_state
    // then receives it together with the evaluated value.
    py::object spec = describe_member(self, name, w);
    auto [visible, failure] = own_visibility(self, params, dynamic_array_name, ctx);
    // Holds at most one entry here, since visibility is the sole constraint evaluated. A falsy
    // failure is dropped, leaving the list empty.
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

// The limit of 200 characters named in this text is the number that Field_check enforces; keep the
// two equal.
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

// ---- the default state -----------------------------------------------------------------------

// _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)
// of the fields whose only evaluated key is their visibility.
py::object default_generate_body(const GenerateParams& p) {
    // While the object still has Field's own `_default_generate`, its state is computed directly
    // in C++. Otherwise the method is called by name with the same values, so that an override in
    // a subclass or on the instance takes effect.
    if (qx::object_keeps(p.self, own_default_generate)) return whole_state<default_state>(p);
    return call_method(p.self, QX_NAME("_default_generate"), {p.name, p.params}, context(p), p.dynamic_array_name);
}

py::object default_generate_split(py::handle self, py::handle name, py::handle params, const CallbackContext& ctx,
                                  py::list& summary, WalkState& w) {
    // The same test as in default_generate_body, here for callers that collect the summary
    // themselves. An overridden method returns one whole state, which unpack_state then takes
    // apart into `summary`.
    if (qx::object_keeps(self, own_default_generate, w.members))
        return split_state<default_state>(self, name, params, ctx, summary, w);
    // None is passed here as an object, not as a null handle, so call_method still sends
    // dynamic_array_name=None to the override.
    return unpack_state(default_generate_body({self, name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id,
                                               py::handle(Py_None)}),
                        summary);
}

// ---- arguments -------------------------------------------------------------------------------

void store_selection_limits(py::handle self, py::handle min_select, py::handle max_select) {
    // A minimum of 1 passes and 0 raises. The minimum is stored before the maximum is looked at,
    // so a refused maximum leaves `_min_select` already set.
    if (qx::less(min_select, py::int_(1))) qx::raise(PyExc_ValueError, "min_select must be >= 1");
    self.attr(QX_NAME("_min_select")) = min_select;
    // None means no upper limit and skips the comparison. Equal limits are allowed: 2 and 2 ask
    // for exactly two features, while a minimum of 3 with a maximum of 2 raises.
    if (!max_select.is_none() && qx::less(max_select, min_select))
        qx::raise(PyExc_ValueError, "max_select must be >= min_select");
    self.attr(QX_NAME("_max_select")) = max_select;
}

void check_callback_signature(py::handle callback, py::handle label) {
    // `signature` is read from the module namespace at each call, so a replacement made there is
    // the one used.
    if (!qx::refuses_callback(callback, ns[QX_NAME("signature")])) return;
    qx::raise(PyExc_TypeError, "Signature of callback function '" + name_of(callback) + "' in field '" +
                                   qx::shown(label) + "' should be of format func(..., **kwargs)");
}

// None passes as no text. The limit itself is allowed: with a limit of 200, a text of 200
// characters passes and one of 201 raises with "(201 / 200)" at the end of the message.
void check_text_length(py::handle text, const char* argument, const char* kind, py::handle label, Py_ssize_t limit) {
    if (text.is_none()) return;
    Py_ssize_t n = py::len(text);
    if (n <= limit) return;
    qx::raise(PyExc_ValueError, std::string("The '") + argument + "' in " + kind + " '" + qx::shown(label) +
                                    "' exceeds the maximum number of characters (" + std::to_string(n) + " / " +
                                    std::to_string(limit) + ")");
}

// ---- member descriptions ---------------------------------------------------------------------

// The keys that every field description opens with: "name", "description", "parametrization_path",
// "type", "ui_name".
namespace {
// Serves both describe_head overloads. For an empty dictionary the order of these statements is
// the order of the keys; for a copied shape the keys it holds keep their places and just get their
// values.
py::dict fill_head(py::dict d, py::handle self, py::handle name, bool shaped) {
    py::object own_name = field_attr(self, QX_NAME("_name"));
    // A name given by the author wins; None or an empty string falls back to the attribute name.
    qx::set_item(d, QX_NAME("name"), qx::truthy(own_name) ? own_name : borrow(name));
    py::object description = field_attr(self, QX_NAME("_description"));
    if (shaped)
        set_shaped(d, QX_NAME("description"), description);
    else
        qx::set_item(d, QX_NAME("description"), description);
    // Takes the attribute name even where the author gave another: with `_name` "geometry.x" on
    // attribute "x", "name" is "geometry.x" and this is "x".
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("type"), field_attr(self, QX_NAME("_type")));
    qx::set_item(d, QX_NAME("ui_name"), field_attr(self, QX_NAME("_ui_name")));
    return d;
}
}  // namespace

py::dict describe_head(py::handle self, py::handle name) { return fill_head(py::dict(), self, name, false); }

// `shape` is a dictionary made by dict_shape. It is copied first, so one shape can serve many
// descriptions.
py::dict describe_head(py::handle self, py::handle name, py::handle shape) {
    return fill_head(from_shape(shape), self, name, true);
}

// Builds the template for a description: the given keys in the given order, with None as each
// value. A key listed twice keeps its first place.
py::object dict_shape(std::initializer_list<const char*> keys) {
    py::dict order;
    for (const char* key : keys)
        if (PyDict_SetItem(order.ptr(), qx::steal(PyUnicode_InternFromString(key)).ptr(), Py_None) < 0)
            throw py::error_already_set();
    // dict.fromkeys of a dictionary sizes its table for the number of keys.
    py::handle dict_type = reinterpret_cast<PyObject*>(&PyDict_Type);
    // Called without a second argument, fromkeys gives None for each key and keeps the order of
    // `order`.
    return dict_type.attr("fromkeys")(order);
}

// The copy is shallow, which is enough because dict_shape stores nothing but None. A mutable value
// placed in a shape would be shared by all its copies.
py::dict from_shape(py::handle shape) { return qx::steal(PyDict_Copy(shape.ptr())); }

// "default" through the field's own value codec, None for no default.
py::object encoded_default(py::handle self) {
    // The None test comes first, so `_serialize_param` is not asked to encode a missing default.
    // Other falsy defaults such as 0 or False do go through it.
    py::object value = field_attr(self, QX_NAME("_default"));
    if (value.is_none()) return value;
    AppCall app;
    return get_attr(self, QX_NAME("_serialize_param"))(value);
}

// "visible" None and an empty "callback_exceptions": the evaluated state fills them in.
void describe_tail(py::dict& d, bool shaped) {
    // A copied shape that lists "visible" already holds None for it, so the write is skipped for
    // shaped descriptions.
    if (!shaped) qx::set_item(d, QX_NAME("visible"), py::none());
    // Written in both cases and as a new list each time, because a shape has None in this place
    // and failures must not be shared between descriptions.
    qx::set_item(d, QX_NAME("callback_exceptions"), py::list());
}

// self.<method>(args..., [origin=...,] entity_id=..., entity_name=..., workspace_id=...
// [, dynamic_array_name=...]).
py::object call_method(py::handle self, const qx::Name& method, std::initializer_list<py::handle> args,
                       const CallbackContext& ctx, py::handle dynamic_array_name, py::handle origin) {
    // The keyword names are matched to the values in `argv` by position, so the order in these
    // tuples must be the order in which the values are appended below.
    py::handle names = QX_ONCE(py::make_tuple("entity_id", "entity_name", "workspace_id"));
    py::handle names_array = QX_ONCE(py::make_tuple("entity_id", "entity_name", "workspace_id", "dynamic_array_name"));
    py::handle names_origin = QX_ONCE(py::make_tuple("origin", "entity_id", "entity_name", "workspace_id"));
    // Ten slots cover the largest sum: self, four positional arguments, origin, three context
    // values and dynamic_array_name. Raising the limit checked on the next line needs a larger
    // array.
    PyObject* argv[10];
    if (args.size() > 4) throw std::logic_error("call_method takes at most four positional arguments");
    size_t n = 0;
    argv[n++] = self.ptr();
    for (py::handle h : args) argv[n++] = h.ptr();
    // Counts self as well, as PyObject_VectorcallMethod expects: two arguments give 3. The keyword
    // values follow from this index on.
    size_t positional = n;
    if (origin) argv[n++] = origin.ptr();
    argv[n++] = ctx.entity_id.ptr();
    argv[n++] = ctx.entity_name.ptr();
    argv[n++] = ctx.workspace_id.ptr();
    // Tests for a null handle, not for None: a null leaves the keyword out of the call, None is
    // sent as a value.
    if (dynamic_array_name) argv[n++] = dynamic_array_name.ptr();
    // None of the tuples names both origin and dynamic_array_name, so a caller may pass one of
    // them at most; with both, `argv` would hold a value without a name.
    py::handle kwnames = origin ? names_origin : dynamic_array_name ? names_array : names;
    AppCall app;
    return qx::steal(PyObject_VectorcallMethod(method.ptr(), argv, positional, kwnames.ptr()));
}

// A const pointer at namespace scope has internal linkage by default; declaring it extern first
// makes it visible to other source files. The same goes for DESCRIBE_SIG below.
extern const char* const GENERATE_SIG;
const char* const GENERATE_SIG =
    "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
    "dynamic_array_name: str = None) -> dict";
extern const char* const DESCRIBE_SIG;
const char* const DESCRIBE_SIG = "(self, name: str, **__: Any) -> dict";

py::object without_always_available(py::object init, int argument_index) {
    // The first call configures the deprecation and returns a decorator, which is then applied to
    // `init`. The caller must use the returned object in place of the `init` it passed.
    py::object deprecation = ns[QX_NAME("_removed_argument_deprecation")](
        "always_available", py::arg("argument_index") = argument_index, py::arg("upgrade_id") = 88);
    return deprecation(init);
}

// Appends the failure of a (value, failure) pair when it is truthy; returns the value.
py::object take(py::handle pair, py::list& failures) {
    py::object value, failure;
    // An exact tuple of two is read in place. Anything else, such as a list or a tuple subclass,
    // goes through ordinary indexing, which may run Python code and raises if an item is missing.
    if (PyTuple_CheckExact(pair.ptr()) && PyTuple_GET_SIZE(pair.ptr()) == 2) {
        value = borrow(PyTuple_GET_ITEM(pair.ptr(), 0));
        failure = borrow(PyTuple_GET_ITEM(pair.ptr(), 1));
    } else {
        value = pair[py::int_(0)];
        failure = pair[py::int_(1)];
    }
    // The value is returned whether or not there was a failure, so a caller gets both the fallback
    // value and the recorded error.
    if (qx::truthy(failure)) failures.append(failure);
    return value;
}

void def_abstract_type(qx::Class& c, qx::Body body, const char* doc) {
    py::object fget = qx::function(c.module(), {"_type", "(self) -> str", body, doc}, c.qualname() + "._type");
    // The function is marked abstract before property wraps it. A property reports itself abstract
    // when its getter is, and that keeps a class from being instantiated until a subclass defines
    // `_type`.
    fget = qx::import<"abc">().attr("abstractmethod")(fget);
    c.attr("_type", py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyProperty_Type))(fget));
}

// ---- class statements ------------------------------------------------------------------------

void init_field_base(qx::Module& m) {
    // ABC brings the metaclass that enforces the abstract members; without it the abstract marks
    // would have no effect on instantiation.
    py::handle ABC = qx::import<"abc">().attr("ABC");

    qx::Class interaction(m, "Interaction", py::make_tuple(ABC));
    interaction.def_abstract({"__init__", Interaction_init, INTERACTION_INIT_DOC});
    def_abstract_type(interaction, Interaction_type, "Type of interaction, required for frontend.");
    interaction.def_abstract({"_serialize", "(self) -> dict", Interaction_serialize});
    // Has to be bound before the next statement, which uses it as the base class.
    Interaction_cls = qx::keep(interaction.build());

    qx::Class map_select(m, "MapSelectInteraction", py::make_tuple(Interaction_cls));
    // A plain class attribute is enough to replace the abstract property. Together with the new
    // __init__ and `_serialize` it covers the three abstract members of Interaction, so this class
    // can be instantiated.
    map_select.attr("_type", py::str("map_select"));
    // `view` and `selection` go on to the base's __init__ by position, in its own order. The
    // limits stay out of that call and are handled by MapSelectInteraction_limits.
    declared::init(map_select, {.signature = "(self, view: str, *, selection: Sequence[str] = None, "
                                             "min_select: int = 1, max_select: int = None)",
                                .doc = MAP_SELECT_INIT_DOC,
                                .base = Interaction_cls,
                                .cls = &MapSelectInteraction_cls,
                                .unstored = {"min_select", "max_select"},
                                .then = MapSelectInteraction_limits,
                                .positional = {{"view"}, {"selection"}}});
    map_select.def({"_serialize", "(self) -> dict", MapSelectInteraction_serialize});
    MapSelectInteraction_cls = qx::keep(map_select.build());

    qx::Class field_base(m, "_Field", py::make_tuple(ABC));
    field_base.doc("Abstract base class of a field or button.").def({"__init__", FieldBase_init});
    def_abstract_type(field_base, FieldBase_type, "Type definition necessary for frontend");
    // init_field takes this handle as its base class, so init_field_base must run first.
    FieldBase_cls = qx::keep(field_base.build());
}

void init_field(qx::Module& m) {
    const char* ctx_params = "*, entity_id: int, entity_name: str, workspace_id: int";
    // Joins the parts around the shared context keywords. For `_default_generate` the result is
    // "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int,
    // dynamic_array_name: str = None) -> dict". A head must therefore end in ", " and a tail begin
    // with one.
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
    // Field_check is hooked in as the argument check, and four of the eight arguments are passed
    // on to the __init__ of `_Field`.
    declared::init(field, {.signature = "(self, *, ui_name: str, name: str = None, prefix: str = None, "
                                        "suffix: str = None, default: Any = None, flex: int = None, "
                                        "visible: VisibleType = True, description: str = None)",
                           .doc = FIELD_INIT_DOC,
                           .check = Field_check,
                           .base = FieldBase_cls,
                           .cls = &Field_cls,
                           .positional = {{"ui_name"}, {"visible"}, {"flex"}, {"description"}}});
    def_abstract_type(field, Field_type, nullptr);
    // The entries take raw pointers into the strings above through c_str(), so those strings must
    // not be changed or moved between here and build().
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

    // Both this and the next statement read from the finished class, so they must stay behind
    // build() and the binding of Field_cls.
    keep_own_evaluation(Field_cls);
    own_default_generate = qx::Own::member(Field_cls, QX_NAME("_default_generate"));
}

}  // namespace parametrization
