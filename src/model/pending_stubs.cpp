// Weak stand-in for the dot-product step of Dot until the NumPy integration defines it; a
// definition of the same function anywhere in the module replaces it at link time.
#include "model/pending.h"
#include "module/errors.h"

namespace korvex {

#ifndef KORVEX_DOT_DECLARED
__attribute__((weak)) PyObject *dot_arrays(PyObject *, PyObject *, PyObject *)
{
    PyErr_SetString(ModelError, "not available yet");
    return nullptr;
}
#endif

}  // namespace korvex
