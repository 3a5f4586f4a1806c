// The deprecated callback methods hand their arguments to the callback registry's bodies.
#include "legacy/callback_registration.h"

namespace korvex::legacy {

// Forwards each call unchanged to the function of the enclosing namespace that does the work, with
// selector passed as its kind.
PyObject *run_legacy_addcb(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return add_legacy_callback(p, args, kwargs, selector);
}

PyObject *run_legacy_removecb(ProblemObject *p, PyObject *args, PyObject *kwargs, int selector)
{
    return remove_legacy_callback(p, args, kwargs, selector);
}

PyObject *run_legacy_copycallbacks(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    return copy_legacy_callbacks(p, args, kwargs);
}

PyObject *run_legacy_strongbranchcb(ProblemObject *p, PyObject *args, PyObject *kwargs)
{
    // The qualification is needed: this namespace has a function of the same name and parameters,
    // so the bare name would not pick the outer one.
    return korvex::run_legacy_strongbranchcb(p, args, kwargs);
}

}  // namespace korvex::legacy
