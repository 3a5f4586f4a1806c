// korvex.quadterm: a constant times two variables (x*y, 3*x*y, x**2).
#pragma once

#include <Python.h>

#include "model/var.h"

namespace korvex {

struct QuadtermObject {
    PyObject_HEAD
    double coef;     // any value; a sum may leave exactly 0
    PyObject *var1;  // first variable (not greater than var2 in var_order), strong reference
    PyObject *var2;  // second variable, strong reference; var1 itself for a square
};

extern PyTypeObject quadterm_type;

inline bool is_quadterm(PyObject *obj)
{
    return Py_TYPE(obj) == &quadterm_type;
}
inline QuadtermObject *as_quadterm(PyObject *obj)
{
    return reinterpret_cast<QuadtermObject *>(obj);
}

/// New quadterm coef*u*w with the variables in var_order; checks deleted variables and the
/// same-problem rule first. u and w must be variables.
PyObject *make_quadterm(double coef, PyObject *u, PyObject *w);
PyObject *copy_scaled_quadterm(PyObject *t, double factor);
/// p + factor * q where one of p, q is a quadterm.
PyObject *quadterm_sum(PyObject *p, PyObject *q, double factor);

PyObject *quadterm_add(PyObject *a, PyObject *b);
PyObject *quadterm_subtract(PyObject *a, PyObject *b);
PyObject *quadterm_multiply(PyObject *a, PyObject *b);
PyObject *quadterm_true_divide(PyObject *a, PyObject *b);
PyObject *quadterm_power(PyObject *a, PyObject *b, PyObject *m);
PyObject *quadterm_negative(PyObject *a);

}  // namespace korvex
