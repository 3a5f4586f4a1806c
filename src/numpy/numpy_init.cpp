// Start-up of the NumPy and SciPy integration, in its minimal form: NumPy is imported, the
// array data types and comparison ufuncs are not registered yet.
#include "numpy/numpy_init.h"

#include "module/state.h"

namespace korvex {

int init_numpy_types()
{
    PyObject *numpy = PyImport_ImportModule("numpy");
    if (!numpy)
        return -1;
    Py_DECREF(numpy);
    return 0;
}

int import_scipy_sparse()
{
    PyObject *name = PyUnicode_FromString("scipy.sparse");
    if (!name)
        return -1;
    module_state.scipy_sparse = PyImport_Import(name);
    Py_DECREF(name);
    if (!module_state.scipy_sparse) {
        PyErr_Clear();
        return 0;
    }
    module_state.scipy_sparray = PyObject_GetAttrString(module_state.scipy_sparse, "sparray");
    if (!module_state.scipy_sparray)
        PyErr_Clear();
    module_state.scipy_spmatrix = PyObject_GetAttrString(module_state.scipy_sparse, "spmatrix");
    if (!module_state.scipy_spmatrix)
        PyErr_Clear();
    return 0;
}

int add_object_comparison_ufuncs(PyObject *)
{
    return 0;
}

}  // namespace korvex
