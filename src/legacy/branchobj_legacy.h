// The deprecated lower-case methods of korvex.branchobj; branchobj_legacy.cpp adds their
// entries to the type's method table (add_branchobj_methods) when the module is loaded.
#pragma once

#include <Python.h>

namespace korvex::legacy {

// Pairs eleven method bodies with the table entries that expose them to Python. Each function has
// the self, args, kwargs signature that CPython calls for METH_VARARGS | METH_KEYWORDS. The list
// macro expands the entry macro once per method, and the entry macro builds both the Python name
// and the bo_ function from one token. A new method therefore needs a declaration here and a line
// in the list, under the same name.
PyObject *bo_addbounds(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_addbranches(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_addrows(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_getbounds(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_getbranches(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_getid(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_getlasterror(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_getrows(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_setpreferredbranch(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_setpriority(PyObject *self, PyObject *args, PyObject *kwargs);
PyObject *bo_addcuts(PyObject *self, PyObject *args, PyObject *kwargs);

}  // namespace korvex::legacy

// Expands to one PyMethodDef initializer with its trailing comma, so entries can follow each other
// directly. The cast goes through void (*)() because a direct cast between the two function types
// draws a compiler warning. The text up to "--" is the form CPython reads as the signature, so
// params must be empty or start with a comma: "" gives getid($self, /).
#define KORVEX_BO_LEGACY(name, params, replaces)                                            \
    {#name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(legacy::bo_##name)), \
     METH_VARARGS | METH_KEYWORDS,                                                          \
     #name "($self, /" params                                                               \
           ")\n--\n\nPurpose:\n  This subroutine is deprecated and will be "                \
           "removed in a future release." replaces "\n"},

// The expansion names legacy::bo_..., so use it where legacy resolves to korvex::legacy. The last
// argument of each entry continues the deprecation sentence and so brings its own leading space or
// newline.
#define KORVEX_BRANCHOBJ_LEGACY_METHODS                                                            \
    KORVEX_BO_LEGACY(addbounds, ", branch, bndtype, colind, bndval",                               \
                     " Use\n  branchobj.addBounds instead.")                                       \
    KORVEX_BO_LEGACY(addbranches, ", nbranches", " Use\n  branchobj.addBranches instead.")         \
    KORVEX_BO_LEGACY(addrows, ", branch, rowtype, rhs, start, colind, rowcoef",                    \
                     " Use\n  branchobj.addRows instead.")                                         \
    KORVEX_BO_LEGACY(getbounds, ", branch, maxbounds, bndtype, colind, bndval",                    \
                     " Use\n  branchobj.getBounds instead.")                                       \
    KORVEX_BO_LEGACY(getbranches, "", " Use\n  branchobj.getBranches instead.")                    \
    KORVEX_BO_LEGACY(getid, "", " Use\n  branchobj.getID instead.")                                \
    KORVEX_BO_LEGACY(getlasterror, "", "\n  It returns the code and the text of the last error.")  \
    KORVEX_BO_LEGACY(getrows, ", branch, maxrows, maxcoefs, rowtype, rhs, start, colind, rowcoef", \
                     " Use\n  branchobj.getRows instead.")                                         \
    KORVEX_BO_LEGACY(setpreferredbranch, ", branch",                                               \
                     " Use\n  branchobj.setPreferredBranch instead.")                              \
    KORVEX_BO_LEGACY(setpriority, ", priority", " Use\n  branchobj.setPriority instead.")          \
    KORVEX_BO_LEGACY(addcuts, ", branch, cutind", " Use\n  branchobj.addCuts instead.")
