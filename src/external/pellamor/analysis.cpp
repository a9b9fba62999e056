// PellamorAnalysis: the pile program on a worker of the "pellamor" queue, a program of the
// geotechnical family whose input is streamed into the job content.
#include "module.h"
#include "workers/program_workers.h"

namespace pellamor {
namespace {

// Registers the Python class PellamorAnalysis by handing names, file extensions and doc strings to
// the shared workers::build_ravezer_analysis. kDoc becomes the doc text of the class, and
// init_analysis is the entry point, called with the module that receives the class. No analysis
// runs here: the behaviour of the class comes from the shared builder and the options chosen
// below.
const char* const kDoc =
    "Run a Pellamor analysis on a worker.\n\n"
    "Start the analysis with ``execute`` and a suitable time-out in seconds; afterwards ``get_output_file`` "
    "returns the results. An input given as a byte stream must hold bytes: encode a text first (UTF-8 by "
    "default).\n\n"
    "Example::\n\n"
    "    analysis = PellamorAnalysis(input_file=BytesIO(input_file_content))\n"
    "    analysis.execute(timeout=10)\n"
    "    output_file = analysis.get_output_file()\n\n"
    "Exceptions raised during the calculation include the generic ``ExecutionError``, whose message tells more.";

}  // namespace

// The options are designated initializers, which C++ accepts only in the order the struct declares
// its fields, so a new option has to go in at its declared place.
void init_analysis(qx::Module& m) {
    workers::build_ravezer_analysis(
        m, {.class_name = "PellamorAnalysis",
            .program = "Pellamor",
            .queue = "pellamor",
            .default_extension = ".fod",
            .input_doc = "Pellamor input file (.foi).",
            .extension_doc = nullptr,
            .doc = kDoc,
            .output_doc = "Return a result of the executed analysis; call it after ``execute``.\n\n"
                          ":param extension: The file wanted: '.fos', '.fod', '.error.log' or '.err'.\n"
                          ":param as_file: Return the result as a File (True) or as a BytesIO (False, the default).",
            .whole_module = false,
            .streamed = workers::Take::owned});
}

}  // namespace pellamor
