// korvex.ndarray.sum for arrays of modelling objects along one axis (or all of a C-ordered
// array): NumPy's reduction adds each element to the running sum with the element's `+`, which
// copies the growing sum at every step (n^2 terms copied for a sum of n variables). Here the
// running sum, once it is an expression that only the reduction holds, takes each next element
// in place. The elements are added in NumPy's order, with NumPy's result (an array of the
// package's class, 0-d for a sum of everything); anything else (keywords beyond
// axis, dtype=None and out=None, other dtypes, empty sums, subclasses) goes to NumPy's sum.
#include "model/expression.h"
#include "model/operands.h"
#include "module/errors.h"
#include "numpy/numpy_init.h"
#include "numpy/numpy_internal.h"

#include <string>
#include <vector>

namespace korvex {

namespace {

PyTypeObject *sum_class = nullptr;  // korvex.ndarray
PyObject *numpy_sum = nullptr;      // numpy.ndarray.sum

// The sum of `count` elements `stride` bytes apart, in order.
PyObject *sum_line(const char *item, npy_intp count, npy_intp stride)
{
    auto element = [](const char *p) {
        PyObject *obj = element_object(p);
        return obj ? obj : Py_None;
    };
    Ref acc(new_ref(element(item)));
    for (npy_intp k = 1; k < count; ++k) {
        item += stride;
        PyObject *next = element(item);
        PyObject *result = nullptr;
        // A running sum that only this reduction holds (one it made) takes the element.
        const int rc = Py_REFCNT(acc.get()) == 1
                           ? consume_element(ElementOp::Add, true, acc.get(), next, &result)
                           : 0;
        if (rc < 0)
            return nullptr;
        if (rc == 0 && !(result = PyNumber_Add(acc.get(), next)))
            return nullptr;
        acc.reset(result);
    }
    return acc.release();
}

// The axis of a sum call this file takes (-2 for all axes, -1 when it does not take the call).
int taken_axis(PyObject *self, PyObject *args, PyObject *kwargs)
{
    if (Py_TYPE(self) != sum_class)
        return -1;
    auto *a = reinterpret_cast<PyArrayObject *>(self);
    if (PyArray_TYPE(a) != NPY_OBJECT || PyArray_NDIM(a) == 0 || PyArray_SIZE(a) == 0)
        return -1;
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);  // self first
    if (nargs > 2)
        return -1;
    PyObject *axis = nargs == 2 ? PyTuple_GET_ITEM(args, 1) : nullptr;
    if (kwargs) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key))
                return -1;
            if (PyUnicode_CompareWithASCIIString(key, "axis") == 0 && !axis)
                axis = value;
            else if ((PyUnicode_CompareWithASCIIString(key, "dtype") == 0 ||
                      PyUnicode_CompareWithASCIIString(key, "out") == 0) &&
                     value == Py_None)
                continue;
            else
                return -1;
        }
    }
    const int ndim = PyArray_NDIM(a);
    if (!axis || axis == Py_None) {
        // All axes: NumPy's order is the memory order, the C order for a C-ordered array.
        if (ndim > 1 && !PyArray_IS_C_CONTIGUOUS(a))
            return -1;
        return -2;
    }
    if (!PyLong_CheckExact(axis))
        return -1;
    const long k = PyLong_AsLong(axis);
    if (k == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return -1;
    }
    if (k < -ndim || k >= ndim)
        return -1;  // NumPy's error
    const int ax = static_cast<int>(k < 0 ? k + ndim : k);
    return PyArray_DIM(a, ax) > 0 ? ax : -1;
}

PyObject *array_sum(PyObject *, PyObject *args, PyObject *kwargs)
{
    if (PyTuple_GET_SIZE(args) < 1)
        return PyObject_Call(numpy_sum, args, kwargs);
    PyObject *self = PyTuple_GET_ITEM(args, 0);
    const int axis = taken_axis(self, args, kwargs);
    if (axis == -1)
        return PyObject_Call(numpy_sum, args, kwargs);
    auto *a = reinterpret_cast<PyArrayObject *>(self);
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        const int ndim = PyArray_NDIM(a);
        const bool whole = axis == -2 || ndim == 1;
        // One sum per position of the other axes, in C order of the result.
        std::vector<npy_intp> dims, strides;
        for (int k = 0; k < ndim && !whole; ++k)
            if (k != axis) {
                dims.push_back(PyArray_DIM(a, k));
                strides.push_back(PyArray_STRIDE(a, k));
            }
        Ref descr(reinterpret_cast<PyObject *>(PyArray_DescrFromType(NPY_OBJECT)));
        Ref out(PyArray_NewFromDescr(
            &PyArray_Type, reinterpret_cast<PyArray_Descr *>(descr.release()),
            static_cast<int>(dims.size()), dims.data(), nullptr, nullptr, 0, nullptr));
        if (!out)
            return nullptr;
        auto *o = reinterpret_cast<PyArrayObject *>(out.get());
        char *dst = PyArray_BYTES(o);
        // A sum of everything reads a one-dimensional or C-ordered array in memory order.
        const npy_intp length = whole ? PyArray_SIZE(a) : PyArray_DIM(a, axis);
        const npy_intp step = whole ? (ndim == 1 ? PyArray_STRIDE(a, 0) : sizeof(PyObject *))
                                    : PyArray_STRIDE(a, axis);
        const npy_intp total = PyArray_SIZE(o);
        std::vector<npy_intp> index(dims.size(), 0);
        const char *src = PyArray_BYTES(a);
        for (npy_intp n = 0; n < total; ++n, dst += sizeof(PyObject *)) {
            PyObject *sum = sum_line(src, length, step);
            if (!sum)
                return nullptr;
            replace_element(dst, sum);
            // Next position of the other axes (the last one fastest).
            for (size_t k = dims.size(); k-- > 0;) {
                src += strides[k];
                if (++index[k] < dims[k])
                    break;
                src -= strides[k] * dims[k];
                index[k] = 0;
            }
        }
        // NumPy's results of a subclass (0-d ones included): a view of the plain array it made.
        return PyArray_View(o, nullptr, sum_class);
    });
}

PyMethodDef sum_def = {"sum", reinterpret_cast<PyCFunction>(reinterpret_cast<void *>(array_sum)),
                       METH_VARARGS | METH_KEYWORDS, nullptr};

}  // namespace

int install_array_sum(PyTypeObject *cls)
{
    numpy_sum = PyObject_GetAttrString(reinterpret_cast<PyObject *>(&PyArray_Type), "sum");
    if (!numpy_sum)
        return -1;
    // The docstring stays NumPy's: the method does what NumPy's does.
    static std::string doc;
    PyObject *text = PyObject_GetAttrString(numpy_sum, "__doc__");
    if (text && PyUnicode_Check(text))
        doc = PyUnicode_AsUTF8(text) ? PyUnicode_AsUTF8(text) : "";
    Py_XDECREF(text);
    PyErr_Clear();
    sum_def.ml_doc = doc.empty() ? nullptr : doc.c_str();
    PyObject *function = PyCFunction_New(&sum_def, nullptr);
    if (!function)
        return -1;
    PyObject *method = PyInstanceMethod_New(function);
    Py_DECREF(function);
    if (!method)
        return -1;
    const int rc = PyObject_SetAttrString(reinterpret_cast<PyObject *>(cls), "sum", method);
    Py_DECREF(method);
    if (rc < 0)
        return -1;
    sum_class = cls;
    return 0;
}

}  // namespace korvex
