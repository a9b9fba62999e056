// Module `external.calvod`: CalvodAnalysis, a Python script run on the "calvod" worker queue.
#include "workers/worker_files.h"

QX_MODULE(calvod, m) {
    workers::build_script_analysis(m, {.class_name = "CalvodAnalysis",
                                       .script = "a calvod-python script",
                                       .script_file = "run_calvod.py",
                                       .two_inputs = true});
}
