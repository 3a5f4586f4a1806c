// The steps of the guarded call that follow the library call.
#include "module/guarded_call.h"

#include "module/problem_hold.h"

namespace korvex {

void raise_busy_error(const char *name)
{
    PyErr_Format(InterfaceError,
                 "Function %s was called on an object that is currently being used by the "
                 "optimizer - you should only use this object when the solver is not using "
                 "this object or within a callback",
                 name);
}

namespace guarded_detail {

int finish(int result, StashSlot *set_aside, const char *name, ProblemObject *owner) noexcept
{
    const bool had_set_aside = *set_aside != nullptr;
    restore_stashed_error(set_aside);

    if (result == kBusyCode && !PyErr_Occurred())
        raise_busy_error(name);

    // An exception that a callback parked on the problem during the call replaces whatever is
    // pending now; a success must then still be reported as a failure. It belongs to the
    // method running on the problem: a call from another thread beside it (a stop request, an
    // attribute read) leaves it parked.
    if (held_by_another_thread(owner))
        owner = nullptr;
    const bool raised_in_callback = callback_raised(owner);
    if (owner)
        reraise_callback_exception(owner, result);

    if (result == 0 && PyErr_Occurred() && (!had_set_aside || raised_in_callback))
        result = kPythonErrorCode;
    return result;
}

}  // namespace guarded_detail

}  // namespace korvex
