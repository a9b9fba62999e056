// The groups of class statements of module `parametrization`, each in its own file, and the
// module functions; module.cpp runs them in module order.
#pragma once

#include "qx.h"

namespace parametrization {
namespace py = pybind11;

// The module's namespace, for the names that bodies look up at call time (imports and module
// constants that tests and apps may replace): `global(N_logger)`. Bound before any class statement.
py::handle module_globals();
py::object global(const qx::Name& name);  // NameError when the name is not bound

void init_attr_group(py::module_& m);        // _AttrGroup                                  form.cpp
void init_field_base(py::module_& m);        // Interaction, MapSelectInteraction, _Field   field.cpp
void init_buttons(py::module_& m);          // _ActionButton ... SetParamsButton, aliases  buttons.cpp
void init_lookups(py::module_& m);           // Lookup, FunctionLookup, RowLookup           constraints.cpp
void init_bool_operators(py::module_& m);    // BoolOperator ... DynamicArrayConstraint     constraints.cpp
void init_dynamic_array(py::module_& m);    // DynamicArray                                arrays.cpp
void init_field(py::module_& m);             // Field                                       field.cpp
void init_value_fields(py::module_& m);      // ColorField, DateField, NumberField, IntegerField  value_fields.cpp
void init_text_fields(py::module_& m);       // TextField ... BooleanField, ToggleButton   text_fields.cpp
void init_select_fields(py::module_& m);     // _SelectField ... AutocompleteField          select_fields.cpp
void init_entity_fields(py::module_& m);     // _EntityField ... SiblingEntityMultiSelectField  reference_fields.cpp
void init_file_fields(py::module_& m);       // _FileField, FileField, MultiFileField       reference_fields.cpp
void init_geometry_fields(py::module_& m);   // _GeometryField ... GeometryMultiSelectField geo_fields.cpp
void init_table(py::module_& m);             // Table, alias TableInput                     arrays.cpp
void init_geo_fields(py::module_& m);        // _GeoField ... _GeoMultiPolygonField         geo_fields.cpp
void init_display_fields(py::module_& m);    // TextAreaField, TextAreaInput, Text, Image   text_fields.cpp
void init_chat(py::module_& m);              // Chat                                        buttons.cpp
void init_hexmoor_file_field(py::module_& m);  // HexmoorFileField                         reference_fields.cpp
void init_hidden_field(py::module_& m);      // HiddenField                                 text_fields.cpp
void init_option_list_element(py::module_& m);  // OptionListElement                       select_fields.cpp
void init_form(py::module_& m);              // Parametrization ... Section                 form.cpp
void init_key_functions(py::module_& m);     // _get_key_recursive, _set_key_recursive, _add_key_recursive  params.cpp
void init_param_functions(py::module_& m);   // _serialize_params, _deserialize_params, _deserialize_summary  params.cpp

}  // namespace parametrization
