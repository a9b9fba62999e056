/*
 * Judges callbacks by searching the printed text of their signature.
 */
#include "kwargs_rule.h"

namespace qx {

// The name counts: a signature with **options yields false.
bool takes_kwargs(py::handle signature) { return str(signature).find("**kwargs") != std::string::npos; }

bool refuses_callback(py::handle setting, py::handle signature_of) {
    // Non-callables never reach signature_of.
    if (!PyCallable_Check(setting.ptr())) return false;
    return !takes_kwargs(py::reinterpret_borrow<py::object>(signature_of)(setting));
}

}  // namespace qx
