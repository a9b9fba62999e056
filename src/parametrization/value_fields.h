// The simple value fields: colour, date, number, integer and toggle, and the line break.
#pragma once

#include "module.h"

namespace parametrization {

// Class objects, bound by init_value_fields and init_text_fields.
extern py::handle ColorField_cls, DateField_cls, NumberField_cls, IntegerField_cls;
extern py::handle LineBreak_cls, BooleanField_cls;

}  // namespace parametrization
