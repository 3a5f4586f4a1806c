// One call of a Python callback from a native entry point of a current kind: the entry is
// opened (weak reference to the owning problem, callable, data), a temporary problem is made
// around the handle the library passed, the callable is called with (temporary problem, data,
// extras...), and the result is handled by the kind's rule. Any failure is relayed to the
// owning problem and interrupts the operation on the received handle.
//
//   int lplog_trampoline(KRVNprob prob, void *data)
//   {
//       GilStateGuard gil;
//       CallScope scope(prob, data, "lplog callback");
//       const bool ok = scope.run([&](CallScope &s) {
//           Ref result = s.call({});
//           rule_none_only(result.get(), "lplog");
//       });
//       return ok ? 0 : 1;
//   }
//
// Everything between the GIL-state calls runs with the interpreter held; the scope keeps no
// state beyond one call.
#pragma once

#include <Python.h>

#include "api/solve/branchobj.h"
#include "callbacks/wrapper.h"
#include "krvn.h"
#include "model/operands.h"
#include "module/errors.h"
#include "problem/problem_object.h"

#include <initializer_list>

namespace korvex {

class CallScope {
public:
    /// `context` names the callback in relayed errors ("lplog callback").
    CallScope(KRVNprob prob, void *entry, const char *context) noexcept
        : prob_(prob), entry_(static_cast<PyObject *>(entry)), context_(context)
    {
    }
    ~CallScope() { release(); }
    CallScope(const CallScope &) = delete;
    CallScope &operator=(const CallScope &) = delete;

    /// Opens the entry, makes the temporary problem and runs `body` (which calls call() once
    /// and handles the result), all inside the catch frame. On failure: relay to the owning
    /// problem, then interrupt the received handle with reason 7. True when the call succeeded.
    template <class F>
    bool run(F &&body) noexcept
    {
        if (PyErr_Occurred()) {
            // An error left on this thread (a user function's): the callable cannot run.
            KRVNinterrupt(prob_, kCallbackFailureReason);
            return false;
        }
        const bool ok = entry_frame<bool>(false, [&]() -> bool {
            open();
            body(*this);
            destroy_callback_wrapper(&wrapper_.slot);
            return true;
        });
        if (!ok) {
            destroy_callback_wrapper(&wrapper_.slot);
            relay_callback_exception(owner_, context_);
            KRVNinterrupt(prob_, kCallbackFailureReason);
        }
        release();
        return ok;
    }

    /// Calls the callable with (temporary problem, data, extras...). Each extra is a new
    /// reference or null (a failed conversion: its error is pending); all are consumed.
    /// Throws the pending error when an extra is null or the callable raised.
    PyObject *call(std::initializer_list<PyObject *> extras);

    /// The owning problem (borrowed; valid inside run()).
    ProblemObject *owner() const { return owner_; }
    /// The temporary problem (borrowed; valid inside run()).
    ProblemObject *problem() const { return wrapper_.problem(); }

private:
    void open();
    void release() noexcept;

    KRVNprob prob_;
    PyObject *entry_;  // borrowed from the library (the registry keeps it)
    const char *context_;
    ProblemObject *owner_ = nullptr;  // the owning problem while owner_ref_ holds it
    PyObject *owner_ref_ = nullptr;
    PyObject *callable_ = nullptr;
    PyObject *data_ = nullptr;
    CallbackWrapperGuard wrapper_;
};

// ---- Extras ---------------------------------------------------------------------------

inline PyObject *extra_int(int value)
{
    return PyLong_FromLong(value);
}
inline PyObject *extra_float(double value)
{
    return PyFloat_FromDouble(value);
}
/// Strict UTF-8 text; None for null.
PyObject *extra_text(const char *text);
/// The object given as a multistart job's data pointer; None for null.
PyObject *extra_object(void *object);

// ---- Result rules (throw the Python error on refusal) --------------------------------

/// None: nothing. Otherwise korvex.ModelWarning "Callback '<word>' returned a value when None
/// was expected"; a warning turned into an error fails the call.
void rule_none_only(PyObject *result, const char *word);
/// An integer object converted to 32 bits; anything else InterfaceError `text`.
int rule_int(PyObject *result, const char *text);
/// None: the target is left alone (or gets *none_value). An integer: written to the target.
void rule_int_or_none(PyObject *result, int *target, const char *text,
                      const int *none_value = nullptr);
/// The items of a tuple result of exactly `size` items (InterfaceError `size_text` otherwise);
/// null for a None result when `none_ok`.
PyObject *rule_tuple(PyObject *result, Py_ssize_t size, const char *size_text, bool none_ok);
/// One tuple item: None leaves the target (refused with `text` when `required`); an integer
/// (int items) or a number (number items) is converted and written at once.
void item_int(PyObject *item, int *target, const char *text, bool required);
void item_number(PyObject *item, double *target, const char *text, bool required);

/// A korvex.branchobj lent around the library's candidate (wrap_branchobj), linked to the
/// temporary problem; None for a null candidate.
PyObject *lend_candidate_branchobj(ProblemObject *problem, KRVNbranchobject handle);
/// Scope guard holding the lent candidate: on every path of the call it gives the handle back
/// to the library (release_branchobj) and drops the reference.
struct CandidateRelease {
    PyObject *obj;
    explicit CandidateRelease(PyObject *o) : obj(o) {}
    CandidateRelease(const CandidateRelease &) = delete;
    CandidateRelease &operator=(const CandidateRelease &) = delete;
    ~CandidateRelease() { release_branchobj(&obj); }
    PyObject *get() const { return obj; }
};
/// None: nothing. A korvex.branchobj: its handle moves to *target (the library owns it now).
void rule_branchobj(PyObject *result, KRVNbranchobject *target, const char *word);

}  // namespace korvex
