#include "module.h"

namespace parametrization {

void init_value_fields(py::module_& m) { (void)m; }
void init_text_fields(py::module_& m) { (void)m; }

}  // namespace parametrization
