// Values of model objects at a vector of column values, keeping the shape of the argument.
#pragma once

#include <Python.h>

namespace korvex {

struct ProblemObject;

/// Each member of `args` evaluated at `values` (one per column): a number for a variable or
/// an expression, a list, tuple, dict or array for a collection; names and integer indices
/// resolved against the problem. A tuple for several members, the single result for one.
/// ModelError "Call to korvex.problem.getSolution() contains an out-of-range index" for an
/// index beyond `count`. `solution` marks values that come from a solve.
/// New reference or null with an exception set.
PyObject *evaluate_tuple(PyObject *args, ProblemObject *prob, const double *values,
                         Py_ssize_t count, bool solution);

}  // namespace korvex
