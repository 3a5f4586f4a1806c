// From a callback kind to its library registration functions and its problem methods. The
// definitions are generated from src/callbacks/kinds.py (gen_callbacks.py).
#pragma once

#include <Python.h>

#include "krvn.h"
#include "problem/problem_object.h"

namespace korvex {

/// Answer of the switches for a kind outside their range (never a library code).
constexpr int kUnknownKind = -1000;

/// Kinds 0-39: KRVNaddcb<word> / KRVNremovecb<word> with the kind's entry point, through the
/// guarded call (interpreter released). The library's code.
int add_current_kind(ProblemObject *p, int kind, void *entry, int priority);
int remove_current_kind(ProblemObject *p, int kind, void *entry);

/// Kinds 40-63: KRVNaddcb<word> / KRVNremovecb<word> with the entry point `f`, called directly
/// (interpreter held).
int add_legacy_kind(KRVNprob prob, int kind, void *f, void *entry, int priority);
int remove_legacy_kind(KRVNprob prob, int kind, void *f, void *entry);

/// Kinds 64-85: KNLPsetcb<word> with the entry point `f`, called directly.
int set_nonlinear_legacy_kind(KNLPprob knlp, int kind, void *f, void *entry);

/// The entry point of a current kind as the library receives it; null for any other kind.
void *current_entry_point(int kind);

/// Bodies of problem.add<Name>Callback (callback, data=None, priority=0) and
/// problem.remove<Name>Callback (callback=None, data=None) for a current kind.
PyObject *add_callback_method(PyObject *self, PyObject *args, PyObject *kwargs, int kind);
PyObject *remove_callback_method(PyObject *self, PyObject *args, PyObject *kwargs, int kind);

}  // namespace korvex
