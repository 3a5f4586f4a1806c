// Native records of korvex.branchobj and korvex.poolcut.
#pragma once

#include <Python.h>

#include "krvn.h"

namespace korvex {

struct ProblemObject;

struct BranchobjObject {
    PyObject_HEAD
    KRVNbranchobject handle;    // null once stored into the library or destroyed
    ProblemObject *problem;     // owning problem (strong reference), null once detached
    BranchobjObject *prev;      // links of the owning problem's list
    BranchobjObject *next;
};

struct PoolcutObject {
    PyObject_HEAD
    KRVNcut cut;                // owned by the library's cut pool
};

extern PyTypeObject branchobj_type;
extern PyTypeObject poolcut_type;

}  // namespace korvex
