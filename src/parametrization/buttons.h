// The action buttons of the form and the chat field.
#pragma once

#include "module.h"

namespace parametrization {

// Class objects, bound by init_buttons and init_chat.
extern py::handle ActionButtonBase_cls, Chat_cls;  // _ActionButton, Chat

}  // namespace parametrization
