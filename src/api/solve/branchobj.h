// Native records of korvex.branchobj and korvex.poolcut, and the functions that tie a branching
// object to its problem and to the library.
#pragma once

#include <Python.h>

#include "krvn.h"

#include <cstdint>

namespace korvex {

struct ProblemObject;

struct BranchobjObject {
    PyObject_HEAD
    PyObject *dict;  // instance __dict__
    PyObject *weakreflist;
    KRVNbranchobject handle;  // null before init, once stored or handed back, once destroyed
    ProblemObject *problem;   // owning problem (strong reference), null once detached
    int32_t isoriginal;       // 1: columns of the problem as loaded; 0: of the node problem
    BranchobjObject *prev;    // links of the owning problem's list (the list holds no
    BranchobjObject *next;    //  reference to its objects)
    uint8_t lent;             // 1 while the handle is the library's own, lent to a callback:
                              //  it is never destroyed here
};

struct PoolcutObject {
    PyObject_HEAD
    KRVNcut cut;  // owned by the library's cut pool
};

extern PyTypeObject branchobj_type;
extern PyTypeObject poolcut_type;

/// Pushes the object at the head of the problem's list and takes a reference to the problem.
void link_branchobj(BranchobjObject *bo, ProblemObject *problem);
/// Destroys an owned handle (never a lent one) and unlinks the object from its problem,
/// dropping the problem reference. Safe on an object never initialised or already detached.
void detach_branchobj(BranchobjObject *bo) noexcept;

/// A korvex.branchobj around a branching object the library lends to a callback: linked to
/// `problem` (the callback's temporary problem), marked lent. New reference, or null with an
/// exception set (the handle is then untouched).
PyObject *wrap_branchobj(ProblemObject *problem, KRVNbranchobject handle);
/// `*slot` holds a reference or null. A branching object in it gives up its handle without
/// destroying the library's object and leaves its problem's list; the reference is released
/// and the slot cleared. Any other object in the slot is only released.
void release_branchobj(PyObject **slot) noexcept;

}  // namespace korvex
