// Python code on a thread that the interpreter's finalisation may end.
//
// While the interpreter finalises, a thread other than the finalising one that takes the
// interpreter back is ended by it: its stack is unwound (pthread_exit). Any step that runs
// Python code may give the interpreter up and take it back (a write to a file, a __del__, a
// warnings filter, the interpreter's periodic switch between threads). When such a step runs
// on a thread of ours, the unwinding must stop right there: our frames' cleanups need the
// interpreter, a destructor or a noexcept step that it meets ends the process
// (std::terminate), and the library's frames belong to an operation other threads may wait
// for. The helpers below run each such step so that an ended thread waits for the process end
// instead.
#pragma once

#include <Python.h>

#include <exception>

namespace korvex {

/// Never returns: the calling thread waits for the process to end.
[[noreturn]] void wait_for_process_end();

/// Inside a catch (...): true when what was caught is the unwinding of a thread being ended
/// (pthread_exit), the one exception that is no C++ object (a catch of abi::__forced_unwind
/// would bind its reference to none).
inline bool caught_thread_end()
{
    return !std::current_exception();
}

/// Runs `body`, a step that may run Python code or take the interpreter back. A thread that
/// the interpreter's finalisation ends in it waits for the process to end.
template <class F>
auto waits_if_ended(F &&body) -> decltype(body())
{
    try {
        return body();
    }
    catch (...) {
        if (caught_thread_end())
            wait_for_process_end();
        throw;
    }
}

/// PyErr_WriteUnraisable(context): reports the pending error through sys.unraisablehook
/// (a write to sys.stderr by default).
void write_unraisable(PyObject *context) noexcept;

/// PyErr_WarnFormat: -1 when a warnings filter turned the warning into an exception.
template <class... A>
int warn_format(PyObject *category, Py_ssize_t stack_level, const char *format, A... args)
{
    return waits_if_ended([&] { return PyErr_WarnFormat(category, stack_level, format, args...); });
}

/// The release of the last reference to an object (its __del__ and its items' run).
void release_last_reference(PyObject *object) noexcept;

/// Py_XDECREF for destructors and steps that may not throw, where the object may be the
/// user's (a callback's result or data, an exception with its traceback's frames).
inline void release_reference(PyObject *object) noexcept
{
    if (!object)
        return;
    if (Py_REFCNT(object) > 1)
        Py_DECREF(object);
    else
        release_last_reference(object);
}

}  // namespace korvex
