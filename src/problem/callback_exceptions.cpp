// Hand-over of an exception raised in a solver callback to the library call that ran it, and
// the undoing of the nonlinear solver's augmented problem before the objective changes.
#include "module/guarded_call.h"
#include "problem/problem_object.h"

#include <cstring>

namespace korvex {

namespace {

void write_unraisable_with(const char *format, const char *name)
{
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *context = PyUnicode_FromFormat(format, name ? name : "");
    if (!context)
        PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    write_unraisable(context);
    Py_XDECREF(context);
}

}  // namespace

bool relay_callback_exception(ProblemObject *prob, const char *callback_name)
{
    if (!PyErr_Occurred())
        return false;
    if (!prob || !prob->pending_cell) {
        write_unraisable_with("Unhandled exception in %s", callback_name);
        return false;
    }
    if (*prob->pending_cell) {
        write_unraisable_with("Exception masked by another exception in %s", callback_name);
        return false;
    }
    stash_pending_error(prob->pending_cell);
    return *prob->pending_cell != nullptr;
}

void reraise_callback_exception(ProblemObject *prob, int result)
{
    if (!has_callback_exception(prob))
        return;
    if (result != 0 && prob->prob) {
        // The library's own error is masked by the callback's exception: report it.
        char text[KRVN_LASTERROR_BYTES + 1] = {};
        KRVNgetlasterror(prob->prob, text);
        if (text[0]) {
            PyErr_SetString(SolverError, text);
            PyObject *context = PyUnicode_FromString("Exception masked by another exception");
            write_unraisable(context);
            Py_XDECREF(context);
        }
    }
    restore_stashed_error(prob->pending_cell);
}

int undo_nonlinear_construction(ProblemObject *prob)
{
    if (!has_nonlinear_content(prob))
        return 0;
    int state = 0;
    int rc = guarded_call_KNLPgetintattrib(prob, KRVN_ATTR_KNLP_STATUS, &state);
    if (rc == 0 && (state & 1))
        rc = guarded_call_KNLPunconstruct(prob);
    if (rc == 0 && (state & 0x20000000))
        rc = guarded_call_KNLPpostsolve(prob);
    if (rc != 0)
        raise_lib_error(reinterpret_cast<PyObject *>(prob), nullptr);
    return rc;
}

}  // namespace korvex
