// korvex.quadterm: a constant times two variables, and its number protocol.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "model/type_slots.h"
#include "module/errors.h"
#include "module/static_type.h"

#include <utility>

namespace korvex {

// Creates products of two variables and implements their arithmetic. Results stay as simple as the
// operands allow: a quadterm, linterm or float where terms combine or cancel, an expression for a
// sum of unlike terms, and a nonlinear node for the rest. The operators first pass on arrays, then
// expressions, then nonlinear nodes, so the later branches see only numbers, variables, linterms,
// quadterms or invalid objects. New quadterms are built here, which checks the variables and
// stores them in var_order; sums and division compare variable pointers by position and depend on
// that order.
PyObject *make_quadterm(double coef, PyObject *u, PyObject *w)
{
    VarObject *a = nullptr, *b = nullptr;
    if (find_operand_variable(u, &a) < 0 || find_operand_variable(w, &b) < 0)
        return nullptr;
    if (check_same_problem_vars(a, b) < 0)
        return nullptr;
    PyObject *obj = quadterm_type.tp_alloc(&quadterm_type, 0);
    if (!obj)
        return nullptr;
    // x*y and y*x are stored alike. Without the swap, adding the two would not be recognised as a
    // sum of like terms.
    if (var_order(as_var(w), as_var(u)) < 0)
        std::swap(u, w);
    QuadtermObject *t = as_quadterm(obj);
    t->coef = coef;
    t->var1 = new_ref(u);
    t->var2 = new_ref(w);
    return obj;
}

PyObject *copy_scaled_quadterm(PyObject *t, double factor)
{
    // Passing null as the output asks only for the deletion check of var1; make_quadterm then
    // checks both variables.
    if (find_operand_variable(t, nullptr) < 0)
        return nullptr;
    QuadtermObject *q = as_quadterm(t);
    return make_quadterm(factor * q->coef, q->var1, q->var2);
}

namespace {

// A new expression with constant d, then the terms added by `fill`; null when fill fails.
template <class Fill>
PyObject *build_expression(double d, Fill fill)
{
    // The holder releases the partly filled expression when fill fails.
    Ref e(new_expression(d));
    if (!e || fill(as_expression(e.get())) < 0)
        return nullptr;
    return e.release();
}

int put_quadterm(ExpressionObject *e, PyObject *t, double scale)
{
    QuadtermObject *q = as_quadterm(t);
    return expression_put_quadratic_term(e, as_var(q->var1), as_var(q->var2), q->coef * scale);
}

}  // namespace

PyObject *quadterm_sum(PyObject *p, PyObject *q, double factor)
{
    if (is_expression(p) || is_expression(q))
        return expression_add_scaled(p, q, factor);
    if (is_nonlinear(p) || is_nonlinear(q))
        return add_scaled_to_copy(p, q, factor);
    if (!is_quadterm(p) && !is_quadterm(q)) {
        PyErr_SetString(ModelError, "Invalid operands in sum with quadratic term");
        return nullptr;
    }
    const bool t_is_p = is_quadterm(p);
    PyObject *t = t_is_p ? p : q;
    PyObject *other = t_is_p ? q : p;
    // factor belongs to q, whichever side the quadterm is on. For 5 - 2*x*y, p is 5, q the
    // quadterm and factor -1, so the term is scaled by -1 and the number by 1.
    const double t_scale = t_is_p ? 1.0 : factor;
    const double other_scale = t_is_p ? factor : 1.0;
    double d = 0;
    int rc = number_or_not(other, &d);
    if (rc < 0)
        return nullptr;
    if (rc) {
        d *= other_scale;
        // A zero constant adds nothing, so the result stays a quadterm instead of growing into an
        // expression.
        if (d == 0.0)
            return copy_scaled_quadterm(t, t_scale);
        return build_expression(d,
                                [&](ExpressionObject *e) { return put_quadterm(e, t, t_scale); });
    }
    if (is_var(other) || is_linterm(other)) {
        PyObject *v = is_var(other) ? other : as_linterm(other)->var;
        const double c = (is_var(other) ? 1.0 : as_linterm(other)->coef) * other_scale;
        return build_expression(0.0, [&](ExpressionObject *e) {
            // The expression has just been created, so there is no earlier term in this variable
            // to merge with.
            if (expression_set_linear_term(e, as_var(v), c) < 0)
                return -1;
            return put_quadterm(e, t, t_scale);
        });
    }
    if (is_quadterm(other)) {
        QuadtermObject *a = as_quadterm(p), *b = as_quadterm(q);
        // Like terms are merged into one quadterm: 3*x*y - 3*x*y gives a coefficient of exactly 0,
        // not the number 0. A square matches only the same square, since both positions are
        // compared.
        if (a->var1 == b->var1 && a->var2 == b->var2)
            return make_quadterm(factor * b->coef + a->coef, a->var1, a->var2);
        return build_expression(0.0, [&](ExpressionObject *e) {
            if (put_quadterm(e, p, 1.0) < 0)
                return -1;
            return put_quadterm(e, q, factor);
        });
    }
    PyErr_SetString(ModelError, "Invalid operands in sum with quadratic term");
    return nullptr;
}

namespace {

PyObject *quadterm_additive(PyObject *a, PyObject *b, double factor)
{
    if (is_expression(a) || is_expression(b))
        return factor > 0 ? expression_add(a, b) : expression_subtract(a, b);
    if (is_nonlinear(a) || is_nonlinear(b))
        return factor > 0 ? nonlinear_add(a, b) : nonlinear_subtract(a, b);
    // Can happen with an instance of a subclass, because the kind tests are by exact type. The
    // lookup names the offending object in its message; two valid kinds fall through to the
    // general error of quadterm_sum.
    if (!is_quadterm(a) && !is_quadterm(b)) {
        if (get_operand_kind(a) == kInvalidOperand || get_operand_kind(b) == kInvalidOperand)
            return nullptr;
    }
    return quadterm_sum(a, b, factor);
}

}  // namespace

PyObject *quadterm_add(PyObject *a, PyObject *b)
{
    return sum_or_array(quadterm_additive, a, b, 1.0);
}

PyObject *quadterm_subtract(PyObject *a, PyObject *b)
{
    return sum_or_array(quadterm_additive, a, b, -1.0);
}

PyObject *quadterm_negative(PyObject *a)
{
    return copy_scaled_quadterm(a, -1.0);
}

// Only a number is multiplied into the coefficient. A variable, linterm or another quadterm would
// raise the degree above two, which a quadterm cannot hold, so those become a Product node.
// Scaling by 0 still gives a quadterm.
PyObject *quadterm_multiply(PyObject *p, PyObject *q)
{
    if (is_array_like(q))
        return hand_to_array(ArrayOp::Multiply, p, q);
    if (is_expression(p) || is_expression(q))
        return expression_multiply(p, q);
    if (is_nonlinear(p) || is_nonlinear(q))
        return nonlinear_multiply(p, q);
    double c = 0;
    int rc = number_or_not(p, &c);
    if (rc < 0)
        return nullptr;
    if (rc && is_quadterm(q))
        return copy_scaled_quadterm(q, c);
    rc = number_or_not(q, &c);
    if (rc < 0)
        return nullptr;
    if (rc && is_quadterm(p))
        return copy_scaled_quadterm(p, c);
    if (get_operand_kind(p) == kInvalidOperand || get_operand_kind(q) == kInvalidOperand)
        return nullptr;
    return make_binary_nonlinear(NonlinearOp::Product, p, q);
}

namespace {

PyObject *divide_node(PyObject *p, PyObject *q)
{
    return make_binary_nonlinear(NonlinearOp::Divide, p, q);
}

// The variable of t that is not `v` when v is one of t's variables, else null.
PyObject *other_variable(QuadtermObject *t, PyObject *v)
{
    // For a square both positions match and v itself comes back, so x**2 / x gives x.
    if (t->var1 == v)
        return t->var2;
    if (t->var2 == v)
        return t->var1;
    return nullptr;
}

// Divide node (number f, v).
PyObject *number_over(double f, PyObject *v)
{
    Ref num(PyFloat_FromDouble(f));
    return num ? divide_node(num.get(), v) : nullptr;
}

}  // namespace

// Cancels shared variables by pointer and falls back to a Divide node when nothing cancels. Only
// coefficients are tested for zero; the value of a variable plays no part.
PyObject *quadterm_true_divide(PyObject *p, PyObject *q)
{
    if (is_array_like(q))
        return hand_to_array(ArrayOp::Divide, p, q);
    // A divisor that is an expression with only a constant is kept here and treated as that number
    // below.
    if (is_expression(p) || (is_expression(q) && !is_pure_constant_expression(q)))
        return expression_true_divide(p, q);
    if (is_nonlinear(p) || is_nonlinear(q))
        return nonlinear_true_divide(p, q);
    double d = 0;
    int rc = constant_or_not(q, &d);
    if (rc < 0)
        return nullptr;
    if (rc && is_quadterm(p)) {
        // Tested before 1.0 / d is formed, which would otherwise put an infinite coefficient into
        // the term.
        if (d == 0.0) {
            PyErr_SetString(ModelError, "Division by zero of a bilinear term");
            return nullptr;
        }
        return copy_scaled_quadterm(p, 1.0 / d);
    }
    if (is_quadterm(p) && is_var(q)) {
        QuadtermObject *t = as_quadterm(p);
        // 6*x*y / x becomes the linterm 6*y.
        if (PyObject *w = other_variable(t, q))
            return make_linterm(t->coef, w);
        return divide_node(p, q);
    }
    if (is_quadterm(p) && is_linterm(q)) {
        QuadtermObject *t = as_quadterm(p);
        LintermObject *l = as_linterm(q);
        // The zero test comes before the search for a shared variable, so it also applies when a
        // Divide node would be built.
        if (l->coef == 0.0) {
            PyErr_SetString(ModelError, "Division by zero of a bilinear term");
            return nullptr;
        }
        if (PyObject *w = other_variable(t, l->var))
            return make_linterm(t->coef / l->coef, w);
        return divide_node(p, q);
    }
    if (is_linterm(p) && is_quadterm(q)) {
        QuadtermObject *t = as_quadterm(q);
        LintermObject *l = as_linterm(p);
        if (t->coef == 0.0) {
            PyErr_SetString(ModelError, "Division by zero of a linear term");
            return nullptr;
        }
        // 6*x / (2*x*y) becomes 3.0 / y.
        if (PyObject *w = other_variable(t, l->var))
            return number_over(l->coef / t->coef, w);
        return divide_node(p, q);
    }
    if (is_var(p) && is_quadterm(q)) {
        QuadtermObject *t = as_quadterm(q);
        if (t->coef == 0.0) {
            PyErr_SetString(ModelError, "Division by zero of a variable");
            return nullptr;
        }
        // x / (4*x*y) becomes 0.25 / y.
        if (PyObject *w = other_variable(t, p))
            return number_over(1.0 / t->coef, w);
        return divide_node(p, q);
    }
    if (is_quadterm(p) && is_quadterm(q)) {
        QuadtermObject *a = as_quadterm(p), *b = as_quadterm(q);
        const double f = a->coef / b->coef;
        // With both variables equal everything cancels, and 6*x*y / (2*x*y) is the plain float
        // 3.0.
        if (a->var1 == b->var1 && a->var2 == b->var2)
            return PyFloat_FromDouble(f);
        // The order of variables is fixed within each term but not between terms, so a shared
        // variable can sit in different positions and four pairings are tried. For 6*x*y /
        // (2*y*z), with the variables stored in that order, var2 of p matches var1 of q, leaving
        // 3*x over z. pa stays null when nothing is shared.
        PyObject *pa = nullptr, *qb = nullptr;  // the unmatched variables of p and q
        if (a->var1 == b->var1) {
            pa = a->var2;
            qb = b->var2;
        }
        else if (a->var2 == b->var2) {
            pa = a->var1;
            qb = b->var1;
        }
        else if (a->var1 == b->var2) {
            pa = a->var2;
            qb = b->var1;
        }
        else if (a->var2 == b->var1) {
            pa = a->var1;
            qb = b->var2;
        }
        if (!pa)
            return divide_node(p, q);
        Ref numerator(make_linterm(f, pa));
        return numerator ? divide_node(numerator.get(), qb) : nullptr;
    }
    if (get_operand_kind(p) == kInvalidOperand)
        return nullptr;
    return divide_node(p, q);
}

PyObject *quadterm_power(PyObject *p, PyObject *q, PyObject *m)
{
    if (is_array_like(q))
        return vector_exponent_error();
    if (is_expression(p) || is_expression(q))
        return expression_power(p, q, m);
    if (is_nonlinear(p) || is_nonlinear(q))
        return nonlinear_power(p, q, m);
    double x = 0;
    int rc = number_or_not(p, &x);
    if (rc < 0)
        return nullptr;
    // A base of 1 gives 1.0 whatever the exponent; other numeric bases go on to a Power node.
    if (rc && x == 1.0)
        return PyFloat_FromDouble(1.0);
    rc = number_or_not(q, &x);
    if (rc < 0)
        return nullptr;
    if (rc && is_quadterm(p)) {
        // Exponents 0 and 1 need no node: the results are the float 1.0 and a fresh copy. Other
        // exponents, 2 included, go into a Power node because the degree no longer fits a
        // quadterm.
        if (x == 0.0)
            return PyFloat_FromDouble(1.0);
        if (x == 1.0)
            return copy_scaled_quadterm(p, 1.0);
        return make_binary_nonlinear(NonlinearOp::Power, p, q);
    }
    if (get_operand_kind(p) == kInvalidOperand || get_operand_kind(q) == kInvalidOperand)
        return nullptr;
    return make_binary_nonlinear(NonlinearOp::Power, p, q);
}

namespace {

PyObject *quadterm_repr(PyObject *self)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        QuadtermObject *t = as_quadterm(self);
        char prefix[512] = {};
        format_coefficient_prefix(t->coef, prefix, sizeof prefix);
        // A square holds the same pointer twice, so comparing pointers is enough to choose the
        // power form.
        if (t->var1 == t->var2)
            return PyUnicode_FromFormat("%s%S ** 2", prefix, t->var1);
        return PyUnicode_FromFormat("%s%S * %S", prefix, t->var1, t->var2);
    });
}

void quadterm_dealloc(PyObject *self)
{
    // Py_CLEAR empties the field before dropping the reference, so code run by that release cannot
    // reach a stale pointer. It also accepts a field that is still null.
    Py_CLEAR(as_quadterm(self)->var1);
    Py_CLEAR(as_quadterm(self)->var2);
    Py_TYPE(self)->tp_free(self);
}

PyObject *quadterm_extractLinear(PyObject *, PyObject *)
{
    // A quadterm has no linear part, so this is a tuple of two empty lists.
    return Py_BuildValue("([][])");
}

PyObject *quadterm_extractQuadratic(PyObject *self, PyObject *)
{
    QuadtermObject *t = as_quadterm(self);
    // 5*x*y gives ([x], [y], [5.0]); a square lists its variable in both of the first two lists.
    PyObject *result = Py_BuildValue("([O][O][d])", t->var1, t->var2, t->coef);
    raise_lib_error(nullptr, result);
    return result;
}

PyMethodDef quadterm_methods[] = {
    {"extractLinear", quadterm_extractLinear, METH_NOARGS,
     "The linear part as ([variables], [coefficients])."},
    {"extractQuadratic", quadterm_extractQuadratic, METH_NOARGS,
     "The quadratic part as ([first variables], [second variables], [coefficients])."},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods quadterm_number =
    make_number_methods<quadterm_add, quadterm_subtract, quadterm_multiply, quadterm_true_divide,
                        quadterm_power, quadterm_negative>();

}  // namespace

PyTypeObject quadterm_type = [] {
    // Python code may derive from the type, but is_quadterm compares exact types, so an instance
    // of a subclass is not taken as a quadterm operand.
    PyTypeObject t = make_static_type(
        "korvex.quadterm", sizeof(QuadtermObject), Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
        "The product of two variables and a constant. It cannot be created explicitly.");
    t.tp_dealloc = quadterm_dealloc;
    t.tp_repr = quadterm_repr;
    // str() gives the same formula as repr(), which is what %S prints in error messages.
    t.tp_str = quadterm_repr;
    t.tp_richcompare = operand_richcompare;
    t.tp_as_number = &quadterm_number;
    t.tp_methods = quadterm_methods;
    return t;
}();

}  // namespace korvex
