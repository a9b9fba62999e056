// The datetime module's C interface, for the file that includes this header (datetime.h gives each
// file its own pointer to it).
#pragma once

#include "qx.h"

#include <datetime.h>

namespace qx {

// Read from the module once, as PyDateTime_IMPORT reads it, but through qx::lookup: at shutdown the
// import system refuses the module, and a first use then finds the one that the cache keeps
// (later_imports).
static inline PyDateTime_CAPI* datetime_api() {
    if (!PyDateTimeAPI) {
        py::object capsule = lookup<"datetime">("datetime_CAPI");
        PyDateTimeAPI = static_cast<PyDateTime_CAPI*>(PyCapsule_GetPointer(capsule.ptr(), PyDateTime_CAPSULE_NAME));
        if (!PyDateTimeAPI) throw py::error_already_set();
    }
    return PyDateTimeAPI;
}

}  // namespace qx
