#include "module.h"
namespace tovrel {
void init_parser(py::module_&) {}
}
