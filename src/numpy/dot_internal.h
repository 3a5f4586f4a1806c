// Parts of the dot products shared by the dispatcher and its kernels.
#pragma once

#include "numpy/dot_steps.h"
#include "numpy/numpy_internal.h"

namespace korvex {

/// Class of a dense dot operand by its dtype's scalar type; 0 for a dtype not accepted.
enum DotOperandKind : unsigned {
    kDotInt8 = 1,
    kDotInt16 = 2,
    kDotInt32 = 4,
    kDotInt64 = 8,
    kDotFloat16 = 16,
    kDotFloat32 = 32,
    kDotFloat64 = 64,
    kDotObject = 128,  // NumPy object_ and the expression dtype
    kDotVar = 256,
};

unsigned dot_operand_kind(PyArray_Descr *descr);
inline bool is_numeric_kind(unsigned kind)
{
    return kind >= kDotInt8 && kind <= kDotFloat64;
}

/// f(T{}) for the element type T of a numeric kind (Half for float16; kind must be numeric).
template <class F>
auto with_numeric_type(unsigned kind, F &&f)
{
    switch (kind) {
    case kDotInt8: return f(int8_t{});
    case kDotInt16: return f(int16_t{});
    case kDotInt32: return f(int32_t{});
    case kDotInt64: return f(int64_t{});
    case kDotFloat16: return f(Half{});
    case kDotFloat32: return f(float{});
    default: return f(double{});
    }
}

/// Dense kernel: A . B (numpy.dot's shape rule) into out or a new korvex.ndarray of objects.
using DenseKernel = PyObject *(*)(PyArrayObject *a, PyArrayObject *b, PyArrayObject *out);
/// The kernel for two operand kinds, null when both are numeric (NumPy's own product).
DenseKernel select_dense_kernel(unsigned left_kind, unsigned right_kind);

/// Product of a SciPy csr/csc matrix and a 1-D array of objects, in either order.
PyObject *dot_sparse(PyObject *left, PyObject *right, PyObject *out);

}  // namespace korvex
