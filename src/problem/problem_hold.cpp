// The in-use mark of a problem (see problem_hold.h).
#include "problem/problem_hold.h"

#include "module/guarded_call.h"

namespace korvex {

ProblemHold::ProblemHold(PyObject *self, const char *method) : held_(nullptr)
{
    auto *p = reinterpret_cast<ProblemObject *>(self);
    const unsigned long me = PyThread_get_thread_ident();
    if (p->hold_depth > 0 && p->hold_thread != me) {
        raise_busy_error(method);
        return;
    }
    p->hold_thread = me;
    ++p->hold_depth;
    held_ = p;
}

ProblemHold::~ProblemHold()
{
    if (held_ && --held_->hold_depth == 0)
        held_->hold_thread = 0;
}

bool held_by_other_thread(const ProblemObject *prob)
{
    return prob->hold_depth > 0 && prob->hold_thread != PyThread_get_thread_ident();
}

}  // namespace korvex
