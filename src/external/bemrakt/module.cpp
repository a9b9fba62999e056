// Module `external.bemrakt`: BemraktAnalysis, one Bemrakt calculation on the "bemrakt" queue.
#include "program_workers.h"

QX_MODULE(bemrakt, m) {
    qx::build_ravezer_analysis(m, {"BemraktAnalysis", "Bemrakt", "bemrakt", ".sto", ".sti input file.",
                                   "extension of the file you want to return; '.sto', '.error.log', '.err'"});
}
