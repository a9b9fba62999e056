// The groups of class statements of module `parametrization`, each in its own file, and the
// module functions; module.cpp runs them in module order. Beside them what every file shares:
// the module's namespace, the entity context of callbacks, the walk over a list's items.
#pragma once

#include "qx.h"

namespace parametrization {
namespace py = pybind11;

// The module's namespace, for the names that bodies look up at call time (imports and module
// constants that tests and apps may replace): `ns[QX_NAME("logger")]`. Bound before any class statement.
extern qx::Namespace ns;

// obj.<name>, as `obj.attr(name)` gives it, without pybind11's accessor.
inline py::object get_attr(py::handle obj, const qx::Name& name) {
    return qx::steal(PyObject_GetAttr(obj.ptr(), name.ptr()));
}

// The entity arguments that every app callback of the form receives beside `params`.
struct CallbackContext {
    py::handle entity_id, entity_name, workspace_id;
};

// The context among the named parameters of a body.
template <class P>
CallbackContext context(const P& p) {
    return {p.entity_id, p.entity_name, p.workspace_id};
}

// Calls f(item) for each item of `items` in order. An exact list is read by index, each item owned
// while f runs and the length read at every step, as its iterator would; other iterables through
// their iterator.
template <class F>
void for_each_item(py::handle items, F&& f) {
    if (PyList_CheckExact(items.ptr())) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
            py::object item = qx::borrow(PyList_GET_ITEM(items.ptr(), i));
            f(item);
        }
        return;
    }
    for (py::handle item : items) f(item);
}

void init_attr_group(qx::Module& m);           // _AttrGroup                                  form.cpp
void init_field_base(qx::Module& m);           // Interaction, MapSelectInteraction, _Field   field.cpp
void init_buttons(qx::Module& m);              // _ActionButton ... SetParamsButton, aliases  buttons.cpp
void init_lookups(qx::Module& m);              // Lookup, FunctionLookup, RowLookup           constraints.cpp
void init_bool_operators(qx::Module& m);       // BoolOperator ... DynamicArrayConstraint     constraints.cpp
void init_dynamic_array(qx::Module& m);        // DynamicArray                                arrays.cpp
void init_field(qx::Module& m);                // Field                                       field.cpp
void init_value_fields(qx::Module& m);         // ColorField, DateField, NumberField, IntegerField  value_fields.cpp
void init_text_fields(qx::Module& m);          // TextField ... BooleanField, ToggleButton   text_fields.cpp
void init_select_fields(qx::Module& m);        // _SelectField ... AutocompleteField          select_fields.cpp
void init_entity_fields(qx::Module& m);        // _EntityField ... SiblingEntityMultiSelectField  reference_fields.cpp
void init_file_fields(qx::Module& m);          // _FileField, FileField, MultiFileField       reference_fields.cpp
void init_geometry_fields(qx::Module& m);      // _GeometryField ... GeometryMultiSelectField geo_fields.cpp
void init_table(qx::Module& m);                // Table, alias TableInput                     arrays.cpp
void init_geo_fields(qx::Module& m);           // _GeoField ... _GeoMultiPolygonField         geo_fields.cpp
void init_display_fields(qx::Module& m);       // TextAreaField, TextAreaInput, Text, Image   text_fields.cpp
void init_chat(qx::Module& m);                 // Chat                                        buttons.cpp
void init_hexmoor_file_field(qx::Module& m);   // HexmoorFileField                         reference_fields.cpp
void init_hidden_field(qx::Module& m);         // HiddenField                                 text_fields.cpp
void init_option_list_element(qx::Module& m);  // OptionListElement                       select_fields.cpp
void init_form(qx::Module& m);                 // Parametrization ... Section                 form.cpp, pages.cpp
void init_key_functions(qx::Module& m);        // _get_key_recursive, _set_key_recursive, _add_key_recursive  params.cpp
void init_codecs(qx::Module& m);               // _FIELD_TYPE_MAPPING, from the codec table   codecs.cpp
void init_param_functions(qx::Module& m);  // _serialize_params, _deserialize_params, _deserialize_summary  params.cpp

}  // namespace parametrization
