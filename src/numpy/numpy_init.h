// Start-up services of the NumPy and SciPy integration.
#pragma once

#include <Python.h>

namespace korvex {

/// Imports NumPy and registers the module's array data types, storing their descriptors in
/// module_state.np_descr. 0 or -1.
int init_numpy_types();
/// Imports scipy.sparse if available and keeps it with its sparray and spmatrix classes.
/// Absence is no failure. 0 or -1.
int import_scipy_sparse();
/// Gives korvex.ndarray its arithmetic operators for arrays of modelling objects. 0 or -1.
int install_array_operators();
/// Gives korvex.ndarray (cls) its sum for arrays of modelling objects. 0 or -1.
int install_array_sum(PyTypeObject *cls);
/// Adds the object comparison ufuncs to the module. 0 or -1.
int add_object_comparison_ufuncs(PyObject *module);

}  // namespace korvex
