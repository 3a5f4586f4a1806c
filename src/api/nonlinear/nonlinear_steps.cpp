/*
 * Checks and converts values reported by the library, raising a Python error through a C++
 * exception when a value is unusable.
 */
#include "api/nonlinear/nonlinear_steps.h"

#include "module/convert.h"
#include "module/errors.h"

namespace korvex::nonlinear {

size_t slack_count(int64_t count)
{
    // Has to precede the cast: -1 as size_t would become the largest possible size.
    if (count < 0) {
        PyErr_Format(SolverError, "The solver reported a negative number of slacks (%lld)",
                     static_cast<long long>(count));
        throw_pending();
    }
    return static_cast<size_t>(count);
}

PyObject *alltype_value(const KRVNalltype &info)
{
    PyObject *value = nullptr;
    switch (info.tag) {
    // None is returned as a new reference like the other results, so callers release all of them
    // alike.
    case KRVN_ALLTYPE_NONE: return Py_NewRef(Py_None);
    case KRVN_ALLTYPE_INT: value = PyLong_FromLong(info.value.i); break;
    case KRVN_ALLTYPE_DOUBLE: value = PyFloat_FromDouble(info.value.d); break;
    default: throw_interface_error("Unknown KRVNalltype value");
    }
    if (!value)
        throw_pending();
    return value;
}

}  // namespace korvex::nonlinear
