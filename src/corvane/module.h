// The groups of definitions of module `corvane`, each in its own file; module.cpp runs them in
// module order.
#pragma once

#include "qx.h"

namespace corvane {
namespace py = pybind11;

void init_resources(py::module_& m);  // FileResource ... ChatConversation       resources.cpp
void init_client(py::module_& m);     // _API, API                               client.cpp

}  // namespace corvane
