#include "module/environment.h"

#include "krvn.h"
#include "module/allocator.h"
#include "module/controls.h"
#include "module/errors.h"
#include "module/state.h"
#include "module/thread_state.h"
#include "problem/problem_object.h"

#include <cstring>
#include <vector>

namespace korvex {

namespace {

// The library's description of a failed start is at most 2047 bytes.
constexpr int kStartErrorBytes = 2048;

int message_handler(void *object, void *, void *, const char *msg, int, int msgnumber)
{
    const char *type_name = nullptr;
    if (object && KRVNgetobjecttypename(object, &type_name) == 0 && type_name &&
        std::strcmp(type_name, "KRVNprob") == 0)
        return 0;  // each problem echoes its own messages
    if (msgnumber <= 0) {
        flush_python_stdout();
        return 0;
    }
    PyGILState_STATE gil = ensure_interpreter();
    if (module_state.output_enabled && msg)
        waits_if_ended([msg] { PySys_FormatStdout("%s\n", msg); });
    PyGILState_Release(gil);
    return 0;
}

void raise_start_error()
{
    int code = 0;
    char text[kStartErrorBytes] = {};
    KRVN_ge_getlasterror(&code, text, kStartErrorBytes, nullptr);
    PyErr_SetString(InterfaceError,
                    text[0] ? text : "Unidentified error associated with the global environment");
}

// True when some live problem is being used by the library (a solve on another thread, or
// the caller is inside one of its callbacks).
bool any_problem_in_use()
{
    for (ProblemObject *p = module_state.live_problems; p; p = p->live_next) {
        int in_use = 0;
        if (!p->parent && p->prob && KRVNisprobinuse(p->prob, &in_use) == 0 && in_use)
            return true;
    }
    return false;
}

void stop_once()
{
    if (module_state.start_count == 1) {
        KRVN_ge_removecbmsghandler(message_handler, nullptr);
        // Temporary callback problems only borrow their parents' handles. Each problem is
        // held while it is torn down: dropping what it holds (an exception a callback parked
        // on it, whose traceback may hold the problem itself) can release the last reference
        // to it, or to others of the list.
        std::vector<PyObject *> held;
        for (ProblemObject *p = module_state.live_problems; p; p = p->live_next)
            if (!p->parent)
                held.push_back(Py_NewRef(reinterpret_cast<PyObject *>(p)));
        for (PyObject *obj : held)
            teardown_problem(reinterpret_cast<ProblemObject *>(obj));
        for (PyObject *obj : held)
            Py_DECREF(obj);
    }
    KNLPfree();
    KRVNfree();
    if (module_state.start_count > 0)
        --module_state.start_count;
}

}  // namespace

int start_environment(const char *text, int force)
{
    if (!force && module_state.start_count >= 1)
        return 0;
    const bool first = module_state.start_count == 0;
    ++module_state.start_count;

    if (KRVNinit(text && *text ? text : nullptr) != 0) {
        if (module_state.start_count > 0)
            --module_state.start_count;
        raise_start_error();
        return -1;
    }
    bool nlp_started = false;
    if (KNLPinit() != 0) {
        PyErr_SetString(InterfaceError, "Error initializing KNLP environment");
    }
    else {
        nlp_started = true;
        if (first)
            KRVN_ge_addcbmsghandler_printonly(message_handler, nullptr, 1);
        if (seed_control_tables(1) == 0)
            return 0;
    }

    // Undo this start; the failing step's exception stays pending.
    if (first && nlp_started)
        KRVN_ge_removecbmsghandler(message_handler, nullptr);
    if (nlp_started)
        KNLPfree();
    KRVNfree();
    if (module_state.start_count > 0)
        --module_state.start_count;
    return -1;
}

PyObject *stop_environment(PyObject *, PyObject *)
{
    if (module_state.start_count == 0)
        Py_RETURN_FALSE;
    if (module_state.start_count == 1 && any_problem_in_use()) {
        PyErr_SetString(InterfaceError,
                        "Cannot free the Korvex environment while a problem is being solved");
        return nullptr;
    }
    stop_once();
    return PyBool_FromLong(module_state.start_count > 0);
}

void stop_environment_completely()
{
    while (module_state.start_count > 0)
        stop_once();
}

void flush_python_stdout()
{
    PyGILState_STATE gil = ensure_interpreter();
    if (module_state.output_enabled) {
        // The flush runs Python code: keep the caller's pending error out of its way.
        SavedError saved;
        PyObject *out = PySys_GetObject("stdout");
        if (out && out != Py_None) {
            PyObject *result =
                waits_if_ended([out] { return PyObject_CallMethod(out, "flush", nullptr); });
            if (result)
                Py_DECREF(result);
            else
                PyErr_Clear();
        }
    }
    PyGILState_Release(gil);
}

int seed_control_tables(int report_failure)
{
    Py_ssize_t built = PyDict_Size(module_state.attribute_name_table);
    if (built < 0)
        return -1;
    if (built > 0)
        return 0;
    if (build_name_tables(report_failure) != 0)
        return -1;
    PyObject *one = PyLong_FromLong(1);
    if (!one)
        return -1;
    auto *controls = reinterpret_cast<ControlObject *>(module_state.module_controls);
    int rc = PyDict_SetItemString(controls->dict, "knlp_postsolve", one) == 0 &&
                     PyDict_SetItemString(module_state.module_defaults, "knlp_postsolve", one) == 0
                 ? 0
                 : -1;
    Py_DECREF(one);
    return rc;
}

PyObject *module_init(PyObject *, PyObject *args)
{
    PyObject *arg = Py_None;
    if (!PyArg_ParseTuple(args, "|O:_init", &arg))
        return nullptr;
    const char *text = nullptr;
    if (arg != Py_None) {
        if (!PyUnicode_Check(arg)) {
            PyErr_SetString(InterfaceError, "The argument of _init must be None or a str");
            return nullptr;
        }
        text = conv_str2cstr(arg, nullptr, nullptr);
        if (!text)
            return nullptr;
    }
    if (start_environment(text, 1) != 0) {
        raise_lib_error(nullptr, nullptr);
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace korvex
