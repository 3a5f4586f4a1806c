// Slot tables shared by the modelling types: every slot runs its routine inside the entry
// frame, and var, linterm and quadterm share one in-place operator family that never changes
// the object (a neutral right operand gives the object itself, anything else the type's
// binary operation).
#pragma once

#include <Python.h>

#include "model/expression.h"
#include "model/operands.h"
#include "module/errors.h"

namespace korvex {

template <PyObject *(*F)(PyObject *)>
PyObject *framed_unary(PyObject *a)
{
    return entry_frame<PyObject *>(nullptr, [&] { return F(a); });
}

template <PyObject *(*F)(PyObject *, PyObject *)>
PyObject *framed_binary(PyObject *a, PyObject *b)
{
    return entry_frame<PyObject *>(nullptr, [&] { return F(a, b); });
}

template <PyObject *(*F)(PyObject *, PyObject *, PyObject *)>
PyObject *framed_ternary(PyObject *a, PyObject *b, PyObject *c)
{
    return entry_frame<PyObject *>(nullptr, [&] { return F(a, b, c); });
}

namespace slot_detail {

/// a op b, or a itself when b is the number `Identity` of op (0 for + and -, 1 for *).
template <PyObject *(*Op)(PyObject *, PyObject *), int Identity>
PyObject *inplace_unless_identity(PyObject *a, PyObject *b)
{
    double d = 0;
    int rc = number_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == Identity)
        return new_ref(a);
    return Op(a, b);
}

template <PyObject *(*Op)(PyObject *, PyObject *)>
PyObject *inplace_divide(PyObject *a, PyObject *b)
{
    double d = 0;
    int rc = constant_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == 1.0)
        return new_ref(a);
    if (rc && d == 0.0) {
        PyErr_SetString(ModelError, "Division by zero");
        return nullptr;
    }
    return Op(a, b);
}

template <PyObject *(*Op)(PyObject *, PyObject *, PyObject *)>
PyObject *inplace_power(PyObject *a, PyObject *b, PyObject *m)
{
    if (is_array_like(b)) {
        PyErr_SetString(ModelError, "Cannot obtain a power with a vector as an exponent");
        return nullptr;
    }
    double d = 0;
    int rc = number_or_not(b, &d);
    if (rc < 0)
        return nullptr;
    if (rc && d == 1.0)
        return new_ref(a);
    if (rc && d == 0.0)
        return PyFloat_FromDouble(1.0);
    return Op(a, b, m);
}

}  // namespace slot_detail

/// Number protocol of var, linterm and quadterm.
template <PyObject *(*Add)(PyObject *, PyObject *), PyObject *(*Sub)(PyObject *, PyObject *),
          PyObject *(*Mul)(PyObject *, PyObject *), PyObject *(*Div)(PyObject *, PyObject *),
          PyObject *(*Pow)(PyObject *, PyObject *, PyObject *), PyObject *(*Neg)(PyObject *)>
PyNumberMethods make_number_methods()
{
    using namespace slot_detail;
    PyNumberMethods n = {};
    n.nb_add = framed_binary<Add>;
    n.nb_subtract = framed_binary<Sub>;
    n.nb_multiply = framed_binary<Mul>;
    n.nb_true_divide = framed_binary<Div>;
    n.nb_power = framed_ternary<Pow>;
    n.nb_negative = framed_unary<Neg>;
    n.nb_absolute = framed_unary<operand_absolute>;
    n.nb_and = framed_binary<operand_and>;
    n.nb_or = framed_binary<operand_or>;
    n.nb_inplace_add = framed_binary<inplace_unless_identity<Add, 0>>;
    n.nb_inplace_subtract = framed_binary<inplace_unless_identity<Sub, 0>>;
    n.nb_inplace_multiply = framed_binary<inplace_unless_identity<Mul, 1>>;
    n.nb_inplace_true_divide = framed_binary<inplace_divide<Div>>;
    n.nb_inplace_power = framed_ternary<inplace_power<Pow>>;
    n.nb_inplace_and = framed_binary<operand_inplace_and>;
    n.nb_inplace_or = framed_binary<operand_inplace_or>;
    return n;
}

/// extractQuadratic of var and linterm: three empty lists.
PyObject *extract_empty_quadratic(PyObject *self, PyObject *unused);

}  // namespace korvex
