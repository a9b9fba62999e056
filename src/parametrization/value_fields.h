// The simple value fields: colour, date, number and integer.
#pragma once

#include "module.h"

namespace parametrization {

// Class objects, bound by init_value_fields.
extern py::handle ColorField_cls, DateField_cls, NumberField_cls, IntegerField_cls;

}  // namespace parametrization
