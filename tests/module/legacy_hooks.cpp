// Hooks of _korvex_frametest for the argument layer of the lower-case API: the converters
// called directly on problems of the package, for what no registered method shows on its own
// (output lists, name buffers, simplex indices, element kinds no method passes yet).
#include <Python.h>

#include "module/errors.h"
#include "module/legacy_args.h"
#include "problem/problem_object.h"

#include <cstring>
#include <vector>

using namespace korvex;
using legacy::LegacyItemType;

namespace {

// A korvex.problem of the package, or None for no problem.
bool package_problem(PyObject *obj, ProblemObject **out)
{
    if (obj == Py_None) {
        *out = nullptr;
        return true;
    }
    if (std::strcmp(Py_TYPE(obj)->tp_name, "korvex.problem") != 0) {
        PyErr_SetString(PyExc_TypeError, "expected a korvex.problem or None");
        return false;
    }
    *out = reinterpret_cast<ProblemObject *>(obj);
    return true;
}

// legacy_obj2arr(problem, expected, obj, kind) -> (count, [elements]) or (expected, None).
PyObject *hook_obj2arr(PyObject *, PyObject *args)
{
    PyObject *prob_obj, *obj;
    long long expected;
    int kind;
    ProblemObject *p;
    if (!PyArg_ParseTuple(args, "OLOi", &prob_obj, &expected, &obj, &kind) ||
        !package_problem(prob_obj, &p))
        return nullptr;
    int64_t n = expected;
    legacy::LegacyArray array;
    const auto k = static_cast<LegacyItemType>(kind);
    if (legacy::conv_obj2arr(p, &n, obj, array.slot(), k) != 0)
        return nullptr;
    if (!array.as<void>())
        return Py_BuildValue("(LO)", static_cast<long long>(n), Py_None);
    PyObject *list = PyList_New(0);
    for (int64_t i = 0; list && i < n; ++i) {
        PyObject *item = nullptr;
        switch (k) {
        case LegacyItemType::Int64: item = PyLong_FromLongLong(array.as<int64_t>()[i]); break;
        case LegacyItemType::Double: item = PyFloat_FromDouble(array.as<double>()[i]); break;
        case LegacyItemType::Char:
        case LegacyItemType::ByteInt: item = PyLong_FromLong(array.as<signed char>()[i]); break;
        default: item = PyLong_FromLong(array.as<int32_t>()[i]); break;
        }
        if (!item || PyList_Append(list, item) < 0)
            Py_CLEAR(list);
        Py_XDECREF(item);
    }
    if (!list)
        return nullptr;
    return Py_BuildValue("(LN)", static_cast<long long>(n), list);
}

// legacy_arr2obj(problem, values, target, kind): writes the ints or floats of `values` (a list)
// into `target`; returns the target.
PyObject *hook_arr2obj(PyObject *, PyObject *args)
{
    PyObject *prob_obj, *values, *target;
    int kind;
    ProblemObject *p;
    if (!PyArg_ParseTuple(args, "OO!Oi", &prob_obj, &PyList_Type, &values, &target, &kind) ||
        !package_problem(prob_obj, &p))
        return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(values);
    std::vector<int32_t> ints(static_cast<size_t>(n) + 1);
    std::vector<double> doubles(static_cast<size_t>(n) + 1);
    for (Py_ssize_t i = 0; i < n; ++i) {
        doubles[i] = PyFloat_AsDouble(PyList_GET_ITEM(values, i));
        ints[i] = static_cast<int32_t>(doubles[i]);
    }
    if (PyErr_Occurred())
        return nullptr;
    const auto k = static_cast<LegacyItemType>(kind);
    const void *array = k == LegacyItemType::Double ? static_cast<const void *>(doubles.data())
                                                    : static_cast<const void *>(ints.data());
    PyObject *slot = target;
    if (legacy::conv_arr2obj(p, n, array, &slot, k) != 0)
        return nullptr;
    return Py_NewRef(target);
}

// legacy_namebuf(seq, n) -> the names the buffer holds.
PyObject *hook_namebuf(PyObject *, PyObject *args)
{
    PyObject *seq;
    Py_ssize_t n;
    if (!PyArg_ParseTuple(args, "On", &seq, &n))
        return nullptr;
    std::vector<char> buffer;
    if (legacy::conv_seq2namebuf(seq, n, buffer) != 0)
        return nullptr;
    PyObject *list = PyList_New(0);
    for (size_t pos = 0; list && pos < buffer.size(); pos += std::strlen(&buffer[pos]) + 1) {
        PyObject *name = PyUnicode_FromString(&buffer[pos]);
        if (!name || PyList_Append(list, name) < 0)
            Py_CLEAR(list);
        Py_XDECREF(name);
    }
    return list;
}

// legacy_simplex(problem, k) -> the constraint or variable of simplex index k.
PyObject *hook_simplex(PyObject *, PyObject *args)
{
    PyObject *prob_obj;
    long long k;
    ProblemObject *p;
    if (!PyArg_ParseTuple(args, "OL", &prob_obj, &k) || !package_problem(prob_obj, &p))
        return nullptr;
    return legacy::conv_simplexidx2obj(p, k);
}

// legacy_missing(*names): raises the missing-argument error.
PyObject *hook_missing(PyObject *, PyObject *args)
{
    std::vector<const char *> names;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args); ++i) {
        names.push_back(PyUnicode_AsUTF8(PyTuple_GET_ITEM(args, i)));
        if (!names.back())
            return nullptr;
    }
    names.push_back(nullptr);
    return legacy::raise_missing_kwlist_args(names.data(), 0, static_cast<int>(names.size() - 1));
}

PyMethodDef legacy_hook_methods[] = {
    {"legacy_obj2arr", hook_obj2arr, METH_VARARGS, nullptr},
    {"legacy_arr2obj", hook_arr2obj, METH_VARARGS, nullptr},
    {"legacy_namebuf", hook_namebuf, METH_VARARGS, nullptr},
    {"legacy_simplex", hook_simplex, METH_VARARGS, nullptr},
    {"legacy_missing", hook_missing, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int legacy_hooks_init(PyObject *module)
{
    return PyModule_AddFunctions(module, legacy_hook_methods);
}
