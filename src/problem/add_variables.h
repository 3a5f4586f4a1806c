// Column creation shared by addVariable and addVariables.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

namespace korvex {

struct ProblemObject;

/// Creates n columns of one type and bounds and their var objects, appended to the problem's
/// variable list; out receives a new reference to each object. 0, or -1 with the error set
/// (every new column and object removed again).
int add_linked_columns(ProblemObject *prob, std::vector<PyObject *> &out, int32_t n,
                       int32_t vartype, double lb, double ub, double threshold);

/// Binary upper default, the sign check of the type and the domain check. 0 or -1.
int prepare_var_domain(int32_t vartype, double *lb, double *ub, double threshold);

/// The unlinked path of addVariable is taken for these arguments.
bool takes_unlinked_path(ProblemObject *prob, PyObject *args, PyObject *kwargs);

/// addVariable's linked path (one new variable from keywords). New reference or null.
PyObject *create_linked_variable(ProblemObject *prob, PyObject *args, PyObject *kwargs);

}  // namespace korvex
