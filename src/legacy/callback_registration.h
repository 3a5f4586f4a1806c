// Bodies of the deprecated callback methods of korvex.problem: addcb<word>, removecb<word>,
// copycallbacks and strongbranchcb. The deprecated layer has already refused a problem
// without library handle and given its warning.
#pragma once

#include <Python.h>

#include "problem/problem_object.h"

namespace korvex {

/// addcb<word>(callback, data=None, priority=0) for the kind; None, or null with the error.
PyObject *add_legacy_callback(ProblemObject *problem, PyObject *args, PyObject *kwargs, int kind);
/// removecb<word>(callback=None, data=None): every matching registration of the kind.
PyObject *remove_legacy_callback(ProblemObject *problem, PyObject *args, PyObject *kwargs,
                                 int kind);
/// copycallbacks(src): every registration of src registered again on this problem.
PyObject *copy_legacy_callbacks(ProblemObject *problem, PyObject *args, PyObject *kwargs);
/// strongbranchcb(colind, bndtype, bndval, iterlim, objval, status, callback, data).
PyObject *run_legacy_strongbranchcb(ProblemObject *problem, PyObject *args, PyObject *kwargs);

}  // namespace korvex
