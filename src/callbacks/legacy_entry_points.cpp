// Entry points of the deprecated callback kinds: none is built yet, so the registry refuses
// those kinds with "Incorrect callback function" and strong branching with a callback fails.
#include "callbacks/legacy_trampolines.h"

namespace korvex {

void *legacy_trampoline(int) { return nullptr; }

void *legacy_nonlinear_trampoline(int) { return nullptr; }

int strongbranchsolve_trampoline(KRVNprob, void *, int) { return -1; }

}  // namespace korvex
