// The selection fields `_SelectField`, OptionField, MultiSelectField (alias MultipleSelectField)
// and AutocompleteField, their option sanitising and evaluation, and OptionListElement.
#include "select_fields.h"

#include "declared.h"
#include "field.h"
#include "params.h"
#include "qx_signatures.h"

namespace parametrization {

// Registers the selection field classes and their option class with Python and evaluates a field's
// options each time its state is generated. A constructor stores either a checked list or a
// callback; generation later takes that list or the callback's result, sanitises it into option
// objects, serialises these to dictionaries and returns them paired with a failure entry or None.
// Where an object still has the kit's own method, the C++ function is called directly, and an
// overriding method is called through Python. The class handles and the `own_` members are shared
// by all of this and are bound by the two init functions at the end, which must therefore run
// before any field is built or evaluated.
py::handle SelectField_cls, OptionField_cls, MultiSelectField_cls, AutocompleteField_cls, OptionListElement_cls;

namespace {

using qx::borrow;

// ---- _SelectField ----------------------------------------------------------------------------

// Stores the options, after `_multiple`: a list checked, a callback as the dynamic options.
QX_PARAMS(SelectFieldOptionsParams, self, ui_name, name, prefix, suffix, options);
// A list is sanitised here, at construction, so its warnings appear early. A callback has just its
// signature checked, because its options depend on a parameter set that does not exist yet.
// Sanitising goes through the attribute, so an override in a subclass takes part.
py::object SelectField_store_options(const SelectFieldOptionsParams& p) {
    py::handle self = p.self, ui_name = p.ui_name, options = p.options;
    // Set before the branches so that `_options` exists for a callback field too, where it stays
    // this empty list.
    self.attr(QX_NAME("_options")) = py::list();
    if (PyList_Check(options.ptr())) {
        // None marks the options as static: the evaluation decides between list and callback by
        // this attribute alone.
        self.attr(QX_NAME("_dynamic_options")) = py::none();
        self.attr(QX_NAME("_options")) = self.attr(QX_NAME("_sanitize_and_check_options"))(options, ui_name);
    } else if (PyCallable_Check(options.ptr())) {
        // Checked before the callback is stored, so an error raised by the check surfaces while
        // the field is being declared and not while a form is generated.
        check_callback_signature(options, ui_name);
        self.attr(QX_NAME("_dynamic_options")) = options;
    } else {
        // A tuple or another iterable that is neither a list nor callable ends here as well.
        qx::raise(PyExc_TypeError, "Use explicit option list or function");
    }
    return py::none();
}

// Result of the abstract type member; the three concrete classes each set `_type` to a plain
// string instead.
py::object SelectField_type(const qx::Self&) { return py::none(); }

QX_SIGNATURE(SelectFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Describes the part of the field that needs no parameter set. select_state starts from a
// description like this one and fills in what depends on the parameters.
py::object SelectField_describe(const SelectFieldDescribeParams& p) {
    py::handle self = p.self;
    // Built once and reused for every field, so it may hold key names but no value of a particular
    // field. A key added below belongs in this list at the same position.
    py::handle shape =
        QX_ONCE(dict_shape({QX_HEAD_KEYS, "prefix", "suffix", "options", "default", "multiple", "flex", QX_TAIL_KEYS}));
    py::dict d = describe_head(self, p.name, shape);
    set_shaped(d, QX_NAME("prefix"), field_attr(self, QX_NAME("_prefix")));
    set_shaped(d, QX_NAME("suffix"), field_attr(self, QX_NAME("_suffix")));
    // Holds the place of the options: without parameters a callback cannot be evaluated, and
    // select_state later replaces the value under this key.
    qx::set_item(d, QX_NAME("options"), py::list());
    set_shaped(d, QX_NAME("default"), field_attr(self, QX_NAME("_default")));
    set_shaped(d, QX_NAME("multiple"), field_attr(self, QX_NAME("_multiple")));
    set_shaped(d, QX_NAME("flex"), field_attr(self, QX_NAME("_flex")));
    describe_tail(d, true);
    return d;
}

QX_SIGNATURE(SelectFieldHandleOptionsConstraintParams,
             "(self, params: Munch, dynamic_array_name: str = None, *, "
             "entity_id: int, entity_name: str, "
             "workspace_id: int) -> Tuple[list, Optional[dict]]");
py::object SelectField_handle_options_constraint(const SelectFieldHandleOptionsConstraintParams& p);

// The kit's own members of `_SelectField` and `OptionListElement`, as found in their class dictionaries.
qx::Own own_handle_options, own_sanitize, own_option_serialize, own_option_is_visible;

// Builds the full state in a fixed order: description, options, visibility, then finish_state to
// combine them. Failures of options and visibility are gathered in one list, so a failing callback
// does not keep the rest of the state from being made.
py::object select_state(const GenerateParams& p, py::list& summary, WalkState& w) {
    py::handle self = p.self, name = p.name, params = p.params, dynamic_array_name = p.dynamic_array_name;
    py::object spec = describe_member(self, name, w);
    py::list failures;
    py::object options;
    // An app may override `_handle_options_constraint` in a subclass. The direct call is
    // equivalent only while the object still has the kit's member; otherwise the override must be
    // called with the same parameters and context.
    if (qx::object_keeps(self, own_handle_options, w.members)) {
        options = take(SelectField_handle_options_constraint(
                           {self, params, dynamic_array_name, p.entity_id, p.entity_name, p.workspace_id}),
                       failures);
    } else {
        options =
            take(call_method(self, QX_NAME("_handle_options_constraint"), {params}, context(p), dynamic_array_name),
                 failures);
    }
    // Evaluated after the options, so an options failure precedes a visibility failure in the
    // list.
    auto [visible, visibility_failure] = own_visibility(self, params, dynamic_array_name, context(p));
    if (qx::truthy(visibility_failure)) failures.append(visibility_failure);
    // Overwrites the empty list set by SelectField_describe.
    qx::set_item(spec, QX_NAME("options"), options);
    return finish_state(spec, visible, failures, field_attr(self, QX_NAME("_ui_name")), name, dynamic_array_name,
                        summary);
}

py::object OptionListElement_value(const qx::Self& p);
qx::Own own_value_property;  // OptionListElement.__dict__["value"]

// option.value; the kit's own property is read without the Python call of its getter.
py::object option_value(py::handle option) {
    // The direct read is valid only for the kit's own property. A subclass with another `value`
    // goes through normal attribute access, so duplicates are judged by what that subclass
    // reports.
    if (qx::object_keeps(option, own_value_property)) return OptionListElement_value({option});
    return get_attr(option, QX_NAME("value"));
}

// _sanitize_and_check_options(options, field_name='')
QX_SIGNATURE(SelectFieldSanitizeAndCheckOptionsParams,
             "(options: List[Union[float, str, 'OptionListElement']], "
             "field_name: str = '') -> List['OptionListElement']");
// Returns a new list in the original order and leaves the given one unchanged. For [1, 1.0, 'a']
// the 1 is kept, 1.0 is dropped as a duplicate because it equals 1 and has the same hash, and 'a'
// is kept; the kinds are then float and str, which draws the mixed-types warning.
py::object SelectField_sanitize_and_check_options(const SelectFieldSanitizeAndCheckOptionsParams& p) {
    py::handle options = p.options;
    // Makes the text of the field name only when a warning needs it.
    auto field = [&] { return qx::str(p.field_name); };
    py::list result;
    std::vector<py::object> kinds;  // per kept option: float for a number, else the value's type
    py::set seen;
    py::object number;
    py::handle float_type = reinterpret_cast<PyObject*>(&PyFloat_Type);
    for_each_item(options, [&](py::handle element) {
        py::object option = borrow(element);
        // Instances of subclasses count as options and are kept as they are; other elements are
        // wrapped with the value as label.
        if (!instance_of(option, OptionListElement_cls)) {
            try {
                option = OptionListElement_cls(element);
            } catch (py::error_already_set& e) {
                // These are the errors that the option constructor raises for an unusable value,
                // and they cost just that option: ['', True, 'a'] leaves 'a', since '' gives a
                // ValueError and True a TypeError. Other exceptions are passed on.
                if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
                warn("Cannot convert option to `OptionListElement` (will be ignored): " + qx::shown(e.value()));
                return;
            }
        }
        py::object value = option_value(option);
        // Returns a negative number with a Python error set when the value cannot be hashed, which
        // a subclass's own `value` can cause.
        int found = PySet_Contains(seen.ptr(), value.ptr());
        if (found < 0) throw py::error_already_set();
        if (found) {
            warn("There is a duplicate option in selection field " + field() + ": " + qx::shown(value) +
                 ", only the first option is used.");
            return;
        }
        // Exact ints and floats are settled without the abstract number class, which is fetched at
        // most once per call and only when some value is neither.
        bool is_number = PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr());
        if (!is_number) {
            if (!number) number = ns[QX_NAME("numbers")].attr(QX_NAME("Number"));
            is_number = instance_of(value, number);
        }
        // All numbers are recorded as float, so [1, 2.5] counts as one kind and gives no warning,
        // while [1, 'a'] has two.
        kinds.push_back(borrow(is_number ? float_type : py::type::handle_of(value)));
        seen.add(value);
        result.append(option);
    });
    // One kind throughout makes a set of one: the set is built only for different ones.
    bool mixed = false;
    // Compares each kind with the first by identity. With no options left the loop does not run
    // and `front` is not called.
    for (const py::object& kind : kinds) mixed = mixed || kind.ptr() != kinds.front().ptr();
    if (mixed) {
        // Different type objects can still compare equal when their metaclass defines equality, so
        // the size of the set decides whether to warn.
        py::set distinct;
        for (const py::object& kind : kinds)
            if (PySet_Add(distinct.ptr(), kind.ptr()) < 0) throw py::error_already_set();
        if (py::len(distinct) > 1)
            warn("Mixed types are used in selection field " + field() + ": " + qx::shown(distinct));
    }
    return result;
}

QX_SIGNATURE(OptionListElementSerializeParams, "(self, params: Union[dict, Munch]) -> dict");
py::object option_entry(py::handle self, py::handle params, bool own_is_visible);

// Gives one dictionary per option, in order. Hidden options are included too: visibility is a
// value in the entry and does not filter the list.
py::list serialized(py::handle options, py::handle params) {
    py::list out;
    for_each_item(options, [&](py::handle option) {
        // Both members must be the kit's for the short route. If only `_is_visible` is overridden,
        // the Python call reaches OptionListElement_serialize, which then looks for the override
        // itself.
        if (qx::object_keeps(option, {&own_option_serialize, &own_option_is_visible})) {
            out.append(option_entry(option, params, true));
        } else {
            AppCall app;
            out.append(option.attr(QX_NAME("_serialize"))(params));
        }
    });
    return out;
}

// Returns a pair of serialised options and a failure, which is None on success. The options are
// one flat list or, inside a dynamic array, possibly one list per row. Stored options are
// sanitised again here, just like those from a callback.
py::object SelectField_handle_options_constraint(const SelectFieldHandleOptionsConstraintParams& p) {
    py::handle self = p.self, params = p.params, dynamic_array_name = p.dynamic_array_name;
    py::object options, failure = py::none();
    py::object callback = field_attr(self, QX_NAME("_dynamic_options"));
    bool dynamic = !callback.is_none();
    // Covers only obtaining the options. Errors from sanitising or serialising them later on are
    // not turned into a failure entry.
    try {
        options = dynamic ? call_callback(callback, params, {p.entity_id, p.entity_name, p.workspace_id})
                          : field_attr(self, QX_NAME("_options"));
    } catch (py::error_already_set& e) {
        // Lets exceptions outside Exception, such as KeyboardInterrupt and SystemExit, pass
        // through. Any other one leaves an empty list and a failure entry, so the field can still
        // be shown.
        if (!e.matches(PyExc_Exception)) throw;
        failure = callback_failure("options", e);
        options = py::list();
    }
    py::object label = field_attr(self, QX_NAME("_ui_name"));
    // Asked once, before the rows are walked, as the answer holds for the field and not for a
    // single row.
    bool own_sanitizing = qx::object_keeps(self, own_sanitize);
    auto sanitized = [&](py::handle list) {
        if (!own_sanitizing) {
            AppCall app;
            return self.attr(QX_NAME("_sanitize_and_check_options"))(list, label);
        }
        return SelectField_sanitize_and_check_options({list, label});
    };
    // The first item decides between the two forms: [['a'], ['b', 'c']] holds options for two
    // rows, while ['a', 'b'] is one list shared by all rows. The test for emptiness must come
    // first, because fetching item 0 of an empty list raises an IndexError.
    if (!dynamic_array_name.is_none() && qx::truthy(options) &&
        PyList_Check(qx::steal(PySequence_GetItem(options.ptr(), 0)).ptr())) {
        py::object rows = read_key(params, dynamic_array_name);
        py::list result;
        // Each row is sanitised by itself, so the same value may occur in several rows without
        // counting as a duplicate.
        for (py::handle row_options : options) result.append(serialized(sanitized(row_options), params));
        // Suppose the array has three rows and the callback returns [['a'], ['b']]: 2 differs from
        // 3, so the flat list for 'a' is returned together with a failure entry. The count is
        // compared only for callbacks.
        if (dynamic && py::len(result) != py::len(rows)) {
            warn("Callback function '" + qx::shown(callback.attr(QX_NAME("__name__"))) +
                 "' used to set the options of a selection field within a dynamic array does not evaluate to the "
                 "correct amount of rows. Options of first row will be set for each row.");
            py::dict entry;
            qx::set_item(entry, QX_NAME("origin"), py::str("options"));
            // None means that there is no message text for the user; the explanation goes into the
            // warning above.
            qx::set_item(entry, QX_NAME("message"), py::none());
            failure = std::move(entry);
            // Item 0 exists, because this branch is entered only with at least one row of options.
            // It is returned without the outer list, in the form of options shared by all rows.
            return py::make_tuple(result[py::int_(0)], failure);
        }
        return py::make_tuple(result, failure);
    }
    return py::make_tuple(serialized(sanitized(options), params), failure);
}

// ---- OptionField, MultiSelectField, AutocompleteField ----------------------------------------

// What the concrete constructors hand on to _SelectField beside their own parameters.
declared::Arg multiple(bool value) { return {.name = "multiple", .constant = py::bool_(value)}; }

QX_PARAMS(OptionFieldVariantParams, self, ui_name, options, name, prefix, suffix, default_, visible, flex, description,
          variant);
// Runs after the base constructor, so the other parameters have been processed by then; raising
// here still makes the constructor call fail. The comparison is by equality and case-sensitive.
py::object OptionField_check_variant(const OptionFieldVariantParams& p) {
    py::handle variant = p.variant;
    if (!qx::equal(variant, QX_NAME("standard")) && !qx::equal(variant, QX_NAME("radio")) &&
        !qx::equal(variant, QX_NAME("radio-inline")))
        qx::raise(PyExc_ValueError, "OptionField '" + qx::shown(variant) + "' is not a valid variant.");
    return py::none();
}

QX_SIGNATURE(OptionFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Extends the shared description instead of building its own, so changes to SelectField_describe
// carry over. The two extra keys come after those already present.
py::object OptionField_describe(const OptionFieldDescribeParams& p) {
    py::handle self = p.self;
    py::object d = describe_base(OptionField_cls, self, p.name, py::handle(), py::handle());
    qx::set_item(d, QX_NAME("variant"), field_attr(self, QX_NAME("_variant")));
    qx::set_item(d, QX_NAME("autoselect_single_option"), field_attr(self, QX_NAME("_autoselect_single_option")));
    return d;
}

// The default handed on by MultiSelectField: an empty list for a false one.
QX_PARAMS(MultiSelectFieldDefaultParams, self, ui_name, options, name, prefix, suffix, default_);
py::object MultiSelectField_default(const MultiSelectFieldDefaultParams& p) {
    // None, '' and 0 all become an empty list, created anew on each call so that fields do not
    // share one. A non-empty list is handed on as the same object.
    return qx::truthy(p.default_) ? qx::borrow(p.default_) : py::list();
}

// ---- OptionListElement -----------------------------------------------------------------------

QX_SIGNATURE(OptionListElementInitParams,
             "(self, value: Union[float, str], label: str = None, "
             "visible: Union[bool, 'BoolOperator', 'Lookup', 'FunctionLookup'] = True)");
// The checks come before the first assignment, so a refused value leaves the object without any of
// the three attributes.
py::object OptionListElement_init(const OptionListElementInitParams& p) {
    py::handle self = p.self, value = p.value, label = p.label;
    // Tested before the type, so an empty text gives a ValueError and not a TypeError. The
    // sanitiser catches both.
    if (qx::equal(value, QX_NAME(""))) qx::raise(PyExc_ValueError, "Empty string is not allowed as value.");
    PyObject* v = value.ptr();
    // The exact checks refuse subclasses as well: True is an instance of int but is not accepted
    // as a value.
    if (!PyLong_CheckExact(v) && !PyFloat_CheckExact(v) && !PyUnicode_CheckExact(v))
        qx::raise(PyExc_TypeError,
                  "You are using an OptionListElement value which is not one of types 'int' | 'float' | 'str'.");
    // A label of another type draws only a warning and is stored unchanged.
    if (!label.is_none() && !PyUnicode_Check(label.ptr()))
        warn("You are using a an OptionListElement label ('" + qx::shown(label) + "') which is not of type 'str'!");
    self.attr(QX_NAME("_value")) = value;
    // Only None is replaced by the value's text, so 2.0 gets the label '2.0', while an explicit
    // empty label stays empty.
    self.attr(QX_NAME("_label")) = label.is_none() ? py::str(value) : borrow(label);
    self.attr(QX_NAME("_visible")) = p.visible;
    return py::none();
}

py::object OptionListElement_label(const qx::Self& p) { return p.self.attr(QX_NAME("_label")); }

// Serves both as the getter of the Python property and as the direct route in option_value.
py::object OptionListElement_value(const qx::Self& p) { return field_attr(p.self, QX_NAME("_value")); }

QX_SIGNATURE(OptionListElementIsVisibleParams, "(self, params: Union[dict, Munch]) -> bool");
// `_is_visible` receives only the parameters, so the context is filled with entity id 1, entity
// name 'entity' and workspace id 1, in the order used for options callbacks. A `visible` that
// reads this context gets these values and not those of the entity being shown.
py::object OptionListElement_is_visible(const OptionListElementIsVisibleParams& p) {
    py::handle placeholder_id = QX_ONCE(py::int_(1)), placeholder_name = QX_ONCE(py::str("entity"));
    return field_valid_visible(field_attr(p.self, QX_NAME("_visible")), p.params,
                               {placeholder_id, placeholder_name, placeholder_id});
}

// {"label": ..., "value": ..., "visible": self._is_visible(params)}, `own_is_visible` when that is
// known to be the kit's member.
py::object option_entry(py::handle self, py::handle params, bool own_is_visible) {
    py::dict d;
    qx::set_item(d, QX_NAME("label"), field_attr(self, QX_NAME("_label")));
    qx::set_item(d, QX_NAME("value"), field_attr(self, QX_NAME("_value")));
    // The flag spares a second lookup when the caller has already checked the member.
    if (own_is_visible || qx::object_keeps(self, own_option_is_visible)) {
        qx::set_item(d, QX_NAME("visible"), OptionListElement_is_visible({self, params}));
    } else {
        AppCall app;
        qx::set_item(d, QX_NAME("visible"), self.attr(QX_NAME("_is_visible"))(params));
    }
    return d;
}

py::object OptionListElement_serialize(const OptionListElementSerializeParams& p) {
    // False, because Python may call this on an instance of a subclass with its own `_is_visible`.
    return option_entry(p.self, p.params, false);
}

// Returns the comparison's result object as it is, without forcing it to a bool.
py::object compare(py::handle a, py::handle b) { return qx::steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ)); }

// Equal to a text or to another option when both the value and the label are equal.
QX_SIGNATURE(OptionListElementEqParams, "(self, other: object) -> bool");
// A text is compared with the value and with the label: OptionListElement('apple') equals 'apple',
// but with the label 'Apple' it does not, and OptionListElement(33) differs from '33' because the
// number is not a text. Visibility plays no part.
py::object OptionListElement_eq(const OptionListElementEqParams& p) {
    py::handle self = p.self, other = p.other;
    py::object other_value, other_label;
    if (PyUnicode_CheckExact(other.ptr())) {
        other_value = other_label = borrow(other);
    } else if (Py_TYPE(other.ptr()) == reinterpret_cast<PyTypeObject*>(OptionListElement_cls.ptr())) {
        other_value = other.attr(QX_NAME("_value"));
        other_label = other.attr(QX_NAME("_label"));
    } else {
        // False and not NotImplemented, so Python takes this as the final answer and does not go
        // on to ask the other operand.
        return py::bool_(false);
    }
    py::object same_value = compare(self.attr(QX_NAME("_value")), other_value);
    // Works like Python's `and`: the first false result is returned and the labels are then not
    // compared.
    if (!qx::truthy(same_value)) return same_value;
    return compare(self.attr(QX_NAME("_label")), other_label);
}

// ---- documentation ---------------------------------------------------------------------------

const char* const OPTION_FIELD_DOC =
    R"(Present dropdown list with options for user. If there is only one option, this option
is automatically selected. For multiple selection use :class:`MultiSelectField`.

Example::

    field = OptionField('Available options', options=['Option 1', 'Option 2'], default='Option 1')

With the value stored in the params differing from the label shown::

    _options = [OptionListElement('option_1', 'Option 1'), OptionListElement('option_2', 'Option 2')]
    field = OptionField('Available options', options=_options, default='option_1')

The value in the params is the value of the chosen option, or None when nothing is chosen.
)";

const char* const OPTION_FIELD_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param options: a list of numbers, strings or OptionListElement objects, or a callback that returns one.
:param default: value of the preselected option.
:param variant: the look of the field: 'standard' (drop-down list), 'radio' (radio buttons, one below
    the other) or 'radio-inline' (radio buttons side by side); both radio variants are ignored in a Table.
:param autoselect_single_option: True to select the option automatically whenever exactly one option is
    available, also when a callback narrows the options to one; False leaves a single option unselected.
    In both cases, when changed options no longer hold the selected value, the interface marks it as no
    longer available.
)";

const char* const MULTI_SELECT_DOC =
    R"(Present dropdown list with options for user, in which multiple options can be selected.
If there is only one option, this option is not automatically selected.

Example::

    field = MultiSelectField('Available options', options=['Option 1', 'Option 2'], default=['Option 1'])

With the values stored in the params differing from the labels shown::

    _options = [OptionListElement('option_1', 'Option 1'), OptionListElement('option_2', 'Option 2')]
    field = MultiSelectField('Available options', options=_options, default=['option_1'])

The value in the params is the list of the values of the chosen options, an empty list when nothing
is chosen.
)";

const char* const AUTOCOMPLETE_DOC =
    R"(Similar to :class:`OptionField`, except for two differences: the user can type to search
for an option, and a single option is not preselected.

Example::

    field = AutocompleteField('Available options', options=['Option 1', 'Option 2'], default='Option 1')

With the value stored in the params differing from the label shown::

    _options = [OptionListElement('option_1', 'Option 1'), OptionListElement('option_2', 'Option 2')]
    field = AutocompleteField('Available options', options=_options, default='option_1')

The value in the params is the value of the chosen option, or None when nothing is chosen.
)";

// Shared by MultiSelectField and AutocompleteField, which add no parameters of their own.
const char* const SELECT_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param options: a list of numbers, strings or OptionListElement objects, or a callback that returns one.
:param default: value or values of the preselected options.
)";

const char* const SANITIZE_DOC =
    R"(Checks the options and removes repeated values: of equal values only the first is used,
the others are dropped with a warning. Options of mixed types draw a warning.)";

const char* const HANDLE_OPTIONS_DOC =
    R"(Evaluates the options of a callback, catching (and logging) any exception: returns
(options, exception), where the exception is None or {"origin": "options", "message": the text of a
UserError, else None}.)";

const char* const OPTION_LIST_ELEMENT_INIT_DOC = R"(Create an option which can be used inside an OptionField.

Example::

    OptionListElement('apple')             # value 'apple', label 'apple'
    OptionListElement(33)                  # value 33, label '33'
    OptionListElement('apple', 'Apple')    # value 'apple', label 'Apple'

:param value: the identifier under which the chosen option is stored and retrieved: a text or a number.
:param label: the text shown to the user; when absent, the value as text.
:param visible: whether the option is shown; mostly used with a constraint.
)";

// Spliced into the signatures of the base and of the concrete classes, which keeps their options
// annotation the same.
const char* const OPTIONS_SIG = "Union[List[Union[float, str, 'OptionListElement']], Callable]";

}  // namespace

// Field_cls must be bound before this runs. The base class is built and its handle set first,
// because the concrete classes name it as their base.
void init_select_fields(qx::Module& m) {
    // The signature strings are named locals so that the pointers from `c_str()` stay valid while
    // declared::init uses them.
    const std::string base_init =
        qx::cat({"(self, *, ui_name: str, name: Optional[str], prefix: Optional[str], suffix: Optional[str], "
                 "options: ",
                 OPTIONS_SIG,
                 ", default: Optional[Union[List[Union[float, str]], float, str]], flex: Optional[int], "
                 "visible: VisibleType, multiple: bool = True, description: str = None)"});
    qx::Class select(m, "_SelectField", py::make_tuple(Field_cls, qx::import<"abc">().attr("ABC")));
    select.doc("Base-class for fields with distinct choices.");
    // `options` is exempt from plain storing because SelectField_store_options divides it over
    // `_options` and `_dynamic_options`. The class is given by address, since its handle is bound
    // only after the build below.
    declared::init(select, {.signature = base_init.c_str(),
                            .base = Field_cls,
                            .cls = &SelectField_cls,
                            .in_base_order = true,
                            .unstored = {"options"},
                            .then = SelectField_store_options});
    def_abstract_type(select, SelectField_type, "Type of select field, required for frontend.");
    select.def({"_generate_entity_type", SelectField_describe})
        .def({"_generate",
              "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
              "dynamic_array_name: str = None) -> Dict[str, Any]",
              whole_state<select_state>})
        .def_static({"_sanitize_and_check_options", SelectField_sanitize_and_check_options, SANITIZE_DOC})
        .def({"_handle_options_constraint", SelectField_handle_options_constraint, HANDLE_OPTIONS_DOC});
    SelectField_cls = qx::keep(select.build());
    register_field_hooks(SelectField_cls, SelectField_describe, whole_state<select_state>, split_state<select_state>);
    // Taken from the finished class, so these lines must follow the build. Later calls compare an
    // object's members with them to detect overrides.
    own_handle_options = qx::Own::member(SelectField_cls, QX_NAME("_handle_options_constraint"));
    own_sanitize = qx::Own::member(SelectField_cls, QX_NAME("_sanitize_and_check_options"));
    py::tuple base = py::make_tuple(SelectField_cls);

    // Builds the signature shared by the concrete classes: everything up to `flex` may be given by
    // position, the rest by keyword only. Extra parameters follow `description`, so they are
    // keyword-only as well, and an empty text adds none.
    auto concrete_init = [&](const char* default_annotation, const char* keyword_only) {
        return qx::cat({"(self, ui_name: str, options: ", OPTIONS_SIG,
                        ", name: str = None, prefix: str = None, suffix: str = None, default: ", default_annotation,
                        " = None, visible: VisibleType = True, flex: int = None, *, description: str = None",
                        keyword_only, ")"});
    };
    const std::string option_init =
        concrete_init("Union[float, str]", ", variant: str = 'standard', autoselect_single_option: bool = False");
    qx::Class option(m, "OptionField", base);
    option.doc(OPTION_FIELD_DOC).attr("_type", py::str("select"));
    // `multiple` is handed to the base as a constant and is missing from the signature, so a
    // caller cannot make this field accept several values.
    declared::init(option, {.signature = option_init.c_str(),
                            .doc = OPTION_FIELD_INIT_DOC,
                            .base = SelectField_cls,
                            .cls = &OptionField_cls,
                            .in_base_order = true,
                            .keywords = {multiple(false)},
                            .after_base = OptionField_check_variant});
    option.def({"_generate_entity_type", OptionField_describe});
    OptionField_cls = qx::keep(option.build());
    // Only the description differs from the base, so no state hook is registered here;
    // select_state still produces the options.
    register_hook(OptionField_cls, QX_NAME("_generate_entity_type"), Hook::Describe, OptionField_describe);

    const std::string multi_init = concrete_init("List[Union[float, str]]", "");
    qx::Class multi(m, "MultiSelectField", base);
    // The same type text as OptionField; the `multiple` entry in the description tells the two
    // apart.
    multi.doc(MULTI_SELECT_DOC).attr("_type", py::str("select"));
    declared::init(multi, {.signature = multi_init.c_str(),
                           .doc = SELECT_INIT_DOC,
                           .base = SelectField_cls,
                           .cls = &MultiSelectField_cls,
                           .in_base_order = true,
                           .keywords = {{.name = "default", .value = MultiSelectField_default}, multiple(true)}});
    MultiSelectField_cls = qx::keep(multi.build());
    // The alias is the same class object, so instance tests give the same result under either
    // name.
    m.attr("MultipleSelectField") = MultiSelectField_cls;

    const std::string autocomplete_init = concrete_init("Union[float, str]", "");
    qx::Class autocomplete(m, "AutocompleteField", base);
    // Apart from this type text, its documentation and its signature, the class adds nothing to
    // the base.
    autocomplete.doc(AUTOCOMPLETE_DOC).attr("_type", py::str("autocomplete"));
    declared::init(autocomplete, {.signature = autocomplete_init.c_str(),
                                  .doc = SELECT_INIT_DOC,
                                  .base = SelectField_cls,
                                  .cls = &AutocompleteField_cls,
                                  .in_base_order = true,
                                  .keywords = {multiple(false)}});
    AutocompleteField_cls = qx::keep(autocomplete.build());
}

// Must have run before a selection field is constructed with a list, because sanitising tests and
// creates options through OptionListElement_cls.
void init_option_list_element(qx::Module& m) {
    qx::Class element(m, "OptionListElement");
    element.def({"__init__", OptionListElement_init, OPTION_LIST_ELEMENT_INIT_DOC});
    // Read-only properties whose getters carry their result annotations.
    py::handle property = reinterpret_cast<PyObject*>(&PyProperty_Type);
    element
        .attr("label",
              property(qx::function(m, {"label", "(self) -> str", OptionListElement_label}, "OptionListElement.label")))
        .attr("value", property(qx::function(m, {"value", "(self) -> Union[float, str]", OptionListElement_value},
                                             "OptionListElement.value")))
        .def({"_is_visible", OptionListElement_is_visible, "The visibility of the option for the given parameter set."})
        .def({"_serialize", OptionListElement_serialize,
              "Convert option to a dictionary format which is used for communication with the frontend."})
        .def({"__eq__", OptionListElement_eq});
    OptionListElement_cls = qx::keep(element.build());
    // Holds the property object from the finished class, not a value, so that option_value can
    // tell whether a subclass has replaced it.
    own_value_property = qx::Own::member(OptionListElement_cls, QX_NAME("value"));
    own_option_serialize = qx::Own::member(OptionListElement_cls, QX_NAME("_serialize"));
    own_option_is_visible = qx::Own::member(OptionListElement_cls, QX_NAME("_is_visible"));
}

}  // namespace parametrization
