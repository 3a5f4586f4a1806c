// korvex.nonlinear (exported as nonlin): trees of nonlinear operators over modelling operands,
// their construction, arithmetic, text form and linear/quadratic read-off.
//
// Every routine returning PyObject * gives a new reference, or null with a Python error set;
// int routines return 0, or -1 with an error set. Routines may also let std::bad_alloc or
// nanobind::python_error propagate to the caller's entry frame.
#pragma once

#include <Python.h>

#include <cstdint>

#define KORVEX_NONLINEAR_DECLARED 1

namespace korvex {

/// Operator code of a node (also the row of nonlinear_op_table).
enum class NonlinearOp : int32_t {
    Sum = 0,
    Minus = 1,
    Negate = 2,
    Product = 3,
    Divide = 4,
    Power = 5,
    Exp = 6,
    Log = 7,
    Log10 = 8,
    Sin = 9,
    Cos = 10,
    Tan = 11,
    Asin = 12,
    Acos = 13,
    Atan = 14,
    Max = 15,
    Min = 16,
    Abs = 17,
    Sign = 18,
    Erf = 19,
    Erfc = 20,
    Sqrt = 21,
    Pwl = 22,
    ReservedSum = 23,
    ReservedProd = 24,
    And = 25,
    Or = 26,
    UserNoDerivatives = 27,
    UserDerivatives = 28,
    UserDerivativesOnDemand = 29,
};
constexpr int32_t kNonlinearOpCount = 30;

/// Node record: `args` is a list or tuple for n-ary and binary operators, the operand itself
/// for unary ones; `op` is -1 while a node is being built.
struct NonlinearObject {
    PyObject_HEAD
    PyObject *args;
    int32_t op;
};

extern PyTypeObject nonlinear_type;

enum class OpNotation : uint8_t { Infix, Function };

/// Formula token types written for a node.
enum FormulaTokenKind : int32_t {
    kTokenUserFunction = 11,
    kTokenFunction = 12,
    kTokenOperator = 31,
};

struct NonlinearOpInfo {
    NonlinearOp op;
    const char *name;
    int32_t arity;  // 1, 2, or -1 for any
    OpNotation notation;
    int32_t precedence;  // -1: none
    int32_t token;
};

extern const NonlinearOpInfo nonlinear_op_table[kNonlinearOpCount];

inline bool is_nonlinear(PyObject *obj)
{
    return Py_TYPE(obj) == &nonlinear_type;
}
inline NonlinearObject *as_nonlinear(PyObject *obj)
{
    return reinterpret_cast<NonlinearObject *>(obj);
}
inline bool is_node_of(PyObject *obj, NonlinearOp op)
{
    return is_nonlinear(obj) && as_nonlinear(obj)->op == static_cast<int32_t>(op);
}
inline bool is_user_op(int32_t op)
{
    return op >= static_cast<int32_t>(NonlinearOp::UserNoDerivatives) &&
           op <= static_cast<int32_t>(NonlinearOp::UserDerivativesOnDemand);
}

// Builders.
/// New node: nary needs a tuple or list of operands (items validated), else a single operand.
PyObject *make_nonlinear(bool nary, NonlinearOp op, PyObject *args);
/// make_nonlinear(false, ...) after the deleted-variable test of the operand.
PyObject *make_unary_nonlinear(NonlinearOp op, PyObject *operand);
/// Two-argument node: a list for Sum/Product/And/Or (a number moved last), else a tuple.
PyObject *make_binary_nonlinear(NonlinearOp op, PyObject *left, PyObject *right);
/// New n-ary node concatenating the items of nodes with this code (And/Or).
PyObject *combine_nonlinear(NonlinearOp op, PyObject *left, PyObject *right);
/// left extended in place when it is a node with this code, else combine_nonlinear.
PyObject *extend_nonlinear(NonlinearOp op, PyObject *left, PyObject *right);
/// Node with op -1 and no arguments (caller sets both).
PyObject *new_nonlinear_node();
/// Argument after *index (borrowed, *index incremented), null past the end (no error).
PyObject *next_nonlinear_argument(PyObject *node, Py_ssize_t *index);
/// factor times a deep copy of a node.
PyObject *copy_scaled_nonlinear(PyObject *node, double factor);

// Arithmetic (also called by the other kinds with any operand pair whose result is a node).
PyObject *nonlinear_add(PyObject *a, PyObject *b);
PyObject *nonlinear_subtract(PyObject *a, PyObject *b);
PyObject *nonlinear_multiply(PyObject *a, PyObject *b);
PyObject *nonlinear_true_divide(PyObject *a, PyObject *b);
PyObject *nonlinear_power(PyObject *a, PyObject *b, PyObject *m);
PyObject *nonlinear_negative(PyObject *a);
PyObject *nonlinear_inplace_add(PyObject *a, PyObject *b);
PyObject *nonlinear_inplace_subtract(PyObject *a, PyObject *b);
/// a may be None or a number (NumPy in-place loop); may change a Product node a in place.
PyObject *nonlinear_inplace_multiply(PyObject *a, PyObject *b);
PyObject *nonlinear_inplace_true_divide(PyObject *a, PyObject *b);
PyObject *nonlinear_inplace_power(PyObject *a, PyObject *b, PyObject *m);
/// Index of the linear part among the last three items of a Sum list (-1: none).
int find_linear_argument(PyObject *list, Py_ssize_t *index);
// add_scaled_operand and add_scaled_to_copy are declared in model/operands.h.

// Text form.
PyObject *nonlinear_repr(PyObject *node);
PyObject *nonlinear_to_text(PyObject *operand, int budget);
int operand_precedence(PyObject *operand);

// Linear and quadratic read-off (methods extractLinear / extractQuadratic).
PyObject *nonlinear_extract_linear(PyObject *self, PyObject *unused);
PyObject *nonlinear_extract_quadratic(PyObject *self, PyObject *unused);

// The module functions sin ... erfc, abs, sqrt, sign, max and min are fn_sin ... in
// module/module_functions.h.

}  // namespace korvex
