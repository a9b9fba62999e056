#include "module.h"

namespace parametrization {

void init_attr_group(py::module_& m) { (void)m; }
void init_form(py::module_& m) { (void)m; }

}  // namespace parametrization
