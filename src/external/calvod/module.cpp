// Module `external.calvod`: CalvodAnalysis, a Python script run on the "calvod" worker queue.
#include "qx.h"
#include "worker_files.h"

QX_MODULE(calvod, m) { qx::build_script_analysis(m, {"CalvodAnalysis", "a calvod-python script", "run_calvod.py", true}); }
