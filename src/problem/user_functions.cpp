// korvex.user, the per-problem registry of user functions and the trampolines the nonlinear
// solver calls. A trampoline may run on any solver thread: it takes the interpreter, calls the
// Python function, and on failure parks the Python error on the owning problem (raised again
// by the call that started the solve) or reports it as unraisable, so that no error is ever
// left set on the thread; then it tells the solver that the evaluation failed.
#include "problem/user_functions.h"

#include "krvn.h"
#include "model/nonlinear.h"
#include "model/operands.h"
#include "module/errors.h"
#include "module/keyword_args.h"
#include "module/module_functions.h"
#include "module/thread_state.h"
#include "problem/problem_object.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvex {

namespace {

constexpr const char *kTrampolineName = "user function";

// The owning problem and companion handle of each registered entry. Entries are registry
// nodes whose addresses stay fixed; a registration always writes its entry's links, so links
// left behind by a freed registry are overwritten before the address is used again. Read and
// written with the interpreter held.
struct EntryLinks {
    ProblemObject *problem;
    KNLPprob knlp;
};
std::unordered_map<const UserFunctionEntry *, EntryLinks> &entry_links()
{
    static auto *links = new std::unordered_map<const UserFunctionEntry *, EntryLinks>();
    return *links;
}

EntryLinks links_of(const UserFunctionEntry *e)
{
    auto &links = entry_links();
    auto found = links.find(e);
    return found == links.end() ? EntryLinks{nullptr, nullptr} : found->second;
}

/// Parks the pending Python error (if any) of a failed call of a user function.
void park_error(const EntryLinks &links)
{
    relay_callback_exception(links.problem, kTrampolineName);
    if (PyErr_Occurred())
        write_unraisable(nullptr);
}

/// f(values..., extra...) with n values and, when `extra` is given, n more numbers.
PyObject *call_user_function(const UserFunctionEntry *e, const double *values, const double *extra,
                             bool with_extra)
{
    const Py_ssize_t n = e->arity;
    Ref args(PyTuple_New(with_extra ? 2 * n : n));
    if (!args)
        return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *x = PyFloat_FromDouble(values[i]);
        if (!x)
            return nullptr;
        PyTuple_SET_ITEM(args.get(), i, x);
    }
    if (with_extra) {
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *x = PyFloat_FromDouble(extra ? extra[i] : 0.0);
            if (!x)
                return nullptr;
            PyTuple_SET_ITEM(args.get(), n + i, x);
        }
    }
    return call_user_code([&] { return PyObject_Call(e->callable, args.get(), nullptr); });
}

double user_function_value(const double *values, void *data)
{
    auto *e = static_cast<const UserFunctionEntry *>(data);
    PyGILState_STATE gil = ensure_interpreter();
    double value = 0.0;
    bool ok;
    {
        Ref result(call_user_function(e, values, nullptr, false));
        ok = result && user_function_result(result.get(), &value) == 0;
    }
    const EntryLinks links = links_of(e);
    if (!ok)
        park_error(links);
    PyGILState_Release(gil);
    if (!ok && links.knlp)
        KNLPsetfunctionerror(links.knlp);
    return value;
}

int run_user_function_body(const UserFunctionEntry *e, const double *values, const double *deltas,
                           double *result, double *derivatives, bool with_deltas)
{
    Ref r(call_user_function(e, values, deltas, with_deltas));
    if (!r)
        return -1;
    const Py_ssize_t n = e->arity;
    if (deltas && (!PyTuple_Check(r.get()) || PyTuple_GET_SIZE(r.get()) < n + 1)) {
        PyErr_SetString(ModelError,
                        "User function must return a tuple containing result and all "
                        "derivatives");
        return -1;
    }
    double value;
    if (user_function_result(r.get(), &value) < 0)
        return -1;
    if (deltas) {
        // Derivatives for zero deltas may be left out (None or an int stands in their place).
        std::vector<double> d(static_cast<size_t>(n));
        std::vector<bool> given(static_cast<size_t>(n), false);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *item = PyTuple_GET_ITEM(r.get(), i + 1);
            if (deltas[i] == 0.0 && !PyFloat_Check(item))
                continue;
            double x = PyFloat_AsDouble(item);
            if (x == -1.0 && PyErr_Occurred())
                return -1;
            d[static_cast<size_t>(i)] = x;
            given[static_cast<size_t>(i)] = true;
        }
        for (Py_ssize_t i = 0; i < n; ++i)
            if (given[static_cast<size_t>(i)])
                derivatives[i] = d[static_cast<size_t>(i)];
    }
    *result = value;
    return 0;
}

int run_user_function(const double *values, const double *deltas, double *result,
                      double *derivatives, bool with_deltas, void *data)
{
    auto *e = static_cast<const UserFunctionEntry *>(data);
    PyGILState_STATE gil = ensure_interpreter();
    const bool ok =
        run_user_function_body(e, values, deltas, result, derivatives, with_deltas) == 0;
    if (!ok)
        park_error(links_of(e));
    PyGILState_Release(gil);
    return ok ? 0 : 1;
}

int user_function_always(const double *values, const double *deltas, double *result,
                         double *derivatives, void *data)
{
    return run_user_function(values, deltas, result, derivatives, false, data);
}

int user_function_ondemand(const double *values, const double *deltas, double *result,
                           double *derivatives, void *data)
{
    return run_user_function(values, deltas, result, derivatives, deltas != nullptr, data);
}

/// The registration code of a node's op: 28 and 29 as they are, anything else 27.
int32_t registration_code(int32_t code)
{
    if (code == static_cast<int32_t>(NonlinearOp::UserDerivatives) ||
        code == static_cast<int32_t>(NonlinearOp::UserDerivativesOnDemand))
        return code;
    return static_cast<int32_t>(NonlinearOp::UserNoDerivatives);
}

/// Name given to the solver: a Python function's __name__, "Func<address>" for any other
/// callable. The solver copies it.
int function_name(PyObject *f, std::string &name)
{
    if (PyFunction_Check(f)) {
        Ref text(PyObject_GetAttrString(f, "__name__"));
        if (!text)
            return -1;
        const char *utf8 = PyUnicode_Check(text.get()) ? PyUnicode_AsUTF8(text.get()) : nullptr;
        if (utf8) {
            name = utf8;
            return 0;
        }
        PyErr_Clear();
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Func%p", static_cast<void *>(f));
    name = buffer;
    return 0;
}

int ensure_registry(ProblemObject *prob)
{
    if (prob->userfuncs)
        return 0;
    prob->userfuncs = new (std::nothrow) UserFunctionRegistry();
    if (prob->userfuncs)
        return 0;
    PyErr_SetString(ModelError, "Out of memory");
    return -1;
}

/// Stores a copy of `proto` (callable, arity, op and name; its index is ignored) in the
/// problem's registry and registers it with the problem's nonlinear solver, the entry being
/// the trampoline's data. The registry takes a reference to the callable. Returns the stored
/// entry with the solver's index, or null with an error set.
UserFunctionEntry *add_library_registration(ProblemObject *prob, const UserFunctionEntry &proto)
{
    void *trampoline;
    int type;
    if (proto.op == static_cast<int32_t>(NonlinearOp::UserDerivatives)) {
        trampoline = reinterpret_cast<void *>(&user_function_always);
        type = KRVN_USERFUNC_DERIVATIVES;
    }
    else if (proto.op == static_cast<int32_t>(NonlinearOp::UserDerivativesOnDemand)) {
        trampoline = reinterpret_cast<void *>(&user_function_ondemand);
        type = KRVN_USERFUNC_DERIVATIVES;
    }
    else {
        trampoline = reinterpret_cast<void *>(&user_function_value);
        type = KRVN_USERFUNC_VALUE;
    }
    // The entry is stored before the solver learns of it, so that it exists for as long as the
    // solver may call the trampoline with it; a refused registration removes it again.
    auto &entries = prob->userfuncs->entries;
    auto it = entries.emplace(proto.callable, proto);
    UserFunctionEntry *entry = &it->second;
    entry->index = -1;
    try {
        entry_links()[entry] = EntryLinks{prob, prob->knlp};
    }
    catch (...) {
        entries.erase(it);
        throw;
    }
    int solver_index = -1;
    const int rc = KNLPadduserfunction(prob->knlp, entry->name.c_str(), type, entry->arity, 1, 0,
                                       trampoline, entry, &solver_index);
    if (rc != 0) {
        entries.erase(it);
        raise_lib_error(reinterpret_cast<PyObject *>(prob), nullptr);
        return nullptr;
    }
    Py_INCREF(entry->callable);  // released with the registry
    entry->index = solver_index;
    return entry;
}

PyObject *make_user_node(PyObject *args, PyObject *kwargs)
{
    PyObject *derivatives = nullptr;
    static const char *const keywords[] = {"derivatives", nullptr};
    parse_keywords_only(kwargs, "|$O", keywords, &derivatives);
    if (PyTuple_GET_SIZE(args) < 2) {
        PyErr_SetString(InterfaceError,
                        "korvex.user expects a function and at least one argument expression");
        return nullptr;
    }
    if (!PyCallable_Check(PyTuple_GET_ITEM(args, 0))) {
        PyErr_SetString(InterfaceError, "Invalid function passed to korvex.user");
        return nullptr;
    }
    NonlinearOp op = NonlinearOp::UserNoDerivatives;
    if (derivatives && PyUnicode_Check(derivatives)) {
        const char *text = PyUnicode_AsUTF8(derivatives);
        if (!text)
            return nullptr;
        const std::string mode = text;
        if (mode == "ondemand") {
            op = NonlinearOp::UserDerivativesOnDemand;
        }
        else if (mode == "always") {
            op = NonlinearOp::UserDerivatives;
        }
        else if (!mode.empty() && mode != "never") {
            PyErr_Format(InterfaceError, "Unknown value for argument derivatives: %s", text);
            return nullptr;
        }
    }
    else if (derivatives) {
        int truth = PyObject_IsTrue(derivatives);
        if (truth < 0)
            return nullptr;
        if (truth)
            op = NonlinearOp::UserDerivatives;
    }
    return make_nonlinear(true, op, args);
}

}  // namespace

int user_function_result(PyObject *result, double *out)
{
    PyObject *value = result;
    if (PyTuple_Check(result)) {
        if (PyTuple_GET_SIZE(result) == 0) {
            PyErr_SetString(ModelError, "User function returned an empty tuple");
            return -1;
        }
        value = PyTuple_GET_ITEM(result, 0);
    }
    double x = PyFloat_AsDouble(value);
    if (x == -1.0 && PyErr_Occurred())
        return -1;
    *out = x;
    return 0;
}

int register_user_function(ProblemObject *prob, PyObject *args, int32_t *index, int32_t code)
{
    if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 1 ||
        !PyCallable_Check(PyTuple_GET_ITEM(args, 0))) {
        PyErr_SetString(ModelError,
                        "Invalid user function, must specify at least one argument "
                        "(the user function itself)");
        return -1;
    }
    PyObject *f = PyTuple_GET_ITEM(args, 0);
    const auto arity = static_cast<int32_t>(PyTuple_GET_SIZE(args) - 1);
    code = registration_code(code);
    if (ensure_registry(prob) < 0)
        return -1;
    auto &entries = prob->userfuncs->entries;
    auto range = entries.equal_range(f);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second.arity == arity && it->second.op == code) {
            *index = it->second.index;
            return 0;
        }
    }
    std::string name;
    if (function_name(f, name) < 0)
        return -1;
    UserFunctionEntry *entry =
        add_library_registration(prob, UserFunctionEntry{f, -1, arity, code, std::move(name)});
    if (!entry)
        return -1;
    *index = entry->index;
    return 0;
}

int copy_user_functions(ProblemObject *src, ProblemObject *copy)
{
    if (!src->userfuncs || src->userfuncs->entries.empty())
        return 0;
    std::vector<const UserFunctionEntry *> order;
    for (const auto &item : src->userfuncs->entries)
        order.push_back(&item.second);
    std::sort(
        order.begin(), order.end(),
        [](const UserFunctionEntry *a, const UserFunctionEntry *b) { return a->index < b->index; });
    if (ensure_registry(copy) < 0)
        return -1;
    // The copy's solver hands out 1, 2, ... in registration order, so registering the source's
    // entries by index gives every formula token the same function in the copy. Indices are
    // never left out, so the run from 1 is the whole registry; should one ever be missing, the
    // entries after it stay unregistered (their tokens then name no callable function) rather
    // than line up with the wrong function.
    int32_t expected = 1;
    for (const UserFunctionEntry *e : order) {
        if (e->index != expected)
            break;
        UserFunctionEntry *entry = add_library_registration(copy, *e);
        if (!entry)
            return -1;
        if (entry->index != expected) {
            PyErr_Format(ModelError, "User function %s was given index %d in the copy, not %d",
                         entry->name.c_str(), static_cast<int>(entry->index),
                         static_cast<int>(expected));
            return -1;
        }
        ++expected;
    }
    return 0;
}

PyObject *fn_user(PyObject *, PyObject *args, PyObject *kwargs)
{
    return entry_frame<PyObject *>(nullptr, [&] { return make_user_node(args, kwargs); });
}

}  // namespace korvex
