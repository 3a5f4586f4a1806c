// The dot-product step of korvex.Dot.
#pragma once

#include <Python.h>

#define KORVEX_DOT_DECLARED

namespace korvex {

/// One step of Dot: with None as accumulator the item itself (a NumPy array or SciPy sparse
/// matrix), else the dot product acc . item, written into out when given (null: none).
PyObject *dot_arrays(PyObject *acc, PyObject *item, PyObject *out);

}  // namespace korvex
