// The interpreter taken by a callback on a library thread. A thread the library started for a
// solve (a branch-and-bound worker) gets one Python thread state at its first callback, kept
// between its callbacks and deleted on that thread just before it ends (the library runs the
// deletion after the thread's last callback, before the solve returns). Any other thread takes
// the interpreter as an extension thread always does: its own state when it has one, else a
// temporary one for the call.
#pragma once

#include <Python.h>

namespace korvex {

/// PyGILState_Ensure, after giving a library worker thread without a thread state its lasting
/// one. Pair with PyGILState_Release. A thread that the interpreter's finalisation would end
/// waits for the process to end instead (waits_if_ended).
PyGILState_STATE take_interpreter();

/// PyGILState_Ensure for a call the library makes on any thread (a temporary thread state
/// where the thread has none), with the same wait at the interpreter's finalisation.
PyGILState_STATE ensure_interpreter();

/// True on a library worker thread that holds its lasting thread state. Errors must not be left
/// on it for a later call: nothing on that thread would ever take them.
bool holds_worker_thread_state();

}  // namespace korvex
