// TextField, OutputField, LineBreak, BooleanField (alias ToggleButton), TextAreaField (alias
// TextAreaInput), Text, Image and HiddenField.
#include "text_fields.h"

#include "constraints.h"
#include "declared.h"
#include "field.h"
#include "params.h"
#include "qx_signatures.h"

namespace parametrization {

// Builds the Python classes for the simple form fields and renders each as a dict for the
// interface. The init functions at the end declare a class, attach its constructor and methods and
// store the built class in one of these handles, which stay null until then. A class offers
// `_generate_entity_type`, the static description, and `_generate`, which returns that description
// together with callback exceptions. OutputField evaluates its own visibility and value there,
// LineBreak and HiddenField evaluate nothing, and the rest hand the work to default_generate_body.
// Field_cls has to be set before the classes that derive from it are built.
py::handle TextField_cls, OutputField_cls, LineBreak_cls, BooleanField_cls;
py::handle TextAreaField_cls, Text_cls, Image_cls, HiddenField_cls;

namespace {

using qx::borrow;

// The handle does not own the string, so borrow takes a new reference for the caller to hold.
py::object empty_text() {
    py::handle text = QX_ONCE(py::str(""));
    return borrow(text);
}

// PyList_SET_ITEM takes over a reference without counting it, which is why each None is released
// from its py::none() wrapper. The list starts with null slots, so the loop has to fill it before
// Python code can see it. For n = 0 the result is an empty list.
py::list nones(Py_ssize_t n) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.ptr(), i, py::none().release().ptr());
    return out;
}

// {"parametrization": description, "callback_exceptions": []}
py::dict unevaluated(py::object description) {
    py::dict out;
    qx::set_item(out, QX_NAME("parametrization"), description);
    // A new list is made per call, so a caller that appends to it does not change another field's
    // result.
    qx::set_item(out, QX_NAME("callback_exceptions"), py::list());
    return out;
}

// ---- TextField -------------------------------------------------------------------------------

// The default handed on to Field: an empty text for None.
QX_PARAMS(TextFieldDefaultParams, self, ui_name, name, prefix, suffix, default_);
// The test is for None and not for truthiness, so other defaults, falsy ones included, go through
// unchanged.
py::object TextField_default(const TextFieldDefaultParams& p) {
    return p.default_.is_none() ? empty_text() : qx::borrow(p.default_);
}

QX_SIGNATURE(TextFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Starts from a dict made by describe_head with a fixed set of keys, then fills in the values that
// belong to a text field. The keys set here are the ones named in the shape between the head and
// tail keys, in the same order; a key added in one place belongs in the other too.
py::object TextField_describe(const TextFieldDescribeParams& p) {
    py::handle self = p.self;
    py::handle shape =
        QX_ONCE(dict_shape({QX_HEAD_KEYS, "prefix", "suffix", "options", "default", "flex", QX_TAIL_KEYS}));
    py::dict d = describe_head(self, p.name, shape);
    set_shaped(d, QX_NAME("prefix"), field_attr(self, QX_NAME("_prefix")));
    set_shaped(d, QX_NAME("suffix"), field_attr(self, QX_NAME("_suffix")));
    qx::set_item(d, QX_NAME("options"), py::list());
    set_shaped(d, QX_NAME("default"), field_attr(self, QX_NAME("_default")));
    set_shaped(d, QX_NAME("flex"), field_attr(self, QX_NAME("_flex")));
    describe_tail(d, true);
    return d;
}

// ---- OutputField -----------------------------------------------------------------------------

QX_PARAMS(OutputFieldInitParams, self, ui_name, value, prefix, suffix, visible, flex, description);
// Passed to declared::init as the constructor's check. Both `visible` and `value` may be
// callbacks, so both signatures are looked at here, when the field is declared, and not first when
// the form is generated.
py::object OutputField_check(const OutputFieldInitParams& p) {
    check_text_length(p.description, "description", "field", p.ui_name, 200);
    check_callback_signature(p.visible, p.ui_name);
    check_callback_signature(p.value, p.ui_name);
    return py::none();
}

QX_SIGNATURE(OutputFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Builds the dict key by key, without describe_head, since OutputField does not derive from Field.
// The attribute name serves as both `name` and `parametrization_path`, because this constructor
// takes no separate `name`.
py::object OutputField_describe(const OutputFieldDescribeParams& p) {
    py::handle self = p.self, name = p.name;
    py::dict d;
    qx::set_item(d, QX_NAME("name"), name);
    qx::set_item(d, QX_NAME("description"), self.attr(QX_NAME("_description")));
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    // A placeholder: the value depends on the params, so OutputField_generate overwrites this
    // entry after evaluating it.
    qx::set_item(d, QX_NAME("value"), py::none());
    qx::set_item(d, QX_NAME("ui_name"), self.attr(QX_NAME("_ui_name")));
    qx::set_item(d, QX_NAME("prefix"), self.attr(QX_NAME("_prefix")));
    qx::set_item(d, QX_NAME("suffix"), self.attr(QX_NAME("_suffix")));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    describe_tail(d);
    return d;
}

// The exact checks leave out subclasses of int, float and str. bool needs its own test because it
// is a subclass of int, so PyLong_CheckExact is false for True and False. A list or dict is not
// plain either, and output_value ends in NotImplementedError for it.
bool is_plain_value(py::handle v) {
    PyObject* o = v.ptr();
    return o == Py_None || PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o) || PyBool_Check(o);
}

// The value operand, evaluated by its kind; raises what the operand raises.
py::object output_value(py::handle operand, py::handle params, py::handle rows, const CallbackContext& ctx) {
    // A row lookup gives one value per row, in row order: three rows yield a list of three. It is
    // called with the row alone, while the operands below are called with the whole params.
    if (is_row_lookup(operand)) {
        py::list out;
        // `rows` is a null handle when the field is not in a dynamic array; the result is then an
        // empty list.
        if (rows)
            for (py::handle row : rows) out.append(operand.attr(QX_NAME("_evaluate"))(row));
        return out;
    }
    if (is_bool_operator(operand) || is_lookup(operand) || is_function_lookup(operand))
        return operand.attr(QX_NAME("_evaluate"))(py::arg("params") = params);
    // Comes after the operand tests, so an operand object that happens to be callable is still
    // evaluated as an operand and not called like a user's callback.
    if (PyCallable_Check(operand.ptr())) return call_callback(operand, params, ctx);
    if (is_plain_value(operand)) return borrow(operand);
    // Reached for a value of an unsupported kind. OutputField_handle_value rethrows this error and
    // does not report it as a callback failure.
    qx::raise(PyExc_NotImplementedError);
}

QX_SIGNATURE(OutputFieldHandleValueParams,
             "(self, params: Munch, dynamic_array_name: str = None, *, entity_id: int, "
             "entity_name: str, workspace_id: int) -> Tuple[Union[list, Any], "
             "Optional[dict]]");
// Returns the pair (value, failure). Outside a dynamic array the value is returned as evaluated.
// Inside one it is fitted to the number of rows: with three rows, 5 becomes [5, 5, 5], a list of
// three stays as it is, and a list of two is replaced by [None, None, None] with a warning.
py::object OutputField_handle_value(const OutputFieldHandleValueParams& p) {
    py::handle self = p.self, params = p.params, dynamic_array_name = p.dynamic_array_name;
    CallbackContext ctx{p.entity_id, p.entity_name, p.workspace_id};
    py::object rows;
    // Read outside the try block, so an error in finding the array reaches the caller and is not
    // taken for a failure of the value. Without an array name `rows` stays null, which the later
    // tests rely on.
    if (!dynamic_array_name.is_none()) rows = read_key(params, dynamic_array_name);
    py::object value = py::none(), failure = py::none();
    try {
        value = output_value(self.attr(QX_NAME("_value")), params, rows, ctx);
    } catch (py::error_already_set& e) {
        // NotImplementedError means that the value's kind is not supported, so it goes on to the
        // caller. The second test lets through what does not derive from Exception, such as
        // KeyboardInterrupt and SystemExit.
        if (e.matches(PyExc_NotImplementedError) || !e.matches(PyExc_Exception)) throw;
        // A parameter that is not found leaves both value and failure at None, so the field shows
        // no value and reports no error. Other exceptions are turned into a failure entry for
        // "value".
        if (!e.matches(ns[QX_NAME("_ParamNotFoundError")])) failure = callback_failure("value", e);
    }
    // This tests for a null object, not for Python truthiness: an array with zero rows still goes
    // on and gets a list as its value.
    if (!rows) return py::make_tuple(value, failure);
    Py_ssize_t n = py::len(rows);
    // One value for the whole array is repeated per row. This also covers the None left by a
    // failed evaluation, so the caller still receives one entry per row. A tuple is not a list and
    // is repeated whole.
    if (!PyList_Check(value.ptr())) {
        py::list repeated(n);
        // PyList_SET_ITEM takes over a reference, so one is added per slot. The rows share the
        // same object; it is not copied.
        for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(repeated.ptr(), i, value.inc_ref().ptr());
        return py::make_tuple(repeated, failure);
    }
    // A list is read as one entry per row, whether it came from a row lookup or from a callback. A
    // callback used in an array of three rows therefore has to return three entries, or a single
    // value that is not a list.
    if (PyList_GET_SIZE(value.ptr()) == n) return py::make_tuple(value, failure);
    qx::warn(PyExc_UserWarning, "The (evaluated) value of OutputField '" + qx::shown(self.attr(QX_NAME("_ui_name"))) +
                                    "' does not have the correct amount of rows and will be ignored.");
    return py::make_tuple(nones(n), failure);
}

// Stops at the first truthy entry; an empty list gives false.
bool any_truthy(py::handle list) {
    for (py::handle item : list)
        if (qx::truthy(item)) return true;
    return false;
}

// _generate(self, name, params, *, entity_id, entity_name, workspace_id, dynamic_array_name=None)
py::object OutputField_generate(const GenerateParams& p) {
    py::handle self = p.self, name = p.name, params = p.params, dynamic_array_name = p.dynamic_array_name;
    CallbackContext ctx = context(p);
    // Looked up on self, so a subclass that overrides `_generate_entity_type` has its own
    // description filled in here.
    py::object spec = self.attr(QX_NAME("_generate_entity_type"))(name);
    py::list failures;
    // Visibility comes before the value because it decides whether the value is evaluated at all.
    // Its failure is also the first one in the list. The result may be a single value or, as
    // handled below, a list with one entry per row.
    auto [visible, visibility_failure] =
        handle_visible_constraint(self.attr(QX_NAME("_visible")), params, dynamic_array_name, ctx);
    if (qx::truthy(visibility_failure)) failures.append(visibility_failure);
    bool is_list = PyList_Check(visible.ptr());
    // A single result has to be the True object itself; another truthy value such as 1 ends in the
    // last branch with value None. For a list one truthy entry is enough: [False, True, False]
    // evaluates the value for the whole array, while [False, False] does not run the value
    // callback.
    if (visible.ptr() == Py_True || (is_list && any_truthy(visible))) {
        py::object pair = call_method(self, QX_NAME("_handle_value"), {params, dynamic_array_name}, ctx);
        py::object failure = pair[py::int_(1)];
        if (qx::truthy(failure)) failures.append(failure);
        // The first item of the pair is the value. It replaces the None that the description
        // started with.
        qx::set_item(spec, QX_NAME("value"), pair[py::int_(0)]);
    } else if (is_list) {
        // One None per visibility entry, so that `value` and `visible` keep the same length:
        // [False, False] gives [None, None].
        qx::set_item(spec, QX_NAME("value"), nones(PyList_GET_SIZE(visible.ptr())));
    } else {
        qx::set_item(spec, QX_NAME("value"), py::none());
    }
    qx::set_item(spec, QX_NAME("visible"), visible);
    // The failures go out twice: as they are in the field's own description, and through
    // append_summary, with the field's label and name, in the outer dict.
    qx::set_item(spec, QX_NAME("callback_exceptions"), failures);
    py::list summary;
    append_summary(summary, self.attr(QX_NAME("_ui_name")), name, failures);
    py::dict out;
    qx::set_item(out, QX_NAME("parametrization"), spec);
    qx::set_item(out, QX_NAME("callback_exceptions"), summary);
    return out;
}

// ---- LineBreak and BooleanField --------------------------------------------------------------

py::object LineBreak_init(const qx::Self&) { return py::none(); }

QX_SIGNATURE(LineBreakDescribeParams, "(self, *_: Any, **__: Any) -> dict");
// Accepts and ignores further arguments, so it can be called with a name like the other classes'
// version, or without one as LineBreak_generate does. A line break has no name, path or value to
// describe.
py::object LineBreak_describe(const LineBreakDescribeParams& p) {
    py::dict d;
    qx::set_item(d, QX_NAME("type"), p.self.attr(QX_NAME("_type")));
    return d;
}

QX_SIGNATURE(LineBreakGenerateParams,
             "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, "
             "workspace_id: int, dynamic_array_name: str = None) -> Dict[str, Any]");
// Takes params and the entity details to fit the common call, but uses none of them.
py::object LineBreak_generate(const LineBreakGenerateParams& p) {
    return unevaluated(p.self.attr(QX_NAME("_generate_entity_type"))());
}

// The default handed on to Field: False for None.
QX_PARAMS(BooleanFieldDefaultParams, self, ui_name, name, default_);
// Tests for None, so an explicit False or True is passed on as given. borrow takes a reference in
// both cases, as neither handle owns its object.
py::object BooleanField_default(const BooleanFieldDefaultParams& p) {
    return qx::borrow(p.default_.is_none() ? py::handle(Py_False) : p.default_);
}

// `always_available` is the constructor's seventh argument.
py::object BooleanField_without_always_available(py::object init) { return without_always_available(init, 6); }

QX_SIGNATURE(BooleanFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Follows the same scheme as TextField_describe, with its own shape: no prefix or suffix, but an
// `alwaysAvailable` key.
py::object BooleanField_describe(const BooleanFieldDescribeParams& p) {
    py::handle self = p.self;
    py::handle shape =
        QX_ONCE(dict_shape({QX_HEAD_KEYS, "options", "default", "flex", "alwaysAvailable", QX_TAIL_KEYS}));
    py::dict d = describe_head(self, p.name, shape);
    qx::set_item(d, QX_NAME("options"), py::list());
    set_shaped(d, QX_NAME("default"), field_attr(self, QX_NAME("_default")));
    set_shaped(d, QX_NAME("flex"), field_attr(self, QX_NAME("_flex")));
    // A constant, whatever the constructor was given: the argument is listed as unstored, so there
    // is no attribute to read. The key itself stays part of the description.
    qx::set_item(d, QX_NAME("alwaysAvailable"), py::bool_(false));
    describe_tail(d, true);
    return d;
}

// ---- TextAreaField, Text and Image -----------------------------------------------------------

// The default and the visibility handed on to Field: an empty text and True for None.
QX_PARAMS(TextAreaFieldDefaultParams, self, ui_name, name, default_);
py::object TextAreaField_default(const TextAreaFieldDefaultParams& p) {
    return p.default_.is_none() ? empty_text() : qx::borrow(p.default_);
}
QX_PARAMS(TextAreaFieldVisibleParams, self, ui_name, name, default_, visible);
// An explicit False is not None and therefore keeps the field hidden; a test for truthiness here
// would turn it into True.
py::object TextAreaField_visible(const TextAreaFieldVisibleParams& p) {
    return qx::borrow(p.visible.is_none() ? py::handle(Py_True) : p.visible);
}

QX_SIGNATURE(TextAreaFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Uses describe_head without a shape and adds plain keys. The description gets no prefix or suffix
// here, although the constructor passes None for both to Field.
py::object TextAreaField_describe(const TextAreaFieldDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = describe_head(self, p.name);
    qx::set_item(d, QX_NAME("default"), self.attr(QX_NAME("_default")));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    describe_tail(d);
    return d;
}

// The label handed on to Field: "Text ('<the first 20 characters>...')".
QX_PARAMS(TextValueParams, self, value);
// A static text has no `ui_name` argument, so the label for Field is made from the text. A value
// of exactly 20 characters is shown whole, without dots; with 21 characters the first 20 are
// followed by "...". A value without a length, such as None, raises here.
py::object Text_label(const TextValueParams& p) {
    py::handle value = p.value;
    Py_ssize_t length = py::len(value);
    // The slice counts characters of the Python string and not bytes, so a multi-byte character is
    // not cut in half. PySequence_GetSlice returns a new reference, which steal takes over.
    std::string summary =
        length <= 20 ? qx::str(value) : qx::str(qx::steal(PySequence_GetSlice(value.ptr(), 0, 20))) + "...";
    return py::str("Text ('" + summary + "')");
}

// Runs as the constructor's `then` step. `value` is listed as unstored, so this is where `_value`
// is set, which Text_describe reads. The length is checked before the assignment, and `_ui_name`
// must already be on self because the check is given it.
py::object Text_store(const TextValueParams& p) {
    check_text_length(p.value, "value", "field", p.self.attr(QX_NAME("_ui_name")), 1800);
    p.self.attr(QX_NAME("_value")) = p.value;
    return py::none();
}

// The keys that the descriptions of a static text and an image open with.
py::dict display_head(py::handle self, py::handle name) {
    // `visible` is None here because a static description is made without params to evaluate it
    // against. There is no `name` key: a text or image is identified by its path alone.
    py::dict d;
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    qx::set_item(d, QX_NAME("visible"), py::none());
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    return d;
}

QX_SIGNATURE(TextDescribeParams, "(self, name: str, **__: Any) -> Dict[str, Any]");
// Needs the `_value` set by Text_store. The empty exceptions list is new per call.
py::object Text_describe(const TextDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = display_head(self, p.name);
    qx::set_item(d, QX_NAME("value"), self.attr(QX_NAME("_value")));
    qx::set_item(d, QX_NAME("callback_exceptions"), py::list());
    return d;
}

// The label handed on to Field: "Image ('<path>')".
QX_PARAMS(ImagePathParams, self, path);
// The path is used in full, without the shortening that Text_label applies.
py::object Image_label(const ImagePathParams& p) { return py::str("Image ('" + qx::str(p.path) + "')"); }

QX_PARAMS(ImageCaptionParams, self, path, align, caption);
// Runs after the base constructor because it reads `_ui_name`, which for an image is the label
// that Image_label made and Field received.
py::object Image_check_caption(const ImageCaptionParams& p) {
    check_text_length(p.caption, "caption", "field", p.self.attr(QX_NAME("_ui_name")), 200);
    return py::none();
}

QX_SIGNATURE(ImageDescribeParams, "(self, name: str, **__: Any) -> Dict[str, Any]");
py::object Image_describe(const ImageDescribeParams& p) {
    py::handle self = p.self;
    py::dict d = display_head(self, p.name);
    qx::set_item(d, QX_NAME("callback_exceptions"), py::list());
    qx::set_item(d, QX_NAME("path"), self.attr(QX_NAME("_path")));
    qx::set_item(d, QX_NAME("align"), self.attr(QX_NAME("_align")));
    qx::set_item(d, QX_NAME("caption"), self.attr(QX_NAME("_caption")));
    qx::set_item(d, QX_NAME("max_width"), self.attr(QX_NAME("_max_width")));
    return d;
}

// ---- HiddenField -----------------------------------------------------------------------------

QX_SIGNATURE(HiddenFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// The `name` entry is the constructor's name if it is truthy, so both None and an empty string
// fall back to the attribute name. The path is the attribute name in either case: attribute `x`
// declared with name "a.b" gives name "a.b" and path "x".
py::object HiddenField_describe(const HiddenFieldDescribeParams& p) {
    py::handle self = p.self, name = p.name;
    py::dict d;
    py::object own_name = self.attr(QX_NAME("_name"));
    // borrow turns the handle into an owning object, so that both arms of the conditional have the
    // same type.
    qx::set_item(d, QX_NAME("name"), qx::truthy(own_name) ? own_name : borrow(name));
    qx::set_item(d, QX_NAME("parametrization_path"), name);
    qx::set_item(d, QX_NAME("type"), self.attr(QX_NAME("_type")));
    qx::set_item(d, QX_NAME("ui_name"), self.attr(QX_NAME("_ui_name")));
    return d;
}

QX_SIGNATURE(HiddenFieldGenerateParams, "(self, name: str, *_: Any, **__: Any) -> Dict[str, Any]");
// Passes on the attribute name and ignores params, so nothing is evaluated for a hidden field.
py::object HiddenField_generate(const HiddenFieldGenerateParams& p) {
    return unevaluated(p.self.attr(QX_NAME("_generate_entity_type"))(p.name));
}

// ---- documentation ---------------------------------------------------------------------------

const char* const TEXT_FIELD_INIT_DOC = R"(See :class:`Field` for the parameters.

The value in the parameter set is a string; an empty string when the field is empty.
)";

const char* const OUTPUT_FIELD_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param value: the value presented in the interface: a constant, a constraint or a callback that
    computes it. Output fields are not present in the params.

A value that points to another parameter::

    field_1 = NumberField('Field 1')
    field_2 = OutputField('Field 2', value=Lookup('field_1'))

A value computed by a callback::

    def get_value(params, entity_id, **kwargs):
        return params.field_1 * 2

    field_3 = OutputField('Field 3', value=get_value)
)";

const char* const LINE_BREAK_INIT_DOC =
    R"(Line breaks force the input fields behind them onto the next row, for a tidier
editor::

    field_1 = NumberField('Field 1')
    new_line = LineBreak()
    field_2 = NumberField('Field 2')
)";

const char* const BOOLEAN_INIT_DOC = R"(See :class:`Field` for the parameters.

:param always_available: deprecated; no longer used.

The value in the parameter set is False or True.
)";

const char* const TEXT_AREA_DOC = "Multiple lines textual input. For one line use TextField.";

const char* const TEXT_AREA_INIT_DOC = R"(
:param ui_name: the label of the field in the interface.
:param name: the position of the parameter in the stored parameter set (database).
:param default: the text filled in as the initial input.
:param visible: visibility; may depend on other input fields.
:param flex: width of the field as a percentage of the form, from 0 to 100.
:param description: tooltip text shown on hover (at most 200 characters).

The value in the parameter set is a string; an empty string when the field is empty.
)";

// The limit of 1800 is also written in Text_store, which applies it; the two have to change
// together.
const char* const TEXT_INIT_DOC = R"(A static text in the form, at most 1800 characters (raised from 500 in v13.3.0).
The text is not part of the params.

:param value: the text to be shown.
:param visible: visibility; may depend on other input fields.
:param flex: width as a percentage of the form, from 0 to 100.
)";

// The caption limit of 200 is applied in Image_check_caption and has to match the number given
// here.
const char* const IMAGE_INIT_DOC = R"(::version(v14.3.0)

Field that can be used to display a static image.

:param path: path of the image, relative to the app's assets directory; path traversal is not allowed.
:param align: alignment of the image: 'left', 'center' or 'right'.
:param caption: caption of the image (at most 200 characters).
:param flex: width of the image as a percentage of the form.
:param max_width: greatest width in pixels, so that a small image is not shown pixelated.
:param visible: visibility; may depend on other input fields.
)";

const char* const HIDDEN_DOC = R"(Stores data in the parametrization without showing it in the editor.

Do not store large amounts of data in it without need: that makes the app slow and may make it
unstable.
)";

const char* const HIDDEN_INIT_DOC = R"(
:param ui_name: the field's own name.
:param name: the position of the parameter in the stored parameter set (database).
)";

}  // namespace

// Builds the classes one after another. Attributes, constructor and methods are declared on the
// qx::Class first, and build() then gives the class that goes into the namespace's handle.
// Field_cls is read on entry, so it must be filled before this call.
void init_text_fields(qx::Module& m) {
    py::tuple field_base = py::make_tuple(Field_cls);

    qx::Class text(m, "TextField", field_base);
    text.attr("_type", py::str("text"));
    // The class handle is passed by address because it is still null at this point; it is filled
    // after build(). The `default` keyword for Field comes from TextField_default and not straight
    // from the argument.
    declared::init(text, {.signature = "(self, ui_name: str, name: str = None, prefix: str = None, *, "
                                       "suffix: str = None, default: str = None, visible: VisibleType = True, "
                                       "flex: int = None, description: str = None)",
                          .doc = TEXT_FIELD_INIT_DOC,
                          .base = Field_cls,
                          .cls = &TextField_cls,
                          .in_base_order = true,
                          .keywords = {{.name = "default", .value = TextField_default}}});
    text.def({"_generate_entity_type", TextField_describe}).def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    TextField_cls = qx::keep(text.build());
    // Must follow the assignment of TextField_cls, since it takes the built class. The describe
    // and generate functions are the same ones that were defined as methods above; if one place
    // changes, the other has to follow so that both routes give the same result.
    register_field_hooks(TextField_cls, TextField_describe, default_generate_body, default_generate_split);

    qx::Class output(m, "OutputField");
    output.attr("_type", py::str("output"));
    // There is no base constructor to store the arguments, so the attributes that
    // OutputField_describe and OutputField_generate read come from this declaration.
    // `stored_first` names the seven constructor arguments in an order that differs from the
    // signature.
    declared::init(output,
                   {.signature = "(self, ui_name: str, *, value: ValueType = None, prefix: str = None, "
                                 "suffix: str = None, visible: VisibleType = True, flex: int = None, "
                                 "description: str = None)",
                    .doc = OUTPUT_FIELD_INIT_DOC,
                    .check = OutputField_check,
                    .stored_first = {"ui_name", "description", "prefix", "suffix", "flex", "value", "visible"}});
    // `_handle_value` has to be a method of the class because OutputField_generate calls it by
    // name on self.
    output.def({"_generate_entity_type", OutputField_describe})
        .def({"_generate", GENERATE_ANY_SIG, OutputField_generate})
        .def({"_handle_value", OutputField_handle_value});
    OutputField_cls = qx::keep(output.build());

    qx::Class line_break(m, "LineBreak");
    // The constructor is a plain method, without declared::init, as there are no arguments to
    // check or store.
    line_break.attr("_type", py::str("lineBreak"))
        .def({"__init__", "(self) -> None", LineBreak_init, LINE_BREAK_INIT_DOC})
        .def({"_generate_entity_type", LineBreak_describe})
        .def({"_generate", LineBreak_generate});
    LineBreak_cls = qx::keep(line_break.build());

    qx::Class boolean(m, "BooleanField", field_base);
    boolean.attr("_type", py::str("toggle"));
    // The index 6 used by the decorator counts from zero with self included: self 0, ui_name 1,
    // name 2, default 3, visible 4, flex 5, always_available 6. Inserting or moving an argument
    // before it means changing that index.
    declared::init(boolean, {.signature = "(self, ui_name: str, name: str = None, *, default: bool = None, "
                                          "visible: VisibleType = True, flex: int = None, "
                                          "always_available: bool = False, description: str = None)",
                             .doc = BOOLEAN_INIT_DOC,
                             .base = Field_cls,
                             .cls = &BooleanField_cls,
                             .in_base_order = true,
                             .unstored = {"always_available"},
                             .keywords = {{.name = "default", .value = BooleanField_default}},
                             .decorate = BooleanField_without_always_available});
    boolean.def({"_generate_entity_type", BooleanField_describe})
        .def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    BooleanField_cls = qx::keep(boolean.build());
    register_field_hooks(BooleanField_cls, BooleanField_describe, default_generate_body, default_generate_split);
    // The alias is the same class object, so isinstance checks work alike with either name and the
    // hooks registered above hold for both.
    m.attr("ToggleButton") = BooleanField_cls;
}

// Has the same precondition as init_text_fields: Field_cls must be set, as it is read at once for
// the tuple of bases.
void init_display_fields(qx::Module& m) {
    py::tuple field_base = py::make_tuple(Field_cls);

    qx::Class text_area(m, "TextAreaField", field_base);
    text_area.doc(TEXT_AREA_DOC).attr("_type", py::str("textarea"));
    // `prefix` and `suffix` are not arguments of this constructor, so constants of None are passed
    // to Field. `default` and `visible` go through functions that replace None. `flex` is 100 if
    // not given, unlike the None of TextField.
    declared::init(text_area, {.signature = "(self, ui_name: str, name: str = None, default: str = None, "
                                            "visible: VisibleType = True, flex: int = 100, *, description: str = None)",
                               .doc = TEXT_AREA_INIT_DOC,
                               .base = Field_cls,
                               .cls = &TextAreaField_cls,
                               .in_base_order = true,
                               .keywords = {{.name = "prefix", .constant = py::none()},
                                            {.name = "suffix", .constant = py::none()},
                                            {.name = "default", .value = TextAreaField_default},
                                            {.name = "visible", .value = TextAreaField_visible}}});
    text_area.def({"_generate_entity_type", TextAreaField_describe})
        .def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    TextAreaField_cls = qx::keep(text_area.build());
    register_field_hooks(TextAreaField_cls, TextAreaField_describe, default_generate_body, default_generate_split);
    m.attr("TextAreaInput") = TextAreaField_cls;

    qx::Class text(m, "Text", field_base);
    text.attr("_type", py::str("text_output"));
    // `ui_name` is computed from the text because the constructor does not take one. `value` is
    // left out of the automatic storage, which leaves the check and the assignment to Text_store.
    declared::init(text, {.signature = "(self, value: str, *, visible: VisibleType = True, flex: int = 100)",
                          .doc = TEXT_INIT_DOC,
                          .base = Field_cls,
                          .cls = &Text_cls,
                          .unstored = {"value"},
                          .then = Text_store,
                          .keywords = {{.name = "ui_name", .value = Text_label}, {"flex"}, {"visible"}}});
    text.def({"_generate_entity_type", Text_describe}).def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    Text_cls = qx::keep(text.build());

    qx::Class image(m, "Image", field_base);
    image.attr("_type", py::str("image_output"));
    // No argument is marked as unstored and there is no step of its own to store them, so `_path`,
    // `_align`, `_caption` and `_max_width`, which Image_describe reads, depend on the storage
    // done by this declaration.
    declared::init(image, {.signature = "(self, path: str, *, align: Literal['left', 'center', 'right'] = 'center', "
                                        "caption: str = None, flex: int = 100, max_width: int = None, "
                                        "visible: VisibleType = True)",
                           .doc = IMAGE_INIT_DOC,
                           .base = Field_cls,
                           .cls = &Image_cls,
                           .keywords = {{.name = "ui_name", .value = Image_label}, {"flex"}, {"visible"}},
                           .after_base = Image_check_caption});
    image.def({"_generate_entity_type", Image_describe}).def({"_generate", GENERATE_ANY_SIG, default_generate_body});
    Image_cls = qx::keep(image.build());
}

// HiddenField has no Field base, so this function does not need Field_cls. The describe method
// reads `_name` and `_ui_name`, which come from the two declared constructor arguments.
void init_hidden_field(qx::Module& m) {
    qx::Class hidden(m, "HiddenField");
    hidden.doc(HIDDEN_DOC).attr("_type", py::str("hidden"));
    declared::init(hidden, {.signature = "(self, ui_name: str, name: str = None)", .doc = HIDDEN_INIT_DOC});
    hidden.def({"_generate_entity_type", HiddenField_describe}).def({"_generate", HiddenField_generate});
    HiddenField_cls = qx::keep(hidden.build());
}

}  // namespace parametrization
