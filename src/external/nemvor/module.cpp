// Module `external.nemvor`: NemvorAnalysis, a Python script run on the "nemvor" worker queue.
#include "workers/worker_files.h"

QX_MODULE(nemvor, m) {
    workers::build_script_analysis(
        m, {.class_name = "NemvorAnalysis", .script = "an Nemvor-python script", .script_file = "run_nemvor.py"});
}
