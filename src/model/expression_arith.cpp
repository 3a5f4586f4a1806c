// Number protocol of korvex.expression and the shared absolute value, & and | of the
// modelling types. Expressions change in place only under the in-place operators.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "model/shared_rows.h"
#include "module/errors.h"

#include <new>
#include <utility>

namespace korvex {

namespace {

// Carries out the operators of expressions by copying or scaling one operand and merging the other
// into it. Sums and differences go through one routine for p + x * q, with x = 1 or -1. Products
// with a constant scale, products of two linear operands expand into quadratic terms, and higher
// degrees become nonlinear nodes. Arrays and plain numbers are sorted out before the modelling
// kinds, and check_same_problem comes before terms are merged, also telling whether ids of
// unlinked variables must be recorded. The copying operators write to a fresh result, the in-place
// ones to the left operand where its kind allows.
PyObject *copy_of(PyObject *op, double x)
{
    return make_scaled_expression(op, x);
}

// Coefficient and variable of a var or linterm.
inline void linear_term(PyObject *obj, double *coef, VarObject **var)
{
    // A bare variable counts as 1 * variable. The variable pointer is borrowed from obj, so obj
    // must stay alive while it is used.
    if (is_var(obj)) {
        *coef = 1.0;
        *var = as_var(obj);
    }
    else {
        *coef = as_linterm(obj)->coef;
        *var = as_var(as_linterm(obj)->var);
    }
}

// Merges x * src into dst's quadratic part. May throw std::bad_alloc.
void merge_quadratic(ExpressionObject *dst, const QuadraticTermMap *src, double x, bool unlinked)
{
    // A null from the map constructors is turned into std::bad_alloc, so that the caller has a
    // single failure path. src must not be dst's own map, because dst may grow while src is
    // walked.
    if (!dst->quadratic && !(dst->quadratic = quadmap_new()))
        throw std::bad_alloc();
    if (unlinked && !dst->unlinked_ids && !(dst->unlinked_ids = idset_new()))
        throw std::bad_alloc();
    for (const auto &outer : *src) {
        for (const auto &inner : *outer.second) {
            const double c = x * inner.second;
            // Skipped before the ids are recorded, so a term that vanishes leaves neither an entry
            // nor an id behind.
            if (c == 0.0)
                continue;
            if (unlinked) {
                expression_record_unlinked(dst, outer.first);
                expression_record_unlinked(dst, inner.first);
            }
            if (quadmap_add(dst->quadratic, outer.first, inner.first, c) < 0)
                throw std::bad_alloc();
        }
    }
}

// p += x * q for two expressions (p changed in place).
int merge_expression(ExpressionObject *p, ExpressionObject *q, double x, bool unlinked,
                     const char *linear_text, const char *quadratic_text)
{
    p->constant += x * q->constant;
    // Read without changing q: a row of a shared block stays a row.
    const LinearTermSource terms(q);
    if (terms.present()) {
        // The exception is caught here because it must not travel through the Python interpreter's
        // C frames; the caller's text tells which part failed.
        try {
            merge_linear(p, terms, x);
        }
        catch (const std::bad_alloc &) {
            PyErr_SetString(ModelError, linear_text);
            return -1;
        }
    }
    if (q->quadratic) {
        try {
            merge_quadratic(p, q->quadratic, x, unlinked);
        }
        catch (const std::bad_alloc &) {
            PyErr_SetString(ModelError, quadratic_text);
            return -1;
        }
    }
    return 0;
}

bool is_var_or_linterm(PyObject *obj)
{
    return is_var(obj) || is_linterm(obj);
}

}  // namespace

// Builds p + x * q in a new object; x belongs to q alone. The cases run from plain numbers over
// single terms to two expressions, with nonlinear operands last, and each copies the expression
// operand and then adds the other side to it.
PyObject *expression_add_scaled(PyObject *p, PyObject *q, double x)
{
    double d = 0;
    int rc = number_or_not(p, &d);
    if (rc < 0)
        return nullptr;
    // For 5 - e, p is 5 and x is -1: e is copied with factor -1 and 5 is added to the copy's
    // constant.
    if (rc && is_expression(q)) {
        PyObject *r = copy_of(q, x);
        if (r)
            as_expression(r)->constant += d;
        return r;
    }
    rc = number_or_not(q, &d);
    if (rc < 0)
        return nullptr;
    if (rc && is_expression(p)) {
        PyObject *r = copy_of(p, 1.0);
        if (r)
            as_expression(r)->constant += x * d;
        return r;
    }
    bool unlinked = false;
    if (check_same_problem(p, q, &unlinked) < 0)
        return nullptr;
    // The copy of q already carries x, so p's coefficient goes in unscaled: for v - (2w + 3) the
    // copy is -2w - 3 and v enters with 1. Room for one extra term is reserved with the copy.
    if (is_var_or_linterm(p) && is_expression(q)) {
        Ref r(scaled_expression_with_room(q, x, 1));
        double c;
        VarObject *v;
        linear_term(p, &c, &v);
        if (!r || expression_add_linear_term(as_expression(r.get()), v, c) < 0)
            return nullptr;
        return r.release();
    }
    if (is_expression(p) && is_var_or_linterm(q)) {
        Ref r(scaled_expression_with_room(p, 1.0, 1));
        double c;
        VarObject *v;
        linear_term(q, &c, &v);
        // Here the copy is p itself, so the factor x is applied to the single term from q.
        if (!r || expression_add_linear_term(as_expression(r.get()), v, x * c) < 0)
            return nullptr;
        return r.release();
    }
    if ((is_quadterm(p) && is_expression(q)) || (is_expression(p) && is_quadterm(q))) {
        // The quadratic term can be on either side. On the left it keeps its coefficient and q is
        // scaled; on the right it takes the factor x.
        const bool t_is_p = is_quadterm(p);
        Ref r(t_is_p ? copy_of(q, x) : copy_of(p, 1.0));
        QuadtermObject *t = as_quadterm(t_is_p ? p : q);
        if (!r ||
            expression_add_quadratic_term(as_expression(r.get()), as_var(t->var1), as_var(t->var2),
                                          t_is_p ? t->coef : x * t->coef) < 0)
            return nullptr;
        return r.release();
    }
    if (is_expression(p) && is_expression(q)) {
        // Room is reserved for q's linear terms up front, as if no variable were shared with p;
        // with x == 0 nothing will be merged, so none is asked for.
        const size_t terms = x != 0.0 ? linear_term_count(as_expression(q)) : 0;
        Ref r(scaled_expression_with_room(p, 1.0, terms));
        if (!r)
            return nullptr;
        // 0 * q adds nothing, so the plain copy of p is the result. The same-problem check has
        // already run by then and can still fail the call.
        if (x == 0.0)
            return r.release();
        if (merge_expression(as_expression(r.get()), as_expression(q), x, unlinked,
                             "Error adding expressions", "Error adding expressions") < 0)
            return nullptr;
        return r.release();
    }
    if (is_nonlinear(p) || is_nonlinear(q))
        return add_scaled_to_copy(p, q, x);
    return model_error("Invalid object in operation");
}

PyObject *expression_add(PyObject *a, PyObject *b)
{
    return sum_or_array(expression_add_scaled, a, b, 1.0);
}

// a - b is computed as a + (-1) * b, so subtraction has no merging code of its own.
PyObject *expression_subtract(PyObject *a, PyObject *b)
{
    return sum_or_array(expression_add_scaled, a, b, -1.0);
}

PyObject *multiply_by_constant(double c, PyObject *op, int *kind)
{
    // A negative kind means not yet known. It is stored back, so a caller that repeats the call
    // for the same operand can skip the lookup.
    if (*kind < 0)
        *kind = operand_kind(op);
    switch (*kind) {
    // With c == 1 the variable itself is returned with a new reference instead of a copy. The term
    // cases multiply the coefficients: 3 times 2x is 6x.
    case kVarOperand: return c == 1.0 ? new_ref(op) : make_linterm(c, op);
    case kLintermOperand: return make_linterm(c * as_linterm(op)->coef, as_linterm(op)->var);
    case kQuadtermOperand: {
        QuadtermObject *t = as_quadterm(op);
        return make_quadterm(c * t->coef, t->var1, t->var2);
    }
    case kExpressionOperand: return copy_of(op, c);
    case kNonlinearOperand: return copy_scaled_nonlinear(op, c);
    default: break;
    }
    return model_error("Error multiplying expressions");
}

namespace {

// A map that exists but is empty counts as no terms here, whereas is_pure_constant_expression asks
// for the map to be absent. For a shared row the call to linear() builds the map first.
bool has_linear_terms(const ExpressionObject *e)
{
    return e->linear() && !e->linear()->empty();
}

bool has_quadratic_terms(const ExpressionObject *e)
{
    return e->quadratic && quadmap_count_terms(e->quadratic) > 0;
}

// Inner map of u in R, created (and u recorded when unlinked) when absent.
LinearTermMap *inner_map_of(ExpressionObject *r, VarObject *u, bool unlinked)
{
    auto found = r->quadratic->find(u);
    if (found != r->quadratic->end())
        return found->second;
    // Recording u once, when its inner map is made, is enough: later terms under u find the map
    // and return above. A failure throws and is caught in linear_product.
    LinearTermMap *inner = linmap_new();
    if (!inner)
        throw std::bad_alloc();
    quadmap_put_inner(r->quadratic, u, inner);
    if (unlinked)
        expression_record_unlinked(r, u);
    return inner;
}

// (ca + La) * (cb + Lb) for two expressions without quadratic terms.
PyObject *linear_product(ExpressionObject *a, ExpressionObject *b, bool unlinked)
{
    const double ca = a->constant, cb = b->constant;
    const LinearTermMap *la = a->linear(), *lb = b->linear();
    const size_t na = la ? la->size() : 0, nb = lb ? lb->size() : 0;
    Ref result(new_expression(ca * cb));
    if (!result)
        return nullptr;
    ExpressionObject *r = as_expression(result.get());
    // A linear map is made just when a nonzero constant meets terms of the other side; for x * y
    // with both constants 0 the result has none.
    if ((cb != 0.0 && na > 0) || (ca != 0.0 && nb > 0)) {
        if (!(r->linear() = linmap_new()))
            return model_error("Cannot create linear term for expression");
        // The larger map is copied first, the smaller merged into it.
        const bool a_first = na > nb;
        // Each map is scaled by the constant of the other expression, so the scales swap together
        // with the maps. On equal sizes lb is the one copied first.
        const LinearTermMap *big = a_first ? la : lb, *small = a_first ? lb : la;
        const double big_scale = a_first ? cb : ca, small_scale = a_first ? ca : cb;
        try {
            if (big) {
                // Room for both maps is taken at once, which covers the case that they share no
                // variable.
                r->linear()->ensure_room(big->size() + (small ? small->size() : 0));
                for (const auto &item : *big)
                    if (linmap_set(r->linear(), item.first, item.second * big_scale) < 0)
                        throw std::bad_alloc();
            }
            // Adds instead of setting, because a variable may be in both maps: in (x + 1) * (x +
            // 1) the copied 1x becomes 2x here.
            if (small)
                for (const auto &item : *small)
                    linmap_add(r->linear(), item.first, item.second * small_scale);
        }
        catch (const std::bad_alloc &) {
            return model_error("Cannot create linear term in expression");
        }
    }
    if (la && lb) {
        try {
            if (!(r->quadratic = quadmap_new()))
                throw std::bad_alloc();
            if (unlinked && !(r->unlinked_ids = idset_new()))
                throw std::bad_alloc();
            // Each pair (u, w) is filed under the smaller variable; inner maps are made only
            // for a variable that receives a term.
            for (const auto &ua : *la) {
                for (const auto &wb : *lb) {
                    VarObject *u = ua.first, *w = wb.first;
                    const double c = ua.second * wb.second;
                    if (c == 0.0)
                        continue;
                    // Gives a pair one home whichever factor its variables came from. Squaring x +
                    // y meets both x*y and y*x, and the two end in a single entry with coefficient
                    // 2.
                    if (var_order(w, u) < 0)
                        std::swap(u, w);
                    // u is recorded inside inner_map_of, w below; after the swap these are the
                    // variables as filed, not as read from the two factors.
                    LinearTermMap *inner = inner_map_of(r, u, unlinked);
                    if (unlinked)
                        expression_record_unlinked(r, w);
                    linmap_add(inner, w, c);
                }
            }
        }
        catch (const std::bad_alloc &) {
            return model_error("Cannot create quadratic term in expression");
        }
    }
    return result.release();
}

// v * k * E for an expression E without a quadratic map.
PyObject *term_times_linear(VarObject *v, double k, ExpressionObject *e, bool unlinked)
{
    Ref result(new_expression(0.0));
    if (!result)
        return nullptr;
    ExpressionObject *r = as_expression(result.get());
    if (expression_set_linear_term(r, v, k * e->constant) < 0)
        return nullptr;
    if (!(r->quadratic = quadmap_new()) || (unlinked && !(r->unlinked_ids = idset_new())))
        return model_error("Error multiplying expressions");
    if (e->linear()) {
        for (const auto &item : *e->linear()) {
            const double c = k * item.second;
            // Uses the checked primitive instead of writing to the map, and that primitive has
            // already set the error when it fails.
            if (c != 0.0 && expression_add_quadratic_term(r, v, item.first, c) < 0)
                return nullptr;
        }
    }
    return result.release();
}

}  // namespace

PyObject *expression_multiply(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Multiply, a, b);
    PyObject *product = nullptr;
    // A nonzero rc ends the call, with an error when negative and with the scaled product when
    // positive; 0 means neither operand was handled as a number.
    if (const int rc = product_with_number(a, b, copy_of, &product))
        return rc < 0 ? nullptr : product;
    // An expression without maps acts as a number, so the other operand keeps its kind: a constant
    // expression of 3 times a variable is a linear term, not an expression.
    int kind = -1;
    if (is_pure_constant_expression(a))
        return multiply_by_constant(as_expression(a)->constant, b, &kind);
    if (is_pure_constant_expression(b))
        return multiply_by_constant(as_expression(b)->constant, a, &kind);
    bool unlinked = false;
    if (check_same_problem(a, b, &unlinked) < 0)
        return nullptr;
    if ((is_var_or_linterm(a) && is_expression(b)) || (is_expression(a) && is_var_or_linterm(b))) {
        PyObject *term = is_expression(a) ? b : a;
        ExpressionObject *e = as_expression(is_expression(a) ? a : b);
        // A variable times a quadratic part would be of degree three, which the two maps cannot
        // hold. The test is on the map itself, matching what term_times_linear requires.
        if (e->quadratic)
            return nonlinear_multiply(a, b);
        double k;
        VarObject *v;
        linear_term(term, &k, &v);
        return term_times_linear(v, k, e, unlinked);
    }
    if (is_expression(a) && is_expression(b)) {
        ExpressionObject *ea = as_expression(a), *eb = as_expression(b);
        const bool qa = has_quadratic_terms(ea), qb = has_quadratic_terms(eb);
        const bool la = has_linear_terms(ea), lb = has_linear_terms(eb);
        // Allows just the combinations of degree two or less. Quadratic times linear or quadratic
        // goes to a nonlinear node; quadratic times a bare constant continues below.
        if ((qa && (lb || qb)) || (qb && la))
            return nonlinear_multiply(a, b);
        // Here b has no terms left, though it may still own empty maps, so its constant is all
        // that counts.
        if (qa)
            return copy_of(a, eb->constant);
        if (qb)
            return copy_of(b, ea->constant);
        return linear_product(ea, eb, unlinked);
    }
    if (is_quadterm(a) || is_quadterm(b) || is_nonlinear(a) || is_nonlinear(b))
        return nonlinear_multiply(a, b);
    return model_error("Invalid object in operation");
}

PyObject *expression_true_divide(PyObject *a, PyObject *b)
{
    // An array divisor is handled first, before b is examined as a constant.
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Divide, a, b);
    double d = 0;
    if (is_expression(a)) {
        int rc = constant_or_not(b, &d);
        if (rc < 0)
            return nullptr;
        if (rc) {
            // Must come before the reciprocal is formed; otherwise the copy would be filled with
            // infinities or NaNs.
            if (d == 0.0)
                return model_error("Division by zero");
            return copy_of(a, 1.0 / d);
        }
    }
    // Python also calls this slot with the expression on the right, as in 1 / e, so either operand
    // may be the foreign one. The bare null return relies on the kind check having set the error.
    if (get_operand_kind(a) == kInvalidOperand || get_operand_kind(b) == kInvalidOperand)
        return nullptr;
    return nonlinear_true_divide(a, b);
}

PyObject *expression_power(PyObject *a, PyObject *b, PyObject *m)
{
    if (is_array_like(b))
        return vector_exponent_error();
    double e = 0;
    if (is_expression(a)) {
        int rc = number_or_not(b, &e);
        if (rc < 0)
            return nullptr;
        if (rc) {
            // Small exponents avoid a nonlinear node: 0 gives the float 1.0, 1 a copy, and 2 the
            // product of a with itself, which stays quadratic as long as a is linear.
            if (e == 0.0)
                return PyFloat_FromDouble(1.0);
            if (e == 1.0)
                return copy_of(a, 1.0);
            if (e == 2.0)
                return expression_multiply(a, a);
            return nonlinear_power(a, b, m);
        }
    }
    if (get_operand_kind(a) == kInvalidOperand || get_operand_kind(b) == kInvalidOperand)
        return nullptr;
    int rc = number_or_not(a, &e);
    if (rc < 0)
        return nullptr;
    // A base of exactly 1 gives 1.0 whatever the exponent holds.
    if (rc && e == 1.0)
        return PyFloat_FromDouble(1.0);
    return nonlinear_power(a, b, m);
}

PyObject *expression_negative(PyObject *a)
{
    if (is_expression(a))
        return copy_of(a, -1.0);
    if (get_operand_kind(a) == kInvalidOperand)
        return nullptr;
    return copy_scaled_operand(a, -1.0);
}

PyObject *operand_absolute(PyObject *a)
{
    // The second check goes over the operand's variables and can refuse it before a node is made.
    if (get_operand_kind(a) == kInvalidOperand || find_operand_variable(a, nullptr) < 0)
        return nullptr;
    return make_nonlinear(false, NonlinearOp::Abs, a);
}

PyObject *operand_and(PyObject *a, PyObject *b)
{
    // The operands are swapped so that the array stands on the left, where Python normally asks
    // the array type's own & first.
    if (is_array_like(b))
        return PyNumber_And(b, a);
    return combine_nonlinear(NonlinearOp::And, a, b);
}

PyObject *operand_or(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return PyNumber_Or(b, a);
    return combine_nonlinear(NonlinearOp::Or, a, b);
}

PyObject *operand_inplace_and(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return PyNumber_And(b, a);
    // Differs from operand_and in calling extend_nonlinear, the in-place counterpart of
    // combine_nonlinear.
    return extend_nonlinear(NonlinearOp::And, a, b);
}

PyObject *operand_inplace_or(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return PyNumber_Or(b, a);
    return extend_nonlinear(NonlinearOp::Or, a, b);
}

PyObject *expression_inplace_add_scaled(PyObject *p, PyObject *q, double x)
{
    // None on the left acts as an empty sum, so a running total can start from it and becomes x *
    // q.
    if (p == Py_None)
        return copy_scaled_operand(q, x);
    // The common e += term: the term primitives apply the deleted-variable and same-problem
    // checks themselves.
    if (is_expression(p) && is_var_or_linterm(q)) {
        double c;
        VarObject *v;
        linear_term(q, &c, &v);
        if (expression_add_linear_term(as_expression(p), v, x * c) < 0)
            return nullptr;
        return new_ref(p);
    }
    // From here on the operands may be of mixed kinds, so the check runs once for both and reports
    // whether unlinked ids are to be kept for the merge at the end.
    bool unlinked = false;
    if (check_same_problem(p, q, &unlinked) < 0)
        return nullptr;
    if (is_expression(p)) {
        ExpressionObject *e = as_expression(p);
        if (is_var_or_linterm(q)) {
            double c;
            VarObject *v;
            linear_term(q, &c, &v);
            if (expression_add_linear_term(e, v, x * c) < 0)
                return nullptr;
            return new_ref(p);
        }
        if (is_quadterm(q)) {
            QuadtermObject *t = as_quadterm(q);
            if (expression_add_quadratic_term(e, as_var(t->var1), as_var(t->var2), x * t->coef) < 0)
                return nullptr;
            return new_ref(p);
        }
    }
    double d = 0;
    int rc = number_or_not(p, &d);
    if (rc < 0)
        return nullptr;
    if (rc) {
        double dq = 0;
        rc = number_or_not(q, &dq);
        if (rc < 0)
            return nullptr;
        // Two plain numbers stay a Python float: p=4, q=3 and x=2 give 10.0.
        if (rc)
            return PyFloat_FromDouble(d + x * dq);
        Ref r(copy_scaled_operand(q, x));
        if (!r)
            return nullptr;
        // An expression takes the number into its constant. Other kinds have no constant field to
        // add to, so a nonzero d goes through the general addition and a zero one is dropped.
        if (is_expression(r.get())) {
            as_expression(r.get())->constant += d;
            return r.release();
        }
        if (d == 0.0)
            return r.release();
        return add_scaled_operand(r.get(), p, 1.0);
    }
    rc = constant_or_not(q, &d);
    if (rc < 0)
        return nullptr;
    if (rc) {
        // For e -= 3, d is 3 and x is -1, so just the constant changes and the maps are not
        // touched.
        if (is_expression(p)) {
            as_expression(p)->constant += x * d;
            return new_ref(p);
        }
        Ref value(PyFloat_FromDouble(x * d));
        return value ? add_operands(p, value.get()) : nullptr;
    }
    // The left operand is tested first: when both sides are nonlinear this branch takes them, and
    // the next one sees just a nonlinear q.
    if (is_nonlinear(p))
        return add_scaled_operand(p, q, x);
    if (is_nonlinear(q))
        return add_scaled_to_copy(p, q, x);
    if (is_var_or_linterm(p) || is_quadterm(p)) {
        if (!is_expression(q) && !is_var_or_linterm(q) && !is_quadterm(q))
            return model_error("Invalid object in operation");
        // A single term has no place for a second one, so a new expression is started from x * q
        // and p's term is added unscaled: 3y -= 2x builds -2x and then adds 3y.
        Ref r(make_scaled_expression(q, x));
        if (!r)
            return nullptr;
        ExpressionObject *e = as_expression(r.get());
        if (is_quadterm(p)) {
            QuadtermObject *t = as_quadterm(p);
            if (expression_add_quadratic_term(e, as_var(t->var1), as_var(t->var2), t->coef) < 0)
                return nullptr;
        }
        else {
            double c;
            VarObject *v;
            linear_term(p, &c, &v);
            if (expression_add_linear_term(e, v, c) < 0)
                return nullptr;
        }
        return r.release();
    }
    if (is_expression(p) && is_expression(q)) {
        // e += e: the terms are read from a copy, never from the maps being changed.
        Ref own_copy;
        if (p == q && !(own_copy = Ref(copy_of(q, 1.0))))
            return nullptr;
        ExpressionObject *src = as_expression(own_copy ? own_copy.get() : q);
        if (merge_expression(as_expression(p), src, x, unlinked, "Could not add linear part",
                             "Could not add quadratic part") < 0)
            return nullptr;
        return new_ref(p);
    }
    // An instance of a subclass of expression (not a modelling operand) on the left.
    return model_error("Invalid object in operation");
}

PyObject *expression_inplace_add(PyObject *a, PyObject *b)
{
    return sum_or_array(expression_inplace_add_scaled, a, b, 1.0);
}

PyObject *expression_inplace_subtract(PyObject *a, PyObject *b)
{
    // Shares the in-place routine with +=, with the factor -1 on b.
    return sum_or_array(expression_inplace_add_scaled, a, b, -1.0);
}

PyObject *expression_scale_inplace(PyObject *obj, double x)
{
    if (find_operand_variable(obj, nullptr) < 0)
        return nullptr;
    // A zero factor yields a new float, so after e *= 0 the Python name refers to 0.0, while other
    // references still see the old expression.
    if (x == 0.0)
        return PyFloat_FromDouble(0.0);
    if (x == 1.0)
        return new_ref(obj);
    ExpressionObject *e = as_expression(obj);
    // The linear map may be shared with another holder, so it is separated before its coefficients
    // change. This comes ahead of the first write, so a failure here leaves the constant and the
    // coefficients as they were.
    if (linmap_unshare(&e->linear()) < 0)
        return model_error("Error amending expression");
    e->constant *= x;
    if (e->linear())
        linmap_scale(e->linear(), x);
    // The coefficients sit in the inner maps, so scaling those covers the quadratic part; the
    // outer map holds variables and pointers to them.
    if (e->quadratic)
        for (auto &outer : *e->quadratic)
            linmap_scale(outer.second, x);
    return new_ref(obj);
}

PyObject *expression_inplace_multiply(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Multiply, a, b);
    if (is_expression(a)) {
        double d = 0;
        int rc = constant_or_not(b, &d);
        if (rc < 0)
            return nullptr;
        // Just a constant factor changes a in place. Other factors fall through to
        // expression_multiply, and Python binds the name to the object it returns.
        if (rc)
            return expression_scale_inplace(a, d);
    }
    if (get_operand_kind(a) == kInvalidOperand || get_operand_kind(b) == kInvalidOperand)
        return nullptr;
    return expression_multiply(a, b);
}

PyObject *expression_inplace_true_divide(PyObject *a, PyObject *b)
{
    if (is_array_like(b))
        return hand_to_array(ArrayOp::Divide, a, b);
    if (is_expression(a)) {
        double d = 0;
        int rc = constant_or_not(b, &d);
        if (rc < 0)
            return nullptr;
        if (rc) {
            // Zero is refused before 1.0 / d is computed, and 1 returns a itself without a pass
            // over the terms. Dividing by 4 scales by 0.25.
            if (d == 0.0)
                return model_error("Division by zero");
            if (d == 1.0)
                return new_ref(a);
            return expression_scale_inplace(a, 1.0 / d);
        }
    }
    if (get_operand_kind(a) == kInvalidOperand || get_operand_kind(b) == kInvalidOperand)
        return nullptr;
    return nonlinear_true_divide(a, b);
}

PyObject *expression_inplace_power(PyObject *a, PyObject *b, PyObject *m)
{
    if (is_array_like(b))
        return vector_exponent_error();
    double e = 0;
    int rc = number_or_not(b, &e);
    if (rc < 0)
        return nullptr;
    // Unlike expression_power, which returns a copy for exponent 1, the in-place form returns the
    // same object.
    if (rc && e == 1.0)
        return new_ref(a);
    if (rc && e == 0.0)
        return PyFloat_FromDouble(1.0);
    // The remaining exponents have no in-place form, so e **= 2 leaves the old expression as it
    // was and returns a new one.
    return expression_power(a, b, m);
}

}  // namespace korvex
