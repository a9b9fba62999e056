// Which walks take a level. A walk over what app code built (form members, parameter sets, data
// groups, constraint operands, figures) takes one Nesting per descent, whether it recurses in C++ or
// through a call of the kit's that app code may take over and that may come back: it completes or
// raises RecursionError at any depth, on any thread. A parsed document (XML, JSON, a program's text
// output) is walked iteratively or with a fixed bound on its depth, and so is a walk that runs no
// Python code on its way down (the bases of a class). The kit's own tables, which no app code
// nests, need neither.
//
// A level of C++ recursion over what app code built (lists in lists, a group that holds itself),
// refused with RecursionError "maximum recursion depth exceeded<where>" at the first of:
//   - the thread's stack, whatever the recursion limit: a level begins only above a margin at the
//     low end of the thread's stack as the C library gives it. The interpreter's bounds do not
//     protect it: 3.11 counts C levels against the recursion limit, which an app may raise to any
//     height, and the C limits of 3.12 and 3.13 (1,500 and 10,000 levels) are sized for the
//     interpreter's own frames, which these levels outgrow on a small stack or under the sanitizers;
//   - Python's recursion limit, counted in levels of this code (per thread);
//   - Py_EnterRecursiveCall, as CPython bounds a call.
// On a stack whose bounds are not known (a C library without pthread_getattr_np, a stack that a
// coroutine library switched to), a fixed number of levels stands in for the first bound.
#pragma once

#include "qx.h"

#include <cstdint>

namespace qx {

struct NestingState {
    int depth = 0;             // the levels of this thread
    std::uintptr_t floor = 0;  // the lowest address at which a level begins
    std::uintptr_t span = 0;   // from `floor` to the top of the stack: 0 until the first level looks
    std::uintptr_t low = 0;    // the stack's low end; 0 where it is not known
    bool looked = false;       // whether the thread's first level looked its stack up
};

// The calling thread's state. A walk reads it once, at its start, and hands it down to each of its
// levels, so that a descent costs no thread-local lookup (a call into the loader in a module that
// Python loads at run time).
inline NestingState& thread_nesting() {
    static constinit thread_local NestingState state{};
    return state;
}

class Nesting {
  public:
    Nesting(NestingState& s, const char* where) : s_(s) {
        // One comparison: below the floor, above the top, or not yet known.
        auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        if (here - s.floor > s.span) [[unlikely]]
            off_the_stack(s, here, where);
        if (s.depth >= Py_GetRecursionLimit()) refuse(where);
        if (Py_EnterRecursiveCall(where)) throw py::error_already_set();
        ++s.depth;
    }
    // A level at a call's entry, which reads the thread's state.
    explicit Nesting(const char* where) : Nesting(thread_nesting(), where) {}
    ~Nesting() {
        --s_.depth;
        Py_LeaveRecursiveCall();
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

  private:
    // A level whose address is outside the stack's room: the thread's first level finds its
    // stack; a level below the floor is refused; one on a stack unknown counts.
    static void off_the_stack(NestingState& s, std::uintptr_t here, const char* where);
    [[noreturn]] static void refuse(const char* where);

    NestingState& s_;
};

}  // namespace qx
