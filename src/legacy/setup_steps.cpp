// Argument steps of the deprecated control methods (see setup_steps.h).
#include "legacy/setup_steps.h"

#include "legacy/legacy_frame.h"
#include "module/controls.h"
#include "module/state.h"
#include "problem/problem_object.h"

namespace korvex::legacy {

KRVNprob control_source(PyObject *src)
{
    // Must come before the casts below, which treat src as a ProblemObject without any test of
    // their own.
    if (!is_problem(src)) {
        PyErr_SetString(ModelError, "A problem must be passed for copying controls");
        throw_pending();
    }
    // Runs before the handle is read; a nonzero result ends the call with the pending Python
    // error.
    if (give_waiting_rows(reinterpret_cast<ProblemObject *>(src), "KRVNcopycontrols") != 0)
        throw_pending();
    KRVNprob handle = reinterpret_cast<ProblemObject *>(src)->prob;
    if (!handle)
        frame::throw_not_initialized();
    return handle;
}

int control_id_by_name(PyObject *name)
{
    const char *text = PyUnicode_AsUTF8(name);
    if (!text)
        throw_pending();
    PyObject *entry = nullptr;
    if (lookup_control_key(module_state.control_name_table, name, &entry) != 0)
        throw_pending();
    // A lookup result of 0 does not mean the name was found: an unknown name is caught here by a
    // null entry. The first tuple item is the id.
    if (!entry || !PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) < 1) {
        PyErr_SetString(InterfaceError, "Incorrect control name");
        throw_pending();
    }
    const long id = PyLong_AsLong(PyTuple_GET_ITEM(entry, 0));
    // -1 alone could be a genuine value, so only a pending error marks a failed conversion.
    if (id == -1 && PyErr_Occurred())
        throw_pending();
    return static_cast<int>(id);
}

}  // namespace korvex::legacy
