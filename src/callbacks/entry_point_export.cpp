// The entry points of the current callback kinds, reachable by name from outside the module:
// a program (or a test) can call an entry point exactly as the library does, with arguments
// the library never produces, and check what it returns and writes.
#include "callbacks/kind_switch.h"

extern "C" __attribute__((visibility("default"))) void *korvex_callback_entry_point(int kind)
{
    return korvex::current_entry_point(kind);
}
