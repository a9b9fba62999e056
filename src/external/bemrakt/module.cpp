// Module `external.bemrakt`: BemraktAnalysis, one Bemrakt calculation on the "bemrakt" queue.
#include "workers/program_workers.h"

// The whole module is this one call, which hands names, queue and help texts to the shared
// builder. The default extension ".sto" also appears in the extension text, so change the two
// together.
QX_MODULE(bemrakt, m) {
    workers::build_ravezer_analysis(m, {.class_name = "BemraktAnalysis",
                                        .program = "Bemrakt",
                                        .queue = "bemrakt",
                                        .default_extension = ".sto",
                                        .input_doc = ".sti input file.",
                                        .extension_doc = "extension of the file you want to return; '.sto', "
                                                         "'.error.log', '.err'"});
}
