// What the guarded call and the error dispatch need of the two objects that own library
// handles, korvex.problem and korvex.branchobj: their handles, the open add call, the
// exceptions their callbacks raised, and their types. The floors that define those objects
// define these functions (problem/problem_handles.cpp, api/solve/branchobj_handles.cpp).
#pragma once

#include <Python.h>

#include "krvn.h"

namespace korvex {

struct ProblemObject;
struct BranchobjObject;

/// The problem's optimizer handle and its nonlinear companion (null once torn down).
KRVNprob problem_handle(const ProblemObject *prob);
KNLPprob companion_handle(const ProblemObject *prob);
/// True while an add call of the problem (or of the problem its callback runs on) is open.
bool add_call_open(const ProblemObject *prob);
/// True when a callback of the problem raised an exception that is not re-raised yet (null:
/// false).
bool callback_raised(const ProblemObject *prob);
/// Gives the rows that finished add calls of the problem (or of the problem its callback runs
/// on) keep back to the library, holding the problem's in-use mark meanwhile; nothing when no
/// rows wait (or for null). 0, or -1 with an exception set: the busy InterfaceError naming
/// `name` when another thread holds the mark, else the failure of the rows (they and their
/// constraints are then taken back).
int give_waiting_rows(ProblemObject *prob, const char *name);
/// Re-raises that exception after a library call that returned `result`.
void reraise_callback_exception(ProblemObject *prob, int result);
/// The object as a problem, or null when it is no korvex.problem.
ProblemObject *as_problem(PyObject *obj);

/// The branching object's library handle (null once stored or destroyed) and its owning
/// problem (null once detached).
KRVNbranchobject branchobj_handle(const BranchobjObject *bo);
ProblemObject *branchobj_owner(const BranchobjObject *bo);
/// The object as a branching object, or null when it is no korvex.branchobj.
BranchobjObject *as_branchobj(PyObject *obj);

}  // namespace korvex
