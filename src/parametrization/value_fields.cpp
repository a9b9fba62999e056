// ColorField, DateField, NumberField and IntegerField.
#include "value_fields.h"

#include "declared.h"
#include "field.h"
#include "codecs.h"
#include "params.h"
#include "qx_signatures.h"

namespace parametrization {

// Builds the Python classes of four form inputs and the dictionaries that describe them to the
// client. The describe functions start from a common head, add the entries of their kind and
// finish with a common tail. Number fields do more: their limits are checked before each
// description, and `number_state` evaluates them again with the current parameters, since a limit
// may be a callback. Where the class and the instance still have the kit's own methods, C++ calls
// replace the Python look-ups; otherwise the overriding method is called by name.
// `init_value_fields` binds the handles and the records that these comparisons need, so it has to
// run before the rest is used.
py::handle ColorField_cls, DateField_cls, NumberField_cls, IntegerField_cls;

namespace {

using qx::borrow;

using qx::truthy;

// An int or a float, subclasses and booleans included.
bool is_int_or_float(py::handle v) { return PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()); }

// ---- ColorField and DateField ----------------------------------------------------------------

QX_SIGNATURE(ColorFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// The dictionary is filled in a fixed order: head, default, flex, tail. The default passes through
// `encoded_default`, whereas a number's default is stored as it was read.
py::object ColorField_describe(const ColorFieldDescribeParams& p) {
    py::dict d = describe_head(p.self, p.name);
    qx::set_item(d, QX_NAME("default"), encoded_default(p.self));
    qx::set_item(d, QX_NAME("flex"), p.self.attr(QX_NAME("_flex")));
    describe_tail(d);
    return d;
}

QX_SIGNATURE(DateFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
py::object DateField_describe(const DateFieldDescribeParams& p) {
    py::dict d = describe_head(p.self, p.name);
    // A date takes no prefix, suffix or limits, yet the entries are present with neutral values.
    // `options` is an empty list here, while a number field puts a dictionary there.
    qx::set_item(d, QX_NAME("prefix"), py::none());
    qx::set_item(d, QX_NAME("suffix"), py::none());
    qx::set_item(d, QX_NAME("options"), py::list());
    qx::set_item(d, QX_NAME("default"), encoded_default(p.self));
    qx::set_item(d, QX_NAME("flex"), p.self.attr(QX_NAME("_flex")));
    describe_tail(d);
    return d;
}

// ---- NumberField and IntegerField ------------------------------------------------------------

// Checks the limits and the variant once Field has taken the shared parameters.
QX_PARAMS(NumberFieldCheckParams, self, ui_name, name, prefix, suffix, default_, step, min, max, num_decimals, visible,
          flex, variant);
// Runs as the `after_base` step of NumberField's constructor. A limit may be a callback, so its
// signature is checked here, at construction, and not first when the form is evaluated. The order
// of the limits and the step are not looked at here; that is left to `validate_limits`.
py::object NumberField_check(const NumberFieldCheckParams& p) {
    py::handle ui_name = p.ui_name, min = p.min, max = p.max, variant = p.variant;
    check_callback_signature(min, ui_name);
    check_callback_signature(max, ui_name);
    // None counts as "no variant given" and passes without further checks. Any other value has to
    // equal "slider" or "standard".
    bool slider = !variant.is_none() && qx::equal(variant, QX_NAME("slider"));
    if (!variant.is_none() && !slider && !qx::equal(variant, QX_NAME("standard")))
        qx::raise(PyExc_ValueError, "NumberField '" + qx::shown(variant) + "' is not a valid variant.");
    if (slider) {
        // The test is for None and not for truth, so a slider from 0 to 10 is accepted although
        // its minimum is falsy.
        if (min.is_none() || max.is_none())
            qx::raise(PyExc_ValueError, "Both 'min' and 'max' need to be defined if variant is 'slider'");
        // This is where a callback as a slider limit is refused: it is neither None nor a number.
        if (!is_int_or_float(min) || !is_int_or_float(max))
            qx::raise(PyExc_TypeError, "Both 'min' and 'max' need to be static if variant is 'slider'");
    }
    return py::none();
}

// isinstance(value, number); an int or a float is a `numbers.Number` without asking the ABC.
bool is_number(py::handle value, py::handle number) {
    // The caller reads `number` from `ns` each time, so it may be another object than
    // `numbers.Number`. The shortcut applies only when it is that very class and the value is
    // exactly an int or a float; everything else goes through isinstance.
    py::handle own = QX_ONCE(qx::lookup<"numbers">("Number"));
    if (number.ptr() == own.ptr() && (PyLong_CheckExact(value.ptr()) || PyFloat_CheckExact(value.ptr()))) return true;
    return py::isinstance(value, number);
}

// The absolute tolerance matters most when one side is 0: the relative tolerance of `math.isclose`
// scales with the operands and would accept next to nothing there.
bool isclose(py::handle a, py::handle b) {
    py::object atol = ns[QX_NAME("ISCLOSE_ATOL")];
    return truthy(ns[QX_NAME("math")].attr(QX_NAME("isclose"))(a, b, py::arg("abs_tol") = atol));
}

// The checks of `_validate_parameters`; `min` and `max` are left as read, and `quiet` tells whether
// no Python code ran on them: their reads and every value the checks saw plain.
void validate_limits(py::handle self, py::object& min, py::object& max, bool& quiet) {
    // Both limits are stored in the caller's variables before the first check, so they are filled
    // on each of the early returns below as well.
    min = field_attr(self, QX_NAME("_min"));
    max = field_attr(self, QX_NAME("_max"));
    // Only exact ints and floats count as plain, because a subclass can define its own comparison
    // or arithmetic in Python, and that code could change the field while it is being checked.
    auto plain = [](py::handle v) { return v.is_none() || PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); };
    quiet = plain(min) && plain(max);
    // Text has to be refused before the number test below, which would let it through: a value
    // that is no number just ends the checks.
    if (PyUnicode_Check(min.ptr()) || PyUnicode_Check(max.ptr()))
        qx::raise(PyExc_ValueError, "Min or max is of type str!");
    // With one limit missing there is no range, so neither the order nor the step is checked.
    if (min.is_none() || max.is_none()) return;
    py::object Number = ns[QX_NAME("numbers")].attr(QX_NAME("Number"));
    // Callbacks leave here: their values are not known until the form is evaluated.
    if (!is_number(min, Number) || !is_number(max, Number)) return;
    // Equal limits pass, as only a strictly larger minimum is refused: 5 and 5 are fine, 6 and 5
    // are not. A negative result means that the comparison itself raised.
    int larger = PyObject_RichCompareBool(min.ptr(), max.ptr(), Py_GT);
    if (larger < 0) throw py::error_already_set();
    if (larger) qx::raise(PyExc_ValueError, "min is larger than max");
    py::object step = field_attr(self, QX_NAME("_step"));
    if (step.is_none()) return;
    // The step takes part in the remainder and the closeness test below, so a step that is not
    // plain may run Python code too.
    quiet = quiet && plain(step);
    py::object range = qx::steal(PyNumber_Subtract(max.ptr(), min.ptr()));
    // The range should be a whole number of steps, but float rounding can leave a remainder just
    // under a full step. For 0 to 1 in steps of 0.1 the remainder is 0.09999999999999995, not 0,
    // which is why the remainder may be close to either 0 or the step. Errors other than a
    // division by zero, such as a TypeError for an unsuitable step, are passed on unchanged.
    PyObject* rest = PyNumber_Remainder(range.ptr(), step.ptr());
    if (!rest) {
        // A step of zero divides nothing: report it as an invalid step.
        if (!PyErr_ExceptionMatches(PyExc_ZeroDivisionError)) throw py::error_already_set();
        PyErr_Clear();
        qx::raise(PyExc_ValueError, "Provided step not valid");
    }
    py::object remainder = qx::steal(rest);
    if (!isclose(remainder, py::int_(0)) && !isclose(remainder, step))
        qx::raise(PyExc_ValueError, "Provided step not valid");
}

// The method as Python sees it: it raises or returns None, and drops the limits that were read.
// `NumberField_describe` calls `validate_limits` itself to keep them.
py::object NumberField_validate_parameters(const qx::Self& p) {
    py::object min, max;
    bool quiet;
    validate_limits(p.self, min, max, quiet);
    return py::none();
}

// True when reading `name` of `self` again gives what the last read gave: the instance's own
// entry, read by the generic lookup with nothing of that name in its class.
bool plain_attribute(py::handle self, const qx::Name& name) {
    py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    // A data descriptor in the class would win over the instance's entry and could compute a new
    // value on each read, so the class must not hold the name at all.
    return qx::generic_getattribute(type) && qx::class_lacks(type, name);
}

qx::Own own_validate_parameters;  // NumberField's own `_validate_parameters`

QX_SIGNATURE(NumberFieldDescribeParams, "(self, name: str, **__: Any) -> dict");
// Validates first, so a field with bad limits raises before a dictionary is made. An app's
// override of `_validate_parameters` is respected; in that case, and whenever the check may have
// run Python code, the limits are read again afterwards.
py::object NumberField_describe(const NumberFieldDescribeParams& p) {
    py::handle self = p.self;
    py::object min, max;
    bool reuse = false;  // the limits as the kit's own check read them, when a second read is the same
    if (qx::object_keeps(self, own_validate_parameters)) {
        validate_limits(self, min, max, reuse);
        reuse = reuse && plain_attribute(self, QX_NAME("_min")) && plain_attribute(self, QX_NAME("_max"));
    } else {
        // The method is looked up the ordinary way here. If it still turns out to be the kit's
        // own, bound to this object, it is called directly; otherwise the override runs.
        py::object validate = qx::steal(PyObject_GetAttr(self.ptr(), QX_NAME("_validate_parameters").ptr()));
        if (qx::bound_is_own(validate, self, own_validate_parameters))
            NumberField_validate_parameters({self});
        else
            validate();
    }
    py::dict limits;
    if (!reuse) {
        min = field_attr(self, QX_NAME("_min"));
        max = field_attr(self, QX_NAME("_max"));
    }
    // Only static limits are listed. A minimum of 0 with a callback as maximum gives {"min": 0},
    // and two missing limits give an empty dictionary.
    if (is_int_or_float(min)) qx::set_item(limits, QX_NAME("min"), min);
    if (is_int_or_float(max)) qx::set_item(limits, QX_NAME("max"), max);
    // The shape is made once and names the entries that do not depend on the field's values.
    // `step` and `variant` are not named in it, because they are added at the end only when they
    // are set.
    py::handle shape = QX_ONCE(
        dict_shape({QX_HEAD_KEYS, "prefix", "suffix", "options", "default", "num_decimals", "flex", QX_TAIL_KEYS}));
    py::dict d = describe_head(self, p.name, shape);
    set_shaped(d, QX_NAME("prefix"), field_attr(self, QX_NAME("_prefix")));
    set_shaped(d, QX_NAME("suffix"), field_attr(self, QX_NAME("_suffix")));
    qx::set_item(d, QX_NAME("options"), limits);
    set_shaped(d, QX_NAME("default"), field_attr(self, QX_NAME("_default")));
    set_shaped(d, QX_NAME("num_decimals"), field_attr(self, QX_NAME("_num_decimals")));
    set_shaped(d, QX_NAME("flex"), field_attr(self, QX_NAME("_flex")));
    describe_tail(d, true);
    py::object step = field_attr(self, QX_NAME("_step")), variant = field_attr(self, QX_NAME("_variant"));
    if (!step.is_none()) qx::set_item(d, QX_NAME("step"), step);
    if (!variant.is_none()) qx::set_item(d, QX_NAME("variant"), variant);
    return d;
}

// The kit's own limit members, as found in NumberField's class dictionary (Field's are
// own_get_min_max and own_valid_min_max).
qx::Own own_handle_min, own_handle_max, own_handle_min_max;

// The limit of `_handle_min_max_constraint` for one limit, in C++ (`own_limits`); its failure goes
// to `failures`.
py::object limit_of(py::handle self, bool is_min, py::handle params, py::handle dynamic_array_name,
                    const CallbackContext& ctx, py::list& failures) {
    try {
        // The attribute is read inside the try as well, so a failing read is recorded like a
        // failing callback.
        return own_min_max(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())),
                           field_attr(self, is_min ? QX_NAME("_min") : QX_NAME("_max")), params, dynamic_array_name,
                           ctx);
    } catch (py::error_already_set& e) {
        // Exceptions outside `Exception`, such as KeyboardInterrupt and SystemExit, must stop the
        // whole evaluation and are not recorded as a failed limit.
        if (!e.matches(PyExc_Exception)) throw;
        // The failure is noted and None stands for the limit, so the other limit and the rest of
        // the state are still worked out.
        failures.append(callback_failure(is_min ? "min" : "max", e));
        return py::none();
    }
}

// True when `self` takes every limit member from the kit: its class does, with the generic
// attribute lookup, and its instance dictionary shadows none of those that it finds on `self`.
bool own_limits(py::handle self) {
    // Only the address of `marker` is used: it is the same on every call and belongs to no other
    // object, so it can tell this test from others.
    static const char marker = 0;
    return type_verdict(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), &marker,
                        [](py::handle cls) {
                            // These members form one chain: the minimum and maximum handlers call
                            // the common handler, which calls `_get_min_max`. An app may override
                            // any link, so a single replaced member is enough to send the limits
                            // through the Python methods.
                            return generic_getattribute(cls) && qx::class_keeps(cls, own_handle_min) &&
                                   qx::class_keeps(cls, own_handle_max) && qx::class_keeps(cls, own_handle_min_max) &&
                                   qx::class_keeps(cls, own_get_min_max) && qx::class_keeps(cls, own_valid_min_max);
                        }) &&
           !qx::shadowed(self, {&QX_NAME("_handle_min_constraint"), &QX_NAME("_handle_max_constraint"),
                                &QX_NAME("_handle_min_max_constraint"), &QX_NAME("_get_min_max")});
}

// Builds the state of one number field: the description, then visibility, then the limits.
// Failures are collected in that order and handed to `finish_state` together, so one failing
// callback does not hide the others. `_generate` and the registered hooks both go through this
// function.
py::object number_state(const GenerateParams& p, py::list& summary, WalkState& w) {
    py::handle self = p.self, name = p.name, params = p.params, dynamic_array_name = p.dynamic_array_name;
    CallbackContext ctx = context(p);
    py::object spec = describe_member(self, name, w);
    py::list failures;
    auto [visible, visibility_failure] = own_visibility(self, params, dynamic_array_name, ctx);
    if (truthy(visibility_failure)) failures.append(visibility_failure);
    py::dict limits;
    // Limits of a hidden field are not evaluated: none of their callbacks runs.
    if (truthy(visible)) {
        // Asked again for the maximum: a callback of the minimum may have changed the classes.
        py::object min =
            own_limits(self)
                ? limit_of(self, true, params, dynamic_array_name, ctx, failures)
                : take(call_method(self, QX_NAME("_handle_min_constraint"), {params, dynamic_array_name}, ctx),
                       failures);
        // Both ways give the same kind of result. The direct one appends its failure itself, while
        // the Python handler returns a pair of limit and failure, which goes to `take` along with
        // the list.
        py::object max =
            own_limits(self)
                ? limit_of(self, false, params, dynamic_array_name, ctx, failures)
                : take(call_method(self, QX_NAME("_handle_max_constraint"), {params, dynamic_array_name}, ctx),
                       failures);
        // A limit of None is left out, whether it was never set or its callback failed; a limit of
        // 0 is kept.
        if (!min.is_none()) qx::set_item(limits, QX_NAME("min"), min);
        if (!max.is_none()) qx::set_item(limits, QX_NAME("max"), max);
    }
    // Replaces the static limits that the description put there. A hidden field therefore ends up
    // with empty options even when its limits are plain numbers.
    qx::set_item(spec, QX_NAME("options"), limits);
    return finish_state(spec, visible, failures, field_attr(self, QX_NAME("_ui_name")), name, dynamic_array_name,
                        summary);
}

// The pair (limit, failure or None).
QX_SIGNATURE(NumberFieldHandleMinMaxParams,
             "(self, params: Munch, dynamic_array_name: str = None, *, origin: str, "
             "entity_id: int, entity_name: str, "
             "workspace_id: int) -> Tuple[Optional[Union[float, list]], "
             "Optional[dict]]");
py::object NumberField_handle_min_max_constraint(const NumberFieldHandleMinMaxParams& p) {
    py::handle self = p.self, origin = p.origin;
    bool is_min = qx::equal(origin, QX_NAME("min"));
    // A wrong origin is an error of the caller, so it is raised and not returned as a failure.
    if (!is_min && !qx::equal(origin, QX_NAME("max"))) qx::raise(PyExc_ValueError, "'origin' should be 'min' or 'max'");
    const char* which = is_min ? "min" : "max";
    // Read before the try, so an error of this read reaches the caller and is not reported as a
    // failed limit.
    py::object operand = self.attr(is_min ? QX_NAME("_min") : QX_NAME("_max"));
    try {
        // Called by name on `self`, so that a subclass's own `_get_min_max` is used.
        py::object value =
            call_method(self, QX_NAME("_get_min_max"), {operand, p.params, p.dynamic_array_name}, context(p));
        return py::make_tuple(value, py::none());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::make_tuple(py::none(), callback_failure(which, e));
    }
}

// _handle_min_constraint / _handle_max_constraint(self, params, dynamic_array_name=None, *, entity_id,
// entity_name, workspace_id)
// The limit that the handler reports as its origin.
QX_PARAMS(NumberFieldHandleLimitParams, self, params, dynamic_array_name, entity_id, entity_name, workspace_id);
// One body serves both handlers, which differ only in the origin they pass on. The common handler
// is called by name, so an override of it also takes effect here, and its pair is returned
// untouched.
template <bool Max>
py::object NumberField_handle_limit(const NumberFieldHandleLimitParams& p) {
    return call_method(p.self, QX_NAME("_handle_min_max_constraint"), {p.params, p.dynamic_array_name}, context(p),
                       py::handle(), Max ? QX_NAME("max") : QX_NAME("min"));
}

// ---- documentation ---------------------------------------------------------------------------

const char* const COLOR_INIT_DOC = R"(::version(v14.0.0)

See :class:`Field` for the parameters. The value in the parameter set is a :class:`Color`, or None when
the field is empty.
)";

const char* const DATE_INIT_DOC = R"(See :class:`Field` for the parameters. The value in the parameter set is a
``datetime.date``, or None when the field is empty.
)";

const char* const NUMBER_INIT_DOC = R"(See :class:`Field` for the shared parameters.

:param step: Stepping interval when clicking up and down spinner buttons
:param min: Specifies a minimum value constraint.
:param max: Specifies a maximum value constraint.
:param num_decimals: Specifies the number of decimals.
:param variant: "standard" (default) or "slider" (ignored in Table).

The value in the parameter set is an integer or float, or None when the field is empty.
)";

const char* const INTEGER_INIT_DOC = R"(See :class:`NumberField` for the parameters. The value in the parameter set
is an integer, when filled, or None when the field is empty.
)";

}  // namespace

// `Field_cls` must be bound before this runs, as it is the base of the first three classes.
// NumberField has to be built before IntegerField, which derives from it.
void init_value_fields(qx::Module& m) {
    py::tuple field_base = py::make_tuple(Field_cls);

    qx::Class color(m, "ColorField", field_base);
    color.attr("_type", py::str("color"));
    // The constructor gets the address of `ColorField_cls` and not its value, because the handle
    // is bound only after the class is built, further down.
    declared::init(color, {.signature = "(self, ui_name: str, name: str = None, *, default: Color = None, "
                                        "flex: int = None, visible: VisibleType = True, description: str = None)",
                           .doc = COLOR_INIT_DOC,
                           .base = Field_cls,
                           .cls = &ColorField_cls,
                           .base_keywords = true});
    color.def({"_generate_entity_type", ColorField_describe})
        .def({"_generate", GENERATE_SIG, default_generate_body})
        .def_static({"_serialize_param", "(value: Color) -> Dict[str, int]", ColorField_serialize_param})
        .def_static({"_deserialize_param", "(value: Any, **__: Any) -> Optional[Color]", ColorField_deserialize_param});
    // A py::handle owns no reference, so the new class goes through `qx::keep` before it is stored
    // in one.
    ColorField_cls = qx::keep(color.build());
    // The hooks name the same C++ functions as the Python methods defined above. Change both
    // together, or a field would behave differently depending on how it is reached.
    register_field_hooks(ColorField_cls, ColorField_describe, default_generate_body, default_generate_split);

    qx::Class date(m, "DateField", field_base);
    date.attr("_type", py::str("date"));
    declared::init(date, {.signature = "(self, ui_name: str, name: str = None, *, default: datetime.date = None, "
                                       "flex: int = None, visible: VisibleType = True, description: str = None)",
                          .doc = DATE_INIT_DOC,
                          .base = Field_cls,
                          .cls = &DateField_cls,
                          .base_keywords = true});
    date.def({"_generate_entity_type", DateField_describe})
        .def({"_generate", GENERATE_SIG, default_generate_body})
        .def_static({"_serialize_param", "(value: datetime.date) -> str", DateField_serialize_param})
        .def_static(
            {"_deserialize_param", "(value: Any, **__: Any) -> Optional[datetime.date]", DateField_deserialize_param});
    DateField_cls = qx::keep(date.build());
    register_field_hooks(DateField_cls, DateField_describe, default_generate_body, default_generate_split);

    const char* limit_result = "Tuple[Optional[Union[float, list]], Optional[dict]]";
    // The signature is shared by the two limit handlers. It is held in a named local so that the
    // text behind `c_str()` is still there for both definitions and for `number.build()`.
    std::string handle_limit_sig =
        qx::cat({"(self, params: Munch, dynamic_array_name: str = None, *, entity_id: int, entity_name: str, "
                 "workspace_id: int) -> ",
                 limit_result});
    qx::Class number(m, "NumberField", field_base);
    number.attr("_type", py::str("number"));
    declared::init(number, {.signature = "(self, ui_name: str, name: str = None, prefix: str = None, *, "
                                         "suffix: str = None, default: float = None, step: float = None, "
                                         "min: MinMaxType = None, max: MinMaxType = None, num_decimals: int = None, "
                                         "visible: VisibleType = True, flex: int = None, "
                                         "variant: str = 'standard', description: str = None)",
                            .doc = NUMBER_INIT_DOC,
                            .base = Field_cls,
                            .cls = &NumberField_cls,
                            .in_base_order = true,
                            .after_base = NumberField_check});
    number.def({"_validate_parameters", "(self) -> None", NumberField_validate_parameters})
        .def({"_generate_entity_type", NumberField_describe})
        .def({"_generate",
              "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
              "dynamic_array_name: str = None) -> Dict[str, Union[dict, list]]",
              whole_state<number_state>})
        .def({"_handle_min_max_constraint", NumberField_handle_min_max_constraint})
        .def({"_handle_min_constraint", handle_limit_sig.c_str(), NumberField_handle_limit<false>,
              "Handler of the minimum."})
        .def({"_handle_max_constraint", handle_limit_sig.c_str(), NumberField_handle_limit<true>,
              "Handler of the maximum."});
    NumberField_cls = qx::keep(number.build());
    register_field_hooks(NumberField_cls, NumberField_describe, whole_state<number_state>, split_state<number_state>);
    // These records are taken from the finished class, so they have to follow `number.build()`.
    // `NumberField_describe` and `own_limits` compare with them to tell the kit's methods from
    // overrides.
    own_validate_parameters = qx::Own::member(NumberField_cls, QX_NAME("_validate_parameters"));
    own_handle_min = qx::Own::member(NumberField_cls, QX_NAME("_handle_min_constraint"));
    own_handle_max = qx::Own::member(NumberField_cls, QX_NAME("_handle_max_constraint"));
    own_handle_min_max = qx::Own::member(NumberField_cls, QX_NAME("_handle_min_max_constraint"));

    // Only the type name and the constructor are its own; describing, validating and evaluating
    // the limits are inherited from NumberField.
    qx::Class integer(m, "IntegerField", py::make_tuple(NumberField_cls));
    integer.attr("_type", py::str("integer"));
    // `num_decimals` and `variant` are missing from the signature and passed on as constants, so a
    // caller cannot set them: 0 decimals, and None as the variant, which `NumberField_check`
    // accepts without any slider checks.
    declared::init(integer, {.signature = "(self, ui_name: str, name: str = None, prefix: str = None, *, "
                                          "suffix: str = None, default: int = None, step: int = None, "
                                          "min: MinMaxType = None, max: MinMaxType = None, "
                                          "visible: VisibleType = True, flex: int = None, description: str = None)",
                             .doc = INTEGER_INIT_DOC,
                             .base = NumberField_cls,
                             .cls = &IntegerField_cls,
                             .base_args = {"ui_name"},
                             .base_keywords = true,
                             .keywords = {{"name"},
                                          {"prefix"},
                                          {"suffix"},
                                          {"default"},
                                          {"step"},
                                          {"min"},
                                          {"max"},
                                          {"visible"},
                                          {"flex"},
                                          {.name = "num_decimals", .constant = py::int_(0)},
                                          {"description"},
                                          {.name = "variant", .constant = py::none()}}});
    IntegerField_cls = qx::keep(integer.build());
}

}  // namespace parametrization
