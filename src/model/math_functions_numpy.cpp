// NumPy side of the mathematical module functions: element-wise application and the
// collection of max/min terms from arrays and sequences.
#include "model/nonlinear_internal.h"
#include "module/errors.h"
#include "module/numpy_api.h"

namespace korvex {

namespace {

// The module's NumPy C API tables are imported at start-up; the call only matters for code
// that runs before (it does nothing once they are there).
int ensure_numpy_api()
{
    return import_numpy_api();
}

PyObject *iteration_error()
{
    if (!PyErr_Occurred())
        PyErr_SetString(ModelError, "Cannot iterate on sequence of arguments");
    return nullptr;
}

}  // namespace

PyObject *apply_elementwise(PyObject *array, ElementFunction f)
{
    if (ensure_numpy_api() < 0 || !PyArray_Check(array))
        return iteration_error();
    PyArrayObject *source = reinterpret_cast<PyArrayObject *>(array);
    const int type_num = PyArray_TYPE(source);
    // The copy is C-contiguous, so its elements lie at equal steps in C order.
    Ref copy(PyTypeNum_ISINTEGER(type_num) || PyTypeNum_ISBOOL(type_num)
                 ? PyArray_CastToType(source, PyArray_DescrFromType(NPY_DOUBLE), 0)
                 : PyArray_NewCopy(source, NPY_CORDER));
    if (!copy)
        return iteration_error();
    PyArrayObject *out = reinterpret_cast<PyArrayObject *>(copy.get());
    const npy_intp size = PyArray_SIZE(out);
    const npy_intp step = PyArray_ITEMSIZE(out);
    char *data = static_cast<char *>(PyArray_DATA(out));
    for (npy_intp i = 0; i < size; ++i) {
        char *item = data + i * step;
        Ref element(PyArray_GETITEM(out, item));
        if (!element)
            return nullptr;
        Ref result(f(element.get()));
        element.reset();
        if (!result || PyArray_SETITEM(out, item, result.get()) < 0)
            return nullptr;
    }
    return copy.release();
}

namespace {

// The single element of a one-element array as a Python object, null without an error for
// element types that do not convert.
PyObject *single_array_element(PyArrayObject *arr)
{
    switch (PyArray_TYPE(arr)) {
    case NPY_BYTE:
    case NPY_SHORT:
    case NPY_LONG:
    case NPY_LONGLONG:
    case NPY_HALF:
    case NPY_FLOAT:
    case NPY_DOUBLE:
    case NPY_OBJECT: return PyArray_GETITEM(arr, static_cast<const char *>(PyArray_DATA(arr)));
    default: return nullptr;
    }
}

int collection_failed()
{
    if (!PyErr_Occurred())
        PyErr_SetString(ModelError, "Invalid argument");
    return -1;
}

}  // namespace

int collect_nary_arguments(PyObject *args, Py_ssize_t *count, PyObject **object)
{
    *object = nullptr;
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 1) {
        *count = n;
        *object = new_ref(args);
        return 0;
    }
    PyObject *t = PyTuple_GET_ITEM(args, 0);
    Ref result;
    Py_ssize_t found = 1;
    if (PyList_Check(t) || PyTuple_Check(t)) {
        found = PySequence_Size(t);
        if (found == 1)
            result.reset(new_ref(arg_item(t, 0)));
        else if (found > 1)
            // A caller's list may change after the call: the node keeps a copy of it.
            result.reset(PyList_Check(t) ? PySequence_List(t) : new_ref(t));
    }
    else if (is_ndarray(t)) {
        if (ensure_numpy_api() < 0)
            return -1;
        PyArrayObject *arr = reinterpret_cast<PyArrayObject *>(t);
        found = PyArray_SIZE(arr);
        if (found == 1) {
            if (PyArray_NDIM(arr) > 64)
                return collection_failed();
            result.reset(single_array_element(arr));
        }
        else if (found > 1) {
            if (PyArray_NDIM(arr) > 1)
                return collection_failed();
            result.reset(PyArray_ToList(arr));
        }
    }
    else if (PySequence_Check(t)) {
        found = PySequence_Size(t);
        if (found < 0)
            return collection_failed();
        if (found == 1)
            result.reset(PySequence_GetItem(t, 0));
        else if (found > 1)
            result.reset(PySequence_List(t));
    }
    else {
        result.reset(new_ref(t));
    }
    *count = found;
    if (found == 0)
        return 0;
    if (!result)
        return collection_failed();
    if (found == 1 && operand_kind(result.get()) == kInvalidOperand)
        return collection_failed();
    *object = result.release();
    return 0;
}

}  // namespace korvex
