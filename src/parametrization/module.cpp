// Module `parametrization`: the vocabulary of input forms and the parameter codecs.
#include "module.h"

namespace py = pybind11;
using namespace parametrization;

PYBIND11_MODULE(parametrization, m) {
    // TODO(frame): imports, __all__, logger, type aliases and constants come first.

    // Class statements, in module order.
    init_attr_group(m);
    init_field_base(m);
    init_lookups(m);
    init_bool_operators(m);
    init_field(m);
    init_value_fields(m);
    init_text_fields(m);
    init_form(m);

    init_key_functions(m);
    // TODO(frame): _FIELD_TYPE_MAPPING
    init_param_functions(m);
}
