// The hand-written members of Model (model.cpp, planes.cpp, serialize.cpp).
#pragma once

#include "module.h"

namespace korvath {

// Adds the factories and the other methods of Model to its class, in source order (factories.cpp).
void add_methods(qx::Class& cls, qx::Module& m);

// True for the lists that the constructor of Model makes and for its layer dictionary `_layers`.
bool model_keeps(const std::string& attribute);

QX_PARAMS(ModelCreateLayerParams, self, name, comment, structural_model_only, current_used_activity);
py::object Model_create_layer(const ModelCreateLayerParams& p);
QX_PARAMS(ModelUpdateConcreteMaterialParams, self, object_id, name, part, thermal_expansion, unit_mass, wet_density,
          e_modulus, poisson, g_modulus, log_decrement, specific_heat, thermal_conductivity, fck);
py::object Model_update_concrete_material(const ModelUpdateConcreteMaterialParams& p);
QX_PARAMS(ModelCreateSelectionParams, self, name, objects);
py::object Model_create_selection(const ModelCreateSelectionParams& p);
QX_PARAMS(ModelCreateArbitraryProfileSpanParams, self, length, type_of_css, cross_section_start, cross_section_end,
          alignment);
py::object Model_create_arbitrary_profile_span(const ModelCreateArbitraryProfileSpanParams& p);
QX_PARAMS(ModelCreateGeneralCrossSectionParams, self, elements, name);
py::object Model_create_general_cross_section(const ModelCreateGeneralCrossSectionParams& p);
QX_PARAMS(ModelCreatePlaneParams, self, corner_nodes, thickness, material, name, plane_type, layer, internal_nodes,
          swap_orientation, lcs_rotation, fem_model, orthotropy);
py::object Model_create_plane(const ModelCreatePlaneParams& p);
QX_PARAMS(ModelCreateCircularPlaneParams, self, center_node, diameter, thickness, material, axis, name, plane_type,
          layer, internal_nodes, swap_orientation, lcs_rotation, fem_model, orthotropy);
py::object Model_create_circular_plane(const ModelCreateCircularPlaneParams& p);
QX_PARAMS(ModelCreateResultClassParams, self, name, combinations, nonlinear_combinations);
py::object Model_create_result_class(const ModelCreateResultClassParams& p);
QX_PARAMS(ModelGenerateXmlInputParams, self, as_file);
py::object Model_generate_xml_input(const ModelGenerateXmlInputParams& p);
py::object Model_serialize(const qx::Self& p);

}  // namespace korvath
