// Structural equality of modelling objects: linear and quadratic content compared as sets of
// terms in a common expression form, nonlinear trees node by node in stored argument order.
#include "model/expression.h"
#include "model/operands.h"
#include "model/pending.h"
#include "module/errors.h"

namespace korvex {

namespace {

// The object itself when it is an expression, a temporary expression for a number, variable,
// linear or quadratic term, or null (no comparable form). Sets *failed on an error.
PyObject *as_comparable_expression(PyObject *obj, bool *failed)
{
    *failed = false;
    if (is_expression(obj))
        return new_ref(obj);
    double value = 0;
    bool number = false;
    if (PyFloat_Check(obj)) {
        value = PyFloat_AS_DOUBLE(obj);
        number = true;
    }
    else if (PyLong_Check(obj)) {
        // Integers compare through their double value; one beyond the double range has no
        // comparable form.
        value = PyLong_AsDouble(obj);
        if (value == -1.0 && PyErr_Occurred()) {
            if (!PyErr_ExceptionMatches(PyExc_OverflowError)) {
                *failed = true;
                return nullptr;
            }
            PyErr_Clear();
            return nullptr;
        }
        number = true;
    }
    if (number) {
        PyObject *e = new_expression(value);
        *failed = !e;
        return e;
    }
    if (!is_var(obj) && !is_linterm(obj) && !is_quadterm(obj))
        return nullptr;
    Ref e(new_expression(0.0));
    if (!e) {
        *failed = true;
        return nullptr;
    }
    ExpressionObject *x = as_expression(e.get());
    if (is_quadterm(obj)) {
        QuadtermObject *t = as_quadterm(obj);
        if (!(x->quadratic = quadmap_new()) ||
            quadmap_add(x->quadratic, as_var(t->var1), as_var(t->var2), t->coef) < 0) {
            PyErr_NoMemory();
            *failed = true;
            return nullptr;
        }
    }
    else {
        const bool var = is_var(obj);
        if (!(x->linear() = linmap_new())) {
            PyErr_NoMemory();
            *failed = true;
            return nullptr;
        }
        linmap_add(x->linear(), as_var(var ? obj : as_linterm(obj)->var),
                   var ? 1.0 : as_linterm(obj)->coef);
    }
    return e.release();
}

size_t entry_count(const LinearTermMap *map)
{
    return map ? map->size() : 0;
}

bool linmap_equal(const LinearTermMap *a, const LinearTermMap *b)
{
    if (a == b)
        return true;
    if (entry_count(a) != entry_count(b))
        return false;
    if (!a || !b)
        return true;  // both empty
    for (const auto &item : *a) {
        auto found = b->find(item.first);
        if (found == b->end() || !(found->second == item.second))
            return false;
    }
    return true;
}

// Number of first variables that hold at least one term (an inner map emptied by
// cancellation does not count).
size_t first_count(const QuadraticTermMap *map)
{
    size_t n = 0;
    if (map)
        for (const auto &item : *map)
            n += !item.second->empty();
    return n;
}

bool quadmap_equal(const QuadraticTermMap *a, const QuadraticTermMap *b)
{
    if (a == b)
        return true;
    if (first_count(a) != first_count(b))
        return false;
    if (!a || !b)
        return true;
    for (const auto &item : *a) {
        if (item.second->empty())
            continue;
        auto found = b->find(item.first);
        if (found == b->end() || !linmap_equal(item.second, found->second))
            return false;
    }
    return true;
}

}  // namespace

int compare_structure(PyObject *a, PyObject *b)
{
    if (is_nonlinear(a))
        return is_nonlinear(b) ? compare_nonlinear_structure(a, b) : 0;
    if (is_nonlinear(b))
        return 0;
    bool failed = false;
    Ref ea(as_comparable_expression(a, &failed));
    if (failed)
        return -1;
    Ref eb(as_comparable_expression(b, &failed));
    if (failed)
        return -1;
    if (!ea || !eb)
        return 0;
    ExpressionObject *x = as_expression(ea.get()), *y = as_expression(eb.get());
    if (!(x->constant == y->constant))
        return 0;
    if (!linmap_equal(x->linear(), y->linear()))
        return 0;
    return quadmap_equal(x->quadratic, y->quadratic) ? 1 : 0;
}

int compare_nonlinear_structure(PyObject *a, PyObject *b)
{
    NonlinearObject *x = as_nonlinear(a), *y = as_nonlinear(b);
    if (x->op != y->op)
        return 0;
    if (!x->args || !y->args)
        return x->args == y->args;
    const bool xs = PyList_Check(x->args) || PyTuple_Check(x->args);
    const bool ys = PyList_Check(y->args) || PyTuple_Check(y->args);
    if (xs != ys)
        return 0;
    if (!xs)
        return compare_structure(x->args, y->args);
    Ref fx(PySequence_Fast(x->args, "Nonlinear argument is not iterable"));
    if (!fx)
        return -1;
    Ref fy(PySequence_Fast(y->args, "Nonlinear argument is not iterable"));
    if (!fy)
        return -1;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fx.get());
    if (n != PySequence_Fast_GET_SIZE(fy.get()))
        return 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Hold the items: a comparison may run Python code.
        Ref ix(new_ref(PySequence_Fast_GET_ITEM(fx.get(), i)));
        Ref iy(new_ref(PySequence_Fast_GET_ITEM(fy.get(), i)));
        int rc = compare_structure(ix.get(), iy.get());
        if (rc != 1)
            return rc;
    }
    return 1;
}

}  // namespace korvex
