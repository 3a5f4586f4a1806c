// Built into the module of a development build only: the entry points of the deprecated
// optimizer kinds and of strong branching, reachable by name, so that a test can call one
// exactly as the library does, also for kinds the library does not raise.
#include "callbacks/legacy_trampolines.h"

extern "C" __attribute__((visibility("default"))) void *korvex_legacy_entry_point(int kind)
{
    return korvex::legacy_trampoline(kind);
}

extern "C" __attribute__((visibility("default"))) void *korvex_strongbranchsolve_entry_point()
{
    return reinterpret_cast<void *>(&korvex::strongbranchsolve_trampoline);
}
