// The selection fields of the form and their options.
#pragma once

#include "module.h"

namespace parametrization {

// Class objects, bound by init_select_fields and init_option_list_element.
extern py::handle SelectField_cls, OptionField_cls, MultiSelectField_cls, AutocompleteField_cls;
extern py::handle OptionListElement_cls;

}  // namespace parametrization
