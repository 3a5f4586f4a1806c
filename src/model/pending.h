// Declarations of the nonlinear-node and constraint routines that the operators of var,
// linterm, quadterm and expression call. nonlinear.h and constraint.h declare them (and
// define KORVEX_NONLINEAR_DECLARED / KORVEX_CONSTRAINT_DECLARED); until they do, the same
// declarations stand here, and pending_stubs.cpp links weak stand-ins.
#pragma once

#include <Python.h>

#include <cstdint>

#include "model/constraint.h"
#include "model/nonlinear.h"

namespace korvex {

#ifndef KORVEX_NONLINEAR_DECLARED
enum class NonlinearOp : int32_t {
    Sum = 0, Minus = 1, Negate = 2, Product = 3, Divide = 4, Power = 5,
    Exp = 6, Log = 7, Log10 = 8, Sin = 9, Cos = 10, Tan = 11, Asin = 12, Acos = 13, Atan = 14,
    Max = 15, Min = 16, Abs = 17, Sign = 18, Erf = 19, Erfc = 20, Sqrt = 21, Pwl = 22,
    ReservedSum = 23, ReservedProd = 24, And = 25, Or = 26,
    UserNoDerivatives = 27, UserDerivatives = 28, UserDerivativesOnDemand = 29,
};

PyObject *make_nonlinear(bool nary, NonlinearOp op, PyObject *args);
PyObject *make_unary_nonlinear(NonlinearOp op, PyObject *operand);
PyObject *make_binary_nonlinear(NonlinearOp op, PyObject *left, PyObject *right);
PyObject *combine_nonlinear(NonlinearOp op, PyObject *left, PyObject *right);
PyObject *extend_nonlinear(NonlinearOp op, PyObject *left, PyObject *right);
PyObject *copy_scaled_nonlinear(PyObject *node, double factor);
PyObject *nonlinear_add(PyObject *a, PyObject *b);
PyObject *nonlinear_subtract(PyObject *a, PyObject *b);
PyObject *nonlinear_multiply(PyObject *a, PyObject *b);
PyObject *nonlinear_true_divide(PyObject *a, PyObject *b);
PyObject *nonlinear_power(PyObject *a, PyObject *b, PyObject *m);
PyObject *nonlinear_inplace_multiply(PyObject *a, PyObject *b);

inline bool is_nonlinear(PyObject *obj) { return Py_TYPE(obj) == &nonlinear_type; }
inline NonlinearObject *as_nonlinear(PyObject *obj)
{
    return reinterpret_cast<NonlinearObject *>(obj);
}
inline bool is_node_of(PyObject *obj, NonlinearOp op)
{
    return is_nonlinear(obj) && as_nonlinear(obj)->op == static_cast<int32_t>(op);
}
#endif

#ifndef KORVEX_DOT_DECLARED
/// Step of Dot: with None as accumulator the item itself (an array or sparse matrix), else
/// the dot product of the two, written into out when given.
PyObject *dot_arrays(PyObject *acc, PyObject *item, PyObject *out);
#endif

#ifndef KORVEX_CONSTRAINT_DECLARED
/// Gives a not-initialised constraint its body (borrowed: the constraint takes its own
/// reference; may be null), bounds and name (borrowed, may be null). 0 or -1 with an error.
int set_constraint_parts(PyObject *con, double lb, double ub, PyObject *body, PyObject *name);
#endif

}  // namespace korvex
