#include "module.h"

namespace parametrization {

void init_field_base(py::module_& m) { (void)m; }
void init_field(py::module_& m) { (void)m; }

}  // namespace parametrization
