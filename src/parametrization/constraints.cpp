#include "module.h"

namespace parametrization {

void init_lookups(py::module_& m) { (void)m; }
void init_bool_operators(py::module_& m) { (void)m; }

}  // namespace parametrization
