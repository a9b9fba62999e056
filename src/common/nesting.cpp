// The stack bounds of qx::Nesting (nesting.h).
#include "nesting.h"

#include "glibc_compat.h"

#include <pthread.h>

#include <algorithm>

namespace qx {
namespace {

// The room kept free below the lowest level: many times what a level uses before the next check,
// and what raising the refusal takes. A level of the kit's own walks takes up to 0.8 KiB of stack
// (a group of a form's description), 5.6 KiB under the sanitizers (a data group), and 2.3 KiB
// where an app's method runs between two levels; besides, a level calls the interpreter. On a
// stack smaller than `stack_share` margins (a thread's may be as small as 32 KiB) the margin is
// 1/`stack_share` of the stack instead, so that a walk a few levels deep runs on every stack that
// Python code runs on.
#if defined(__SANITIZE_ADDRESS__)
#define QX_NESTING_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_NESTING_SANITIZED 1
#endif
#endif
#ifdef QX_NESTING_SANITIZED
constexpr std::uintptr_t margin = 128 << 10;
constexpr std::uintptr_t stack_share = 2;
#else
constexpr std::uintptr_t margin = 64 << 10;
constexpr std::uintptr_t stack_share = 4;
#endif

// The levels on a stack whose bounds are not known: the default recursion limit, which takes under
// 1 MiB of stack (under 6 MiB with the sanitizers).
constexpr int unknown_stack_levels = 1000;

// The thread's stack from the C library: its low end above the guard pages, and its top.
bool thread_stack(std::uintptr_t& low, std::uintptr_t& top) {
#if defined(__GLIBC__)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    size_t size = 0, guard = 0;
    bool got = pthread_attr_getstack(&attr, &addr, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!got || size <= guard) return false;
    low = reinterpret_cast<std::uintptr_t>(addr) + guard;
    top = reinterpret_cast<std::uintptr_t>(addr) + size;
    return true;
#else
    // Other C libraries give the main thread's stack as far as it has grown so far.
    (void)low;
    (void)top;
    return false;
#endif
}

}  // namespace

void Nesting::off_the_stack(NestingState& s, std::uintptr_t here, const char* where) {
    if (!s.looked) {
        s.looked = true;
        std::uintptr_t low, top;
        if (thread_stack(low, top)) {
            s.low = low;
            s.floor = low + std::min(margin, (top - low) / stack_share);
            s.span = top - s.floor;
            if (here - s.floor <= s.span) return;
        }
    }
    if (s.low && here >= s.low && here < s.floor) refuse(where);
    // Off the thread's stack, or on one not known: the levels count.
    if (s.depth >= unknown_stack_levels) refuse(where);
}

void Nesting::refuse(const char* where) {
    PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
    throw py::error_already_set();
}

}  // namespace qx
