// korvex.krvnobject and korvex.generic: opaque wrappers that hand a library pointer to Python.
#pragma once

#include <Python.h>

namespace korvex {

struct OpaqueObject {
    PyObject_HEAD
    void *ptr;
};

extern PyTypeObject krvnobject_type;
extern PyTypeObject generic_type;

/// A new object of `type` (krvnobject_type or generic_type) holding `ptr`, or NULL.
PyObject *new_opaque_object(PyTypeObject *type, void *ptr);

}  // namespace korvex
