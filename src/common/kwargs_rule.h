// An app's callback given as a setting of the kit (the `visible` of fields, containers and views,
// a step's `enabled` and `on_next`, a view method) receives its arguments by keyword: its signature
// must take **kwargs. Each module raises its own error where the rule fails.
#pragma once

#include "qx.h"

namespace qx {

// True when the text of `signature` (an inspect.Signature) has "**kwargs".
bool takes_kwargs(py::handle signature);
// True when `setting` is callable and the text of `signature_of(setting)` lacks "**kwargs";
// `signature_of` is inspect.signature as the calling module's namespace holds it.
bool refuses_callback(py::handle setting, py::handle signature_of);

}  // namespace qx
