// Hooks on problems of the package itself (korvex.problem objects): the resynchronisation of a
// problem's object lists after its library problem was replaced as a whole, which no method
// reaches while the library reads no problem files, the problem's library handles and the
// kinds its callback registry holds lists for.
#include <Python.h>

#include "module/errors.h"
#include "problem/problem_object.h"
#include "problem/registry.h"

#include <cstring>

using namespace korvex;

namespace {

// A korvex.problem of the package (its type object is the package module's, not this one's).
ProblemObject *package_problem(PyObject *obj)
{
    if (std::strcmp(Py_TYPE(obj)->tp_name, "korvex.problem") != 0) {
        PyErr_SetString(PyExc_TypeError, "expected a korvex.problem");
        return nullptr;
    }
    auto *p = reinterpret_cast<ProblemObject *>(obj);
    if (!p->prob) {
        PyErr_SetString(PyExc_ValueError, "problem has no library handle");
        return nullptr;
    }
    return p;
}

// resync(problem): the reset and rebuild that follow a whole-problem read or load.
PyObject *hook_resync(PyObject *, PyObject *obj)
{
    ProblemObject *p = package_problem(obj);
    if (!p)
        return nullptr;
    if (reset_model_objects(p, false) < 0 || rebuild_model_objects(p, false) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

// handles(problem) -> (optimizer handle, nonlinear companion handle) as integers.
PyObject *hook_handles(PyObject *, PyObject *obj)
{
    ProblemObject *p = package_problem(obj);
    if (!p)
        return nullptr;
    return Py_BuildValue("(NN)", PyLong_FromVoidPtr(p->prob), PyLong_FromVoidPtr(p->knlp));
}

// as_callback_problem(problem, owner): marks the problem as a callback's problem of `owner`
// (None clears the mark), as the callback layer does around a callback's temporary problem.
PyObject *hook_as_callback_problem(PyObject *, PyObject *args)
{
    PyObject *obj = nullptr, *owner = nullptr;
    if (!PyArg_ParseTuple(args, "OO", &obj, &owner))
        return nullptr;
    ProblemObject *p = package_problem(obj);
    if (!p)
        return nullptr;
    p->parent = owner == Py_None ? nullptr : package_problem(owner);
    if (owner != Py_None && !p->parent)
        return nullptr;
    Py_RETURN_NONE;
}

// callback_kinds(problem) -> the sorted kinds that have a list in the callback registry, with
// the length of each list: [(kind, entries), ...].
PyObject *hook_callback_kinds(PyObject *, PyObject *obj)
{
    ProblemObject *p = package_problem(obj);
    if (!p)
        return nullptr;
    if (!p->callbacks || !PyDict_Check(p->callbacks)) {
        PyErr_SetString(PyExc_ValueError, "problem has no callback registry");
        return nullptr;
    }
    PyObject *items = PyList_New(0);
    PyObject *key = nullptr, *value = nullptr;
    Py_ssize_t pos = 0;
    while (items && PyDict_Next(p->callbacks, &pos, &key, &value)) {
        PyObject *item = Py_BuildValue(
            "(On)", key, PyList_Check(value) ? PyList_GET_SIZE(value) : Py_ssize_t{-1});
        if (!item || PyList_Append(items, item) < 0)
            Py_CLEAR(items);
        Py_XDECREF(item);
    }
    if (items && PyList_Sort(items) < 0)
        Py_CLEAR(items);
    return items;
}

PyMethodDef resync_hook_methods[] = {
    {"callback_kinds", hook_callback_kinds, METH_O, nullptr},
    {"as_callback_problem", hook_as_callback_problem, METH_VARARGS, nullptr},
    {"resync", hook_resync, METH_O, nullptr},
    {"handles", hook_handles, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int resync_hooks_init(PyObject *module)
{
    return PyModule_AddFunctions(module, resync_hook_methods);
}
