/*
 * Defines two Python types that carry a raw library pointer, and the function through which native
 * code creates their instances.
 */
#include "module/opaque_types.h"

#include "module/static_type.h"

namespace korvex {

namespace {
constexpr unsigned long kOpaqueFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION;
}

PyTypeObject krvnobject_type =
    make_static_type("korvex.krvnobject", sizeof(OpaqueObject), kOpaqueFlags,
                     "An object of the optimizer library, such as the source of a message.");

PyTypeObject generic_type =
    make_static_type("korvex.generic", sizeof(OpaqueObject), kOpaqueFlags,
                     "An opaque value of the optimizer library, such as a thread identifier.");

PyObject *new_opaque_object(PyTypeObject *type, void *ptr)
{
    // Allocates directly because the types' flags forbid calling them from Python; on failure null
    // is returned with the exception set.
    PyObject *obj = type->tp_alloc(type, 0);
    if (obj)
        reinterpret_cast<OpaqueObject *>(obj)->ptr = ptr;
    return obj;
}

}  // namespace korvex
