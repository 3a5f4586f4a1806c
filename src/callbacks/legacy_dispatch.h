// The shared frame of the deprecated entry points: opening a call (owning problem, callable,
// data, temporary problem), the dispatcher of the kinds without arguments of their own, and
// the close that relays a failure and stops the solve.
#pragma once

#include <Python.h>

#include "callbacks/wrapper.h"
#include "krvn.h"
#include "problem/problem_object.h"

#include <cstddef>

namespace korvex {

/// A deprecated kind and its native entry point, as the library takes it.
struct LegacyEntryPoint {
    int kind;
    void *entry;
};

template <class F>
void *entry_point(F *function)
{
    return reinterpret_cast<void *>(function);
}

/// The entry point of `kind` in a table of entry points, or null when the table lacks it.
template <size_t N>
void *find_entry_point(const LegacyEntryPoint (&table)[N], int kind)
{
    for (const LegacyEntryPoint &k : table)
        if (k.kind == kind)
            return k.entry;
    return nullptr;
}

/// One call of a deprecated entry point. The entry is the registration's list
/// [weak reference, callable, data, ...]; everything taken from it is released at the end.
struct LegacyCall {
    LegacyCall(KRVNprob received, KNLPprob received_knlp, void *entry_list, const char *word)
        : prob(received),
          knlp(received_knlp),
          entry(static_cast<PyObject *>(entry_list)),
          name(word)
    {
    }
    ~LegacyCall();
    LegacyCall(const LegacyCall &) = delete;
    LegacyCall &operator=(const LegacyCall &) = delete;

    KRVNprob prob;
    KNLPprob knlp;
    PyObject *entry;
    const char *name;           // the callback's word, for the relay context
    PyObject *owner = nullptr;  // strong references, released by the destructor
    PyObject *callable = nullptr;
    PyObject *data = nullptr;
    PyObject *lent = nullptr;      // korvex.branchobj around the library's candidate
    CallbackWrapperGuard wrapper;  // the temporary problem

    PyObject *temporary() const { return wrapper.slot; }
    /// Stops the operation on the received handle (the nonlinear one when there is one).
    void interrupt() const
    {
        if (knlp)
            KNLPinterrupt(knlp, kCallbackFailureReason);
        else if (prob)
            KRVNinterrupt(prob, kCallbackFailureReason);
    }
    ProblemObject *owning_problem() const;
};

/// Takes the owning problem, the callable and the data from the entry and makes the temporary
/// problem. Throws the Python error on failure (a dead weak reference: InterfaceError
/// "Internal error: Weak reference to original problem has been cleared").
void open_legacy_callback(LegacyCall &call);

/// Ends a call. After a failure ("Unknown problem in callback" when no error is pending):
/// the exception goes to the owning problem's cell (context "<word> callback") and the
/// received handle is interrupted. Then a lent branching object loses its handle and the
/// temporary problem is destroyed.
void close_legacy_callback(LegacyCall &call, bool failed);

/// The whole call with the interpreter taken: `build` makes the argument tuple (a new
/// reference, or null with the error set), `accept` takes the callable's result and throws
/// when it refuses it. True when the call failed. A Python error already pending on the
/// thread belongs to someone else: nothing is called, the error is left where it is and the
/// solve is stopped.
template <class Build, class Accept>
bool run_legacy_call(LegacyCall &call, Build &&build, Accept &&accept)
{
    if (PyErr_Occurred()) {
        call.interrupt();
        return true;
    }
    const bool ok = entry_frame<bool>(false, [&] {
        open_legacy_callback(call);
        PyObject *args = build(call);
        if (!args)
            throw_pending();
        PyObject *result =
            call_user_code([&] { return PyObject_CallObject(call.callable, args); });
        Py_DECREF(args);
        if (!result)
            throw_pending();
        struct Release {
            PyObject *obj;
            ~Release() { release_reference(obj); }
        } release{result};
        accept(result);
        return true;
    });
    close_legacy_callback(call, !ok);
    return !ok;
}

/// Python values of the native arguments a deprecated entry point passes on.
inline PyObject *legacy_argument(int value)
{
    return PyLong_FromLong(value);
}
inline PyObject *legacy_argument(double value)
{
    return PyFloat_FromDouble(value);
}
/// A text of the library, decoded strictly as UTF-8; a null text is None.
inline PyObject *legacy_argument(const char *text)
{
    return text ? PyUnicode_FromString(text) : Py_NewRef(Py_None);
}
/// An object passed through unchanged; a null pointer is None.
inline PyObject *legacy_argument(PyObject *obj)
{
    return Py_NewRef(obj ? obj : Py_None);
}

/// (temporary problem, data, extras...) as a new tuple, or null with the error set.
template <class... A>
PyObject *argument_tuple(LegacyCall &call, A... extras)
{
    constexpr Py_ssize_t n = 2 + sizeof...(A);
    PyObject *items[n] = {legacy_argument(call.temporary()), legacy_argument(call.data),
                          legacy_argument(extras)...};
    PyObject *tuple = nullptr;
    bool complete = true;
    for (PyObject *item : items)
        complete = complete && item;
    if (complete)
        tuple = PyTuple_New(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (tuple)
            PyTuple_SET_ITEM(tuple, i, items[i]);
        else
            Py_XDECREF(items[i]);
    }
    return tuple;
}

/// One call for an entry point without arguments of its own: the callable gets (problem,
/// data). With a target, an integer result is stored (outside the 32-bit range the call
/// fails), None stores 0 and any other object -1. After a failure a target of mode 2 becomes
/// 1. Takes and gives back the interpreter itself.
void dispatch_legacy_callback(KRVNprob prob, KNLPprob knlp, void *entry, int *target, int mode,
                              const char *name);

}  // namespace korvex
