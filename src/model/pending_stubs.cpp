// Weak stand-ins for the nonlinear-node, constraint and dot-product routines that the
// operators call. A definition of the same function anywhere in the module replaces its
// stand-in at link time.
#include "model/operands.h"
#include "model/pending.h"
#include "module/errors.h"

namespace korvex {

namespace {
PyObject *not_available()
{
    PyErr_SetString(ModelError, "not available yet");
    return nullptr;
}
}  // namespace

#define KORVEX_WEAK __attribute__((weak))

#ifndef KORVEX_NONLINEAR_DECLARED
KORVEX_WEAK PyObject *make_nonlinear(bool, NonlinearOp, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *make_unary_nonlinear(NonlinearOp, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *make_binary_nonlinear(NonlinearOp, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *combine_nonlinear(NonlinearOp, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *extend_nonlinear(NonlinearOp, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *copy_scaled_nonlinear(PyObject *, double) { return not_available(); }
KORVEX_WEAK PyObject *nonlinear_add(PyObject *, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *nonlinear_subtract(PyObject *, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *nonlinear_multiply(PyObject *, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *nonlinear_true_divide(PyObject *, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *nonlinear_power(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *nonlinear_inplace_multiply(PyObject *, PyObject *)
{
    return not_available();
}
#endif

KORVEX_WEAK PyObject *add_scaled_operand(PyObject *, PyObject *, double)
{
    return not_available();
}
KORVEX_WEAK PyObject *add_scaled_to_copy(PyObject *, PyObject *, double)
{
    return not_available();
}

#ifndef KORVEX_DOT_DECLARED
KORVEX_WEAK PyObject *dot_arrays(PyObject *, PyObject *, PyObject *) { return not_available(); }
#endif

#ifndef KORVEX_CONSTRAINT_DECLARED
KORVEX_WEAK int set_constraint_parts(PyObject *, double, double, PyObject *, PyObject *)
{
    PyErr_SetString(ModelError, "not available yet");
    return -1;
}
#endif

#undef KORVEX_WEAK

}  // namespace korvex
