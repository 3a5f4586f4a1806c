// Exception classes of the module, the one path from a library failure to a Python exception,
// the entry frame around every Python entry point, and small reference helpers.
#pragma once

#include <Python.h>

#include <nanobind/nanobind.h>

#include "module/running_calls.h"

namespace korvex {

// korvex.ModelError, InterfaceError, SolverError (base Exception), ModelWarning (Warning),
// DeprecationWarning (FutureWarning). Created by module start-up.
extern PyObject *ModelError;
extern PyObject *InterfaceError;
extern PyObject *SolverError;
extern PyObject *ModelWarning;
extern PyObject *DeprecationWarning;

/// Ends a failed library call. Does nothing when `result` is not null or an error is pending.
/// Otherwise raises the last error text of `context`: InterfaceError for the environment
/// (context null or the module object), SolverError for a problem or a branching object.
/// An empty text is replaced by a default "Unidentified error ..." text.
void raise_lib_error(PyObject *context, PyObject *result);

/// A text the library wrote (an error text, a message, a name, a control value) as a new str.
/// The library writes UTF-8; a byte that is not part of it reads as a \xNN escape instead of
/// failing the call with a decoding error.
PyObject *library_text(const char *text);

/// Warns korvex.DeprecationWarning "Deprecated in Korvex <major>.<minor>: <text>".
/// Returns -1 when a warnings filter turned the warning into an exception.
int warn_deprecated(int major, int minor, const char *text);

// A stash slot owns at most one heap python_error holding a set-aside exception.
using StashSlot = nanobind::python_error *;
/// Empties the slot, then moves a pending Python error (if any) into it. When the holder
/// cannot be allocated the slot stays empty and the error stays pending.
void stash_pending_error(StashSlot *slot) noexcept;
/// Makes the held exception the pending one (replacing any pending error), empties the slot.
void restore_stashed_error(StashSlot *slot) noexcept;
/// Releases the held exception without raising it, empties the slot.
void drop_stashed_error(StashSlot *slot) noexcept;

inline PyObject *new_none_ref()
{
    Py_RETURN_NONE;
}

/// Sets ModelError with `text`; null (model_error) or -1 (model_error_int) to return.
inline PyObject *model_error(const char *text)
{
    PyErr_SetString(ModelError, text);
    return nullptr;
}
/// Sets InterfaceError with `text`; null to return.
inline PyObject *interface_error(const char *text)
{
    PyErr_SetString(InterfaceError, text);
    return nullptr;
}
inline int model_error_int(const char *text)
{
    PyErr_SetString(ModelError, text);
    return -1;
}
inline void clear_ref(PyObject **slot)
{
    Py_CLEAR(*slot);
}
/// Python int (and subclasses, bool included) or exactly NumPy's int8, int16, intc, long or
/// longlong scalar type. Never sets an error.
bool is_integer_object(PyObject *obj);

/// Holds the pending Python error (if any) aside for its lifetime and puts it back at the end,
/// so that Python code can run in between.
class SavedError {
public:
    SavedError() noexcept
    {
#if PY_VERSION_HEX >= 0x030C0000
        value_ = PyErr_GetRaisedException();
#else
        PyErr_Fetch(&type_, &value_, &traceback_);
#endif
    }
    ~SavedError()
    {
#if PY_VERSION_HEX >= 0x030C0000
        PyErr_SetRaisedException(value_);
#else
        PyErr_Restore(type_, value_, traceback_);
#endif
    }
    SavedError(const SavedError &) = delete;
    SavedError &operator=(const SavedError &) = delete;

private:
#if PY_VERSION_HEX < 0x030C0000
    PyObject *type_ = nullptr;
    PyObject *traceback_ = nullptr;
#endif
    PyObject *value_ = nullptr;
};

/// Takes the pending Python error as a new reference to the exception object, or null.
inline PyObject *take_pending_exception() noexcept
{
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type)
        return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback && value)
        PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

/// Module start-up and teardown: the NumPy scalar types that is_integer_object accepts.
int init_integer_scalar_types();
void release_integer_scalar_types();

/// Throws the pending Python error as nanobind::python_error.
[[noreturn]] void throw_pending();

/// Sets the Python exception for the C++ exception being handled (call inside a catch).
void translate_current_exception() noexcept;

/// Runs `body` and turns anything it throws into a pending Python exception, returning `fail`.
/// A thread that the interpreter ends during finalisation (a daemon thread that wants the
/// interpreter back) unwinds no further than this frame: it waits for the process to end
/// (waits_if_ended).
template <class R, class F>
R entry_frame(R fail, F &&body)
{
    try {
        return body();
    }
    catch (nanobind::python_error &e) {
        e.restore();
    }
    catch (...) {
        if (caught_thread_end())
            wait_for_process_end();
        translate_current_exception();
    }
    return fail;
}

}  // namespace korvex
