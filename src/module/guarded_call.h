// The guarded library call: every library call on a problem, its nonlinear companion or a
// branching object goes through it. The pending Python error (if any) is set aside, the
// interpreter is released for exactly the library call, the error is put back, the busy code
// becomes InterfaceError, an exception raised by a solver callback during the call is
// re-raised, and a success during which a Python error appeared becomes code 884. While the
// library runs, the call is listed among the running calls (module/running_calls.h): the exit
// handler stops it before the interpreter ends, and Ctrl-C on the main thread stops a long
// operation and raises KeyboardInterrupt (code 884) once the interpreter is back.
//
//   guarded_call(KRVNchgobjsense, "KRVNchgobjsense", prob, sense)
//
// The handle is chosen by the library function's first parameter: KRVNprob -> prob->prob,
// KNLPprob -> prob->knlp, KRVNbranchobject -> bo->handle (callback exceptions are re-raised
// on the branching object's owning problem).
//
// module/guarded_gen.h is generated from krvn.h by gen_guarded.py and adds, for every library
// function that takes a handle, guarded_call_<Function>(owner, arguments...) with the
// function's own parameter types, and the per-signature names guarded_call_<sig>,
// guarded_call_knlp_<sig>, guarded_call_bo_<sig> (fn, name, owner, arguments...).
#pragma once

#include <Python.h>

#include "krvn.h"
#include "module/errors.h"
#include "module/handle_owners.h"
#include "module/running_calls.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace korvex {

/// The library's code for an object in use by a running solve on another thread.
constexpr int kBusyCode = 1056;
/// The module's code for a library success during which a Python error appeared.
constexpr int kPythonErrorCode = 884;

/// Sets the busy InterfaceError for a call named `name` (a library function or a method) made
/// while another thread uses the object.
void raise_busy_error(const char *name);

namespace guarded_detail {

/// Steps after the library call. `set_aside` holds the error stashed before the call.
int finish(int result, StashSlot *set_aside, const char *name, ProblemObject *owner) noexcept;

template <class H, class Fn, class... A>
int call(Fn fn, const char *name, H handle, ProblemObject *owner, A &&...args)
{
    StashSlot set_aside = nullptr;
    if (PyErr_Occurred())
        stash_pending_error(&set_aside);
    RunningCall running(handle, reinterpret_cast<void (*)()>(fn));
    PyThreadState *state = PyEval_SaveThread();
    running.enter();
    int result = fn(handle, std::forward<A>(args)...);
    running.leave();
    waits_if_ended([state] { PyEval_RestoreThread(state); });
    result = finish(result, &set_aside, name, owner);
    return running.raise_caught_signal() ? kPythonErrorCode : result;
}

/// Argument class letter of a library parameter type: i int32, d double, c char, p pointer or
/// 64-bit integer.
template <class T>
constexpr char arg_class()
{
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, int>)
        return 'i';
    else if constexpr (std::is_same_v<U, double>)
        return 'd';
    else if constexpr (std::is_same_v<U, char>)
        return 'c';
    else if constexpr (std::is_pointer_v<U> || std::is_same_v<U, int64_t>)
        return 'p';
    else
        return '?';
}

/// True when the parameter classes spell `letters` (expanded, one letter per parameter).
template <class... P>
constexpr bool signature_is(const char *letters)
{
    constexpr char classes[] = {arg_class<P>()..., '\0'};
    for (std::size_t i = 0;; ++i) {
        if (classes[i] != letters[i])
            return false;
        if (!classes[i])
            return true;
    }
}

}  // namespace guarded_detail

/// While an add call of the problem is open (problem/add_constraints.h) and not taking a step
/// of its own: true with ModelError set when `function` deletes, adds or replaces rows or
/// columns. The guarded call then returns kPythonErrorCode without calling the library.
bool refuse_during_add(ProblemObject *prob, const char *function);

template <class... P, class... A>
inline int guarded_call(int (*fn)(KRVNprob, P...), const char *name, ProblemObject *prob,
                        A &&...args)
{
    if (add_call_open(prob) && refuse_during_add(prob, name))
        return kPythonErrorCode;
    if (give_waiting_rows(prob, name) != 0)
        return kPythonErrorCode;
    return guarded_detail::call(fn, name, problem_handle(prob), prob, std::forward<A>(args)...);
}

template <class... P, class... A>
inline int guarded_call(int (*fn)(KNLPprob, P...), const char *name, ProblemObject *prob,
                        A &&...args)
{
    if (give_waiting_rows(prob, name) != 0)
        return kPythonErrorCode;
    return guarded_detail::call(fn, name, companion_handle(prob), prob, std::forward<A>(args)...);
}

template <class... P, class... A>
inline int guarded_call(int (*fn)(KRVNbranchobject, P...), const char *name, BranchobjObject *bo,
                        A &&...args)
{
    if (give_waiting_rows(branchobj_owner(bo), name) != 0)
        return kPythonErrorCode;
    return guarded_detail::call(fn, name, branchobj_handle(bo), branchobj_owner(bo),
                                std::forward<A>(args)...);
}

}  // namespace korvex

#include "module/guarded_gen.h"
