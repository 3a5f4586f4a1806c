// The in-use mark of a problem (see module/problem_hold.h).
#include "module/problem_hold.h"

#include "model/constraint.h"
#include "model/sos.h"
#include "model/var.h"
#include "module/guarded_call.h"
#include "problem/problem_object.h"

namespace korvex {

// Marks the problem as used by this thread. Nested holds on the same thread only raise the depth,
// to 2 for a method called within another; a different thread is refused. A null problem holds
// nothing.
ProblemHold::ProblemHold(ProblemObject *p, const char *method)
{
    if (!p)
        return;
    const unsigned long me = PyThread_get_thread_ident();
    if (p->hold_depth > 0 && p->hold_thread != me) {
        if (method)  // else the caller names the refusal
            raise_busy_error(method);
        ok_ = false;
        return;
    }
    p->hold_thread = me;
    ++p->hold_depth;
    held_ = p;
}

ProblemHold::~ProblemHold()
{
    // Only the outermost hold clears the thread; a refused or null hold left held_ unset and
    // changes nothing.
    if (held_ && --held_->hold_depth == 0)
        held_->hold_thread = 0;
}

bool held_by_another_thread(const ProblemObject *prob)
{
    return prob && prob->hold_depth > 0 && prob->hold_thread != PyThread_get_thread_ident();
}

// Gives a borrowed pointer, or null when the object is unlinked, deleted or of another type.
ProblemObject *owning_problem(PyObject *object)
{
    if (is_var(object)) {
        VarObject *v = as_var(object);
        return var_is_deleted(v) ? nullptr : v->problem;
    }
    if (PyObject_TypeCheck(object, &constraint_type)) {
        ConstraintObject *c = as_constraint(object);
        return c->linked() ? c->problem() : nullptr;
    }
    if (PyObject_TypeCheck(object, &sos_type)) {
        auto *s = reinterpret_cast<SOSObject *>(object);
        // The deletion marker is not a real problem and must not reach callers.
        return s->problem == kDeletedProblem ? nullptr : s->problem;
    }
    return nullptr;
}

}  // namespace korvex
