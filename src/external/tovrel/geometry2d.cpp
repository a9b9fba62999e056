#include "module.h"
namespace tovrel {
void init_geometry2d(py::module_&) {}
}
