// Loops of NumPy's comparison and arithmetic ufuncs for the variable and expression data
// types: each element is computed with the operators of the modelling objects, so arrays of
// variables and expressions combine element-wise with float64 arrays and with each other.
#include "model/expression.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/state.h"
#include "numpy/numpy_internal.h"

namespace korvex {

namespace {

using BinaryOp = PyObject *(*)(PyObject *, PyObject *);
using UnaryOp = PyObject *(*)(PyObject *);

// Bits telling which operand arrives as a double.
constexpr int kFirstDouble = 1;
constexpr int kSecondDouble = 2;

// A float for a double operand, reused while consecutive values are equal (one float for a
// broadcast scalar); a NaN never equals the previous value and gets a fresh float.
class FloatOperand {
public:
    PyObject *get(const char *item)
    {
        const double d = read_double(item);
        if (!value_ || d != last_) {
            value_.reset(PyFloat_FromDouble(d));
            last_ = d;
        }
        return value_.get();
    }

private:
    Ref value_;
    double last_ = 0.0;
};

// Comparison of two operands: whatever the comparison builds (constraints, or bools while
// constraint operators are switched off).
template <int Code>
PyObject *compare_operands(PyObject *x, PyObject *y)
{
    if ((Code == Py_LE || Code == Py_GE || Code == Py_EQ) && is_expression(x) &&
        PyFloat_CheckExact(y) && module_state.constraint_operators_enabled)
        return compare_expression_with_number(x, PyFloat_AS_DOUBLE(y), Code);
    return richcompare_operands(x, y, Code);
}

// An operand element held by nothing but the output slot it is read from (the in-place form
// of a ufunc, a reduction's accumulator): whatever the operation does to it, nobody can see
// the object before the result replaces it, so it may be changed instead of copied.
inline bool slot_owns(const char *operand, const char *out, PyObject *obj)
{
    return operand == out && Py_REFCNT(obj) == 1;
}

// The operation's result, from the operand that the output slot alone holds when the
// operation knows how to reuse it (Consume), else from Op.
template <BinaryOp Op, int Consume>
PyObject *element_result(PyObject *x, PyObject *y, bool x_owned, bool y_owned)
{
    if (Consume >= 0 && (x_owned || y_owned)) {
        PyObject *result = nullptr;
        const int rc = x_owned
                           ? consume_element(static_cast<ElementOp>(Consume), true, x, y, &result)
                           : consume_element(static_cast<ElementOp>(Consume), false, y, x, &result);
        if (rc != 0)
            return result;
    }
    return Op(x, y);
}

template <BinaryOp Op, int Flags, int Consume = -1>
void binary_loop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
    entry_frame<int>(-1, [&]() -> int {
        char *a = args[0], *b = args[1], *out = args[2];
        FloatOperand number;
        for (npy_intp i = 0; i < dimensions[0];
             ++i, a += steps[0], b += steps[1], out += steps[2]) {
            PyObject *x = (Flags & kFirstDouble) ? number.get(a) : operand_element(a);
            if (!x)
                return -1;
            PyObject *y = (Flags & kSecondDouble) ? number.get(b) : operand_element(b);
            if (!y)
                return -1;
            const bool x_owned = !(Flags & kFirstDouble) && slot_owns(a, out, x);
            const bool y_owned = !(Flags & kSecondDouble) && slot_owns(b, out, y);
            PyObject *result = element_result<Op, Consume>(x, y, x_owned, y_owned);
            if (!result)
                return -1;
            replace_element(out, result);
        }
        return 0;
    });
}

template <UnaryOp Op, int Consume = -1>
void unary_loop(char **args, npy_intp const *dimensions, npy_intp const *steps, void *)
{
    entry_frame<int>(-1, [&]() -> int {
        char *a = args[0], *out = args[1];
        for (npy_intp i = 0; i < dimensions[0]; ++i, a += steps[0], out += steps[1]) {
            PyObject *x = operand_element(a);
            if (!x)
                return -1;
            PyObject *result = nullptr;
            if (Consume < 0 || !slot_owns(a, out, x) ||
                consume_element(static_cast<ElementOp>(Consume), true, x, x, &result) == 0)
                result = Op(x);
            if (!result)
                return -1;
            replace_element(out, result);
        }
        return 0;
    });
}

// Element types of the loop table.
enum TypeIndex : int { kDouble = 0, kVar = 1, kExpr = 2, kObject = 3, kNone = -1 };

struct LoopGroup {
    int first_lo, first_hi;
    int second_lo, second_hi;  // kNone for a one-operand ufunc
    int output;
    const char *names[3];
    PyUFuncGenericFunction loops[3];
};

constexpr int F = kFirstDouble;
constexpr int S = kSecondDouble;
// Operations that may reuse an operand only the output slot holds (-1: none).
constexpr int kAdd = static_cast<int>(ElementOp::Add);
constexpr int kSub = static_cast<int>(ElementOp::Subtract);
constexpr int kMul = static_cast<int>(ElementOp::Multiply);
constexpr int kDiv = static_cast<int>(ElementOp::Divide);
constexpr int kNeg = static_cast<int>(ElementOp::Negate);
constexpr int N = -1;

// Loops by (first operand, second operand): the double side is given by the flag bits.
#define KX_CMP(flags)                                                                             \
    {                                                                                             \
        binary_loop<compare_operands<Py_LE>, flags>, binary_loop<compare_operands<Py_EQ>, flags>, \
            binary_loop<compare_operands<Py_GE>, flags>                                           \
    }
#define KX_ARITH2(op1, op2, flags, c1, c2)                                \
    {                                                                     \
        binary_loop<op1, flags, c1>, binary_loop<op2, flags, c2>, nullptr \
    }
#define KX_ARITH1(op, flags, c)                     \
    {                                               \
        binary_loop<op, flags, c>, nullptr, nullptr \
    }

const LoopGroup kLoopGroups[] = {
    {kVar, kExpr, kDouble, kDouble, kObject, {"less_equal", "equal", "greater_equal"}, KX_CMP(S)},
    {kDouble, kDouble, kVar, kExpr, kObject, {"less_equal", "equal", "greater_equal"}, KX_CMP(F)},
    {kVar, kExpr, kVar, kExpr, kObject, {"less_equal", "equal", "greater_equal"}, KX_CMP(0)},
    {kDouble,
     kDouble,
     kVar,
     kExpr,
     kExpr,
     {"add", "subtract"},
     KX_ARITH2(add_operands, subtract_operands, F, kAdd, kSub)},
    {kVar,
     kExpr,
     kDouble,
     kDouble,
     kExpr,
     {"add", "subtract"},
     KX_ARITH2(add_operands, subtract_operands, S, kAdd, kSub)},
    {kVar,
     kExpr,
     kVar,
     kExpr,
     kExpr,
     {"add", "subtract"},
     KX_ARITH2(add_operands, subtract_operands, 0, kAdd, kSub)},
    {kVar, kExpr, kNone, kNone, kExpr, {"negative"}, {unary_loop<negate_operand, kNeg>}},
    {kDouble, kDouble, kVar, kExpr, kExpr, {"multiply"}, KX_ARITH1(multiply_operands, F, kMul)},
    {kVar, kExpr, kDouble, kDouble, kExpr, {"multiply"}, KX_ARITH1(multiply_operands, S, kMul)},
    {kVar, kExpr, kVar, kExpr, kExpr, {"multiply"}, KX_ARITH1(multiply_operands, 0, N)},
    {kVar,
     kExpr,
     kDouble,
     kDouble,
     kExpr,
     {"divide", "true_divide"},
     KX_ARITH2(divide_operands, divide_operands, S, kDiv, kDiv)},
    {kDouble,
     kDouble,
     kVar,
     kExpr,
     kExpr,
     {"divide", "true_divide"},
     KX_ARITH2(divide_operands, divide_operands, F, N, N)},
    {kVar,
     kExpr,
     kVar,
     kExpr,
     kExpr,
     {"divide", "true_divide"},
     KX_ARITH2(divide_operands, divide_operands, 0, N, N)},
    {kVar, kExpr, kDouble, kDouble, kExpr, {"power"}, KX_ARITH1(power_operands, S, N)},
    {kDouble, kDouble, kVar, kExpr, kExpr, {"power"}, KX_ARITH1(power_operands, F, N)},
    {kVar, kExpr, kVar, kExpr, kExpr, {"power"}, KX_ARITH1(power_operands, 0, N)},
    {kVar, kExpr, kNone, kNone, kExpr, {"square"}, {unary_loop<square_operand>}},
    {kDouble, kDouble, kVar, kExpr, kExpr, {"bitwise_and"}, KX_ARITH1(and_operands, F, N)},
    {kVar, kExpr, kDouble, kDouble, kExpr, {"bitwise_and"}, KX_ARITH1(and_operands, S, N)},
    {kVar, kExpr, kVar, kExpr, kExpr, {"bitwise_and"}, KX_ARITH1(and_operands, 0, N)},
    {kDouble, kDouble, kVar, kExpr, kExpr, {"bitwise_or"}, KX_ARITH1(or_operands, F, N)},
    {kVar, kExpr, kDouble, kDouble, kExpr, {"bitwise_or"}, KX_ARITH1(or_operands, S, N)},
    {kVar, kExpr, kVar, kExpr, kExpr, {"bitwise_or"}, KX_ARITH1(or_operands, 0, N)},
};

#undef KX_CMP
#undef KX_ARITH2
#undef KX_ARITH1

int register_group_loop(PyObject *ufunc, const LoopGroup &group, PyUFuncGenericFunction loop,
                        const int *types)
{
    for (int j = group.first_lo; j <= group.first_hi; ++j) {
        const bool unary = group.second_lo == kNone;
        const int k_lo = unary ? kNone : group.second_lo;
        const int k_hi = unary ? kNone : group.second_hi;
        for (int k = k_lo; k <= k_hi; ++k) {
            if (j == kDouble && k == kDouble)
                continue;
            int signature[3];
            if (unary) {
                signature[0] = types[j];
                signature[1] = types[group.output];
            }
            else {
                signature[0] = types[j];
                signature[1] = types[k];
                signature[2] = types[group.output];
            }
            const int owner = types[j > k ? j : k];
            if (PyUFunc_RegisterLoopForType(reinterpret_cast<PyUFuncObject *>(ufunc), owner, loop,
                                            signature, nullptr) != 0)
                return -1;
        }
    }
    return 0;
}

}  // namespace

int register_ufunc_loops(PyObject *numpy)
{
    const int types[4] = {NPY_DOUBLE, object_dtype_num(kVarDtype), object_dtype_num(kExprDtype),
                          NPY_OBJECT};
    for (const LoopGroup &group : kLoopGroups) {
        for (int i = 0; i < 3 && group.loops[i]; ++i) {
            PyObject *ufunc = PyObject_GetAttrString(numpy, group.names[i]);
            if (!ufunc)
                return -1;
            if (!PyObject_TypeCheck(ufunc, &PyUFunc_Type)) {
                PyErr_Format(PyExc_TypeError, "numpy.%s is not a ufunc", group.names[i]);
                Py_DECREF(ufunc);
                return -1;
            }
            const int result = register_group_loop(ufunc, group, group.loops[i], types);
            Py_DECREF(ufunc);
            if (result != 0)
                return -1;
        }
    }
    return 0;
}

}  // namespace korvex
