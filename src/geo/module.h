// The groups of definitions of module `geo`, each in its own file, and what they share;
// module.cpp runs them in module order.
#pragma once

#include "qx.h"
#include "qx_signatures.h"

namespace geo {
namespace py = pybind11;
using qx::truthy;

void init_cpt(qx::Module& m);         // the classification methods, _QualificationTablePlot, GEFData,
                                      // GEFFile, gef_visualization                          cpt.cpp
void init_soils(qx::Module& m);       // Soil, UndefinedSoil, PiezoLine, SoilLayer            soils.cpp
void init_layouts(qx::Module& m);     // SoilLayout, _get_replacement_dict_from_soil_layer_block,
                                      // PositionalSoilLayout                                layout.cpp
void init_layers_2d(qx::Module& m);   // SoilLayer2D                                       layer2d.cpp
void init_layouts_2d(qx::Module& m);  // SoilLayout2D, then the module functions of 2D layouts
                                      //                          layout2d.cpp, split.cpp, combine.cpp

// The bodies of the thinning and merging operations of SoilLayout                         filtering.cpp
py::object SoilLayout_update_layers(const qx::Self& p);
py::object SoilLayout_update_bottom_depth(const qx::Self& p);
py::object SoilLayout_merge_adjacent_same_soil_layers(const qx::Self& p);
QX_SIGNATURE(FilterParams,
             "(self, min_layer_thickness: float, "
             "merge_adjacent_same_soil_layers: bool = False) -> SoilLayout");
py::object SoilLayout_filter_layers_on_thickness(const FilterParams& p);
QX_SIGNATURE(ReplacementParams,
             "(block: List[SoilLayer], layers: List[SoilLayer], min_layer_thickness: float, "
             "replacements_so_far: List[dict]) -> dict");
py::object get_replacement_dict_from_soil_layer_block(const ReplacementParams& p);

// ---- shared by the files of the module ------------------------------------------------------

// The module's namespace: classes and imported names, looked up at every call.
extern qx::Namespace ns;

// `getattr(obj, name)`, `setattr(obj, name, value)` with the interned names below.

// munchify(value) / unmunchify(value)
// `self.layers`, which the operations read and change as a list.
py::list layers_of(py::handle self);

py::object munchify(py::handle value);
py::object unmunchify(py::handle value);

// Python's `a == b`, `a < b`, `a >= b`, `abs(a - b)`.
using qx::equal;
py::object abs_difference(py::handle a, py::handle b);

}  // namespace geo
