// constraint.getBody: the body of a constraint as a modelling object; a constraint in a problem
// is rebuilt from the row's linear, quadratic and nonlinear data held by the library (defined
// with the problem, problem/constraint_body.cpp).
#pragma once

#include <Python.h>

namespace korvex {

/// The constraint type's getBody method (METH_NOARGS).
PyObject *constraint_get_body(PyObject *self, PyObject *unused);

}  // namespace korvex
