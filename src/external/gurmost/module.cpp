// Module `external.gurmost`: GurmostAnalysis, a Python script run on the "gurmost" worker queue.
#include "qx.h"
#include "worker_files.h"

QX_MODULE(gurmost, m) { qx::build_script_analysis(m, {"GurmostAnalysis", "a gurmost-python script", "run_gurmost.py", false}); }
