// Module `external.lintra`: LintraAnalysis, a Python script run on the "lintra" worker queue.
#include "qx.h"
#include "worker_files.h"

QX_MODULE(lintra, m) { qx::build_script_analysis(m, {"LintraAnalysis", "a Lintra-python script", "run_lintra.py", false}); }
