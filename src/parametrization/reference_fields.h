// Entity selection fields, the child entity manager, file upload fields and the cloud-file field.
#pragma once

#include "module.h"

namespace parametrization {

// Bound by init_entity_fields.
extern py::handle ChildEntityManager_cls;

}  // namespace parametrization
