// One-dimensional NumPy arrays of plain numbers given where the converters take any iterable:
// NumPy casts the whole array in one step instead of the element-by-element path making a
// scalar object of every element. Only arrays whose elements that path accepts as they are
// (signed integers; for numbers also half, single and double floats) come here, and values it
// would refuse send the array back to it, so that its messages name the element.
#include "module/convert.h"
#include "module/numpy_api.h"

#include <cstring>

namespace korvex {

namespace {

// The array cast to `type` (C-contiguous, one dimension), or null (no error) when `obj` is not a
// one-dimensional array of the kinds allowed.
PyArrayObject *cast_array(PyObject *obj, bool floats, int type)
{
    PyArrayObject *a = numpy_array_or_null(obj);
    if (!a || PyArray_NDIM(a) != 1)
        return nullptr;
    const PyArray_Descr *d = PyArray_DESCR(a);
    const bool integers = d->kind == 'i' && PyArray_ITEMSIZE(a) <= 8;
    const bool small_floats =
        floats && d->kind == 'f' &&
        (PyArray_ITEMSIZE(a) == 2 || PyArray_ITEMSIZE(a) == 4 || PyArray_ITEMSIZE(a) == 8);
    if (!integers && !small_floats)
        return nullptr;
    PyObject *cast = PyArray_FromAny(obj, PyArray_DescrFromType(type), 1, 1,
                                     NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST, nullptr);
    if (!cast)
        PyErr_Clear();
    return reinterpret_cast<PyArrayObject *>(cast);
}

template <class T>
bool integers_in_range(PyObject *obj, std::vector<T> &out, long long lo, long long hi)
{
    PyArrayObject *a = cast_array(obj, false, NPY_INT64);
    if (!a)
        return false;
    const auto *v = static_cast<const int64_t *>(PyArray_DATA(a));
    const npy_intp n = PyArray_SIZE(a);
    bool ok = true;
    for (npy_intp k = 0; k < n && ok; ++k)
        ok = v[k] >= lo && v[k] <= hi;
    if (ok)
        out.assign(v, v + n);
    Py_DECREF(a);
    return ok;
}

}  // namespace

bool numeric_array2dblvec(PyObject *obj, std::vector<double> &out)
{
    const PyArrayObject *array = numpy_array_or_null(obj);
    if (array && PyArray_DESCR(array)->kind == 'i') {
        // Integers beyond 2^53 would not convert exactly: the element path refuses them.
        constexpr long long kExact = 9007199254740992LL;
        std::vector<int64_t> values;
        if (!integers_in_range(obj, values, -kExact, kExact))
            return false;
        out.assign(values.begin(), values.end());
        return true;
    }
    PyArrayObject *a = cast_array(obj, true, NPY_DOUBLE);
    if (!a)
        return false;
    const auto *v = static_cast<const double *>(PyArray_DATA(a));
    out.assign(v, v + PyArray_SIZE(a));
    Py_DECREF(a);
    return true;
}

bool integer_array2vec(PyObject *obj, std::vector<int64_t> &out, long long lo, long long hi)
{
    return integers_in_range(obj, out, lo, hi);
}

bool integer_array2vec(PyObject *obj, std::vector<int32_t> &out, long long lo, long long hi)
{
    return integers_in_range(obj, out, lo, hi);
}

}  // namespace korvex
