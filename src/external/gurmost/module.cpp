// Module `external.gurmost`: GurmostAnalysis, a Python script run on the "gurmost" worker queue.
#include "workers/worker_files.h"

QX_MODULE(gurmost, m) {
    workers::build_script_analysis(
        m, {.class_name = "GurmostAnalysis", .script = "a gurmost-python script", .script_file = "run_gurmost.py"});
}
