// The callback registry of a problem: one Python list of entries per kind, every entry also
// registered with the library as (native entry point of the kind, entry). An entry is the list
// [weak reference to the problem, callable, data, priority]; the library keeps it borrowed and
// the registry's list keeps it alive.
#pragma once

#include <Python.h>

#include "problem/problem_object.h"

namespace korvex {

/// Callback kinds: 0-39 current (add<Name>Callback), 40-63 deprecated optimizer kinds
/// (addcb<word>), 64-85 deprecated nonlinear-solver kinds (setcb<word>).
constexpr int kFirstLegacyKind = 40;
constexpr int kFirstNonlinearLegacyKind = 64;
constexpr int kCallbackKindCount = 86;

/// InterfaceError for a callback's temporary problem: registrations made there would point at
/// an object that is gone when the callback returns. 0, or -1 with the error set.
int refuse_callback_change_in_callback(ProblemObject *problem);

/// Builds an entry, registers it with the library and appends it to the kind's list (the list
/// is created before the library is asked). False with a Python error set.
bool register_callback_entry(PyObject *registry, ProblemObject *problem, PyObject *callable,
                             PyObject *data, int priority, int kind);

/// Removes every entry of the kind matching the filters (null or None: any; otherwise by
/// identity), last first, telling the library about each when `unregister`. With a null
/// problem the entries are the module's two-item message-handler entries. 0, or -1 with a
/// Python error set.
int remove_callbacks(ProblemObject *problem, PyObject *registry, PyObject *callable, PyObject *data,
                     int kind, int unregister);

// copy_callbacks and clear_callback_registry are declared with the problem
// (problem/problem_object.h), which calls them.

/// The library switches over the kinds. 0, or -1 with InterfaceError set.
int library_add_callback(ProblemObject *problem, int kind, PyObject *entry, int priority);
int library_remove_callback(ProblemObject *problem, int kind, PyObject *entry);

}  // namespace korvex
