// korvex.linterm: a nonzero constant times one variable, and its number protocol.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "model/type_slots.h"
#include "module/errors.h"
#include "module/static_type.h"

#include <cstdio>

namespace korvex {

PyObject *make_linterm(double coef, PyObject *var)
{
    if (coef == 0.0)
        return PyFloat_FromDouble(0.0);
    PyObject *obj = linterm_type.tp_alloc(&linterm_type, 0);
    if (!obj)
        return nullptr;
    as_linterm(obj)->coef = coef;
    as_linterm(obj)->var = new_ref(var);
    return obj;
}

PyObject *copy_scaled_linterm(PyObject *t, double factor)
{
    // The type test has to come first, because the code below casts t without checking it.
    if (!is_linterm(t)) {
        PyErr_SetString(ModelError, "Linterm copy using an invalid object");
        return nullptr;
    }
    if (find_operand_variable(t, nullptr) < 0)
        return nullptr;
    // A factor of 0, or a product that underflows to 0, gives the float 0.0 instead of a linterm.
    return make_linterm(factor * as_linterm(t)->coef, as_linterm(t)->var);
}

namespace {

// New expression constant + c1 * v1 + c2 * v2 (linear terms set one by one), or null with
// ModelError `message`.
PyObject *two_term_expression(double constant, PyObject *v1, double c1, PyObject *v2, double c2,
                              const char *message)
{
    // Ref owns the new expression, so the failure return below frees it; release() hands it to the
    // caller on success.
    Ref e(new_expression(constant));
    if (!e)
        return nullptr;
    ExpressionObject *x = as_expression(e.get());
    // Callers pass two distinct variables, since equal ones are merged through make_linterm
    // beforehand. A null v2 means there is only one linear term, and c2 is then ignored.
    if (expression_set_linear_term(x, as_var(v1), c1) < 0 ||
        (v2 && expression_set_linear_term(x, as_var(v2), c2) < 0)) {
        // Whatever error the failed call left is replaced by the caller's message.
        PyErr_Clear();
        PyErr_SetString(ModelError, message);
        return nullptr;
    }
    return e.release();
}

// Coefficient and variable of a var or linterm operand.
inline void term_of(PyObject *obj, double *coef, PyObject **var)
{
    // Anything that is not a var is cast to a linterm unchecked, so callers must test the kind
    // first. The variable returned is borrowed from the operand.
    if (is_var(obj)) {
        *coef = 1.0;
        *var = obj;
    }
    else {
        *coef = as_linterm(obj)->coef;
        *var = as_linterm(obj)->var;
    }
}

}  // namespace

PyObject *linterm_sum(PyObject *p, PyObject *q, double factor)
{
    // q is tested before p, and the richer kinds before the simple ones, so from line to line
    // fewer kinds remain. Past these tests neither side is an expression, quadterm or nonlinear.
    if (is_expression(q))
        return expression_add_scaled(p, q, factor);
    if (is_quadterm(q))
        return quadterm_sum(p, q, factor);
    if (is_nonlinear(q))
        return add_scaled_to_copy(p, q, factor);
    if (is_expression(p))
        return expression_add_scaled(p, q, factor);
    if (is_quadterm(p))
        return quadterm_sum(p, q, factor);
    if (is_nonlinear(p))
        return add_scaled_to_copy(p, q, factor);
    const OperandKind kp = operand_kind(p), kq = operand_kind(q);
    auto valid = [](OperandKind k) {
        return k == kLintermOperand || k == kVarOperand || k == kNumberOperand;
    };
    if (!valid(kp) || !valid(kq)) {
        PyErr_SetString(ModelError, "Invalid operands in sum");
        return nullptr;
    }
    if (check_same_problem(p, q) < 0)
        return nullptr;
    if ((kp == kVarOperand && kq == kLintermOperand) ||
        (kp == kLintermOperand && kq == kVarOperand)) {
        const bool v_is_p = kp == kVarOperand;
        PyObject *v = v_is_p ? p : q;
        LintermObject *t = as_linterm(v_is_p ? q : p);
        // Variables are compared by identity. With the same one the result stays a linterm: x -
        // 2*x gives 2 * -1 + 1 = -1, while 2*x - x gives 2 + -1 = 1.
        if (t->var == v) {
            return make_linterm(v_is_p ? t->coef * factor + 1.0 : t->coef + factor, v);
        }
        // factor belongs to whichever operand is q, so it scales the variable when the linterm is
        // p and the linterm's coefficient otherwise.
        return two_term_expression(0.0, v, v_is_p ? 1.0 : factor, t->var,
                                   v_is_p ? t->coef * factor : t->coef,
                                   "Error creating expression as sum of linear term and "
                                   "variable");
    }
    // 3*x - 2*y becomes an expression with coefficients 3 and -2; 5*x - 5*x has one variable and
    // collapses to the float 0.0.
    if (kp == kLintermOperand && kq == kLintermOperand) {
        LintermObject *a = as_linterm(p), *b = as_linterm(q);
        if (a->var == b->var)
            return make_linterm(b->coef * factor + a->coef, a->var);
        return two_term_expression(0.0, a->var, a->coef, b->var, b->coef * factor,
                                   "Error creating expression as sum of two linear terms");
    }
    if (kp == kNumberOperand && kq == kLintermOperand) {
        double d = number_value(p);
        // -1.0 is both a legal number and the error value, so only a pending exception tells them
        // apart.
        if (d == -1.0 && PyErr_Occurred())
            return nullptr;
        // A zero constant needs no expression: 0 - 2*x stays a linterm with coefficient -2.
        if (d == 0.0)
            return copy_scaled_linterm(q, factor);
        return two_term_expression(d, as_linterm(q)->var, as_linterm(q)->coef * factor, nullptr,
                                   0.0, "Error creating expression");
    }
    if (kp == kLintermOperand && kq == kNumberOperand) {
        double d = number_value(q);
        if (d == -1.0 && PyErr_Occurred())
            return nullptr;
        // Here the number is q, so factor applies to it and not to the term: 2*x - 3 has constant
        // -3 and coefficient 2.
        d *= factor;
        if (d == 0.0)
            return copy_scaled_linterm(p, 1.0);
        return two_term_expression(d, as_linterm(p)->var, as_linterm(p)->coef, nullptr, 0.0,
                                   "Error creating expression");
    }
    // Pairs without a linterm (var and var, var and number, two numbers) reach here only
    // through add_scaled_operand with a var made into a linterm first.
    PyErr_SetString(ModelError, "Invalid operands in sum");
    return nullptr;
}

PyObject *linterm_add(PyObject *a, PyObject *b)
{
    return sum_or_array(linterm_sum, a, b, 1.0);
}

// Computes a - b as a + (-1) * b, so the operand order must be kept.
PyObject *linterm_subtract(PyObject *a, PyObject *b)
{
    return sum_or_array(linterm_sum, a, b, -1.0);
}

PyObject *linterm_negative(PyObject *a)
{
    if (find_operand_variable(a, nullptr) < 0)
        return nullptr;
    return make_linterm(-as_linterm(a)->coef, as_linterm(a)->var);
}

PyObject *linterm_multiply(PyObject *p, PyObject *q)
{
    if (is_array_like(q))
        return hand_to_array(ArrayOp::Multiply, p, q);
    if (is_quadterm(q))
        return quadterm_multiply(p, q);
    if (is_expression(q))
        return expression_multiply(p, q);
    if (is_nonlinear(q))
        return nonlinear_multiply(p, q);
    if (is_quadterm(p))
        return quadterm_multiply(p, q);
    if (is_expression(p))
        return expression_multiply(p, q);
    if (is_nonlinear(p))
        return nonlinear_multiply(p, q);
    PyObject *product = nullptr;
    // A nonzero rc settles the call: negative is a failure, positive means product holds the
    // result. Zero goes on to the product of two terms.
    if (const int rc = product_with_number(p, q, copy_scaled_linterm, &product))
        return rc < 0 ? nullptr : product;
    if ((!is_linterm(p) && !is_var(p)) || (!is_linterm(q) && !is_var(q))) {
        PyErr_SetString(ModelError, "Invalid operands in product of linear terms");
        return nullptr;
    }
    if (is_var(p))
        return make_quadterm(as_linterm(q)->coef, as_linterm(q)->var, p);
    if (is_var(q))
        return make_quadterm(as_linterm(p)->coef, as_linterm(p)->var, q);
    // Both sides are linterms by now, so 2*x times 3*y gives a quadterm with coefficient 6.
    return make_quadterm(as_linterm(p)->coef * as_linterm(q)->coef, as_linterm(p)->var,
                         as_linterm(q)->var);
}

PyObject *linterm_true_divide(PyObject *p, PyObject *q)
{
    if (is_array_like(q))
        return hand_to_array(ArrayOp::Divide, p, q);
    if (is_quadterm(p))
        return quadterm_true_divide(p, q);
    if (is_expression(p))
        return expression_true_divide(p, q);
    if (is_nonlinear(p))
        return nonlinear_true_divide(p, q);
    if (is_quadterm(q))
        return quadterm_true_divide(p, q);
    // A pure constant expression is let through on purpose, so that constant_or_not below can
    // treat it as a number.
    if (is_expression(q) && !is_pure_constant_expression(q))
        return expression_true_divide(p, q);
    if (is_nonlinear(q))
        return nonlinear_true_divide(p, q);
    double d = 0;
    int rc = constant_or_not(q, &d);
    if (rc < 0)
        return nullptr;
    if (rc) {
        if (d == 0.0) {
            PyErr_SetString(ModelError, "Division by zero");
            return nullptr;
        }
        if (!is_linterm(p)) {
            PyErr_SetString(ModelError, "Invalid operands in product of linear terms");
            return nullptr;
        }
        // Only the coefficient is divided: 2*x / 4 gives 0.5*x.
        return make_linterm(as_linterm(p)->coef / d, as_linterm(p)->var);
    }
    const OperandKind kp = operand_kind(p);
    if ((kp != kLintermOperand && kp != kVarOperand && kp != kNumberOperand) ||
        (!is_linterm(q) && !is_var(q))) {
        PyErr_SetString(ModelError, "Invalid operands in product of linear terms");
        return nullptr;
    }
    if (kp != kNumberOperand) {
        double f, g;
        PyObject *vp, *vq;
        term_of(p, &f, &vp);
        term_of(q, &g, &vq);
        // The shared variable cancels whatever its value, so 6*x / (3*x) is the plain float 2.0
        // and no nonlinear object is built.
        if (vp == vq) {
            if (g == 0.0) {
                PyErr_SetString(ModelError, "Division by zero");
                return nullptr;
            }
            return PyFloat_FromDouble(f / g);
        }
    }
    // What remains is a quotient over different variables, such as x / y, or a number over a term,
    // such as 3 / x.
    return make_binary_nonlinear(NonlinearOp::Divide, p, q);
}

PyObject *linterm_power(PyObject *p, PyObject *q, PyObject *m)
{
    if (is_array_like(q))
        return vector_exponent_error();
    if (is_linterm(p)) {
        double e = 0;
        int rc = number_or_not(q, &e);
        if (rc < 0)
            return nullptr;
        // Three exponents have simpler forms: 0 gives the float 1.0, 1 gives p itself with a new
        // reference, and 2 gives a quadterm, so (3*x)**2 has coefficient 9 on x, x. Other numbers
        // and non-numeric exponents become a nonlinear power.
        if (rc) {
            if (e == 0.0)
                return PyFloat_FromDouble(1.0);
            if (e == 1.0)
                return new_ref(p);
            if (e == 2.0) {
                LintermObject *t = as_linterm(p);
                return make_quadterm(t->coef * t->coef, t->var, t->var);
            }
        }
        return make_binary_nonlinear(NonlinearOp::Power, p, q);
    }
    // Reached only when p is not a linterm. The base is examined before the exponent, so its kind
    // picks the handler when both sides are of these kinds.
    for (PyObject *side : {p, q}) {
        if (is_quadterm(side))
            return quadterm_power(p, q, m);
        if (is_expression(side))
            return expression_power(p, q, m);
        if (is_nonlinear(side))
            return nonlinear_power(p, q, m);
    }
    double base = 0;
    int rc = number_or_not(p, &base);
    if (rc < 0)
        return nullptr;
    // One to any power is the constant 1.0, so the exponent's variable drops out.
    if (rc && base == 1.0)
        return PyFloat_FromDouble(1.0);
    return make_binary_nonlinear(NonlinearOp::Power, p, q);
}

namespace {

// Prefix of a term's text: "-" for -1, nothing for 1, else "%g * ".
void coefficient_prefix(double coef, char *buf, size_t size)
{
    // The comparisons are exact while %g keeps six significant digits, so 1.0000001 prints as "1 *
    // " and not as an empty prefix. The buffer needs room for at least the terminator.
    if (coef == -1.0)
        snprintf(buf, size, "-");
    else if (coef == 1.0)
        buf[0] = '\0';
    else
        snprintf(buf, size, "%g * ", coef);
}

PyObject *linterm_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        char prefix[512] = {};
        // PyUnicode_FromFormat has no floating-point conversions, so the coefficient is turned
        // into text first; %S then inserts str() of the variable.
        coefficient_prefix(as_linterm(self)->coef, prefix, sizeof prefix);
        return PyUnicode_FromFormat("%s%S", prefix, as_linterm(self)->var);
    });
}

void linterm_dealloc(PyObject *self)
{
    // The variable's reference must go before tp_free releases the memory that holds the pointer.
    Py_CLEAR(as_linterm(self)->var);
    Py_TYPE(self)->tp_free(self);
}

PyObject *linterm_extractLinear(PyObject *self, PyObject *)
{
    // Builds a tuple of two one-element lists, so 2*x gives ([x], [2.0]); the O format takes its
    // own reference to the variable.
    PyObject *result = Py_BuildValue("([O][d])", as_linterm(self)->var, as_linterm(self)->coef);
    raise_lib_error(nullptr, result);
    return result;
}

PyMethodDef linterm_methods[] = {
    {"extractLinear", linterm_extractLinear, METH_NOARGS,
     "The linear part as ([variables], [coefficients])."},
    {"extractQuadratic", extract_empty_quadratic, METH_NOARGS,
     "The quadratic part as ([first variables], [second variables], [coefficients])."},
    {nullptr, nullptr, 0, nullptr},
};

// Python calls a binary slot with the linterm on either side, as in 3 - x*2, which is why the
// functions above examine both operands. The type keeps a pointer to this table, so it needs
// static storage.
PyNumberMethods linterm_number =
    make_number_methods<linterm_add, linterm_subtract, linterm_multiply, linterm_true_divide,
                        linterm_power, linterm_negative>();

}  // namespace

// Gives other sources access to the file-local helper, so their terms print in the same form as
// linterm_repr.
void format_coefficient_prefix(double coef, char *buf, size_t size)
{
    coefficient_prefix(coef, buf, size);
}

// The lambda runs once, during static initialization, and fills the slots on a local copy that
// becomes the type object. repr and str share one function, so both give the same text.
PyTypeObject linterm_type = [] {
    PyTypeObject t = make_static_type(
        "korvex.linterm", sizeof(LintermObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "The product of a constant by a variable. It cannot be created explicitly.");
    t.tp_dealloc = linterm_dealloc;
    t.tp_repr = linterm_repr;
    t.tp_str = linterm_repr;
    t.tp_richcompare = operand_richcompare;
    t.tp_as_number = &linterm_number;
    t.tp_methods = linterm_methods;
    return t;
}();

}  // namespace korvex
