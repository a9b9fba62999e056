// Module `external.quostrel`: QuostrelAnalysis, one Quostrel calculation on the "quostrel" queue.
#include "program_workers.h"

QX_MODULE(quostrel, m) {
    qx::build_ravezer_analysis(
        m, {"QuostrelAnalysis", "Quostrel", "quostrel", ".shd", ".shi input file.",
            "extension of the file you want to return; one of: '.shd', '.shs', '.shl', '.sho', '.error.log', '.err'"});
}
