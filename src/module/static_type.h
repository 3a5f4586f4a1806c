// Helper for the module's static type objects: a zeroed type with name, size, flags and doc;
// the defining file sets its slots before the type is readied by module start-up.
#pragma once

#include <Python.h>

namespace korvex {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline PyTypeObject make_static_type(const char *name, Py_ssize_t basicsize, unsigned long flags,
                                     const char *doc)
{
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = name;
    type.tp_basicsize = basicsize;
    type.tp_flags = flags;
    type.tp_doc = doc;
    return type;
}
#pragma GCC diagnostic pop

}  // namespace korvex
