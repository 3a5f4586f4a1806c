// Teardown of a problem: everything the problem holds is released and every model object it
// linked is marked deleted; the Python object stays valid and answers "Problem is not
// initialized".
#include "module/controls.h"
#include "module/guarded_call.h"
#include "module/state.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

namespace korvex {

namespace {

/// The registry's kind of the nonlinear solver's destroy event (setcbdestroy).
constexpr int kDestroyKind = 70;

// The object named with an unraisable error: the problem, unless it is being deallocated
// (the hook would take a reference to it and start its deallocation once more).
PyObject *unraisable_context(ProblemObject *p)
{
    auto *obj = reinterpret_cast<PyObject *>(p);
    return Py_REFCNT(obj) > 0 ? obj : nullptr;
}

// A failure during teardown cannot reach a caller: it goes to the unraisable hook.
void report_teardown_failure(ProblemObject *p)
{
    raise_lib_error(reinterpret_cast<PyObject *>(p), nullptr);
    if (PyErr_Occurred())
        write_unraisable(unraisable_context(p));
}

void report_pending(ProblemObject *p)
{
    if (PyErr_Occurred())
        write_unraisable(unraisable_context(p));
}

void release_view(PyObject **field)
{
    if (*field && *field != Py_None) {
        detach_view(*field);
        Py_SETREF(*field, Py_NewRef(Py_None));
    }
}

}  // namespace

void finalize_problem(PyObject *self)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    if (p->parent || !p->knlp || !p->callbacks)
        return;
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    PyObject *key = PyLong_FromLong(kDestroyKind);
    PyObject *list = key ? PyDict_GetItemWithError(p->callbacks, key) : nullptr;
    Py_XDECREF(key);
    if (list && PyList_Check(list) && PyList_GET_SIZE(list) > 0)
        teardown_problem(p);
    report_pending(p);
    restore_stashed_error(&pending);
}

void teardown_problem(ProblemObject *p)
{
    if (p->parent) {
        // A callback's temporary problem only borrows its parent's handles.
        p->prob = nullptr;
        p->knlp = nullptr;
        return;
    }
    StashSlot pending = nullptr;
    stash_pending_error(&pending);
    // An exception a callback left parked is dropped with the problem (and must not surface
    // from the library calls below).
    if (p->pending_cell)
        drop_stashed_error(p->pending_cell);
    const bool started = module_state.start_count > 0;
    if (started && p->prob) {
        guarded_call_KRVNremovecbmessage(p, solver_message_callback, p);
        report_pending(p);
    }
    release_branch_objects(p);
    bool refused = false;
    if (started) {
        // The library raises the destroy event (setcbdestroy) inside the first of these calls,
        // with the problem still whole. A destroy callback that raised leaves the library call
        // successful: its exception is reported, and the problem is gone all the same.
        for (const bool companion : {true, false}) {
            if (companion ? !p->knlp : !p->prob)
                continue;
            const int rc =
                companion ? guarded_call_KNLPdestroyprob(p) : guarded_call_KRVNdestroyprob(p);
            if (rc == kPythonErrorCode) {
                report_pending(p);
            }
            else if (rc != 0) {
                report_teardown_failure(p);
                refused = true;
            }
        }
    }
    // A library problem that refused to go (it is in use) may still call the entries of the
    // user-function registry: they are left to it rather than freed under it.
    // The same holds for the callback registry: its entries are the library's user data.
    if (refused) {
        p->userfuncs = nullptr;
        p->callbacks = nullptr;
    }
    p->knlp = nullptr;
    p->prob = nullptr;
    discard_pending_rows(p);
    clear_callback_registry(p);
    Py_CLEAR(p->ms_jobdata);
    release_view(&p->controls);
    release_view(&p->attributes);
    release_view(&p->objcontrols);
    release_view(&p->objattribs);
    reset_model_objects(p, true);
    report_pending(p);
    if (p->pending_cell) {
        drop_stashed_error(p->pending_cell);
        delete p->pending_cell;
        p->pending_cell = nullptr;
    }
    restore_stashed_error(&pending);
}

}  // namespace korvex
