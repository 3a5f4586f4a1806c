// Built into the module of a development build only: the entry points of the deprecated
// nonlinear-solver kinds, reachable by name, so that a test can call one exactly as the
// nonlinear solver does; and the translation of the solver's tagged information values, so
// that a test can give it every tag, and the sizing of the slack buffer.
#include <Python.h>

#include "api/nonlinear/nonlinear_steps.h"
#include "callbacks/legacy_trampolines.h"
#include "module/errors.h"

extern "C" __attribute__((visibility("default"))) void *korvex_legacy_nonlinear_entry_point(
    int kind)
{
    return korvex::legacy_nonlinear_trampoline(kind);
}

// Call with the interpreter held (ctypes.PyDLL): the buffer size for a slack count reported by
// the solver, or null with the error set.
extern "C" __attribute__((visibility("default"))) PyObject *korvex_slack_count(long long count)
{
    return korvex::entry_frame<PyObject *>(
        nullptr, [&] { return PyLong_FromSize_t(korvex::nonlinear::slack_count(count)); });
}

// Call with the interpreter held (ctypes.PyDLL): the value, or null with the error set.
extern "C" __attribute__((visibility("default"))) PyObject *korvex_alltype_value(int tag, int i,
                                                                                 double d)
{
    KRVNalltype info{};
    info.tag = tag;
    if (tag == KRVN_ALLTYPE_DOUBLE)
        info.value.d = d;
    else
        info.value.i = i;
    return korvex::entry_frame<PyObject *>(nullptr,
                                           [&] { return korvex::nonlinear::alltype_value(info); });
}
