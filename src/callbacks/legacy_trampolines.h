// Native entry points of the deprecated callback kinds and of strong branching, and the
// opening and closing steps they share.
#pragma once

#include <Python.h>

#include "krvn.h"
#include "problem/problem_object.h"

namespace korvex {

/// Entry point of a deprecated optimizer kind (40-63) as a function pointer the library takes,
/// or null for any other kind.
void *legacy_trampoline(int kind);

/// Entry point of a deprecated nonlinear-solver kind (64-85), or null when that kind is not
/// built.
void *legacy_nonlinear_trampoline(int kind);

/// Entry point given to KRVNstrongbranchcb; its data is the list [weak reference, callable,
/// data].
int strongbranchsolve_trampoline(KRVNprob prob, void *data, int bndidx);

}  // namespace korvex
