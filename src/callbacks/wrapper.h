// The temporary problem handed to a Python callback: a korvex.problem around the library handle
// the callback received, sharing the owning problem's variable, constraint and set lists, with
// copies of its views, id maps and registry. It lives for one call.
#pragma once

#include <Python.h>

#include "krvn.h"
#include "module/thread_state.h"
#include "problem/problem_object.h"

namespace korvex {

/// Reason given to the library's interrupt after a failed callback.
constexpr int kCallbackFailureReason = 7;

/// Empties the slot, then builds a temporary problem for `owner` around the handles. 0, or -1
/// with InterfaceError "Cannot create problem wrapper for callback" (slot left empty).
int make_callback_wrapper(PyObject **slot, ProblemObject *owner, KRVNprob prob, KNLPprob knlp);

/// Detaches and releases the temporary problem in the slot (nothing when empty). A reference
/// the callable kept survives as a problem without handles.
/// Safe in destructors and noexcept steps (module/thread_end.h).
void destroy_callback_wrapper(PyObject **slot) noexcept;

/// Scope guard of the entry points: the slot is destroyed on every path.
struct CallbackWrapperGuard {
    PyObject *slot = nullptr;
    CallbackWrapperGuard() = default;
    CallbackWrapperGuard(const CallbackWrapperGuard &) = delete;
    CallbackWrapperGuard &operator=(const CallbackWrapperGuard &) = delete;
    ~CallbackWrapperGuard() { destroy_callback_wrapper(&slot); }
    ProblemObject *problem() const { return reinterpret_cast<ProblemObject *>(slot); }
};

/// Scope guard for the interpreter taken by an entry point on a library thread (a worker
/// thread of the library keeps its thread state between calls: thread_state.h).
struct GilStateGuard {
    PyGILState_STATE state = take_interpreter();
    GilStateGuard() = default;
    GilStateGuard(const GilStateGuard &) = delete;
    GilStateGuard &operator=(const GilStateGuard &) = delete;
    ~GilStateGuard() { PyGILState_Release(state); }
};

}  // namespace korvex
