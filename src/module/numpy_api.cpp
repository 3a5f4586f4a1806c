// Owner of the module-wide NumPy C API tables.
#define KORVEX_NUMPY_API_OWNER
#include "module/numpy_api.h"

namespace korvex {

int import_numpy_api()
{
    if (PyArray_API && PyUFunc_API)
        return 0;
    // The import sequences of import_array() and import_umath(): NumPy's own error is
    // printed and replaced by a short ImportError naming the failed table.
    if (_import_array() < 0) {
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy._core.multiarray failed to import");
        return -1;
    }
    if (_import_umath() < 0) {
        PyErr_Print();
        PyErr_SetString(PyExc_ImportError, "numpy._core.umath failed to import");
        return -1;
    }
    return 0;
}

PyArrayObject *numpy_array_or_null(PyObject *obj)
{
    if (import_numpy_api() < 0) {
        PyErr_Clear();
        return nullptr;
    }
    return PyArray_Check(obj) ? reinterpret_cast<PyArrayObject *>(obj) : nullptr;
}

}  // namespace korvex
