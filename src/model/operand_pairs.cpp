// Operand-pair arithmetic: one operation on two objects of any kind, through the operator
// routine of the most general modelling kind present. None stands for a missing value. These
// are the element operations of the NumPy loops and the steps of the aggregates.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "module/errors.h"

namespace korvex {

// Applies arithmetic and logical operations to operands whose kinds are known only at run time.
// The binary arithmetic functions settle None first and then let dispatch pick a routine from the
// PairOps table of the operation, while the unary ones switch on operand_kind. accumulate_sum and
// accumulate_product carry a running result and may change it in place, so a caller must go on
// with the returned object and not with the one passed in. Results are new references, or null on
// failure.
PyObject *copy_scaled_operand(PyObject *p, double x)
{
    if (is_array_like(p)) {
        // An ndarray is copied in C order; another sequence is repeated once, which gives a new
        // container holding the same elements. With a factor of 1 that copy is already the result.
        Ref copy(is_ndarray(p) ? PyObject_CallMethod(p, "copy", "s", "C")
                               : PySequence_Repeat(p, 1));
        if (!copy || x == 1.0)
            return copy.release();
        Ref factor(PyFloat_FromDouble(x));
        return factor ? PyNumber_Multiply(factor.get(), copy.get()) : nullptr;
    }
    switch (operand_kind(p)) {
    case kNumberOperand: {
        // A factor of 1 hands back the same object, so an int stays an int. Other factors produce
        // a float: 3 scaled by -1 becomes -3.0.
        if (x == 1.0)
            return new_ref(p);
        double d = number_value(p);
        // -1.0 is a valid value as well as the error signal, so only a pending Python error makes
        // it a failure.
        if (d == -1.0 && PyErr_Occurred())
            return nullptr;
        return PyFloat_FromDouble(d * x);
    }
    case kLintermOperand: return copy_scaled_linterm(p, x);
    case kQuadtermOperand: return copy_scaled_quadterm(p, x);
    case kVarOperand:
        if (find_operand_variable(p, nullptr) < 0)
            return nullptr;
        if (x == 1.0)
            return new_ref(p);
        // A zero factor yields the number 0.0 and not a linear term with coefficient 0.
        if (x == 0.0)
            return PyFloat_FromDouble(0.0);
        return make_linterm(x, p);
    case kExpressionOperand: return make_scaled_expression(p, x);
    case kNonlinearOperand: return copy_scaled_nonlinear(p, x);
    default: break;
    }
    // An error that is already pending is kept, since it says more than the general message.
    if (!PyErr_Occurred())
        PyErr_SetString(ModelError, "Invalid object being copied");
    return nullptr;
}

namespace {

using Binary = PyObject *(*)(PyObject *, PyObject *);

// The operator routines of one operation, per kind.
struct PairOps {
    // The tables below fill these members by position, so their entries must keep this order.
    Binary nonlinear, expression, quadterm, linterm, var, fallback;
};

PyObject *dispatch(const PairOps &ops, PyObject *a, PyObject *b)
{
    // Arrays come before the type tests: a variable paired with an array goes to the interpreter's
    // operator, although the variable routine would match too.
    if (is_array_like(a) || is_array_like(b))
        return ops.fallback(a, b);
    // Compares exact types, so an instance of a Python subclass does not match by itself. One
    // match on either side is enough: a linear term plus an expression goes to expression_add,
    // because expressions are tested before linear terms.
    auto either = [&](PyTypeObject *t) { return Py_TYPE(a) == t || Py_TYPE(b) == t; };
    if (either(&nonlinear_type))
        return ops.nonlinear(a, b);
    if (either(&expression_type))
        return ops.expression(a, b);
    if (either(&quadterm_type))
        return ops.quadterm(a, b);
    if (either(&linterm_type))
        return ops.linterm(a, b);
    if (either(&var_type))
        return ops.var(a, b);
    return ops.fallback(a, b);
}

// A three-argument power slot as a binary operation (no modulus).
template <ternaryfunc power>
PyObject *power2(PyObject *a, PyObject *b)
{
    // None as the modulus is what Python itself passes for a ** b.
    return power(a, b, Py_None);
}

const PairOps add_ops = {nonlinear_add, expression_add, quadterm_add,
                         linterm_add,   var_add,        PyNumber_Add};
const PairOps subtract_ops = {nonlinear_subtract, expression_subtract, quadterm_subtract,
                              linterm_subtract,   var_subtract,        PyNumber_Subtract};
const PairOps multiply_ops = {nonlinear_multiply, expression_multiply, quadterm_multiply,
                              linterm_multiply,   var_multiply,        PyNumber_Multiply};
const PairOps divide_ops = {nonlinear_true_divide, expression_true_divide, quadterm_true_divide,
                            linterm_true_divide,   var_true_divide,        PyNumber_TrueDivide};
const PairOps power_ops = {power2<nonlinear_power>, power2<expression_power>,
                           power2<quadterm_power>,  power2<linterm_power>,
                           power2<var_power>,       power2<PyNumber_Power>};

}  // namespace

PyObject *add_operands(PyObject *a, PyObject *b)
{
    if (a == Py_None)
        return copy_scaled_operand(b, 1.0);
    if (b == Py_None)
        return new_ref(a);
    return dispatch(add_ops, a, b);
}

PyObject *subtract_operands(PyObject *a, PyObject *b)
{
    // A missing left side counts as zero, so the result is the negated right side: None - 2 gives
    // -2.0.
    if (a == Py_None)
        return copy_scaled_operand(b, -1.0);
    if (b == Py_None)
        return new_ref(a);
    return dispatch(subtract_ops, a, b);
}

PyObject *multiply_operands(PyObject *a, PyObject *b)
{
    // A missing factor counts as one here, so the other operand comes through unscaled.
    if (a == Py_None)
        return copy_scaled_operand(b, 1.0);
    if (b == Py_None)
        return new_ref(a);
    return dispatch(multiply_ops, a, b);
}

PyObject *divide_operands(PyObject *a, PyObject *b)
{
    if (b == Py_None)
        return new_ref(a);
    return dispatch(divide_ops, a, b);
}

PyObject *power_operands(PyObject *a, PyObject *b)
{
    if (a == Py_None)
        return copy_scaled_operand(b, 1.0);
    if (b == Py_None)
        return new_ref(a);
    return dispatch(power_ops, a, b);
}

PyObject *square_operand(PyObject *a)
{
    // The exponent is a float, so squaring the int 3 gives 9.0.
    Ref two(PyFloat_FromDouble(2.0));
    if (!two)
        return nullptr;
    if (is_array_like(a))
        return PyNumber_Power(a, two.get(), Py_None);
    switch (operand_kind(a)) {
    case kNonlinearOperand: return nonlinear_power(a, two.get(), Py_None);
    case kExpressionOperand: return expression_power(a, two.get(), Py_None);
    case kQuadtermOperand: return quadterm_power(a, two.get(), Py_None);
    case kLintermOperand: return linterm_power(a, two.get(), Py_None);
    case kVarOperand: return var_power(a, two.get(), Py_None);
    default: break;
    }
    return PyNumber_Power(a, two.get(), Py_None);
}

PyObject *negate_operand(PyObject *a)
{
    if (is_array_like(a))
        return PyNumber_Negative(a);
    switch (operand_kind(a)) {
    case kVarOperand:
        if (find_operand_variable(a, nullptr) < 0)
            return nullptr;
        return make_linterm(-1.0, a);
    case kExpressionOperand: return make_scaled_expression(a, -1.0);
    case kLintermOperand:
        if (find_operand_variable(a, nullptr) < 0)
            return nullptr;
        // Negation stays within the kind where it can: 2 * x becomes a linear term with
        // coefficient -2. Only a nonlinear operand is wrapped in a Negate node.
        return make_linterm(-as_linterm(a)->coef, as_linterm(a)->var);
    case kQuadtermOperand: {
        if (find_operand_variable(a, nullptr) < 0)
            return nullptr;
        QuadtermObject *t = as_quadterm(a);
        return make_quadterm(-t->coef, t->var1, t->var2);
    }
    case kNonlinearOperand:
        if (find_operand_variable(a, nullptr) < 0)
            return nullptr;
        return make_nonlinear(false, NonlinearOp::Negate, a);
    default: break;
    }
    // Plain numbers end up here and keep their Python type, so the int 3 becomes the int -3.
    return PyNumber_Negative(a);
}

namespace {

PyObject *logical_operands(PyObject *a, PyObject *b, NonlinearOp op, Binary interpreter_op)
{
    if (a == Py_None)
        return copy_scaled_operand(b, 1.0);
    // Without a modelling object this is Python's own & or |, which works bitwise on ints: 6 & 3
    // is 2. With one, the pair becomes a logical node.
    if (is_array_like(a) || is_array_like(b) ||
        (!is_modelling_object(a) && !is_modelling_object(b)))
        return interpreter_op(a, b);
    return combine_nonlinear(op, a, b);
}

}  // namespace

PyObject *and_operands(PyObject *a, PyObject *b)
{
    return logical_operands(a, b, NonlinearOp::And, PyNumber_And);
}

PyObject *or_operands(PyObject *a, PyObject *b)
{
    return logical_operands(a, b, NonlinearOp::Or, PyNumber_Or);
}

PyObject *accumulate_sum(PyObject *acc, PyObject *item)
{
    if (acc == Py_None)
        return copy_scaled_operand(item, 1.0);
    // A missing item leaves the running sum alone; the caller still receives a reference of its
    // own.
    if (item == Py_None)
        return new_ref(acc);
    if (is_array_like(acc) || is_array_like(item))
        return PyNumber_InPlaceAdd(acc, item);
    if (is_nonlinear(acc) || is_nonlinear(item))
        return add_scaled_operand(acc, item, 1.0);
    // An expression on either side is enough to get here, so acc may still be a variable or a
    // number when the first expression arrives.
    if (is_expression(acc) || is_expression(item))
        return expression_inplace_add(acc, item);
    Binary add = nullptr;
    if (is_quadterm(acc) || is_quadterm(item))
        add = quadterm_add;
    else if (is_linterm(acc) || is_linterm(item))
        add = linterm_add;
    else if (is_var(acc) || is_var(item))
        add = var_add;
    if (!add)
        return PyNumber_InPlaceAdd(acc, item);
    double d = 0;
    int rc = number_or_not(item, &d);
    if (rc < 0)
        return nullptr;
    // Adding zero returns acc itself, so a variable plus 0 remains a variable and no new object is
    // built. Only item is tested; a zero in acc goes on to the add routine.
    if (rc && d == 0.0)
        return new_ref(acc);
    return add(acc, item);
}

PyObject *accumulate_product(PyObject *acc, PyObject *item)
{
    if (acc == Py_None)
        return copy_scaled_operand(item, 1.0);
    if (item == Py_None)
        return new_ref(acc);
    if (is_array_like(acc) || is_array_like(item))
        return PyNumber_InPlaceMultiply(acc, item);
    if (is_nonlinear(acc) || is_nonlinear(item))
        return nonlinear_inplace_multiply(acc, item);
    if (is_expression(acc) || is_expression(item)) {
        double c = 0;
        // A constant factor scales the running expression in place: x + 1 times 3 becomes 3 * x +
        // 3 in the same object. This is tried before the general product, which has to handle
        // variable factors.
        if (is_expression(acc)) {
            int rc = constant_or_not(item, &c);
            if (rc < 0)
                return nullptr;
            if (rc)
                return expression_scale_inplace(acc, c);
        }
        if (get_operand_kind(acc) == kInvalidOperand || get_operand_kind(item) == kInvalidOperand)
            return nullptr;
        if (is_expression(acc))
            return expression_multiply(acc, item);
        // expression_multiply is given the expression first, so the operands are swapped; the
        // product does not depend on their order.
        if (is_var(acc) || is_linterm(acc) || is_quadterm(acc))
            return expression_multiply(item, acc);
        // With the other kinds ruled out, acc is a number here. The scaled expression is built as
        // a new object, because item belongs to the caller and must keep its value.
        c = number_value(acc);
        if (c == -1.0 && PyErr_Occurred())
            return nullptr;
        return make_scaled_expression(item, c);
    }
    Binary multiply = nullptr;
    if (is_quadterm(acc) || is_quadterm(item))
        multiply = quadterm_multiply;
    else if (is_linterm(acc) || is_linterm(item))
        multiply = linterm_multiply;
    else if (is_var(acc) || is_var(item))
        multiply = var_multiply;
    if (!multiply)
        return PyNumber_InPlaceMultiply(acc, item);
    double d = 0;
    int rc = number_or_not(item, &d);
    if (rc < 0)
        return nullptr;
    // Multiplying by 1 returns acc itself. A factor of 0 has no shortcut and goes through the
    // multiply routine.
    if (rc && d == 1.0)
        return new_ref(acc);
    return multiply(acc, item);
}

}  // namespace korvex
