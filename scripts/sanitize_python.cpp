// The interpreter of scripts/sanitize.sh: CPython's own main with the AddressSanitizer and UBSan
// runtimes linked in, so that they come first and every interpreter a test starts (it runs
// sys.executable, with whatever environment) runs under them with the same options.
// QX_REPORTS is the folder the reports go to, given when this is compiled.
#include <Python.h>

#include <cstdlib>

extern "C" const char* __asan_default_options() { return "detect_leaks=0:log_path=" QX_REPORTS "/asan"; }
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1:log_path=" QX_REPORTS "/ubsan";
}

int main(int argc, char** argv) {
    // Every object through malloc, where ASan sees a freed one (pymalloc's arenas would hide it).
    setenv("PYTHONMALLOC", "malloc", 0);
    return Py_BytesMain(argc, argv);
}
