// A level of C++ recursion over what app code built (lists in lists, a group that holds itself).
//
// Such a level is bounded as Py_EnterRecursiveCall bounds a call, and by the recursion limit of
// Python code as well: from 3.12 the interpreter counts C levels against a limit of its own, sized
// for its own frames (10,000 on 3.13), which levels of this code, larger, can outgrow before the
// stack of a thread runs out. The levels are counted per thread.
#pragma once

#include "qx.h"

namespace qx {

inline constinit thread_local int nesting_depth = 0;

class Nesting {
  public:
    // RecursionError "maximum recursion depth exceeded<where>" when the level is one too many.
    explicit Nesting(const char* where) {
        if (nesting_depth >= Py_GetRecursionLimit()) {
            PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
            throw py::error_already_set();
        }
        if (Py_EnterRecursiveCall(where)) throw py::error_already_set();
        ++nesting_depth;
    }
    ~Nesting() {
        --nesting_depth;
        Py_LeaveRecursiveCall();
    }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

}  // namespace qx
