#include "module.h"

namespace parametrization {

void init_key_functions(py::module_& m) { (void)m; }
void init_param_functions(py::module_& m) { (void)m; }

}  // namespace parametrization
