// Number protocol of korvex.var: results stay as small as the operands allow (a variable, a
// linterm, a quadterm, a number) and grow into an expression or a nonlinear node only when
// needed. Operations with a linterm, quadterm, expression or node go to that kind's routine.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "module/errors.h"

namespace korvex {

namespace {

// New expression constant + c1 * v1 (+ c2 * v2 when v2 is given).
PyObject *small_expression(double constant, PyObject *v1, double c1, PyObject *v2 = nullptr,
                           double c2 = 0.0)
{
    // The Ref owns the expression while it is being filled, so an early return drops the
    // half-built object; release() at the end hands the one reference to the caller. v1 and v2
    // must be different variables, since both terms go into the same map keyed by variable; the
    // callers deal with a == b beforehand.
    Ref e(new_expression(constant));
    if (!e)
        return nullptr;
    ExpressionObject *x = as_expression(e.get());
    x->linear() = linmap_new();
    if (!x->linear() || linmap_set(x->linear(), as_var(v1), c1) < 0 ||
        (v2 && linmap_set(x->linear(), as_var(v2), c2) < 0)) {
        PyErr_SetString(ModelError, "Could not allocate an object of type Variable");
        return nullptr;
    }
    return e.release();
}

// The routines of the richer kinds, which take over an operation with a variable operand.
struct KindRoutines {
    binaryfunc linterm, quadterm, expression, nonlinear;
};

// The initialisers are positional and must follow the field order of KindRoutines: linterm,
// quadterm, expression, nonlinear.
constexpr KindRoutines kAddRoutines{linterm_add, quadterm_add, expression_add, nonlinear_add};
constexpr KindRoutines kSubtractRoutines{linterm_subtract, quadterm_subtract, expression_subtract,
                                         nonlinear_subtract};
constexpr KindRoutines kMultiplyRoutines{linterm_multiply, quadterm_multiply, expression_multiply,
                                         nonlinear_multiply};
constexpr KindRoutines kDivideRoutines{linterm_true_divide, quadterm_true_divide,
                                       expression_true_divide, nonlinear_true_divide};

/// The routine of `op`'s kind; null for a variable, a number or anything else.
binaryfunc routine_of(const KindRoutines &routines, PyObject *op)
{
    // Null is not an error here: it tells the caller to go on with its own cases for variables and
    // numbers.
    switch (operand_kind(op)) {
    case kLintermOperand: return routines.linterm;
    case kQuadtermOperand: return routines.quadterm;
    case kExpressionOperand: return routines.expression;
    case kNonlinearOperand: return routines.nonlinear;
    default: return nullptr;
    }
}

}  // namespace

// Tries an array first, then a richer operand on either side, so the code after the dispatch deals
// only with variables, numbers and unsupported objects.
PyObject *var_add(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Add, a, b);
    if (binaryfunc f = routine_of(kAddRoutines, a))
        return f(a, b);
    // Addition commutes, so the operands are swapped to put the richer one first, where its
    // routine finds its own kind.
    if (binaryfunc f = routine_of(kAddRoutines, b))
        return f(b, a);
    if (check_same_problem(a, b) < 0)
        return nullptr;
    double d = 0;
    int rc = number_or_not(a, &d);
    if (rc < 0)
        return nullptr;
    if (rc)
        return small_expression(d, b, 1.0);
    rc = number_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    // x + 0 gives x itself with a new reference, while x + 3 becomes an expression with constant 3
    // and term 1*x.
    if (rc)
        return d == 0.0 ? new_ref(a) : small_expression(d, a, 1.0);
    // x + x becomes the linterm 2*x. This must come before the two-term expression, where both
    // terms would fall on one map key.
    if (a == b)
        return make_linterm(2.0, a);
    return small_expression(0.0, a, 1.0, b, 1.0);
}

PyObject *var_subtract(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Subtract, a, b);
    if (binaryfunc f = routine_of(kSubtractRoutines, a))
        return f(a, b);
    // Unlike addition, the order is kept because a - b is not b - a, so the routine of b's kind
    // gets its own object as the right operand.
    if (binaryfunc f = routine_of(kSubtractRoutines, b))
        return f(a, b);
    if (check_same_problem(a, b) < 0)
        return nullptr;
    double d = 0;
    int rc = number_or_not(a, &d);
    if (rc < 0)
        return nullptr;
    // 5 - x becomes constant 5 with coefficient -1 on x.
    if (rc && is_var(b))
        return small_expression(d, b, -1.0);
    rc = number_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    // x - 5 is stored as constant -5 plus 1*x.
    if (rc && is_var(a))
        return d == 0.0 ? new_ref(a) : small_expression(-d, a, 1.0);
    if (is_var(a) && is_var(b)) {
        // x - x collapses to the plain number 0.0, not to an expression without terms.
        if (a == b)
            return PyFloat_FromDouble(0.0);
        return small_expression(0.0, a, 1.0, b, -1.0);
    }
    PyErr_SetString(ModelError, "Invalid object in subtraction");
    return nullptr;
}

PyObject *var_multiply(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Multiply, a, b);
    if (check_same_problem(a, b) < 0)
        return nullptr;
    double c = 0;
    int rc = number_or_not(a, &c);
    if (rc < 0)
        return nullptr;
    // After this step c holds the numeric factor and v the other operand, whichever side the
    // number was on: both 3 * x and x * 3 give c = 3 and v = x. rc stays 0 if neither side is a
    // number.
    PyObject *v = b;
    if (!rc) {
        rc = number_or_not(b, &c);
        if (rc < 0)
            return nullptr;
        v = a;
    }
    if (rc && is_var(v)) {
        // A zero factor drops the variable and returns a float, and a factor of one returns the
        // variable itself, so neither makes a linterm.
        if (c == 0.0)
            return PyFloat_FromDouble(0.0);
        if (c == 1.0)
            return new_ref(v);
        return make_linterm(c, v);
    }
    // A number times a richer kind also arrives here, because v was not a variable above.
    if (binaryfunc f = routine_of(kMultiplyRoutines, a))
        return f(a, b);
    if (binaryfunc f = routine_of(kMultiplyRoutines, b))
        return f(b, a);
    if (is_var(a) && is_var(b))
        return make_quadterm(1.0, a, b);
    PyErr_Format(ModelError, "Invalid object in operation: <%S>", is_var(a) ? b : a);
    return nullptr;
}

PyObject *var_true_divide(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Divide, a, b);
    // Only the dividend's kind is dispatched; a richer divisor under a variable ends in a Divide
    // node further down.
    if (binaryfunc f = routine_of(kDivideRoutines, a))
        return f(a, b);
    if (check_same_problem(a, b) < 0)
        return nullptr;
    double d = 0;
    int rc = number_or_not(a, &d);
    if (rc < 0)
        return nullptr;
    // A number over a variable has no linear form, so 2 / x becomes a Divide node; a zero
    // numerator folds to 0.0 whatever the divisor is.
    if (rc) {
        if (d == 0.0)
            return PyFloat_FromDouble(0.0);
        return make_binary_nonlinear(NonlinearOp::Divide, a, b);
    }
    if (!is_var(a)) {
        PyErr_SetString(ModelError, "Invalid operands in division");
        return nullptr;
    }
    rc = constant_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc) {
        // The zero test must precede the reciprocal: x / 4 is stored as the linterm 0.25*x.
        if (d == 0.0) {
            PyErr_SetString(ModelError, "Division of variable by zero");
            return nullptr;
        }
        if (d == 1.0)
            return new_ref(a);
        return make_linterm(1.0 / d, a);
    }
    // Identity alone decides this, so x / x is 1.0 regardless of whether x may take the value 0.
    if (a == b)
        return PyFloat_FromDouble(1.0);
    switch (operand_kind(b)) {
    case kVarOperand:
    case kLintermOperand:
    case kQuadtermOperand:
    case kExpressionOperand:
    case kNonlinearOperand: return make_binary_nonlinear(NonlinearOp::Divide, a, b);
    default: break;
    }
    PyErr_SetString(ModelError, "Invalid operands in division");
    return nullptr;
}

PyObject *var_power(PyObject *a, PyObject *b, PyObject *m)
{
    if (is_array_like(b))
        return vector_exponent_error();
    if (check_same_problem(a, b) < 0)
        return nullptr;
    double e = 0;
    int rc = number_or_not(b, &e);
    if (rc < 0)
        return nullptr;
    // Only exponents 0, 1 and 2 have a simpler form: x ** 2 is the quadterm x*x, while x ** 3 or x
    // ** 0.5 becomes a Power node.
    if (rc && is_var(a)) {
        if (e == 1.0)
            return new_ref(a);
        if (e == 0.0)
            return PyFloat_FromDouble(1.0);
        if (e == 2.0)
            return make_quadterm(1.0, a, a);
        return make_binary_nonlinear(NonlinearOp::Power, a, b);
    }
    // A richer base takes its own routine for every exponent that is not array-like, numeric or
    // not.
    switch (operand_kind(a)) {
    case kLintermOperand: return linterm_power(a, b, m);
    case kQuadtermOperand: return quadterm_power(a, b, m);
    case kExpressionOperand: return expression_power(a, b, m);
    case kNonlinearOperand: return nonlinear_power(a, b, m);
    default: break;
    }
    double base = 0;
    rc = number_or_not(a, &base);
    if (rc < 0)
        return nullptr;
    // With a numeric base the unknown is in the exponent: 1 ** x folds to 1.0, and 2 ** x becomes
    // a Power node.
    if (rc) {
        if (base == 1.0)
            return PyFloat_FromDouble(1.0);
        return make_binary_nonlinear(NonlinearOp::Power, a, b);
    }
    // One side must be a variable by now; x ** y passes and becomes a Power node.
    if (!is_var(a) && !is_var(b)) {
        PyErr_SetString(ModelError, "Invalid operands in exponentiation");
        return nullptr;
    }
    return make_binary_nonlinear(NonlinearOp::Power, a, b);
}

PyObject *var_negative(PyObject *a)
{
    // Called only for its error result, hence the null second argument.
    if (find_operand_variable(a, nullptr) < 0)
        return nullptr;
    return make_linterm(-1.0, a);
}

}  // namespace korvex
