// The problem's side of module/handle_owners.h.
#include "module/handle_owners.h"
#include "module/problem_hold.h"
#include "problem/problem_object.h"

namespace korvex {

KRVNprob problem_handle(const ProblemObject *prob)
{
    return prob->prob;
}

KNLPprob companion_handle(const ProblemObject *prob)
{
    return prob->knlp;
}

bool add_call_open(const ProblemObject *prob)
{
    return prob->open_add || (prob->parent && prob->parent->open_add);
}

int give_waiting_rows(ProblemObject *prob, const char *name)
{
    if (!prob)
        return 0;
    ProblemObject *home = prob->parent ? prob->parent : prob;
    if (!home->pending_known)
        return 0;
    if (home->pending_count == 0) {  // nothing to give: only the count is forgotten
        home->pending_known = 0;
        return 0;
    }
    // The rows change the library's row count and, when refused, the constraint list: the
    // thread that gives them holds the problem, as any method that changes the two does.
    ProblemHold hold(home, name);
    if (!hold)
        return -1;
    return flush_pending_rows(home);
}

bool callback_raised(const ProblemObject *prob)
{
    return has_callback_exception(prob);
}

ProblemObject *as_problem(PyObject *obj)
{
    return obj && PyObject_TypeCheck(obj, &problem_type) ? reinterpret_cast<ProblemObject *>(obj)
                                                         : nullptr;
}

}  // namespace korvex
