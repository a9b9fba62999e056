// Text, output and display members of the form: text inputs, the output field, line break,
// toggle, static text, image and the hidden field.
#pragma once

#include "module.h"

namespace parametrization {

// Class objects, bound by init_text_fields, init_display_fields and init_hidden_field.
extern py::handle TextField_cls, OutputField_cls, LineBreak_cls, BooleanField_cls;
extern py::handle TextAreaField_cls, Text_cls, Image_cls, HiddenField_cls;

}  // namespace parametrization
