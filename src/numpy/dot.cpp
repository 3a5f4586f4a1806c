// The dot-product step of korvex.Dot: picks the sparse kernels, the scalar product, a dense
// kernel or NumPy's own matrix product for two operands.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "module/errors.h"
#include "numpy/dot_internal.h"
#include "numpy/dot_steps.h"

namespace korvex {

namespace {

// 1 when obj is an instance of scipy.sparse's sparray or spmatrix, 0 when not (or without
// SciPy), -1 with an error.
int is_sparse_matrix(PyObject *obj)
{
    // A class that is missing is skipped, so without SciPy the loop makes no test and the result
    // is 0.
    for (PyObject *cls : {module_state.scipy_sparray, module_state.scipy_spmatrix}) {
        if (!cls)
            continue;
        const int found = PyObject_IsInstance(obj, cls);
        // Non-zero covers both 1 and -1: an error from the first class must end the search, not
        // run on into the second test with an exception pending.
        if (found != 0)
            return found;
    }
    return 0;
}

const char kKindText[] = "Dot product must be between long, double, and expressions/variables";

// The single element of a 0-d array as a float or the stored object.
PyObject *zero_dim_value(PyArrayObject *array)
{
    const char *item = static_cast<const char *>(PyArray_DATA(array));
    const unsigned kind = dot_operand_kind(PyArray_DESCR(array));
    // Every numeric kind ends as a double, so an int64 beyond 2^53 is rounded here.
    if (is_numeric_kind(kind))
        return PyFloat_FromDouble(with_numeric_type(
            kind, [&](auto element) { return read_coefficient<decltype(element)>(item); }));
    if (kind == kDotObject || kind == kDotVar) {
        // The element stays owned by the array; new_ref gives the caller a reference of its own,
        // as the float branch does.
        PyObject *obj = operand_element(item);
        return obj ? new_ref(obj) : nullptr;
    }
    return interface_error(kKindText);
}

// Two 0-d operands: numbers multiply as doubles into a Python float (int32 3 and float64 0.5 give
// 1.5), while a pair with a modelling object goes to multiply_operands.
PyObject *scalar_product(PyArrayObject *left, PyArrayObject *right)
{
    Ref v(zero_dim_value(left));
    if (!v)
        return nullptr;
    Ref w(zero_dim_value(right));
    if (!w)
        return nullptr;
    if (is_number_operand(v.get()) && is_number_operand(w.get())) {
        const double x = number_value(v.get());
        // -1.0 is also a legitimate value, so it means failure only with an exception pending.
        if (x == -1.0 && PyErr_Occurred())
            return nullptr;
        const double y = number_value(w.get());
        if (y == -1.0 && PyErr_Occurred())
            return nullptr;
        return PyFloat_FromDouble(y * x);
    }
    return multiply_operands(v.get(), w.get());
}

// numpy.dot of two numeric arrays; a scalar result comes back as a 0-d array.
PyObject *numeric_product(PyObject *left, PyObject *right, PyObject *out)
{
    Ref result(PyArray_MatrixProduct2(left, right, reinterpret_cast<PyArrayObject *>(out)));
    // Arrays, and a null result with its error, pass through unchanged. Only a NumPy scalar, as
    // two vectors produce, goes on to be wrapped.
    if (!result || !is_number_operand(result.get()) || !PyArray_IsScalar(result.get(), Generic))
        return result.release();
    PyArray_Descr *descr = PyArray_DescrFromScalar(result.get());
    if (!descr)
        return nullptr;
    // PyArray_FromScalar takes over the reference to descr, so it is not released here.
    return PyArray_FromScalar(result.get(), descr);
}

// Checks run from the operand types to the dimensions to the dtypes, because each stage reads
// fields that exist only if the one before it passed.
PyObject *dot_step(PyObject *left, PyObject *right, PyObject *out)
{
    const bool left_array = PyArray_Check(left), right_array = PyArray_Check(right);
    const int left_sparse = left_array ? 0 : is_sparse_matrix(left);
    // -1 would count as true in the tests below, so errors leave before the flags are used as
    // booleans.
    if (left_sparse < 0)
        return nullptr;
    const int right_sparse = right_array ? 0 : is_sparse_matrix(right);
    if (right_sparse < 0)
        return nullptr;
    if (out && !PyArray_Check(out))
        return interface_error("Output argument must be a NumPy array");
    if (left_sparse && right_sparse) {
        if (out)
            return interface_error(
                "Cannot specify output argument when computing dot product "
                "between two sparse matrices");
        return PyNumber_MatrixMultiply(left, right);
    }
    // None is accepted on the left only, where it stands for an accumulator that has no value yet.
    if ((left != Py_None && !left_array && !left_sparse) || (!right_array && !right_sparse))
        return interface_error(
            "Dot product can only occur between NumPy arrays and SciPy sparse matrices");
    if (left == Py_None)
        return new_ref(right);
    // Each pointer is meaningful only when its side is an array; a sparse side is never read
    // through it and counts as two-dimensional below.
    PyArrayObject *a = reinterpret_cast<PyArrayObject *>(left);
    PyArrayObject *b = reinterpret_cast<PyArrayObject *>(right);
    const int na = left_sparse ? 2 : PyArray_NDIM(a);
    const int nb = right_sparse ? 2 : PyArray_NDIM(b);
    if (na == 0 && nb == 0)
        return scalar_product(a, b);
    if (na == 0)
        return interface_error("Dot product between incompatible objects: first one is a scalar");
    if (nb == 0)
        return interface_error("Dot product between incompatible objects: second one is a scalar");
    // This comes after the 0-d checks, so a 0-d array with a sparse matrix has already been
    // refused, and before the dtype checks, which need two arrays.
    if (left_sparse || right_sparse)
        return dot_sparse(left, right, out);
    const unsigned ka = dot_operand_kind(PyArray_DESCR(a));
    const unsigned kb = dot_operand_kind(PyArray_DESCR(b));
    if (ka == 0 || kb == 0)
        return interface_error(kKindText);
    // Both kinds are non-zero here, so a null kernel can only mean that both sides are numeric,
    // not that the choice failed.
    DenseKernel kernel = select_dense_kernel(ka, kb);
    if (!kernel)
        return numeric_product(left, right, out);
    return kernel(a, b, reinterpret_cast<PyArrayObject *>(out));
}

}  // namespace

// Matching the scalar type object instead of a type number lets the expression and variable dtypes
// be recognised beside NumPy's own. Types not listed, such as uint8, bool or complex, give 0,
// which dot_step refuses.
unsigned dot_operand_kind(PyArray_Descr *descr)
{
    const PyTypeObject *t = descr->typeobj;
    if (t == &PyByteArrType_Type)
        return kDotInt8;
    if (t == &PyShortArrType_Type)
        return kDotInt16;
    if (t == &PyIntArrType_Type)
        return kDotInt32;
    // C long has 8 bytes on 64-bit Linux and 4 on Windows; the kind follows the width, so the
    // kernel reads elements of the right size.
    if (t == &PyLongArrType_Type)
        return sizeof(long) == 8 ? unsigned{kDotInt64} : unsigned{kDotInt32};
    if (t == &PyLongLongArrType_Type)
        return kDotInt64;
    if (t == &PyHalfArrType_Type)
        return kDotFloat16;
    if (t == &PyFloatArrType_Type)
        return kDotFloat32;
    if (t == &PyDoubleArrType_Type)
        return kDotFloat64;
    if (t == &PyObjectArrType_Type || t == &expression_type)
        return kDotObject;
    if (t == &var_type)
        return kDotVar;
    return 0;
}

// Feeding each result back as acc multiplies from the left: None with A gives A, A with B gives A
// . B, and that with C gives (A . B) . C.
PyObject *dot_arrays(PyObject *acc, PyObject *item, PyObject *out)
{
    return entry_frame<PyObject *>(nullptr, [&]() { return dot_step(acc, item, out); });
}

}  // namespace korvex
