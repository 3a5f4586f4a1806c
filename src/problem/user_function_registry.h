// A problem's registry of the Python callables of user() nodes given to the nonlinear solver.
#pragma once

#include <Python.h>

#include <cstdint>
#include <map>
#include <string>

namespace korvex {

struct UserFunctionEntry {
    PyObject *callable;  // strong reference
    int32_t index;       // the nonlinear solver's function index
    int32_t arity;       // number of arguments it was registered with
    int32_t op;          // NonlinearOp code 27 .. 29
    std::string name;    // the name the solver registered it under
};

/// Ordered by callable; one callable may be registered with several argument counts.
struct UserFunctionRegistry {
    std::multimap<PyObject *, UserFunctionEntry> entries;
};

/// Releases every callable and the registry; the field becomes null. Null is allowed.
inline void free_user_functions(UserFunctionRegistry **field) noexcept
{
    UserFunctionRegistry *reg = *field;
    *field = nullptr;
    if (!reg)
        return;
    for (auto &entry : reg->entries)
        Py_XDECREF(entry.second.callable);
    delete reg;
}

}  // namespace korvex
