// Weak stand-ins for the adders of korvex.problem. A definition of the same function anywhere
// in the module replaces its stand-in at link time.
#include "module/errors.h"
#include "problem/adders.h"
#include "problem/problem_object.h"

namespace korvex {

namespace {
PyObject *not_available()
{
    PyErr_SetString(ModelError, "not available yet");
    return nullptr;
}
}  // namespace

#define KORVEX_WEAK __attribute__((weak))

KORVEX_WEAK PyObject *problem_addVariable(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *problem_addVariables(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *problem_addConstraint(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *problem_addSOS(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *problem_addIndicator(PyObject *, PyObject *) { return not_available(); }
KORVEX_WEAK PyObject *problem_setObjective(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *problem_addObjective(PyObject *, PyObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *add_unlinked_variables(ProblemObject *, PyObject *)
{
    return not_available();
}
KORVEX_WEAK PyObject *add_unlinked_sets(ProblemObject *, PyObject *, PyObject *)
{
    return not_available();
}
// No callback can be registered before the registry exists: nothing to copy.
KORVEX_WEAK int copy_callbacks(ProblemObject *, ProblemObject *) { return 0; }

KORVEX_WEAK int remove_objective_transfer(ProblemObject *)
{
    PyErr_SetString(ModelError, "not available yet");
    return -1;
}

}  // namespace korvex
