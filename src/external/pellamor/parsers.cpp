#include "module.h"
namespace pellamor { void init_parsers(py::module_&) {} }
