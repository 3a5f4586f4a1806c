// Test-only extension _korvex_frametest: drives the module frame's native pieces (guarded call,
// raise_lib_error, entry frame, text copies, enumeration wrapping) that Python cannot reach
// directly before the problem methods exist. It is built beside the module, never installed,
// and shares the exception classes of the imported korvex._korvex.
#include <Python.h>

#include "api/solve/branchobj.h"
#include "krvn.h"
#include "module/allocator.h"
#include "module/enums.h"
#include "module/environment.h"
#include "module/errors.h"
#include "module/guarded_call.h"
#include "module/module_functions.h"
#include "module/opaque_types.h"
#include "module/state.h"
#include "problem/problem_object.h"

#include <nanobind/nanobind.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Hooks of the converters and views (convert_hooks.cpp), when that file is built in.
__attribute__((weak)) int convert_hooks_init(PyObject *module);
// Hooks on problems of the package (resync_hooks.cpp), when that file is built in.
__attribute__((weak)) int resync_hooks_init(PyObject *module);
// Hooks of the lower-case API's argument layer (legacy_hooks.cpp), when that file is built in.
__attribute__((weak)) int legacy_hooks_init(PyObject *module);

using namespace korvex;

namespace {

PyObject *fetch_pending();

// ---- Problems -----------------------------------------------------------------------------

// A problem record with a live library pair (the caller has started the environment).
PyObject *hook_new_problem(PyObject *, PyObject *)
{
    auto *p = reinterpret_cast<ProblemObject *>(problem_type.tp_alloc(&problem_type, 0));
    if (!p)
        return nullptr;
    p->cached_control_12013 = -1;
    if (KRVNcreateprob(&p->prob) != 0 || KNLPcreateprob(&p->knlp, &p->prob) != 0) {
        raise_lib_error(nullptr, nullptr);
        Py_DECREF(p);
        return nullptr;
    }
    p->pending_cell = new StashSlot(nullptr);
    return reinterpret_cast<PyObject *>(p);
}

ProblemObject *as_problem(PyObject *obj)
{
    if (!PyObject_TypeCheck(obj, &problem_type)) {
        PyErr_SetString(PyExc_TypeError, "expected a problem of the test hooks");
        return nullptr;
    }
    return reinterpret_cast<ProblemObject *>(obj);
}

PyObject *hook_destroy_problem(PyObject *, PyObject *arg)
{
    ProblemObject *p = as_problem(arg);
    if (!p)
        return nullptr;
    if (p->knlp)
        KNLPdestroyprob(p->knlp);
    if (p->prob)
        KRVNdestroyprob(p->prob);
    p->knlp = nullptr;
    p->prob = nullptr;
    if (p->pending_cell) {
        drop_stashed_error(p->pending_cell);
        delete p->pending_cell;
        p->pending_cell = nullptr;
    }
    Py_RETURN_NONE;
}

// A failing library call on the problem, reported the way every problem method reports it.
PyObject *hook_fail_on_problem(PyObject *, PyObject *arg)
{
    ProblemObject *p = as_problem(arg);
    if (!p)
        return nullptr;
    int col = 7;
    char type = 'U';
    double value = 1.0;
    int rc = guarded_call_KRVNchgbounds(p, 1, &col, &type, &value);
    PyObject *result = rc == 0 ? new_none_ref() : nullptr;
    raise_lib_error(arg, result);
    return result;
}

PyObject *hook_raise_lib_error(PyObject *, PyObject *arg)
{
    raise_lib_error(arg == Py_None ? nullptr : arg, nullptr);
    return nullptr;
}

// ---- Guarded call with stand-in library functions ------------------------------------------

int g_result = 0;        // what the stand-in returns
int g_raise_during = 0;  // 1: a handler leaves a Python error; 2: a callback parks one
ProblemObject *g_problem = nullptr;

int standin_library_call(KRVNprob, int)
{
    if (g_raise_during) {
        // What a message handler or a callback entry point does on the calling thread.
        PyGILState_STATE gil = PyGILState_Ensure();
        PyErr_SetString(PyExc_KeyError, "raised during the call");
        if (g_raise_during == 2)
            stash_pending_error(g_problem->pending_cell);
        PyGILState_Release(gil);
    }
    return g_result;
}

// guarded(problem, result, raise_during, pending_before) -> (returned code, pending or None)
PyObject *hook_guarded(PyObject *, PyObject *args)
{
    PyObject *obj;
    int pending_before = 0;
    if (!PyArg_ParseTuple(args, "Oiii", &obj, &g_result, &g_raise_during, &pending_before))
        return nullptr;
    ProblemObject *p = as_problem(obj);
    if (!p)
        return nullptr;
    g_problem = p;
    if (pending_before)
        PyErr_SetString(PyExc_ValueError, "pending before the call");
    int rc = guarded_call_i(standin_library_call, "KRVNstandin", p, 0);
    return Py_BuildValue("(iN)", rc, fetch_pending());
}

// ---- Entry frame ----------------------------------------------------------------------------

PyObject *hook_throw(PyObject *, PyObject *arg)
{
    const char *kind = PyUnicode_AsUTF8(arg);
    if (!kind)
        return nullptr;
    std::string k(kind);
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        if (k == "python") {
            PyErr_SetString(PyExc_KeyError, "carried");
            throw nanobind::python_error();
        }
        if (k == "bad_alloc")
            throw std::bad_alloc();
        if (k == "invalid_argument")
            throw std::invalid_argument("invalid");
        if (k == "domain_error")
            throw std::domain_error("domain");
        if (k == "length_error")
            throw std::length_error("length");
        if (k == "range_error")
            throw std::range_error("range");
        if (k == "out_of_range")
            throw std::out_of_range("out of range");
        if (k == "overflow_error")
            throw std::overflow_error("overflow");
        if (k == "runtime_error")
            throw std::runtime_error("runtime");
        if (k == "nb_index_error")
            throw nanobind::index_error("nb index");
        if (k == "int")
            throw 42;
        Py_RETURN_NONE;
    });
}

// ---- Text copies, allocator, enumerations ---------------------------------------------------

PyObject *hook_str2cstr(PyObject *, PyObject *arg)
{
    char *copy = static_cast<char *>(std::malloc(4));
    std::strcpy(copy, "old");
    PyObject *keep = nullptr;
    const char *text = conv_str2cstr(arg, &copy, &keep);
    PyObject *result = nullptr;
    if (text)
        result = Py_BuildValue("(yy)", text, copy);
    Py_XDECREF(keep);
    void *block = copy;
    module_allocator.free(&block);
    return result;
}

PyObject *hook_alloc_zero(PyObject *, PyObject *)
{
    void *block = reinterpret_cast<void *>(1);
    int rc = module_allocator.alloc(0, &block);
    module_allocator.free(&block);
    return PyLong_FromLong(rc);
}

PyObject *hook_wrap(PyObject *, PyObject *args)
{
    const char *cls;
    PyObject *value;
    if (!PyArg_ParseTuple(args, "sO", &cls, &value))
        return nullptr;
    Py_INCREF(value);
    return wrap_in_enum_class(cls, value);
}

PyObject *hook_enum_class_of(PyObject *, PyObject *arg)
{
    const char *name = enum_class_name_of_id(static_cast<int32_t>(PyLong_AsLong(arg)));
    if (PyErr_Occurred())
        return nullptr;
    if (!name)
        Py_RETURN_NONE;
    return PyUnicode_FromString(name);
}

PyObject *hook_genconstypes(PyObject *, PyObject *arg)
{
    return entry_frame<PyObject *>(nullptr, [&]() -> PyObject * {
        std::vector<int32_t> codes;
        Py_ssize_t n = PyList_Size(arg);
        for (Py_ssize_t i = 0; i < n; ++i)
            codes.push_back(static_cast<int32_t>(PyLong_AsLong(PyList_GET_ITEM(arg, i))));
        return conv_genconstypes2list(codes);
    });
}

PyObject *hook_is_integer(PyObject *, PyObject *arg)
{
    return PyBool_FromLong(is_integer_object(arg));
}

// ---- Message output -----------------------------------------------------------------------

PyObject *fetch_pending()
{
    PyObject *value = take_pending_exception();
    return value ? value : new_none_ref();
}

// Flushes sys.stdout with a ValueError pending; returns the error pending afterwards.
PyObject *hook_flush_with_pending(PyObject *, PyObject *)
{
    module_state.output_enabled = 1;
    PyErr_SetString(PyExc_ValueError, "pending before the flush");
    flush_python_stdout();
    module_state.output_enabled = 0;
    return fetch_pending();
}

// Delivers one message to a deprecated handler entry, on this thread (returns the error left
// pending, or None) or on a thread without a Python thread state (returns None).
PyObject *hook_deliver_message(PyObject *, PyObject *args)
{
    PyObject *entry;
    const char *msg;
    int on_thread;
    if (!PyArg_ParseTuple(args, "Ozp", &entry, &msg, &on_thread))
        return nullptr;
    int rc = 0;
    if (on_thread) {
        Py_BEGIN_ALLOW_THREADS std::thread worker(
            [&] { rc = msghandler_trampoline(nullptr, entry, nullptr, msg, 1, 2); });
        worker.join();
        Py_END_ALLOW_THREADS
    }
    else {
        rc = msghandler_trampoline(nullptr, entry, nullptr, msg, 1, 2);
    }
    PyObject *pending = fetch_pending();
    return Py_BuildValue("(iN)", rc, pending);
}

// ---- A solve in progress ----------------------------------------------------------------------

// What the probe saw from inside the first message of a running solve.
struct SolveProbe {
    ProblemObject *problem = nullptr;
    bool done = false;
    int in_use = -1;
    PyObject *free_result = nullptr;  // korvex.free() on the solving thread
    int other_rc = 0;                 // a library call from another thread
    PyObject *other_error = nullptr;
};

void probe_message(KRVNprob, void *data, const char *msg, int, int)
{
    auto *probe = static_cast<SolveProbe *>(data);
    if (!msg || probe->done)
        return;
    probe->done = true;
    PyGILState_STATE gil = PyGILState_Ensure();
    KRVNisprobinuse(probe->problem->prob, &probe->in_use);
    module_state.start_count = 1;
    module_state.live_problems = probe->problem;
    probe->free_result = stop_environment();
    if (!probe->free_result)
        probe->free_result = fetch_pending();
    module_state.live_problems = nullptr;
    module_state.start_count = 0;
    PyGILState_Release(gil);

    std::thread other([probe] {
        PyGILState_STATE g = PyGILState_Ensure();
        int col = 0;
        char type = 'U';
        double value = 1.0;
        probe->other_rc = guarded_call_KRVNchgbounds(probe->problem, 1, &col, &type, &value);
        probe->other_error = fetch_pending();
        PyGILState_Release(g);
    });
    other.join();
}

// Solves the (empty) problem and probes it from inside the solve:
// -> (solve result, in-use flag, free() result or error, other thread's code, its error)
PyObject *hook_probe_solve(PyObject *, PyObject *arg)
{
    ProblemObject *p = as_problem(arg);
    if (!p)
        return nullptr;
    SolveProbe probe;
    probe.problem = p;
    if (KRVNaddcbmessage(p->prob, probe_message, &probe, 0) != 0) {
        raise_lib_error(arg, nullptr);
        return nullptr;
    }
    int rc = guarded_call_KRVNlpoptimize(p, "");
    KRVNremovecbmessage(p->prob, probe_message, &probe);
    if (PyErr_Occurred())
        return nullptr;
    return Py_BuildValue("(iiNiN)", rc, probe.in_use,
                         probe.free_result ? probe.free_result : new_none_ref(), probe.other_rc,
                         probe.other_error);
}

PyMethodDef hook_methods[] = {
    {"probe_solve", hook_probe_solve, METH_O, nullptr},
    {"flush_with_pending", hook_flush_with_pending, METH_NOARGS, nullptr},
    {"deliver_message", hook_deliver_message, METH_VARARGS, nullptr},
    {"new_problem", hook_new_problem, METH_NOARGS, nullptr},
    {"destroy_problem", hook_destroy_problem, METH_O, nullptr},
    {"fail_on_problem", hook_fail_on_problem, METH_O, nullptr},
    {"raise_lib_error", hook_raise_lib_error, METH_O, nullptr},
    {"guarded", hook_guarded, METH_VARARGS, nullptr},
    {"throw", hook_throw, METH_O, nullptr},
    {"str2cstr", hook_str2cstr, METH_O, nullptr},
    {"alloc_zero", hook_alloc_zero, METH_NOARGS, nullptr},
    {"wrap", hook_wrap, METH_VARARGS, nullptr},
    {"enum_class_of", hook_enum_class_of, METH_O, nullptr},
    {"genconstypes", hook_genconstypes, METH_O, nullptr},
    {"is_integer", hook_is_integer, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef hook_def = {PyModuleDef_HEAD_INIT,
                        "_korvex_frametest",
                        nullptr,
                        -1,
                        hook_methods,
                        nullptr,
                        nullptr,
                        nullptr,
                        nullptr};

int borrow_class(PyObject *module, const char *name, PyObject **slot)
{
    *slot = PyObject_GetAttrString(module, name);
    return *slot ? 0 : -1;
}

}  // namespace

PyMODINIT_FUNC PyInit__korvex_frametest()
{
    PyObject *korvex_module = PyImport_ImportModule("korvex._korvex");
    if (!korvex_module)
        return nullptr;
    int rc = borrow_class(korvex_module, "ModelError", &ModelError) |
             borrow_class(korvex_module, "InterfaceError", &InterfaceError) |
             borrow_class(korvex_module, "SolverError", &SolverError) |
             borrow_class(korvex_module, "DeprecationWarning", &DeprecationWarning);
    Py_DECREF(korvex_module);
    if (rc != 0 || PyType_Ready(&problem_type) < 0 || PyType_Ready(&branchobj_type) < 0 ||
        PyType_Ready(&krvnobject_type) < 0 || PyType_Ready(&generic_type) < 0 ||
        init_integer_scalar_types() < 0)
        return nullptr;
    PyObject *module = PyModule_Create(&hook_def);
    if (module && convert_hooks_init && convert_hooks_init(module) < 0)
        Py_CLEAR(module);
    if (module && resync_hooks_init && resync_hooks_init(module) < 0)
        Py_CLEAR(module);
    if (module && legacy_hooks_init && legacy_hooks_init(module) < 0)
        Py_CLEAR(module);
    return module;
}
