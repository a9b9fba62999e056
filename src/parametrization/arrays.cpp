// Members made of rows: DynamicArray (rows of fields, with row limits) and Table (alias
// TableInput; a grid of supported column fields).
#include "buttons.h"
#include "declared.h"
#include "field.h"
#include "nesting.h"
#include "params.h"
#include "reference_fields.h"
#include "select_fields.h"
#include "text_fields.h"
#include "value_fields.h"
#include "qx_signatures.h"

namespace parametrization {
namespace {

using qx::borrow;

// Builds the Python classes DynamicArray and Table, whose members form the fields of a row. Their
// constructors check and store settings; the describe functions turn these into a dict without
// looking at params, and the generate functions start from such a description and add what depends
// on params. Members are reached through their own Python methods, so what they return is nested
// in the dict of the array or table. Failures of callbacks travel upwards as lists, relabelled at
// each level. The init functions fill the two class handles, and the array's constructor needs its
// handle to find its base.
py::handle DynamicArray_cls, Table_cls;

// "<path>.<key>"
std::string dotted(py::handle path, py::handle key) { return qx::str(path) + "." + qx::str(key); }

// getattr(obj, "_name", None) when it is truthy and holds a ".".
bool dotted_name(py::handle member) {
    py::object name = py::getattr(member, QX_NAME("_name"), py::none());
    if (!qx::truthy(name)) return false;
    // On a str this is a substring test: "soil.depth" gives 1 and "depth" gives 0. A truthy name
    // without a membership test, such as the number 5, gives -1, and its TypeError is passed on.
    int found = PySequence_Contains(name.ptr(), QX_NAME(".").ptr());
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

// Every row of `rows` encoded by `_serialize_params`, in a new list; [] when `rows` is falsy.
py::list encoded_rows(py::handle rows) {
    // A default of None is thus stored as a list too, which lets DynamicArray_generate take its
    // length without a check.
    py::list out;
    if (!qx::truthy(rows)) return out;
    py::object serialize = ns[QX_NAME("_serialize_params")];
    for (py::handle row : rows) out.append(serialize(row));
    return out;
}

// member._generate_entity_type(key, view_methods=..., settings=...)
py::object describe_row_member(py::handle member, py::handle key, py::handle view_methods, py::handle settings,
                               WalkState& w) {
    // The vectorcall layout is the receiver first, then the positional arguments, then the keyword
    // values. The count of 2 below covers member and key; view_methods and settings are matched to
    // names by position, so both orders must change together.
    PyObject* args[] = {member.ptr(), key.ptr(), view_methods.ptr(), settings.ptr()};
    py::handle names = QX_ONCE(py::make_tuple(py::handle(QX_NAME("view_methods")), py::handle(QX_NAME("settings"))));
    qx::Nesting level(w.nesting, FORM_LEVEL);  // a member may be the array itself
    AppCall app;
    return qx::steal(PyObject_VectorcallMethod(QX_NAME("_generate_entity_type").ptr(), args,
                                               2 | PY_VECTORCALL_ARGUMENTS_OFFSET, names.ptr()));
}

// member._generate(key, params, dynamic_array_name=..., entity_id=..., entity_name=..., workspace_id=...)
py::object evaluate_row_member(py::handle member, py::handle key, py::handle params, py::handle dynamic_array_name,
                               const CallbackContext& ctx, WalkState& w) {
    // Three positional values here (member, key, params) and four keyword values, which must stand
    // in the order of the names below. A new keyword goes at the end of both; a new positional
    // argument also raises the count of 3.
    PyObject* args[] = {member.ptr(),          key.ptr(),
                        params.ptr(),          dynamic_array_name.ptr(),
                        ctx.entity_id.ptr(),   ctx.entity_name.ptr(),
                        ctx.workspace_id.ptr()};
    py::handle names =
        QX_ONCE(py::make_tuple(py::handle(QX_NAME("dynamic_array_name")), py::handle(QX_NAME("entity_id")),
                               py::handle(QX_NAME("entity_name")), py::handle(QX_NAME("workspace_id"))));
    // A local, like app below, so both last until the member's call has returned.
    qx::Nesting level(w.nesting, FORM_LEVEL);
    AppCall app;
    return qx::steal(
        PyObject_VectorcallMethod(QX_NAME("_generate").ptr(), args, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, names.ptr()));
}

// mapping.get(key, default)
py::object get_or(py::handle mapping, const qx::Name& key, py::object fallback) {
    // Calls the object's own get method, so the mapping need not be a plain dict. The fallback is
    // built by the caller even when the key is present.
    return mapping.attr(QX_NAME("get"))(py::handle(key), fallback);
}

// {"label": label, "parametrization_path": path, "message": entry["message"]} for each entry.
void relabel(py::list& into, py::handle entries, py::handle label, py::handle path) {
    // Mind the order: append_summary takes the entries last, after label and path, while relabel
    // takes them second.
    append_summary(into, label, path, entries);
}

// ---- DynamicArray ----------------------------------------------------------------------------

QX_SIGNATURE(DynamicArrayInitParams,
             "(self, ui_name: str, min: Union[int, Lookup, FunctionLookup, Callable] = None, "
             "max: Union[int, Lookup, FunctionLookup, Callable] = None, "
             "copylast: bool = None, "
             "visible: Union[bool, BoolOperator, Lookup, FunctionLookup, Callable] = True, "
             "default: List[dict] = None, *, name: str = None, description: str = None, "
             "row_label: str = None)");
py::object DynamicArray_init(const DynamicArrayInitParams& p) {
    py::handle self = p.self, ui_name = p.ui_name, min = p.min, max = p.max, visible = p.visible,
               description = p.description, row_label = p.row_label;
    // The lookup starts from DynamicArray_cls and not from the type of self. With an app's
    // subclass, the type of self would lead back to this constructor and recurse without end.
    qx::super(DynamicArray_cls, self).attr(QX_NAME("__init__"))();
    // The limits of 30 and 200 characters are also stated in DYNAMIC_ARRAY_INIT_DOC, so a change
    // here needs one there.
    check_text_length(row_label, "row_label", "DynamicArray", ui_name, 30);
    check_text_length(description, "description", "DynamicArray", ui_name, 200);
    // The three settings that may be callbacks are checked at construction, where the app's author
    // sees the error, and not first when _generate evaluates them.
    check_callback_signature(visible, ui_name);
    check_callback_signature(min, ui_name);
    check_callback_signature(max, ui_name);
    // Encoded before anything is stored: a row that cannot be encoded leaves no half-made array.
    py::list rows = encoded_rows(p.default_);
    self.attr(QX_NAME("_ui_name")) = ui_name;
    self.attr(QX_NAME("_name")) = p.name;
    self.attr(QX_NAME("_description")) = description;
    self.attr(QX_NAME("_min")) = min;
    self.attr(QX_NAME("_max")) = max;
    self.attr(QX_NAME("_copylast")) = p.copylast;
    self.attr(QX_NAME("_visible")) = visible;
    self.attr(QX_NAME("_default")) = rows;
    self.attr(QX_NAME("_row_label")) = row_label;
    return py::none();
}

// cls points at the class handle instead of copying it, so the handle is read when a member is
// checked. A copy would hold whatever the handle held when this table was set up, possibly before
// the class existed. The message ends in an open quote, which the caller closes after the field's
// path.
struct Refusal {
    py::handle* cls;
    const char* message;
};
// Tried from the top for each member; the first match raises, so its message is the one shown.
const Refusal kRefused[] = {
    {&ActionButtonBase_cls, "Action buttons are not allowed in a dynamic array. Please remove field '"},
    {&HiddenField_cls, "A HiddenField is not allowed in a dynamic array. Please remove field '"},
    {&Text_cls, "A Text is not allowed in a dynamic array. Please remove field '"},
    {&ChildEntityManager_cls, "A ChildEntityManager is not allowed in a dynamic array. Please remove field '"},
    {&Image_cls, "An Image is not allowed in a dynamic array. Please remove field '"},
};

QX_SIGNATURE(DynamicArrayDescribeParams,
             "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
             "settings: Optional[_EntityTypeSettings] = None) -> dict");
// Gives the part of the array that is known without params. The limits and the visibility are left
// out because they may be callbacks; DynamicArray_generate evaluates them and adds them to this
// dict.
py::object DynamicArray_describe(const DynamicArrayDescribeParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods, settings = p.settings;
    WalkState w;
    py::list items;
    for (auto& [key, member] : group_members(self)) {
        // The refusals come before the member describes itself, so a forbidden member stops the
        // walk at once. The message names the full path: member depth of the array layers is
        // reported as 'layers.depth'.
        for (const Refusal& refusal : kRefused)
            if (instance_of(member, *refusal.cls, w.members))
                qx::raise(PyExc_ValueError, refusal.message + dotted(name, key) + "'.");
        if (dotted_name(member))
            qx::raise(PyExc_ValueError,
                      "Setting 'name' using dot-notation of a field within a dynamic array is not supported. Please "
                      "fix field '" +
                          dotted(name, key) + "'.");
        items.append(describe_row_member(member, key, view_methods, settings, w));
    }
    py::dict options;
    py::object copylast = self.attr(QX_NAME("_copylast"));
    // None means not set and leaves the key out, whereas an explicit False is passed on. The two
    // cases stay distinct in the result.
    if (!copylast.is_none()) qx::set_item(options, QX_NAME("copylast"), copylast);
    py::object own_name = self.attr(QX_NAME("_name"));
    py::dict d;
    qx::set_item(d, QX_NAME("ui_name"), self.attr(QX_NAME("_ui_name")));
    // A name given by the app wins; None and an empty string fall back to the member's path. An
    // array at layers with name='soil.rows' gets the name soil.rows but keeps layers as its
    // parametrization_path.
    qx::set_item(d, QX_NAME("name"), qx::truthy(own_name) ? own_name : borrow(name));
    qx::set_item(d, QX_NAME("description"), self.attr(QX_NAME("_description")));
    qx::set_item(d, QX_NAME("row_label"), self.attr(QX_NAME("_row_label")));
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    qx::set_item(d, QX_NAME("dynamic"), py::bool_(true));
    qx::set_item(d, QX_NAME("options"), options);
    qx::set_item(d, QX_NAME("arrayItems"), items);
    qx::set_item(d, QX_NAME("default"), self.attr(QX_NAME("_default")));
    describe_tail(d);
    return d;
}

// Warns when the default rows do not fit a limit; a limit that does not compare with a count warns nothing.
void check_default_rows(py::handle self, Py_ssize_t rows, py::handle limit, bool is_min) {
    py::int_ count(rows);
    // One "less than" serves both limits by swapping the operands: count < minimum or maximum <
    // count. With 2 default rows, a minimum of 3 gives 2 < 3 and warns, while a maximum of 2 gives
    // 2 < 2 and does not.
    int r = PyObject_RichCompareBool(is_min ? count.ptr() : limit.ptr(), is_min ? limit.ptr() : count.ptr(), Py_LT);
    if (r < 0) {
        // A limit of a type that has no order with int raises TypeError, which must be cleared
        // before returning: an exception left pending would surface in some later, unrelated
        // Python call. Other errors come from the limit's own comparison and are passed on.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        return;
    }
    // No default rows at all means that none were provided, which is no mistake, so a minimum of 1
    // does not warn for an empty default.
    if (!r || (is_min && rows == 0)) return;
    warn(std::string(is_min ? "There are not enough" : "There are too many") +
         " default values provided for dynamic array `" + qx::shown(self.attr(QX_NAME("_ui_name"))) +
         "`. Default values: " + std::to_string(rows) + (is_min ? ", minimum length " : ", maximum length ") +
         qx::shown(limit) + ".");
}

QX_SIGNATURE(DynamicArrayGenerateParams,
             "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, "
             "workspace_id: int) -> dict");
// Evaluates the members first, then the limits and the visibility, and writes the results over the
// description. The failures keep that order: members, minimum, maximum, visibility.
py::object DynamicArray_generate(const DynamicArrayGenerateParams& p) {
    py::handle self = p.self, name = p.name, params = p.params;
    CallbackContext ctx = context(p);
    WalkState w;
    py::object spec = describe_member(self, name, w);
    py::list failures, items;
    py::object own_name = self.attr(QX_NAME("_name"));
    // The same choice as for "name" in DynamicArray_describe. The members receive this key as
    // dynamic_array_name, so the two places must agree.
    py::object rows_key = qx::truthy(own_name) ? own_name : borrow(name);
    py::object label = spec[py::handle(QX_NAME("ui_name"))];
    // The loop runs over the members and not over the rows: a member is evaluated once for the
    // whole array, with the full params and the array's key.
    for (auto& [key, member] : group_members(self)) {
        py::object result = evaluate_row_member(member, key, params, rows_key, ctx, w);
        py::object state = result[py::handle(QX_NAME("parametrization"))];
        items.append(state);
        // Failures are taken from the member's state and filed under the array's own label and
        // path, so the member's key does not appear in the new entry.
        relabel(failures, get_or(state, QX_NAME("callback_exceptions"), py::list()), label, name);
    }
    // The handlers return a pair, (limit, None) or (None, failure), so an exception in a limit
    // callback does not stop the rest of the form from being evaluated.
    py::object minimum = take(call_method(self, QX_NAME("_handle_min_constraint"), {params}, ctx), failures);
    py::object maximum = take(call_method(self, QX_NAME("_handle_max_constraint"), {params}, ctx), failures);
    // The array itself is not inside a row, so None stands where Table_generate passes the name of
    // the array around it.
    auto [visible, visibility_failure] =
        handle_visible_constraint(self.attr(QX_NAME("_visible")), params, py::none(), ctx);
    if (qx::truthy(visibility_failure)) failures.append(visibility_failure);
    Py_ssize_t rows = py::len(self.attr(QX_NAME("_default")));
    // The limits go into a new dict that starts with the described options and replaces them
    // below, so the described dict is not written to. With copylast=True and a minimum of 1 the
    // result is {"copylast": True, "min": 1}.
    py::dict options;
    py::object static_options = get_or(spec, QX_NAME("options"), py::dict());
    if (PyDict_Update(options.ptr(), static_options.ptr()) < 0) throw py::error_already_set();
    // A limit of None gives no key in the options, and the default rows are not compared with it.
    if (!minimum.is_none()) {
        qx::set_item(options, QX_NAME("min"), minimum);
        check_default_rows(self, rows, minimum, true);
    }
    if (!maximum.is_none()) {
        qx::set_item(options, QX_NAME("max"), maximum);
        check_default_rows(self, rows, maximum, false);
    }
    qx::set_item(spec, QX_NAME("arrayItems"), items);
    qx::set_item(spec, QX_NAME("visible"), visible);
    qx::set_item(spec, QX_NAME("options"), options);
    qx::set_item(spec, QX_NAME("callback_exceptions"), failures);
    // The failures are reported twice: in full inside the array's own state, and here as a summary
    // under the array's label for whoever called _generate.
    py::list summary;
    relabel(summary, failures, self.attr(QX_NAME("_ui_name")), name);
    py::dict out;
    qx::set_item(out, QX_NAME("parametrization"), spec);
    qx::set_item(out, QX_NAME("callback_exceptions"), summary);
    return out;
}

QX_SIGNATURE(DynamicArrayHandleMinMaxConstraintParams,
             "(self, params: Munch, *, origin: str, entity_id: int, "
             "entity_name: str, "
             "workspace_id: int) -> Tuple[Optional[float], Optional[dict]]");
py::object DynamicArray_handle_min_max_constraint(const DynamicArrayHandleMinMaxConstraintParams& p) {
    py::handle self = p.self, params = p.params, origin = p.origin;
    bool is_min = qx::equal(origin, QX_NAME("min"));
    // Raised outside the try block on purpose of control flow: a wrong origin reaches the caller
    // as a ValueError instead of coming back as a failed limit.
    if (!is_min && !qx::equal(origin, QX_NAME("max"))) qx::raise(PyExc_ValueError, "'origin' should be 'min' or 'max'");
    try {
        py::object limit = get_min_max(self.attr(is_min ? QX_NAME("_min") : QX_NAME("_max")), params, py::none(),
                                       {p.entity_id, p.entity_name, p.workspace_id});
        return py::make_tuple(limit, py::none());
    } catch (py::error_already_set& e) {
        // Errors derived from Exception become a failure entry beside a limit of None.
        // KeyboardInterrupt and SystemExit are not derived from it and go on, so evaluation can
        // still be stopped.
        if (!e.matches(PyExc_Exception)) throw;
        return py::make_tuple(py::none(), callback_failure(is_min ? "min" : "max", e));
    }
}

// The limit that the handler reports as its origin.
QX_PARAMS(DynamicArrayHandleLimitParams, self, params, entity_id, entity_name, workspace_id);
// Bound twice in init_dynamic_array, once for each limit. Both go through the Python method
// _handle_min_max_constraint, so the evaluation and the handling of failures exist in one place.
template <bool Max>
py::object DynamicArray_handle_limit(const DynamicArrayHandleLimitParams& p) {
    return call_method(p.self, QX_NAME("_handle_min_max_constraint"), {p.params}, context(p), py::handle(),
                       Max ? QX_NAME("max") : QX_NAME("min"));
}

// ---- Table -----------------------------------------------------------------------------------

// The default handed on to Field: its rows, encoded before anything is stored (a row that cannot be
// encoded leaves no half-made table); the attribute group's constructor then runs, before Field's.
QX_PARAMS(TableDefaultParams, self, ui_name, name, default_);
py::object Table_default(const TableDefaultParams& p) {
    py::list rows = encoded_rows(p.default_);
    AttrGroup_cls.attr(QX_NAME("__init__"))(p.self);
    return rows;
}

bool is_number(py::handle value) {
    // numbers.Number covers int, float and Decimal, and bool as a subclass of int. An option value
    // of True therefore counts as a number, while the string "1" does not.
    py::handle number = QX_ONCE(ns[QX_NAME("numbers")].attr(QX_NAME("Number")));
    return instance_of(value, number);
}

void warn_numeric_options(py::handle name, py::handle key) {
    warn("Consider fixing field '" + dotted(name, key) +
         "': Using a number as an option value within a table can lead to unexpected behavior when copy-pasting "
         "data. Using a string value instead will behave most robust.");
}

// The supported columns of the table, (key, column); every unsupported one warned about.
std::vector<std::pair<py::object, py::object>> columns_of(py::handle self) {
    std::vector<std::pair<py::object, py::object>> out;
    py::object fields = self.attr(QX_NAME("_SUPPORTED_FIELDS"));
    for (auto& [key, element] : group_members(self)) {
        // The test is on the exact type, not on inheritance: an app's subclass of TextField is not
        // in the set, so it is warned about and dropped. The set is read through self, so a
        // subclass of Table can supply its own.
        int r = PySequence_Contains(fields.ptr(), reinterpret_cast<PyObject*>(Py_TYPE(element.ptr())));
        if (r < 0) throw py::error_already_set();
        if (!r) {
            warn("Field of type '" + qx::shown(py::type::handle_of(element)) + "' not allowed in a table, '" +
                 qx::shown(key) + "' will be ignored.");
            continue;
        }
        out.emplace_back(key, element);
    }
    return out;
}

// getattr(column, name, fallback)
py::object setting_of(py::handle column, const qx::Name& name, py::handle fallback) {
    return py::getattr(column, name, fallback);
}

QX_SIGNATURE(TableValidateColumnParams, "(self, field_name: str) -> None");
py::object Table_validate_column(const TableValidateColumnParams& p) {
    py::handle self = p.self, field_name = p.field_name;
    // The column is looked up by its key in the group's attributes, so field_name must be a key
    // that the table holds. What follows only warns and changes nothing on the column.
    py::object column = self.attr(QX_NAME("_attrs"))[field_name];
    std::string key = qx::str(field_name);
    py::object default_ = setting_of(column, QX_NAME("_default"), py::none());
    // None, False and an empty string count as no default. The comparison is by equality, so 0
    // passes as well because 0 == False in Python, while 5 or "x" gives the warning.
    if (!qx::equal(default_, py::none()) && !qx::equal(default_, py::bool_(false)) && !qx::equal(default_, py::str("")))
        warn("Setting default values of a field within a table is not supported. Default of table field '" + key +
             "' will be ignored.");
    // Here and for the two limits below, only None or a missing attribute counts as not set. A
    // minimum of 0 is therefore warned about, unlike a default of 0.
    if (!setting_of(column, QX_NAME("_flex"), py::none()).is_none())
        warn("Setting a flex value of a field within a table is not supported. Flex of table field '" + key +
             "' will be ignored.");
    if (!setting_of(column, QX_NAME("_min"), py::none()).is_none())
        warn("Setting a minimum value of a field within a table is not supported. Min. boundary of table field '" +
             key + "' will be ignored.");
    if (!setting_of(column, QX_NAME("_max"), py::none()).is_none())
        warn("Setting a maximum value of a field within a table is not supported. Max. boundary of table field '" +
             key + "' will be ignored.");
    // Compared by identity: anything but True itself, such as a callback, False or the number 1,
    // gives the warning. A column without the attribute counts as visible.
    if (setting_of(column, QX_NAME("_visible"), py::bool_(true)).ptr() != Py_True)
        warn("Setting visibility of a field within a table is not supported. Visibility of table field '" + key +
             "' will be ignored.");
    if (instance_of(column, SelectField_cls))
        for (py::handle option : column.attr(QX_NAME("_options")))
            if (setting_of(option, QX_NAME("_visible"), py::bool_(true)).ptr() != Py_True)
                warn(
                    "Setting visibility of an OptionListElement within a table is not supported. Visibility of "
                    "table field '" +
                    key + "' options will be ignored.");
    return py::none();
}

QX_SIGNATURE(TableDescribeParams,
             "(self, name: str, *, view_methods: Optional[OrderedDict] = None, "
             "settings: Optional[_EntityTypeSettings] = None) -> dict");
// Errors are raised before a column is described, and warnings follow from its options and from
// _validate_column. Unsupported members were already dropped by columns_of, so they reach none of
// these checks.
py::object Table_describe(const TableDescribeParams& p) {
    py::handle self = p.self, name = p.name, view_methods = p.view_methods, settings = p.settings;
    WalkState w;
    py::list columns;
    for (auto& [key, element] : columns_of(self)) {
        if (dotted_name(element))
            qx::raise(PyExc_ValueError,
                      "Setting 'name' using dot-notation of a field within a table is not supported. Please fix "
                      "field '" +
                          dotted(name, key) + "'.");
        if (instance_of(element, OptionField_cls, w.members) &&
            qx::truthy(element.attr(QX_NAME("_autoselect_single_option"))))
            qx::raise(PyExc_ValueError,
                      "Setting 'autoselect_single_option=True' for an OptionField within a table is not supported. "
                      "Please fix field '" +
                          dotted(name, key) + "'.");
        // The break keeps this to one warning per column, however many of its options hold
        // numbers.
        if (instance_of(element, SelectField_cls, w.members))
            for (py::handle option : element.attr(QX_NAME("_options")))
                if (is_number(option.attr(QX_NAME("value")))) {
                    warn_numeric_options(name, key);
                    break;
                }
        columns.append(describe_row_member(element, key, view_methods, settings, w));
        // Called through self by its Python name, so an override in a subclass of Table takes
        // part.
        self.attr(QX_NAME("_validate_column"))(key);
    }
    // Counts the columns that were kept: a table whose members are all of unsupported types gets
    // this warning on top of those from columns_of.
    if (py::len(columns) == 0) warn("No columns defined on table '" + qx::shown(name) + "'!");
    py::dict d = describe_head(self, name);
    qx::set_item(d, QX_NAME("options"), py::list());
    qx::set_item(d, QX_NAME("default"), self.attr(QX_NAME("_default")));
    qx::set_item(d, QX_NAME("column_fields"), columns);
    describe_tail(d);
    return d;
}

QX_SIGNATURE(TableGenerateParams,
             "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, "
             "workspace_id: int, dynamic_array_name: str = None) -> Dict[str, Any]");
py::object Table_generate(const TableGenerateParams& p) {
    py::handle self = p.self, name = p.name, params = p.params, dynamic_array_name = p.dynamic_array_name;
    CallbackContext ctx{p.entity_id, p.entity_name, p.workspace_id};
    WalkState w;
    py::object spec = describe_member(self, name, w);
    py::list failures, columns;
    py::object label = spec[py::handle(QX_NAME("ui_name"))];
    for (auto& [key, element] : columns_of(self)) {
        // The name of the surrounding array, or None, is handed on unchanged, so a column callback
        // sees the same context as the table.
        py::object result = evaluate_row_member(element, key, params, dynamic_array_name, ctx, w);
        py::object state = result[py::handle(QX_NAME("parametrization"))];
        columns.append(state);
        // Table_describe looks at the options stored on the field; these are the ones in the
        // evaluated state, which a callback may have produced. They are read by subscript with
        // "value" and not as an attribute.
        if (instance_of(element, SelectField_cls, w.members))
            for (py::handle option : get_or(state, QX_NAME("options"), py::list()))
                if (is_number(borrow(option)[py::handle(QX_NAME("value"))])) {
                    warn_numeric_options(name, key);
                    break;
                }
        relabel(failures, get_or(state, QX_NAME("callback_exceptions"), py::list()), label, name);
    }
    auto [visible, visibility_failure] =
        handle_visible_constraint(self.attr(QX_NAME("_visible")), params, dynamic_array_name, ctx);
    if (qx::truthy(visibility_failure)) failures.append(visibility_failure);
    qx::set_item(spec, QX_NAME("column_fields"), columns);
    qx::set_item(spec, QX_NAME("visible"), visible);
    qx::set_item(spec, QX_NAME("callback_exceptions"), failures);
    py::list summary;
    // Inside a dynamic array the summary stays empty: DynamicArray_generate reads the failures
    // from the table's state, set just above, and relabels them itself.
    if (dynamic_array_name.is_none()) relabel(summary, failures, self.attr(QX_NAME("_ui_name")), name);
    py::dict out;
    qx::set_item(out, QX_NAME("parametrization"), spec);
    qx::set_item(out, QX_NAME("callback_exceptions"), summary);
    return out;
}

// ---- documentation ---------------------------------------------------------------------------

const char* const DYNAMIC_ARRAY_DOC = R"(Fields can be added under a dynamic array, except the following field types:
ActionButton, ChildEntityManager, DownloadButton, HiddenField, Image, OptimizationButton, SetParamsButton,
Text.

Example::

    layers = DynamicArray('Layers')
    layers.depth = NumberField('Depth')
    layers.material = OptionField('Material', options=['concrete', 'steel'])
)";

const char* const DYNAMIC_ARRAY_INIT_DOC = R"(
:param ui_name: the label of the array in the interface.
:param min: least number of rows; a number, or a constraint or callback that yields one.
:param max: largest number of rows; as min.
:param copylast: copy the last row when the add button is pressed; takes precedence over the defaults of
    the child fields.
:param visible: visibility; may depend on other input fields.
:param default: the rows of the whole array, filled in before any user interaction, one dictionary per row
    keyed by child field name.
:param name: the position of the array's value in the stored parameter set (database).

    ::version(v14.18.0)

:param description: tooltip text shown on hover (at most 200 characters).
:param row_label: label shown at each row, with the row number appended (at most 30 characters).

The value in the params is a list of dictionaries, one per row, keyed by the child fields' names; an empty
list when there are no rows.

The default rows fill the array when the editor is entered for the first time; the defaults of the child
fields fill each row that the user adds later; with copylast, an added row copies the last row instead::

    array = DynamicArray('Array', default=[{'a': 1, 'b': 'hello'}, {'a': 2, 'b': 'there'}])
    array.a = NumberField('A', default=99)
    array.b = TextField('B', default='foo')
    # the editor shows the two rows; an added row holds 99 and 'foo'

    array = DynamicArray('Array', copylast=True, default=[{'a': 1, 'b': 'hello'}])
    # an added row holds 1 and 'hello' again
)";

const char* const TABLE_DOC = R"(A table of rows, whose columns are fields of the types TextField, NumberField,
IntegerField, BooleanField, OptionField and AutocompleteField. Setting a default or a constraint on a
column's field is not supported.

Example::

    table = Table('Planets', default=[
        {'name': 'Mercury', 'period': 0.24, 'eccentricity': 0.206},
        {'name': 'Venus', 'period': 0.62, 'eccentricity': 0.007},
        {'name': 'Earth', 'period': 1.0, 'eccentricity': 0.017},
    ])
    table.name = TextField('Planet')
    table.period = NumberField('Orbital period', suffix='years')
    table.eccentricity = NumberField('Orbital eccentricity', num_decimals=3)

The value in the params is a list of dictionaries, one per row, keyed by the column names; an empty list
when there are no rows.
)";

const char* const TABLE_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param default: the rows filled in when the form opens, one dictionary per row keyed by column name.
)";

}  // namespace

// AttrGroup_cls must be filled before this runs, since it is the base of the class built here.
void init_dynamic_array(qx::Module& m) {
    // The two limit handlers share one parameter struct that carries no signature text, so their
    // common signature is passed explicitly when they are bound.
    const char* limit_sig =
        "(self, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int) "
        "-> Tuple[Optional[float], Optional[dict]]";
    qx::Class array(m, "DynamicArray", py::make_tuple(AttrGroup_cls));
    array.doc(DYNAMIC_ARRAY_DOC)
        .attr("_type", py::str("DynamicArray"))
        .def({"__init__", DynamicArray_init, DYNAMIC_ARRAY_INIT_DOC})
        .def({"_generate_entity_type", DynamicArray_describe})
        .def({"_generate", DynamicArray_generate})
        .def({"_handle_min_max_constraint", DynamicArray_handle_min_max_constraint})
        .def({"_handle_min_constraint", limit_sig, DynamicArray_handle_limit<false>, "Handler of the minimum."})
        .def({"_handle_max_constraint", limit_sig, DynamicArray_handle_limit<true>, "Handler of the maximum."});
    // A py::handle owns no reference, so the built class goes through qx::keep before the handle
    // is stored.
    DynamicArray_cls = qx::keep(array.build());
}

void init_table(qx::Module& m) {
    // The six types that TABLE_DOC lists; their handles must be filled by now. columns_of compares
    // exact types with this set, so a new column type has to be added here and in the text.
    py::set columns;
    for (py::handle cls :
         {TextField_cls, NumberField_cls, IntegerField_cls, BooleanField_cls, OptionField_cls, AutocompleteField_cls})
        columns.add(cls);
    // Field comes first, so its attributes win over those of AttrGroup where both define one.
    // Field's constructor is the declared base below, and Table_default runs AttrGroup's by hand.
    qx::Class table(m, "Table", py::make_tuple(Field_cls, AttrGroup_cls));
    table.doc(TABLE_DOC).attr("_type", py::str("table")).attr("_SUPPORTED_FIELDS", columns);
    declared::init(table, {.signature = "(self, ui_name: str, name: str = None, *, default: List[dict] = None, "
                                        "visible: VisibleType = True, description: str = None)",
                           .doc = TABLE_INIT_DOC,
                           .base = Field_cls,
                           .in_base_order = true,
                           .keywords = {{.name = "default", .value = Table_default}}});
    table.def({"_validate_column", Table_validate_column})
        .def({"_generate_entity_type", Table_describe})
        .def({"_generate", Table_generate});
    Table_cls = qx::keep(table.build());
    // Both names refer to the same class object, so instances made through either are of one type.
    m.attr("TableInput") = Table_cls;
}

}  // namespace parametrization
