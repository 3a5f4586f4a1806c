// korvex.linterm: a nonzero constant times one variable (2*x, -x, x/4).
#pragma once

#include <Python.h>

#include "model/var.h"

#include <cstddef>

namespace korvex {

struct LintermObject {
    PyObject_HEAD
    double coef;
    PyObject *var;  // a korvex.var, strong reference
};

extern PyTypeObject linterm_type;

inline bool is_linterm(PyObject *obj)
{
    return Py_TYPE(obj) == &linterm_type;
}
inline LintermObject *as_linterm(PyObject *obj)
{
    return reinterpret_cast<LintermObject *>(obj);
}

/// The float 0.0 when coef is exactly 0, else a new linterm holding a reference to var.
PyObject *make_linterm(double coef, PyObject *var);
/// factor times a linterm (ModelError for a non-linterm or a deleted variable).
PyObject *copy_scaled_linterm(PyObject *t, double factor);
/// p + factor * q where one of p, q is a linterm.
PyObject *linterm_sum(PyObject *p, PyObject *q, double factor);

/// Text prefix of a term's coefficient: "-" for -1, nothing for 1, else "%g * ".
void format_coefficient_prefix(double coef, char *buf, size_t size);

PyObject *linterm_add(PyObject *a, PyObject *b);
PyObject *linterm_subtract(PyObject *a, PyObject *b);
PyObject *linterm_multiply(PyObject *a, PyObject *b);
PyObject *linterm_true_divide(PyObject *a, PyObject *b);
PyObject *linterm_power(PyObject *a, PyObject *b, PyObject *m);
PyObject *linterm_negative(PyObject *a);

}  // namespace korvex
