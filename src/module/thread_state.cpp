#include "module/thread_state.h"

#include "krvn.h"
#include "module/running_calls.h"


namespace korvex {

namespace {

thread_local bool worker_state = false;

bool interpreter_finalizing()
{
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing();
#else
    return _Py_IsFinalizing();
#endif
}

// Run by the library on the worker thread after its last callback, without the interpreter.
void drop_worker_state(void *)
{
    PyThreadState *state = PyGILState_GetThisThreadState();
    worker_state = false;
    // While the interpreter shuts down a thread may not take it: the state is left to the
    // interpreter's own teardown (a shutdown starting after this check is the window noted at
    // take_interpreter).
    if (!state || interpreter_finalizing())
        return;
    waits_if_ended([state] { PyEval_RestoreThread(state); });
    // The state's own count of takings is back at the first one: releasing it clears and
    // deletes the state and lets the interpreter go.
    PyGILState_Release(PyGILState_UNLOCKED);
}

void keep_worker_state()
{
    if (KRVNatthreadexit(drop_worker_state, nullptr) != 0)
        return;  // not a library worker thread
    // Creates the thread's state with one taking that stays until drop_worker_state.
    (void)waits_if_ended(PyGILState_Ensure);
    worker_state = true;
    PyEval_SaveThread();
}

// True on a thread the library started for a solve.
bool on_worker_thread()
{
    return worker_state || KRVNatthreadexit(nullptr, nullptr) == 0;
}

}  // namespace

PyGILState_STATE take_interpreter()
{
    // A thread that takes the interpreter while it shuts down is ended by the interpreter with
    // an unwinding through the library's frames. Its search has no one to return to: a library
    // worker, or any thread other than the one that ran the module's exit handler (which
    // finalises the interpreter), waits for the process to end instead. The exit handler
    // stopped every operation before, so this is only reached by one that ignored the request.
    if (interpreter_finalizing() && (held_at_exit() || on_worker_thread()))
        wait_for_process_end();
    if (!PyGILState_GetThisThreadState())
        keep_worker_state();
    return waits_if_ended(PyGILState_Ensure);
}

PyGILState_STATE ensure_interpreter()
{
    if (interpreter_finalizing() && held_at_exit())
        wait_for_process_end();
    return waits_if_ended(PyGILState_Ensure);
}

bool holds_worker_thread_state()
{
    return worker_state;
}

}  // namespace korvex
