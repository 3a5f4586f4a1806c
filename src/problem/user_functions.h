// korvex.user and the registration of Python user functions with a problem's nonlinear solver.
// The solver calls a native trampoline (on any of its threads) that takes the interpreter,
// calls the Python function and hands back its value and derivatives.
#pragma once

#include <Python.h>

#include "problem/user_function_registry.h"

#include <cstdint>

namespace korvex {

struct ProblemObject;

/// Registers the callable of a user node (`args` = the node's tuple (f, t1, ..., tn), `code`
/// its op 27..29) with the problem's nonlinear solver, once per (f, n, code); *index receives
/// the solver's function index (the value of the node's UserFunction token). 0, or -1 with an
/// error set.
int register_user_function(ProblemObject *prob, PyObject *args, int32_t *index, int32_t code);

/// Registers every user function of `src` on `copy` (whose nonlinear solver has none yet), in
/// the order of their solver indices, so that the copy's indices equal the source's. The copy
/// gets entries of its own (the same callables), so it does not depend on the source's
/// registry. Call before the source's nonlinear data is copied. 0, or -1 with an error set.
int copy_user_functions(ProblemObject *src, ProblemObject *copy);

/// The value a user function returned: the result itself, or its first item when it is a
/// tuple, as a float. 0, or -1 with an error.
int user_function_result(PyObject *result, double *out);

}  // namespace korvex
