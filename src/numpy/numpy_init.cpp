// Start-up of the NumPy and SciPy integration: NumPy's C API, the object data types with their
// casts and ufunc loops, and the optional scipy.sparse classes.
#include "numpy/numpy_init.h"

#include "numpy/numpy_internal.h"

namespace korvex {

int init_numpy_types()
{
    // NumPy keeps registered dtypes for the life of the process: a second start-up in the same
    // process (after a failed import) takes the descriptors registered the first time.
    static PyArray_Descr *registered[3] = {};
    static PyObject *numpy = nullptr;  // referenced for the life of the process
    if (!numpy) {
        PyObject *name = PyUnicode_FromString("numpy");
        if (!name)
            return -1;
        numpy = PyImport_Import(name);
        Py_DECREF(name);
        if (!numpy)
            return -1;
    }
    if (import_numpy_api() < 0)
        return -1;
    if (registered[kVarDtype] && registered[kExprDtype] && registered[kConstraintDtype]) {
        for (int i = 0; i < 3; ++i) {
            Py_INCREF(registered[i]);
            module_state.np_descr[i] = registered[i];
        }
        return 0;
    }
    if (register_object_dtypes() < 0)
        return -1;
    for (int i = 0; i < 3; ++i) {
        registered[i] = module_state.np_descr[i];
        Py_INCREF(registered[i]);
    }
    return register_ufunc_loops(numpy) < 0 ? -1 : install_array_operators();
}

int import_scipy_sparse()
{
    PyObject *name = PyUnicode_FromString("scipy.sparse");
    if (!name)
        return -1;
    module_state.scipy_sparse = PyImport_Import(name);
    Py_DECREF(name);
    if (module_state.scipy_sparse) {
        module_state.scipy_sparray = PyObject_GetAttrString(module_state.scipy_sparse, "sparray");
        if (!module_state.scipy_sparray)
            PyErr_Clear();
        module_state.scipy_spmatrix = PyObject_GetAttrString(module_state.scipy_sparse, "spmatrix");
    }
    // SciPy is optional: without it sparse matrices are simply not recognised.
    PyErr_Clear();
    return 0;
}

}  // namespace korvex
