// A thread that the interpreter ends at exit stops where it stands.
//
// From 3.11 to 3.13, a thread that wants the GIL once the interpreter is finalizing is ended with
// pthread_exit, which unwinds the thread's stack as a forced unwind. Cleanups of the kit's frames
// would then run without the GIL, while the main thread tears the interpreter down: references
// released (and objects freed) on two threads at once, a `catch (...)` running Python code, a GIL
// taken back in a noexcept destructor (std::terminate). Every module is linked with
// `--wrap=__gxx_personality_v0` (CMakeLists.txt), so that the unwinder asks this routine about each
// of the module's frames that has something to run: a forced unwind makes the thread wait for the
// process to end, as 3.14's interpreter makes such a thread wait, before any cleanup of the kit
// runs; frames with nothing to run (the interpreter's own) are passed as before. The kit ends no
// thread of its own, so every forced unwind that reaches its frames is the interpreter's.
//
// A thread inside a region that released the GIL is not stopped: it runs on while the main thread
// ends the process and exit() destroys the objects of static storage duration. So every such object
// of the kit is trivially destructible (qx.h, Forever; scripts/check-statics.sh checks it).
#include <unistd.h>
#include <unwind.h>

extern "C" {
_Unwind_Reason_Code __real___gxx_personality_v0(int version, _Unwind_Action actions, _Unwind_Exception_Class kind,
                                                _Unwind_Exception* exception, _Unwind_Context* context);

_Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions, _Unwind_Exception_Class kind,
                                                _Unwind_Exception* exception, _Unwind_Context* context) {
    if (actions & _UA_FORCE_UNWIND) {
        for (;;) pause();
    }
    return __real___gxx_personality_v0(version, actions, kind, exception, context);
}
}
