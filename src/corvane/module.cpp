// Module `corvane`: the platform REST client and the resource objects it returns.
#include "module.h"

namespace py = pybind11;
using namespace corvane;

PYBIND11_MODULE(corvane, m) {
    // Class statements, in module order.
    init_resources(m);
    init_client(m);
}
