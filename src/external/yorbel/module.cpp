// Module `external.yorbel`: YorbelAnalysis, a Python script run on the "yorbel" worker queue.
#include "workers/worker_files.h"

QX_MODULE(yorbel, m) {
    workers::build_script_analysis(
        m, {.class_name = "YorbelAnalysis", .script = "a yorbel-python script", .script_file = "run_yorbel.py"});
}
