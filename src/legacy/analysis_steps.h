// Steps of the deprecated ray and unboundedness queries that do their own work
// (src/legacy/methods_analysis.py); they throw inside entry_frame.
#pragma once

#include <Python.h>

namespace korvex {

struct ProblemObject;

namespace legacy {

/// True or False: whether the last solve left a primal (dual=false) or dual ray. The library is
/// asked with the interpreter held and no ray is read.
PyObject *has_ray(ProblemObject *p, bool dual);

/// The constraint or variable at the simplex index where the primal simplex found the problem
/// unbounded; SolverError when there is none.
PyObject *unbounded_object(ProblemObject *p);

}  // namespace legacy
}  // namespace korvex
