// Weak stand-ins for the module functions of the modelling and problem code that is not
// built yet. A definition of the same function anywhere in the module replaces its stand-in.
#include "module/module_functions.h"

namespace korvex {

namespace {
PyObject *not_supported(const char *name)
{
    PyErr_Format(PyExc_NotImplementedError, "korvex.%s is not supported yet", name);
    return nullptr;
}
}  // namespace

#define KORVEX_PENDING(name, ...) \
    __attribute__((weak)) PyObject *fn_##name(__VA_ARGS__) { return not_supported(#name); }

KORVEX_PENDING(Sum, PyObject *, PyObject *)
KORVEX_PENDING(Prod, PyObject *, PyObject *)
KORVEX_PENDING(And, PyObject *, PyObject *)
KORVEX_PENDING(Or, PyObject *, PyObject *)
KORVEX_PENDING(max, PyObject *, PyObject *)
KORVEX_PENDING(min, PyObject *, PyObject *)
KORVEX_PENDING(sin, PyObject *, PyObject *)
KORVEX_PENDING(cos, PyObject *, PyObject *)
KORVEX_PENDING(tan, PyObject *, PyObject *)
KORVEX_PENDING(asin, PyObject *, PyObject *)
KORVEX_PENDING(acos, PyObject *, PyObject *)
KORVEX_PENDING(atan, PyObject *, PyObject *)
KORVEX_PENDING(exp, PyObject *, PyObject *)
KORVEX_PENDING(log, PyObject *, PyObject *)
KORVEX_PENDING(log10, PyObject *, PyObject *)
KORVEX_PENDING(abs, PyObject *, PyObject *)
KORVEX_PENDING(sqrt, PyObject *, PyObject *)
KORVEX_PENDING(sign, PyObject *, PyObject *)
KORVEX_PENDING(erf, PyObject *, PyObject *)
KORVEX_PENDING(erfc, PyObject *, PyObject *)
KORVEX_PENDING(pwl, PyObject *, PyObject *)
KORVEX_PENDING(Dot, PyObject *, PyObject *, PyObject *)
KORVEX_PENDING(user, PyObject *, PyObject *, PyObject *)
KORVEX_PENDING(evaluate, PyObject *, PyObject *, PyObject *)
KORVEX_PENDING(vars, PyObject *, PyObject *, PyObject *)

#undef KORVEX_PENDING

}  // namespace korvex
