// Routines of other parts of the module that the modelling operators call: the nonlinear
// nodes (nonlinear.h), the constraint type (constraint.h) and, until the NumPy integration
// declares it (KORVEX_DOT_DECLARED), the dot-product step of Dot, which pending_stubs.cpp
// links as a weak stand-in.
#pragma once

#include <Python.h>

#include "model/constraint.h"
#include "model/nonlinear.h"

namespace korvex {

#ifndef KORVEX_DOT_DECLARED
/// Step of Dot: with None as accumulator the item itself (an array or sparse matrix), else
/// the dot product of the two, written into out when given.
PyObject *dot_arrays(PyObject *acc, PyObject *item, PyObject *out);
#endif

}  // namespace korvex
