// The functions of the module's function table. Calling conventions:
//   METH_O                        sin .. erfc, abs, sqrt, sign, pwl, setOutputEnabled,
//                                 _setConstraintOperatorsEnabled, setdebugmode,
//                                 setcomputeallowed
//   METH_VARARGS                  Sum, Prod, And, Or, max, min, _init, isEqual, is_equal
//   METH_VARARGS | METH_KEYWORDS  Dot, user, evaluate, vars and the functions with keywords
//   METH_NOARGS                   the rest
#pragma once

#include <Python.h>

namespace korvex {

// Aggregates, mathematical functions, user and piecewise-linear functions, evaluation.
PyObject *fn_Sum(PyObject *self, PyObject *args);
PyObject *fn_Prod(PyObject *self, PyObject *args);
PyObject *fn_Dot(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_And(PyObject *self, PyObject *args);
PyObject *fn_Or(PyObject *self, PyObject *args);
PyObject *fn_sin(PyObject *self, PyObject *arg);
PyObject *fn_cos(PyObject *self, PyObject *arg);
PyObject *fn_tan(PyObject *self, PyObject *arg);
PyObject *fn_asin(PyObject *self, PyObject *arg);
PyObject *fn_acos(PyObject *self, PyObject *arg);
PyObject *fn_atan(PyObject *self, PyObject *arg);
PyObject *fn_exp(PyObject *self, PyObject *arg);
PyObject *fn_log(PyObject *self, PyObject *arg);
PyObject *fn_log10(PyObject *self, PyObject *arg);
PyObject *fn_abs(PyObject *self, PyObject *arg);
PyObject *fn_sqrt(PyObject *self, PyObject *arg);
PyObject *fn_sign(PyObject *self, PyObject *arg);
PyObject *fn_erf(PyObject *self, PyObject *arg);
PyObject *fn_erfc(PyObject *self, PyObject *arg);
PyObject *fn_max(PyObject *self, PyObject *args);
PyObject *fn_min(PyObject *self, PyObject *args);
PyObject *fn_user(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_pwl(PyObject *self, PyObject *arg);
PyObject *fn_evaluate(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_vars(PyObject *self, PyObject *args, PyObject *kwargs);

// Library-wide settings, switches, defaults (current API).
PyObject *fn_setCheckedMode(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_getCheckedMode(PyObject *self, PyObject *unused);
PyObject *fn_getBanner(PyObject *self, PyObject *unused);
PyObject *fn_getVersion(PyObject *self, PyObject *unused);
PyObject *fn_getVersionNumbers(PyObject *self, PyObject *unused);
PyObject *fn_setArchConsistency(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_setDebugMode(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_getDebugMode(PyObject *self, PyObject *unused);
PyObject *fn_setComputeAllowed(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_getComputeAllowed(PyObject *self, PyObject *unused);
PyObject *fn_getOutputEnabled(PyObject *self, PyObject *unused);
PyObject *fn_setOutputEnabled(PyObject *self, PyObject *arg);
PyObject *fn_getConstraintOperatorsEnabled(PyObject *self, PyObject *unused);
PyObject *fn_setConstraintOperatorsEnabled(PyObject *self, PyObject *arg);
PyObject *fn_setDefaultControl(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_setDefaults(PyObject *self, PyObject *unused);
PyObject *fn_isEqual(PyObject *self, PyObject *args);
PyObject *fn_getcontrols(PyObject *self, PyObject *unused);

// Deprecated lower-case forms.
PyObject *fn_getlasterror(PyObject *self, PyObject *unused);
PyObject *fn_getcheckedmode(PyObject *self, PyObject *unused);
PyObject *fn_setcheckedmode(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_getversion(PyObject *self, PyObject *unused);
PyObject *fn_getversionnumbers(PyObject *self, PyObject *unused);
PyObject *fn_setdefaultcontrol(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_setdefaults(PyObject *self, PyObject *unused);
PyObject *fn_getbanner(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_addcbmsghandler(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_removecbmsghandler(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_setarchconsistency(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *fn_getcomputeallowed(PyObject *self, PyObject *unused);
PyObject *fn_setcomputeallowed(PyObject *self, PyObject *arg);
PyObject *fn_getdebugmode(PyObject *self, PyObject *unused);
PyObject *fn_setdebugmode(PyObject *self, PyObject *arg);
PyObject *fn_is_equal(PyObject *self, PyObject *args);

/// The library's environment message handler registered by addcbmsghandler; `entry` is the
/// [handler, data] list. Takes the interpreter itself; safe on any thread.
int msghandler_trampoline(void *object, void *entry, void *thread, const char *msg, int msgtype,
                          int msgnumber);

// Shared by the current and deprecated forms.
/// Removes the control name (all lower or all upper case) from the module defaults.
PyObject *remove_module_default(PyObject *name);
/// a == b with the constraint operators switched off for the comparison.
PyObject *compare_equal(PyObject *args);

}  // namespace korvex
