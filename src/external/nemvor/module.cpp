// Module `external.nemvor`: NemvorAnalysis, a Python script run on the "nemvor" worker queue.
#include "qx.h"
#include "worker_files.h"

QX_MODULE(nemvor, m) { qx::build_script_analysis(m, {"NemvorAnalysis", "an Nemvor-python script", "run_nemvor.py", false}); }
