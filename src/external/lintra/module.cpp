// Module `external.lintra`: LintraAnalysis, a Python script run on the "lintra" worker queue.
#include "workers/worker_files.h"

QX_MODULE(lintra, m) {
    workers::build_script_analysis(
        m, {.class_name = "LintraAnalysis", .script = "a Lintra-python script", .script_file = "run_lintra.py"});
}
