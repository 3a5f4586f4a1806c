// The adders of korvex.problem: variables, constraints, sets, indicators and objectives, and
// the internal adders of unlinked objects that the problem's declaration arguments use.
//
// Every method has the CPython calling convention given beside it and returns a new reference,
// or null with a Python exception set. The problem's method table registers them; the
// declaration arguments of problem(...) call them with a tuple of positional arguments and no
// keywords.
#pragma once

#include <Python.h>

#include <cstdint>

namespace korvex {

struct ProblemObject;

// ---- Methods of korvex.problem (METH_VARARGS | METH_KEYWORDS unless noted) ----------------

PyObject *problem_addVariable(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *problem_addVariables(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *problem_addConstraint(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *problem_addSOS(PyObject *self, PyObject *args, PyObject *kwargs);
/// METH_VARARGS (positional only).
PyObject *problem_addIndicator(PyObject *self, PyObject *args);
PyObject *problem_setObjective(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *problem_addObjective(PyObject *self, PyObject *args, PyObject *kwargs);

// ---- Internal adders -------------------------------------------------------------------

/// Adds the unlinked variables found (nested) in `args` to the problem; None or null.
PyObject *add_unlinked_variables(ProblemObject *problem, PyObject *args);
/// Adds the unlinked sos objects found (nested) in `args` to the problem; None or null.
PyObject *add_unlinked_sets(ProblemObject *problem, PyObject *args, PyObject *kwargs);
/// After the library problem was replaced as a whole: finds the row marked as the objective
/// transfer row and its column, so that a nonlinear objective read back from a file is the
/// problem's nonlinear objective again. Library code; on a failure the error has been raised.
int find_objective_transfer(ProblemObject *problem, int nrows);
/// Removes the objective transfer row and column (nonlinear objective). Library code; on a
/// failure the error has been raised.
int remove_objective_transfer(ProblemObject *problem);

}  // namespace korvex
