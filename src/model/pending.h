// Routines of other parts of the module that the modelling operators call: the nonlinear
// nodes (nonlinear.h), the constraint type (constraint.h) and the dot-product step of Dot
// (declared here, defined with the NumPy code in numpy/dot.cpp).
#pragma once

#include <Python.h>

#include "model/constraint.h"
#include "model/nonlinear.h"

namespace korvex {

/// One step of Dot: with None as accumulator the item itself (a NumPy array or SciPy sparse
/// matrix), else the dot product acc . item, written into out when given (null: none).
PyObject *dot_arrays(PyObject *acc, PyObject *item, PyObject *out);

}  // namespace korvex
