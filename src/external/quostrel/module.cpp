// Module `external.quostrel`: QuostrelAnalysis, one Quostrel calculation on the "quostrel" queue.
#include "workers/program_workers.h"

// Binds one Python analysis class by handing a shared builder a table of settings, so the running
// of the job lies in that builder while the names, default extension and help texts are chosen
// here.
QX_MODULE(quostrel, m) {
    workers::build_ravezer_analysis(m, {.class_name = "QuostrelAnalysis",
                                        .program = "Quostrel",
                                        .queue = "quostrel",
                                        .default_extension = ".shd",
                                        .input_doc = ".shi input file.",
                                        .extension_doc = "extension of the file you want to return; one of: '.shd', "
                                                         "'.shs', '.shl', '.sho', '.error.log', '.err'"});
}
