// The hand-written members of Model (model.cpp, planes.cpp, serialize.cpp).
#pragma once

#include "module.h"

namespace korvath {

// Adds the factories and the other methods of Model to its class, in source order (factories.cpp).
void add_methods(qx::Class& cls, qx::Module& m);

py::object Model_create_layer(Args a);
py::object Model_update_concrete_material(Args a);
py::object Model_create_selection(Args a);
py::object Model_create_arbitrary_profile_span(Args a);
py::object Model_create_general_cross_section(Args a);
py::object Model_create_plane(Args a);
py::object Model_create_circular_plane(Args a);
py::object Model_create_result_class(Args a);
py::object Model_generate_xml_input(Args a);
py::object Model_serialize(Args a);

}  // namespace korvath
