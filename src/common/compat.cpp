// What the kit needs beyond CPython's and pybind11's public API, in one place.
#include "qx.h"

#include <pybind11/detail/class.h>

// pybind11's object API (cast.h, pytypes.h, internals.h), which qx.h includes in place of the
// heavy pybind11.h, declares a few inline functions that only its class machinery defines: the
// type name in a failed conversion's message, and the types that pybind11 creates with its
// internals. Taking their addresses here emits one copy of each into the layer, which every
// module links; a pybind11 release that moves them shows up as a link error naming them.
namespace qx::compat {
namespace pd = pybind11::detail;
extern void* const pybind11_definitions[];
void* const pybind11_definitions[] = {
    reinterpret_cast<void*>(&pd::get_fully_qualified_tp_name),
    reinterpret_cast<void*>(&pd::make_static_property_type),
    reinterpret_cast<void*>(&pd::make_default_metaclass),
    reinterpret_cast<void*>(&pd::make_object_base_type),
    reinterpret_cast<void*>(&pd::translate_exception),
};
}  // namespace qx::compat
