// korvex.sos: a special ordered set (linked, unlinked with a serial id, or deleted).
#pragma once

#include <Python.h>

#include <cstdint>

namespace korvex {

struct ProblemObject;

struct SOSObject {
    PyObject_HEAD
    ProblemObject *problem;  // borrowed; null unlinked; 0xDEAD deleted
    int64_t index;           // set index when linked, serial id when unlinked
    PyObject *name;          // unlinked: name (str or None)
    int32_t type;            // unlinked: 1 or 2
    PyObject *indices;       // unlinked: list of variables
    PyObject *weights;       // unlinked: list of weights
};

extern PyTypeObject sos_type;

/// New str: "(deleted SOS)", the library name of a linked set, or the stored name object of
/// an unlinked one (ModelError "SOS is not initialized" when there is none).
PyObject *get_sos_name(PyObject *sos);
/// Sets the name (a str); 0, -1 with an error, or the library's nonzero result.
int set_sos_name(PyObject *sos, PyObject *name);

}  // namespace korvex
