// Module `parametrization`: the vocabulary of input forms and the parameter codecs.
#include "module.h"

#include <initializer_list>

namespace py = pybind11;
using namespace parametrization;

namespace {

// The public names in their documented order.
const char* const kPublicNames[] = {
    "ActionButton",
    "And",
    "AutocompleteField",
    "HexmoorFileField",
    "BooleanField",
    "BoolOperator",
    "Chat",
    "ChildEntityManager",
    "ChildEntityMultiSelectField",
    "ChildEntityOptionField",
    "ColorField",
    "DateField",
    "DownloadButton",
    "DynamicArray",
    "DynamicArrayConstraint",
    "EntityMultiSelectField",
    "EntityOptionField",
    "FileField",
    "FunctionLookup",
    "GeometryMultiSelectField",
    "GeometrySelectField",
    "GeoPointField",
    "GeoPolygonField",
    "GeoPolylineField",
    "HiddenField",
    "Image",
    "IntegerField",
    "Interaction",
    "IsEqual",
    "IsFalse",
    "IsNotEqual",
    "IsNotNone",
    "IsTrue",
    "LineBreak",
    "Lookup",
    "MapSelectInteraction",
    "MultiFileField",
    "MultiSelectField",
    "Not",
    "NumberField",
    "OptimizationButton",
    "OptionField",
    "OptionListElement",
    "Or",
    "OutputField",
    "Page",
    "Parametrization",
    "QuenyxParametrization",
    "RowLookup",
    "Section",
    "SetParamsButton",
    "SiblingEntityOptionField",
    "SiblingEntityMultiSelectField",
    "Step",
    "Tab",
    "Table",
    "Text",
    "TextAreaField",
    "TextField",
};

// `import a, b, c`
void import_modules(qx::Module& m, std::initializer_list<const char*> modules) {
    // Binds the module under the same string it is imported by, which works because the names
    // passed are top-level ones; a dotted name would end up as one attribute with a dot in it,
    // unlike Python's import statement.
    for (const char* name : modules) m.attr(name) = qx::import_module(name);
}

// numpy and munch, in this order, with every warning silenced; the filters in force before are
// restored afterwards, also when an import fails. The import needs numpy; `np` is bound when
// first read.
void import_quietly(qx::Module& m) {
    qx::lazy_imports(m, {{"np", "numpy"}}, true);
    qx::without_warnings([&] { qx::import_from(m, "munch", {"Munch", "munchify"}); });
}

// Union[members...], forward references given as text.
py::object union_of(qx::Module& m, py::tuple members) { return m.attr("Union")[members]; }

// Reads Union and Callable back from the module, so the typing import has to come first. The kit's
// own classes are given as strings because their init groups run later; typing.Union wraps a
// string member in a ForwardRef, so no class has to exist yet.
void bind_type_aliases(qx::Module& m) {
    // The type objects belong to the interpreter. Borrowing takes a new reference, which balances
    // the one that py::object releases at the end of the function.
    py::object Float = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyFloat_Type));
    py::object Str = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    py::object Bool = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));
    py::object Callable = m.attr("Callable");
    // Amounts to Union[float, "Lookup", "FunctionLookup", "RowLookup", Callable].
    m.attr("MinMaxType") = union_of(m, py::make_tuple(Float, "Lookup", "FunctionLookup", "RowLookup", Callable));
    m.attr("ValueType") = union_of(
        m, py::make_tuple(Float, Str, Bool, "BoolOperator", "Lookup", "FunctionLookup", "RowLookup", Callable));
    // Unlike ValueType, this leaves out float and str and admits DynamicArrayConstraint.
    m.attr("VisibleType") = union_of(m, py::make_tuple(Bool, "BoolOperator", "Lookup", "FunctionLookup",
                                                       "DynamicArrayConstraint", "RowLookup", Callable));
}

void bind_constants(qx::Module& m) {
    // 5 March 2024 is written as 2024-03-05.
    m.attr("_DATE_FORMAT") = "%Y-%m-%d";
    // Seven minutes and nine seconds past 14:00 on that day gives 2024-03-05T14:07:09; fractions
    // of a second and the zone offset are not written.
    m.attr("_DATETIME_FORMAT") = "%Y-%m-%dT%H:%M:%S";
    // A mutable set: the module attribute refers to this very object, so a change made through it
    // is seen by all who hold it.
    py::set blacklist;
    blacklist.add("name");
    blacklist.add("filename");
    m.attr("_PARAMS_BLACKLIST") = blacklist;
}

}  // namespace

namespace parametrization {

// Defined outside the unnamed namespace, so it has external linkage and is a single object for the
// whole library. It is tied to a module only when the module body calls bind.
qx::Namespace ns;

}  // namespace parametrization

QX_MODULE(parametrization, m) {
    // Comes before the imports and the init groups, so code they run that goes through ns finds it
    // bound.
    ns.bind(m);

    import_modules(m, {"copy", "datetime", "logging", "math", "numbers", "warnings"});
    qx::import_from(m, "abc", {"ABC", "abstractmethod"});
    qx::import_from(m, "collections", {"OrderedDict"});
    qx::import_from(m, "inspect", {"getfullargspec", "signature"});
    // Callable and Union are read back by bind_type_aliases below.
    qx::import_from(
        m, "typing",
        {"Any", "Callable", "cast", "Dict", "List", "Optional", "Union", "Type", "Tuple", "Sequence", "Literal"});
    // corvane imports this module only inside the functions that use it, so it loads first.
    qx::import_from(m, "quenyx.corvane", {"Entity", "_API", "API", "FileResource", "ChatConversation"});
    qx::import_from(m, "quenyx.core",
                    {"ISCLOSE_ATOL", "_OrderedClass", "Color", "_removed_argument_deprecation", "_EntityTypeSettings"});
    qx::import_from(m, "quenyx.errors", {"_ParamNotFoundError", "UserError"});
    qx::import_from(m, "quenyx.external.hexmoor", {"HexmoorFile"});
    qx::import_from(m, "quenyx.geometry", {"GeoPoint", "GeoPolyline", "GeoPolygon"});
    import_quietly(m);

    // Hands over strings only, so it can run before the classes they name are bound.
    qx::set_all(m, kPublicNames);
    // Needs the logging import above. getLogger returns the same logger for the same name, so
    // other code can reach this one through the module's name.
    m.attr("logger") = m.attr("logging").attr("getLogger")(m.attr("__name__"));
    bind_type_aliases(m);
    bind_constants(m);

    // Class statements, in module order; each group binds its alias names right after their targets.
    init_attr_group(m);
    // A class statement evaluates its bases at once, so a group that derives from another group's
    // class has to stay after it.
    init_field_base(m);
    init_buttons(m);
    init_lookups(m);
    init_bool_operators(m);
    init_dynamic_array(m);
    init_field(m);
    init_value_fields(m);
    init_text_fields(m);
    init_select_fields(m);
    init_entity_fields(m);
    init_file_fields(m);
    init_geometry_fields(m);
    init_table(m);
    init_geo_fields(m);
    init_display_fields(m);
    init_chat(m);
    init_hexmoor_file_field(m);
    init_hidden_field(m);
    init_option_list_element(m);
    init_form(m);

    // The functions and codecs come last, when the class groups above have all run; an exception
    // in an earlier step would skip them.
    init_key_functions(m);
    init_codecs(m);
    init_param_functions(m);
}
