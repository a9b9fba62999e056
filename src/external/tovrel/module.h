// The classes of module `external.tovrel`, one family per file, and the helpers they share.
#pragma once

#include "qx.h"
#include "declared.h"

#include <string>

namespace tovrel {
namespace py = pybind11;

void init_drains(qx::Module& m);      // DrainageSimpleMode, VerticalDrain          drain.cpp
void init_metadata(qx::Module& m);    // Metadata                                   metadata.cpp
void init_parts(qx::Module& m);       // _Material, _Vertical, _Geometry1D           parts.cpp
void init_loads(qx::Module& m);       // _Load, _OtherLoad, _UniformLoad, _NonUniformLoad   loads.cpp
void init_model(qx::Module& m);       // _Model                                     model.cpp
void init_model1d(qx::Module& m);     // Model1D                                    model1d.cpp
void init_geometry2d(qx::Module& m);  // _Point, _Curve, _CurveList, _PlLine, _Boundary, _Layer  geometry2d.cpp
void init_model2d(qx::Module& m);     // Model2D                                    model2d.cpp
void init_analysis(qx::Module& m);    // TovrelAnalysis                             analysis.cpp
void init_parser(qx::Module& m);      // OutputFileParser                           parser.cpp

// Class objects, kept for isinstance tests and construction from the bodies.
extern py::handle CalculationModel, DrainType, DrainGrid;
extern py::handle DrainageSimpleMode_cls, VerticalDrain_cls, Metadata_cls, Material_cls, Vertical_cls, Geometry1D_cls,
    UniformLoad_cls, NonUniformLoad_cls, Model_cls, Model1D_cls, Point_cls, Curve_cls, CurveList_cls, PlLine_cls,
    Boundary_cls, Layer_cls, Model2D_cls;

// A read-only property of `c` whose getter is "(self) -> <returns>" (the annotation shows in `inspect`).
py::object typed_property(const qx::Class& c, const char* name, const char* returns, qx::Body getter,
                          const char* doc = nullptr, bool abstract = false);
// `raise ModelError(message)`.
[[noreturn]] void fail(const std::string& message);
// Python's `a <= b`, `a < b`, `a == b` (errors of the comparison propagate).
// `lower <= value <= upper`, tested as two comparisons, lower first.
bool between(py::handle lower, py::handle value, py::handle upper);
// "[(x, y), (x, y)]" with every number in its `str` form (each point taken apart into two values).
std::string points_text(py::handle points);

}  // namespace tovrel
