// The module's one copy of NumPy's C API tables (array and ufunc). Every source that calls
// NumPy includes this header instead of <numpy/arrayobject.h>; numpy_api.cpp owns the tables
// and import_numpy_api() fills them (start-up does it once, before anything else uses NumPy).
#pragma once

#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL korvex_ARRAY_API
#define PY_UFUNC_UNIQUE_SYMBOL korvex_UFUNC_API
#ifndef KORVEX_NUMPY_API_OWNER
#define NO_IMPORT_ARRAY
#define NO_IMPORT_UFUNC
#endif
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

namespace korvex {

/// Imports NumPy's array and ufunc C API tables unless done already. 0, or -1 with
/// ImportError set.
int import_numpy_api();
/// `obj` as a NumPy array when it is one (and NumPy's C API could be loaded); null otherwise,
/// with no error set.
PyArrayObject *numpy_array_or_null(PyObject *obj);

}  // namespace korvex
