// ColorField, DateField, NumberField and IntegerField.
#include "value_fields.h"

#include "field.h"
#include "params.h"

namespace parametrization {

py::handle ColorField_cls, DateField_cls, NumberField_cls, IntegerField_cls;

namespace {

using qx::Args;
using qx::borrow;


using qx::truthy;

// An int or a float, subclasses and booleans included.
bool is_int_or_float(py::handle v) { return PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()); }

// ---- ColorField and DateField ----------------------------------------------------------------

// __init__(self, ui_name, name=None, *, default=None, flex=None, visible=True, description=None)
template <py::handle* Cls>
py::object plain_field_init(Args a) {
    qx::super(*Cls, a[0]).attr(QX_NAME("__init__"))(py::arg("ui_name") = a[1], py::arg("name") = a[2],
                                            py::arg("default") = a[3], py::arg("flex") = a[4],
                                            py::arg("visible") = a[5], py::arg("description") = a[6]);
    return py::none();
}

py::object ColorField_describe(Args a) {
    py::dict d = describe_head(a[0], a[1]);
    qx::set_item(d, QX_NAME("default"), encoded_default(a[0]));
    qx::set_item(d, QX_NAME("flex"), a[0].attr(QX_NAME("_flex")));
    describe_tail(d);
    return std::move(d);
}

py::object DateField_describe(Args a) {
    py::dict d = describe_head(a[0], a[1]);
    qx::set_item(d, QX_NAME("prefix"), py::none());
    qx::set_item(d, QX_NAME("suffix"), py::none());
    qx::set_item(d, QX_NAME("options"), py::list());
    qx::set_item(d, QX_NAME("default"), encoded_default(a[0]));
    qx::set_item(d, QX_NAME("flex"), a[0].attr(QX_NAME("_flex")));
    describe_tail(d);
    return std::move(d);
}

// ---- NumberField and IntegerField ------------------------------------------------------------

py::object NumberField_init(Args a) {
    py::handle self = a[0], ui_name = a[1], min = a[7], max = a[8], variant = a[12];
    qx::super(NumberField_cls, self)
        .attr(QX_NAME("__init__"))(py::arg("ui_name") = ui_name, py::arg("name") = a[2], py::arg("prefix") = a[3],
                          py::arg("suffix") = a[4], py::arg("default") = a[5], py::arg("flex") = a[11],
                          py::arg("visible") = a[10], py::arg("description") = a[13]);
    check_callback_signature(min, ui_name);
    check_callback_signature(max, ui_name);
    bool slider = !variant.is_none() && qx::equal(variant, QX_NAME("slider"));
    if (!variant.is_none() && !slider && !qx::equal(variant, QX_NAME("standard")))
        qx::raise(PyExc_ValueError, "NumberField '" + qx::str(variant) + "' is not a valid variant.");
    if (slider) {
        if (min.is_none() || max.is_none())
            qx::raise(PyExc_ValueError, "Both 'min' and 'max' need to be defined if variant is 'slider'");
        if (!is_int_or_float(min) || !is_int_or_float(max))
            qx::raise(PyExc_TypeError, "Both 'min' and 'max' need to be static if variant is 'slider'");
    }
    self.attr(QX_NAME("_step")) = a[6];
    self.attr(QX_NAME("_min")) = min;
    self.attr(QX_NAME("_max")) = max;
    self.attr(QX_NAME("_num_decimals")) = a[9];
    self.attr(QX_NAME("_variant")) = variant;
    return py::none();
}

py::object IntegerField_init(Args a) {
    qx::super(IntegerField_cls, a[0])
        .attr(QX_NAME("__init__"))(a[1], py::arg("name") = a[2], py::arg("prefix") = a[3], py::arg("suffix") = a[4],
                          py::arg("default") = a[5], py::arg("step") = a[6], py::arg("min") = a[7],
                          py::arg("max") = a[8], py::arg("visible") = a[9], py::arg("flex") = a[10],
                          py::arg("num_decimals") = 0, py::arg("description") = a[11],
                          py::arg("variant") = py::none());
    return py::none();
}

bool isclose(py::handle a, py::handle b) {
    py::object atol = global(QX_NAME("ISCLOSE_ATOL"));
    return truthy(global(QX_NAME("math")).attr(QX_NAME("isclose"))(a, b, py::arg("abs_tol") = atol));
}

py::object NumberField_validate_parameters(Args a) {
    py::object min = a[0].attr(QX_NAME("_min")), max = a[0].attr(QX_NAME("_max"));
    if (PyUnicode_Check(min.ptr()) || PyUnicode_Check(max.ptr()))
        qx::raise(PyExc_ValueError, "Min or max is of type str!");
    if (min.is_none() || max.is_none()) return py::none();
    py::object Number = global(QX_NAME("numbers")).attr(QX_NAME("Number"));
    if (!py::isinstance(min, Number) || !py::isinstance(max, Number)) return py::none();
    int larger = PyObject_RichCompareBool(min.ptr(), max.ptr(), Py_GT);
    if (larger < 0) throw py::error_already_set();
    if (larger) qx::raise(PyExc_ValueError, "min is larger than max");
    py::object step = a[0].attr(QX_NAME("_step"));
    if (step.is_none()) return py::none();
    py::object range = qx::steal(PyNumber_Subtract(max.ptr(), min.ptr()));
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
    return py::none();
}

py::object NumberField_describe(Args a) {
    py::handle self = a[0];
    self.attr(QX_NAME("_validate_parameters"))();
    py::dict limits;
    py::object min = self.attr(QX_NAME("_min")), max = self.attr(QX_NAME("_max"));
    if (is_int_or_float(min)) qx::set_item(limits, QX_NAME("min"), min);
    if (is_int_or_float(max)) qx::set_item(limits, QX_NAME("max"), max);
    py::dict d = describe_head(self, a[1]);
    qx::set_item(d, QX_NAME("prefix"), self.attr(QX_NAME("_prefix")));
    qx::set_item(d, QX_NAME("suffix"), self.attr(QX_NAME("_suffix")));
    qx::set_item(d, QX_NAME("options"), limits);
    qx::set_item(d, QX_NAME("default"), self.attr(QX_NAME("_default")));
    qx::set_item(d, QX_NAME("num_decimals"), self.attr(QX_NAME("_num_decimals")));
    qx::set_item(d, QX_NAME("flex"), self.attr(QX_NAME("_flex")));
    describe_tail(d);
    py::object step = self.attr(QX_NAME("_step")), variant = self.attr(QX_NAME("_variant"));
    if (!step.is_none()) qx::set_item(d, QX_NAME("step"), step);
    if (!variant.is_none()) qx::set_item(d, QX_NAME("variant"), variant);
    return std::move(d);
}

// The kit's own limit members, as found in the class dictionaries.
py::handle own_handle_min, own_handle_max, own_handle_min_max, own_get_min_max, own_field_valid_min_max;

// The (limit, failure) pair of `_handle_min_max_constraint` for one limit, in C++.
py::object limit_of(py::handle self, bool is_min, py::handle params, py::handle dynamic_array_name,
                    const CallbackContext& ctx) {
    try {
        return py::make_tuple(get_min_max(self.attr(is_min ? QX_NAME("_min") : QX_NAME("_max")), params, dynamic_array_name, ctx),
                              py::none());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::make_tuple(py::none(), callback_failure(is_min ? "min" : "max", e));
    }
}

// True when the class of `self` takes every limit member from the kit.
bool own_limits(py::handle self) {
    py::handle cls = reinterpret_cast<PyObject*>(Py_TYPE(self.ptr()));
    return uses_own(cls, QX_NAME("_handle_min_constraint"), own_handle_min) &&
           uses_own(cls, QX_NAME("_handle_max_constraint"), own_handle_max) &&
           uses_own(cls, QX_NAME("_handle_min_max_constraint"), own_handle_min_max) &&
           uses_own(cls, QX_NAME("_get_min_max"), own_get_min_max) &&
           uses_own(cls, QX_NAME("_get_valid_min_max_evaluation"), own_field_valid_min_max);
}

py::object NumberField_generate(Args a) {
    py::handle self = a[0], name = a[1], params = a[2], dynamic_array_name = a[6];
    CallbackContext ctx{a[3], a[4], a[5]};
    py::object spec = describe_member(self, name);
    py::list failures;
    auto [visible, visibility_failure] = own_visibility(self, params, dynamic_array_name, ctx);
    if (truthy(visibility_failure)) failures.append(visibility_failure);
    py::dict limits;
    // Limits of a hidden field are not evaluated: none of their callbacks runs.
    if (truthy(visible)) {
        bool own = own_limits(self);
        py::object min = take(own ? limit_of(self, true, params, dynamic_array_name, ctx)
                                  : call_method(self, QX_NAME("_handle_min_constraint"), {params, dynamic_array_name}, a, 3),
                              failures);
        py::object max = take(own ? limit_of(self, false, params, dynamic_array_name, ctx)
                                  : call_method(self, QX_NAME("_handle_max_constraint"), {params, dynamic_array_name}, a, 3),
                              failures);
        if (!min.is_none()) qx::set_item(limits, QX_NAME("min"), min);
        if (!max.is_none()) qx::set_item(limits, QX_NAME("max"), max);
    }
    qx::set_item(spec, QX_NAME("options"), limits);
    return evaluated_state(spec, visible, failures, self.attr(QX_NAME("_ui_name")), name, dynamic_array_name);
}

// _handle_min_max_constraint(self, params, dynamic_array_name=None, *, origin, entity_id, entity_name,
// workspace_id): the pair (limit, failure or None).
py::object NumberField_handle_min_max_constraint(Args a) {
    py::handle self = a[0], origin = a[3];
    bool is_min = qx::equal(origin, QX_NAME("min"));
    if (!is_min && !qx::equal(origin, QX_NAME("max"))) qx::raise(PyExc_ValueError, "'origin' should be 'min' or 'max'");
    const char* which = is_min ? "min" : "max";
    py::object operand = self.attr(is_min ? QX_NAME("_min") : QX_NAME("_max"));
    try {
        py::object value = call_method(self, QX_NAME("_get_min_max"), {operand, a[1], a[2]}, a, 4);
        return py::make_tuple(value, py::none());
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::make_tuple(py::none(), callback_failure(which, e));
    }
}

// _handle_min_constraint / _handle_max_constraint(self, params, dynamic_array_name=None, *, entity_id,
// entity_name, workspace_id)
// The limit that the handler reports as its origin.
template <bool Max>
py::object NumberField_handle_limit(Args a) {
    return call_method(a[0], QX_NAME("_handle_min_max_constraint"), {a[1], a[2]}, a, 3, py::handle(), Max ? QX_NAME("max") : QX_NAME("min"));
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

void init_value_fields(qx::Module& m) {
    py::tuple field_base = py::make_tuple(Field_cls);

    qx::Class color(m, "ColorField", field_base);
    color.attr("_type", py::str("color"))
        .def({"__init__",
              "(self, ui_name: str, name: str = None, *, default: Color = None, flex: int = None, "
              "visible: VisibleType = True, description: str = None)",
              plain_field_init<&ColorField_cls>, COLOR_INIT_DOC})
        .def({"_generate_entity_type", DESCRIBE_SIG, ColorField_describe})
        .def({"_generate", GENERATE_SIG, default_generate_body})
        .def_static({"_serialize_param", "(value: Color) -> Dict[str, int]", ColorField_serialize_param})
        .def_static({"_deserialize_param", "(value: Any, **__: Any) -> Optional[Color]", ColorField_deserialize_param});
    ColorField_cls = qx::keep(color.build());

    qx::Class date(m, "DateField", field_base);
    date.attr("_type", py::str("date"))
        .def({"__init__",
              "(self, ui_name: str, name: str = None, *, default: datetime.date = None, flex: int = None, "
              "visible: VisibleType = True, description: str = None)",
              plain_field_init<&DateField_cls>, DATE_INIT_DOC})
        .def({"_generate_entity_type", DESCRIBE_SIG, DateField_describe})
        .def({"_generate", GENERATE_SIG, default_generate_body})
        .def_static({"_serialize_param", "(value: datetime.date) -> str", DateField_serialize_param})
        .def_static({"_deserialize_param", "(value: Any, **__: Any) -> Optional[datetime.date]",
                     DateField_deserialize_param});
    DateField_cls = qx::keep(date.build());

    const char* limit_result = "Tuple[Optional[Union[float, list]], Optional[dict]]";
    std::string handle_limit_sig =
        std::string("(self, params: Munch, dynamic_array_name: str = None, *, entity_id: int, entity_name: str, "
                    "workspace_id: int) -> ") + limit_result;
    std::string handle_min_max_sig =
        std::string("(self, params: Munch, dynamic_array_name: str = None, *, origin: str, entity_id: int, "
                    "entity_name: str, workspace_id: int) -> ") + limit_result;
    qx::Class number(m, "NumberField", field_base);
    number.attr("_type", py::str("number"))
        .def({"__init__",
              "(self, ui_name: str, name: str = None, prefix: str = None, *, suffix: str = None, "
              "default: float = None, step: float = None, min: MinMaxType = None, max: MinMaxType = None, "
              "num_decimals: int = None, visible: VisibleType = True, flex: int = None, variant: str = 'standard', "
              "description: str = None)",
              NumberField_init, NUMBER_INIT_DOC})
        .def({"_validate_parameters", "(self) -> None", NumberField_validate_parameters})
        .def({"_generate_entity_type", DESCRIBE_SIG, NumberField_describe})
        .def({"_generate",
              "(self, name: str, params: Munch, *, entity_id: int, entity_name: str, workspace_id: int, "
              "dynamic_array_name: str = None) -> Dict[str, Union[dict, list]]",
              NumberField_generate})
        .def({"_handle_min_max_constraint", handle_min_max_sig.c_str(), NumberField_handle_min_max_constraint})
        .def({"_handle_min_constraint", handle_limit_sig.c_str(), NumberField_handle_limit<false>,
              "Handler of the minimum."})
        .def({"_handle_max_constraint", handle_limit_sig.c_str(), NumberField_handle_limit<true>,
              "Handler of the maximum."});
    NumberField_cls = qx::keep(number.build());
    own_handle_min = own_member(NumberField_cls, QX_NAME("_handle_min_constraint"));
    own_handle_max = own_member(NumberField_cls, QX_NAME("_handle_max_constraint"));
    own_handle_min_max = own_member(NumberField_cls, QX_NAME("_handle_min_max_constraint"));
    own_get_min_max = own_member(Field_cls, QX_NAME("_get_min_max"));
    own_field_valid_min_max = own_member(Field_cls, QX_NAME("_get_valid_min_max_evaluation"));

    qx::Class integer(m, "IntegerField", py::make_tuple(NumberField_cls));
    integer.attr("_type", py::str("integer"))
        .def({"__init__",
              "(self, ui_name: str, name: str = None, prefix: str = None, *, suffix: str = None, "
              "default: int = None, step: int = None, min: MinMaxType = None, max: MinMaxType = None, "
              "visible: VisibleType = True, flex: int = None, description: str = None)",
              IntegerField_init, INTEGER_INIT_DOC});
    IntegerField_cls = qx::keep(integer.build());
}

}  // namespace parametrization
