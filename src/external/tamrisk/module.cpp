// Module `external.tamrisk`: TamriskAnalysis, a Tamrisk script run as a registered executable.
#include "workers/program_workers.h"

namespace py = pybind11;

// Sets up the module by binding a few imported names, listing TamriskAnalysis as its one public
// name and handing a description of that class to the shared builder for program analyses. No
// behaviour is written here: the description supplies the class name, the queue "tamrisk" and the
// documentation, and the builder makes the class from them. A change to how such analyses run
// therefore belongs in the builder, while this module holds only what is specific to Tamrisk.
QX_MODULE(tamrisk, m) {
    qx::import_from(m, "typing", {"List", "Tuple", "Union"});
    m.attr("BytesIO") = qx::lookup<"io">("BytesIO");
    qx::import_from(m, "quenyx.core", {"File"});
    qx::import_from(m, "quenyx.external", {"GenericAnalysis"});
    qx::set_all(m, {"TamriskAnalysis"});
    workers::build_generic_program_analysis(
        m,
        {.class_name = "TamriskAnalysis",
         .queue = "tamrisk",
         .doc =
             "::version(14.17.0)\n\n"
             "Performs an analysis with a Tamrisk script on a worker. The worker runs the executable that its\n"
             "configuration file registers under the executable key (default \"tamrisk\") with the input files, and\n"
             "returns the output files asked for.\n\n"
             "Usage:\n\n.. code-block:: python\n\n"
             "    files = [(\"script.m\", script_file)]\n"
             "    analysis = TamriskAnalysis(files=files, output_filenames=[\"output.txt\"])\n"
             "    analysis.execute(timeout=60)\n"
             "    output_file = analysis.get_output_file(\"output.txt\")\n\n"
             "Exceptions which can be raised during calculation:\n\n"
             "- :class:`quenyx.errors.LicenseError`: no license available\n"
             "- :class:`quenyx.errors.ExecutionError`: generic error. Error message provides more information"});
}
