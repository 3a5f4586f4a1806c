// Pieces shared by the files of korvex.branchobj: the method frame, the conversion of the
// deprecated `branches` argument and the type's method table.
#pragma once

#include <Python.h>

#include "api/frame/method_frame.h"
#include "api/solve/branchobj.h"
#include "module/errors.h"

namespace korvex {

/// ModelError of a method called on a branching object whose library object went to the
/// optimizer (stored, or returned from a chgbranchobject callback) or was destroyed.
constexpr const char kBranchobjNoHandle[] =
    "Branching object has no library object: it was stored, handed to the optimizer or "
    "destroyed";

/// The branches of the deprecated `branches` argument (a list or tuple of constraints or of
/// lists/tuples of constraints) added to a new branching object. 0, or -1 with an exception.
int add_initial_branches(BranchobjObject *bo, PyObject *branches);

PyObject *branchobj_enter(PyObject *self, PyObject *);
PyObject *branchobj_exit(PyObject *self, PyObject *);

/// The method table of korvex.branchobj: the context manager and the current methods, then
/// the methods added with add_branchobj_methods; ends in a null entry.
PyMethodDef *branchobj_method_table();
/// Appends `methods` (ending in a null entry) to the table; only while the module is loaded,
/// before the type is readied (the deprecated layer adds its methods so).
void add_branchobj_methods(const PyMethodDef *methods);

namespace bo_frame {

/// raise_lib_error for the branching object, then throw.
[[noreturn]] void throw_lib_error(BranchobjObject *bo);
inline void check(BranchobjObject *bo, int code)
{
    if (code != 0)
        throw_lib_error(bo);
}

/// Entry of a current method: an owning problem with its library handle, then a library
/// object, then the body inside the catch frame.
template <class F>
PyObject *branchobj_method(PyObject *self, F &&body)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        auto *bo = reinterpret_cast<BranchobjObject *>(self);
        if (!bo->problem || !bo->problem->prob)
            frame::throw_not_initialized();
        if (!bo->handle) {
            PyErr_SetString(ModelError, kBranchobjNoHandle);
            throw_pending();
        }
        return body(bo);
    });
}

}  // namespace bo_frame

}  // namespace korvex
