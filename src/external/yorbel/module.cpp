// Module `external.yorbel`: YorbelAnalysis, a Python script run on the "yorbel" worker queue.
#include "qx.h"
#include "worker_files.h"

QX_MODULE(yorbel, m) { qx::build_script_analysis(m, {"YorbelAnalysis", "a yorbel-python script", "run_yorbel.py", false}); }
