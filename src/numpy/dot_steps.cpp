// Accumulation steps of the dot products: each output element owns one accumulator, and
// products are added into it, in place while it is an expression.
#include "numpy/dot_steps.h"

#include "model/expression.h"
#include "model/operands.h"
#include "module/errors.h"
#include "numpy/numpy_internal.h"

#include <new>

namespace korvex {

namespace {

PyObject *out_of_memory()
{
    PyErr_SetString(ModelError, "Out of memory when creating expression");
    return nullptr;
}

// linmap_add reporting exhaustion by result instead of by exception.
bool add_linear(LinearTermMap *&map, VarObject *v, double c)
{
    if (!linmap_own(&map))
        return false;
    try {
        return linmap_add(map, v, c) == 0;
    }
    catch (const std::bad_alloc &) {
        return false;
    }
}

// An expression with a linear part and no quadratic part.
bool is_linear_expression(PyObject *obj)
{
    return is_expression(obj) && as_expression(obj)->linear() && !as_expression(obj)->quadratic;
}

// A variable or a linear term: its variable and coefficient.
bool single_term(PyObject *obj, VarObject **v, double *c)
{
    if (is_var(obj)) {
        *v = as_var(obj);
        *c = 1.0;
        return true;
    }
    if (is_linterm(obj)) {
        *v = as_var(as_linterm(obj)->var);
        *c = as_linterm(obj)->coef;
        return true;
    }
    return false;
}

// Any variable of an expression (null when it has none).
const VarObject *some_variable(const ExpressionObject *e)
{
    if (e->linear() && !e->linear()->empty())
        return e->linear()->begin()->first;
    if (e->quadratic && !e->quadratic->empty())
        return e->quadratic->begin()->first;
    return nullptr;
}

// The same-problem rule of the operators for a variable entering an expression's maps
// directly: all variables of one expression belong to one problem (or are all unlinked).
bool same_problem(const ExpressionObject *e, const VarObject *v)
{
    const VarObject *ref = some_variable(e);
    return !ref || ref->problem == v->problem || check_same_problem_vars(ref, v) == 0;
}

// acc += (term cs*s) * L for a linear expression L, straight into acc's maps.
PyObject *add_term_times_linear(ExpressionObject *acc, VarObject *s, double cs,
                                const ExpressionObject *L)
{
    if (!same_problem(L, s) || !same_problem(acc, s))
        return nullptr;
    const bool unlinked = s->problem == nullptr;
    if (!acc->quadratic && !(acc->quadratic = quadmap_new()))
        return out_of_memory();
    for (const auto &term : *L->linear()) {
        VarObject *vi = term.first;
        const double q = cs * term.second;
        const int status = var_order(vi, s) < 0 ? quadmap_add(acc->quadratic, vi, s, q)
                                                : quadmap_add(acc->quadratic, s, vi, q);
        if (status < 0)
            return out_of_memory();
        if (unlinked) {
            expression_record_unlinked(acc, s);
            expression_record_unlinked(acc, vi);
        }
    }
    const double c0 = L->constant;
    if (c0 != 0.0 || c0 != c0) {
        if (!add_linear(acc->linear(), s, c0 * cs))
            return out_of_memory();
    }
    return new_ref(reinterpret_cast<PyObject *>(acc));
}

}  // namespace

PyObject *accumulate_scaled_item(PyObject *acc, PyObject *item, double coef)
{
    if (coef == 0.0)
        return new_ref(acc);
    if (is_expression(acc) && is_var(item) && !var_is_deleted(as_var(item))) {
        if (!same_problem(as_expression(acc), as_var(item)))
            return nullptr;
        if (!add_linear(as_expression(acc)->linear(), as_var(item), coef))
            return out_of_memory();
        return new_ref(acc);
    }
    return add_scaled_operand(acc, item, coef);
}

PyObject *add_product_to_expression(PyObject *acc, PyObject *a, PyObject *b)
{
    if (is_expression(acc)) {
        VarObject *s;
        double cs;
        if (is_linear_expression(a) && single_term(b, &s, &cs) && !var_is_deleted(s))
            return add_term_times_linear(as_expression(acc), s, cs, as_expression(a));
        if (is_linear_expression(b) && single_term(a, &s, &cs) && !var_is_deleted(s))
            return add_term_times_linear(as_expression(acc), s, cs, as_expression(b));
    }
    Ref product(multiply_operands(a, b));
    if (!product)
        return nullptr;
    return add_scaled_operand(acc, product.get(), 1.0);
}

float half_to_float(uint16_t bits)
{
    const uint32_t sign = static_cast<uint32_t>(bits & 0x8000u) << 16;
    const uint32_t e = (bits >> 10) & 0x1Fu;
    uint32_t m = bits & 0x3FFu;
    uint32_t out;
    if (e == 0 && m == 0) {
        out = sign;
    }
    else if (e == 0) {
        int k = 9;
        while (!(m & (1u << k)))
            --k;
        out = sign | (static_cast<uint32_t>(103 + k) << 23) | ((m << (23 - k)) & 0x7FFFFFu);
    }
    else if (e == 31) {
        out = sign | 0x7F800000u | (m << 13);
    }
    else {
        out = sign | ((e + 112) << 23) | (m << 13);
    }
    float f;
    std::memcpy(&f, &out, sizeof f);
    return f;
}

PyObject *first_product(PyObject *a, PyObject *b)
{
    PyObject *product = multiply_operands(a, b);
    // An operand handed back as the product (a factor of None, say) is the caller's object:
    // the accumulator that later products extend in place must be a copy.
    if (product && (product == a || product == b) && is_modelling_object(product) &&
        !is_var(product)) {
        Ref own(product);
        product = copy_scaled_operand(own.get(), 1.0);
    }
    return product;
}

bool scaled_step(char *out, PyObject *x, double c)
{
    PyObject *acc = element_object(out);
    PyObject *next = acc ? accumulate_scaled_item(acc, x, c) : copy_scaled_operand(x, c);
    if (!next)
        return false;
    replace_element(out, next);
    return true;
}

bool product_step(char *out, PyObject *a, PyObject *b)
{
    PyObject *acc = element_object(out);
    PyObject *next = acc ? add_product_to_expression(acc, a, b) : first_product(a, b);
    if (!next)
        return false;
    replace_element(out, next);
    return true;
}

}  // namespace korvex
