// Element arithmetic that reuses an expression nobody else can see: when the only reference
// to an expression is the array slot that the result of an element operation is about to
// replace, the operation changes that expression and stores it back instead of copying it.
// Every case gives the values, the errors and the checks (in the same order) of the copying
// operator; a case this file does not know is left to the copying operator.
#include "model/expression.h"
#include "model/operands.h"
#include "model/shared_rows.h"
#include "module/errors.h"

#include <cmath>
#include <new>

namespace korvex {

namespace {

// x times e in place, as scaled_expression_copy scales a copy: the constant always, the
// coefficients unless x is within 1e-15 of one, products that underflow to zero dropped.
// The caller has checked x != 0 and that e has no quadratic part. -1 with an error.
int scale_in_place(ExpressionObject *e, double x)
{
    e->constant *= x;
    if (std::fabs(x - 1.0) <= 1e-15 || scale_private_row(e, x) || !e->linear())
        return 0;
    if (linmap_unshare(&e->linear()) < 0) {
        PyErr_SetString(ModelError, "Cannot copy expression");
        return -1;
    }
    linmap_scale(e->linear(), x);
    return 0;
}

// dst += x * src for the linear parts and constants of two distinct linear expressions.
int merge_in_place(ExpressionObject *dst, ExpressionObject *src, double x)
{
    dst->constant += x * src->constant;
    // Read without changing src: a row of a shared block stays a row.
    const LinearTermSource terms(src);
    if (!terms.present())
        return 0;
    try {
        merge_linear(dst, terms, x);
    }
    catch (const std::bad_alloc &) {
        PyErr_SetString(ModelError, "Error adding expressions");
        return -1;
    }
    return 0;
}

bool linear_expression(PyObject *obj)
{
    return is_expression(obj) && !as_expression(obj)->quadratic;
}

// own (left) + x * other, or other (left) + x * own: the sum of expression_add_scaled.
int consume_sum(PyObject *own, bool own_left, PyObject *other, double x)
{
    ExpressionObject *e = as_expression(own);
    if (PyFloat_CheckExact(other)) {
        const double d = PyFloat_AS_DOUBLE(other);
        if (find_operand_variable(own, nullptr) < 0)
            return -1;
        if (own_left) {
            e->constant += x * d;
            return 0;
        }
        if (scale_in_place(e, x) < 0)
            return -1;
        e->constant += d;
        return 0;
    }
    // The same-problem check reads the first variable of both operands, refusing a deleted
    // one as the copy of either operand would.
    if (check_same_problem(own_left ? own : other, own_left ? other : own) < 0)
        return -1;
    if (is_var(other) || is_linterm(other)) {
        const bool var = is_var(other);
        VarObject *v = as_var(var ? other : as_linterm(other)->var);
        const double c = var ? 1.0 : as_linterm(other)->coef;
        if (own_left)
            return expression_add_linear_term(e, v, x * c);
        if (scale_in_place(e, x) < 0)
            return -1;
        return expression_add_linear_term(e, v, c);
    }
    // Two linear expressions.
    if (own_left)
        return merge_in_place(e, as_expression(other), x);
    if (scale_in_place(e, x) < 0)
        return -1;
    return merge_in_place(e, as_expression(other), 1.0);
}

}  // namespace

int consume_element(ElementOp op, bool own_left, PyObject *own, PyObject *other, PyObject **result)
{
    if (!linear_expression(own) || (op != ElementOp::Negate && other == own))
        return 0;
    const bool number = PyFloat_CheckExact(other);
    int rc = 0;
    switch (op) {
    case ElementOp::Add:
    case ElementOp::Subtract:
        if (!number && !is_var(other) && !is_linterm(other) && !linear_expression(other))
            return 0;
        rc = consume_sum(own, own_left, other, op == ElementOp::Add ? 1.0 : -1.0);
        break;
    case ElementOp::Multiply:
    case ElementOp::Divide: {
        if (!number || (op == ElementOp::Divide && !own_left))
            return 0;
        const double d = PyFloat_AS_DOUBLE(other);
        if (d == 0.0)
            return 0;  // a new empty expression, or the error of a division by zero
        if (find_operand_variable(own, nullptr) < 0)
            return -1;
        rc = scale_in_place(as_expression(own), op == ElementOp::Divide ? 1.0 / d : d);
        break;
    }
    case ElementOp::Negate:
        if (find_operand_variable(own, nullptr) < 0)
            return -1;
        rc = scale_in_place(as_expression(own), -1.0);
        break;
    }
    if (rc < 0)
        return -1;
    Py_INCREF(own);
    *result = own;
    return 1;
}

}  // namespace korvex
