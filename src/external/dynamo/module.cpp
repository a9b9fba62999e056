// Module `external.dynamo`: Dynamo graph files, the Dynamo analysis on the "dynamo" queue, the
// reading of one node's value from the output XML, and Dynamo geometry as GLB.
#include "dynamo.h"
#include "workers/program_workers.h"

namespace py = pybind11;
using namespace dynamo;

QX_MODULE(dynamo, m) {
    qx::import_from(m, "typing", {"List", "Optional", "Tuple", "Union"});
    m.attr("BytesIO") = qx::lookup<"io">("BytesIO");
    m.attr("json") = qx::import_module("json");
    qx::import_from(m, "quenyx.external.generic", {"GenericAnalysis"});
    qx::import_from(m, "quenyx.core", {"File"});
    qx::set_all(m, {"convert_geometry_to_glb", "DynamoAnalysis", "DynamoFile", "get_dynamo_result"});
    m.attr("trimesh_logger") = qx::lookup<"logging">("getLogger")("trimesh");

    init_file(m);      // DynamoFile
    init_analysis(m);  // DynamoAnalysis, get_dynamo_result
    init_glb(m);       // convert_geometry_to_glb
}
