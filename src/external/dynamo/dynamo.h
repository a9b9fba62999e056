// The groups of definitions of module `dynamo`.
#pragma once

#include "qx.h"

namespace dynamo {
namespace py = pybind11;

void init_file(qx::Module& m);      // DynamoFile                              graph_file.cpp
void init_analysis(qx::Module& m);  // DynamoAnalysis, get_dynamo_result        analysis.cpp
void init_glb(qx::Module& m);       // convert_geometry_to_glb                  glb.cpp

}  // namespace dynamo
