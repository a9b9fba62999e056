// The hand-written members of Model (model.cpp, serialize.cpp) and its tables (model.cpp).
#pragma once

#include "module.h"
#include "declared.h"

namespace korvath {

// Adds the factories and the other methods of Model to its class, in source order (factories.cpp);
// returns their rows.
const std::vector<declared::Factory>& add_methods(qx::Class& cls, qx::Module& m);

// What the constructor of Model keeps under `name`: a list of LISTS, the layer dictionary `_layers`
// (whose values count), or none.
declared::ListKind model_lists(const std::string& name);

// How the document of Model._serialize reads the value of a key from the model.
enum class Take {
    List,       // the model's list
    General,    // the list's concrete materials of Concrete.ECPart.GENERAL
    Bridges,    // the list's concrete materials of Concrete.ECPart.BRIDGES
    Others,     // the list's cross-sections that are not numerical
    Numerical,  // the list's NumericalCrossSection objects
    Value,      // the attribute as it is: the layers property, a setup
};
// One key of the document, with the attribute that its value is read from.
struct DocumentKey {
    qx::Name key, source;
    Take take;
};
// The document's keys in order (model.cpp: DOCUMENT), made when the module is imported.
const std::vector<DocumentKey>& document_keys();

// The hand-written factories: each body's parameters, and the arguments with which it calls the
// class that it makes (QX_HANDED, in the class's order), whose declared::Made it returns.
QX_PARAMS(ModelCreateLayerParams, self, name, comment, structural_model_only, current_used_activity);
QX_HANDED(LayerArgs, (object_id, name, comment, structural_model_only, current_used_activity));
declared::Made<LayerArgs> Model_create_layer(const ModelCreateLayerParams& p);
QX_PARAMS(ModelUpdateConcreteMaterialParams, self, object_id, name, part, thermal_expansion, unit_mass, wet_density,
          e_modulus, poisson, g_modulus, log_decrement, specific_heat, thermal_conductivity, fck);
QX_HANDED(ConcreteArgs,
          (object_id, name, part, thermal_expansion, unit_mass, wet_density, e_modulus, poisson, g_modulus,
           log_decrement, specific_heat, thermal_conductivity),
          fck);
declared::Made<ConcreteArgs> Model_update_concrete_material(const ModelUpdateConcreteMaterialParams& p);
QX_PARAMS(ModelCreateSelectionParams, self, name, objects);
QX_HANDED(SelectionArgs, (object_id, name, objects));
declared::Made<SelectionArgs> Model_create_selection(const ModelCreateSelectionParams& p);
QX_PARAMS(ModelCreateArbitraryProfileSpanParams, self, length, type_of_css, cross_section_start, cross_section_end,
          alignment);
QX_HANDED(ArbitraryProfileSpanArgs, (length, type_of_css, cross_section_start, cross_section_end, alignment));
declared::Made<ArbitraryProfileSpanArgs> Model_create_arbitrary_profile_span(
    const ModelCreateArbitraryProfileSpanParams& p);
QX_PARAMS(ModelCreateGeneralCrossSectionParams, self, elements, name);
QX_HANDED(GeneralCrossSectionArgs, (object_id, name, material, elements));
declared::Made<GeneralCrossSectionArgs> Model_create_general_cross_section(
    const ModelCreateGeneralCrossSectionParams& p);
QX_PARAMS(ModelCreatePlaneParams, self, corner_nodes, thickness, material, name, plane_type, layer, internal_nodes,
          swap_orientation, lcs_rotation, fem_model, orthotropy);
QX_HANDED(PlaneArgs, (object_id, name, thickness, material), plane_type, layer, corner_nodes, internal_nodes,
          swap_orientation, lcs_rotation, fem_model, orthotropy, center_node, vertex_node, axis);
declared::Made<PlaneArgs> Model_create_plane(const ModelCreatePlaneParams& p);
QX_PARAMS(ModelCreateCircularPlaneParams, self, center_node, diameter, thickness, material, axis, name, plane_type,
          layer, internal_nodes, swap_orientation, lcs_rotation, fem_model, orthotropy);
declared::Made<PlaneArgs> Model_create_circular_plane(const ModelCreateCircularPlaneParams& p);
// The vertex node that create_circular_plane makes besides its plane (checked against Node at import).
QX_HANDED(NodeArgs, (object_id, name, x, y, z));
QX_PARAMS(ModelCreateResultClassParams, self, name, combinations, nonlinear_combinations);
QX_HANDED(ResultClassArgs, (object_id, name, combinations, nonlinear_combinations));
declared::Made<ResultClassArgs> Model_create_result_class(const ModelCreateResultClassParams& p);
QX_PARAMS(ModelGenerateXmlInputParams, self, as_file);
py::object Model_generate_xml_input(const ModelGenerateXmlInputParams& p);
py::object Model_serialize(const qx::Self& p);

}  // namespace korvath
