#include "module.h"
namespace tovrel {
void init_model2d(py::module_&) {}
}
