// The in-use mark of a problem. A method of korvex.problem is several steps (read counts, append
// placeholder objects, call the library with the interpreter released, set types and names, cut
// back on failure); the mark is taken before its first step and dropped after its last, so no
// other thread can enter the problem in between. Another thread is refused at once with the
// busy InterfaceError, as the library refuses it during a solve. The holding thread may enter
// again (callbacks and user functions run on the solving thread call methods of the problem);
// the mark counts the depth.
//
// The mark is plain data: it is only read and changed with the interpreter held.
//
//   ProblemHold hold(self, "addVariable");
//   if (!hold)
//       return nullptr;  // the busy InterfaceError is set
#pragma once

#include <Python.h>

namespace korvex {

struct ProblemObject;  // problem/problem_object.h; the mark is kept in problem_hold.cpp

class ProblemHold {
public:
    /// Takes the mark of `self` (a korvex.problem) for the calling thread, or sets the busy
    /// InterfaceError naming `method` when another thread holds it.
    ProblemHold(PyObject *self, const char *method)
        : ProblemHold(reinterpret_cast<ProblemObject *>(self), method)
    {
    }
    /// The same for a problem record; a null problem (an object of no problem) holds nothing
    /// and succeeds. A null `method` refuses without setting the error.
    ProblemHold(ProblemObject *prob, const char *method);
    ~ProblemHold();
    ProblemHold(const ProblemHold &) = delete;
    ProblemHold &operator=(const ProblemHold &) = delete;
    explicit operator bool() const { return ok_; }

private:
    ProblemObject *held_ = nullptr;
    bool ok_ = true;
};

/// Whether a thread other than the calling one holds the mark of `prob` (null: no).
bool held_by_another_thread(const ProblemObject *prob);

/// Runs `body` (returning a new reference or null) with the mark of `self` held.
template <class F>
PyObject *with_problem_held(PyObject *self, const char *method, F &&body)
{
    ProblemHold hold(self, method);
    if (!hold)
        return nullptr;
    return body();
}

/// The busy InterfaceError naming `name` (module/guarded_call.h).
void raise_busy_error(const char *name);

/// The same; a refusal is named by `name()`, which is only evaluated then (the library
/// function the method calls first depends on its arguments).
template <class N, class F>
PyObject *with_problem_held_named(PyObject *self, N &&name, F &&body)
{
    ProblemHold hold(self, nullptr);
    if (!hold) {
        raise_busy_error(name());
        return nullptr;
    }
    return body();
}

/// The problem of a linked variable, constraint or set, null for an unlinked or deleted one
/// (or another object). Setting or reading an attribute of a linked object holds its problem:
/// the change or read is a library call on the object's column, row or set index, which
/// another thread's method may be renumbering.
ProblemObject *owning_problem(PyObject *object);

/// Runs `read` (returning a new reference or null) with the mark of the problem of `object`
/// held (nothing is held for an unlinked or deleted object). The object's index and the
/// library's answer for that index then belong together: another thread renumbers objects
/// only under the mark, and is refused meanwhile, as this read is while another thread's
/// method runs.
template <class F>
PyObject *read_with_owner_held(PyObject *object, const char *what, F &&read)
{
    ProblemHold hold(owning_problem(object), what);
    if (!hold)
        return nullptr;
    return read();
}

}  // namespace korvex
