// The problem's side of module/handle_owners.h.
#include "module/handle_owners.h"

#include "problem/problem_object.h"

namespace korvex {

KRVNprob problem_handle(const ProblemObject *prob) { return prob->prob; }

KNLPprob companion_handle(const ProblemObject *prob) { return prob->knlp; }

bool add_call_open(const ProblemObject *prob)
{
    return prob->open_add || (prob->parent && prob->parent->open_add);
}

bool callback_raised(const ProblemObject *prob) { return has_callback_exception(prob); }

ProblemObject *as_problem(PyObject *obj)
{
    return obj && PyObject_TypeCheck(obj, &problem_type) ? reinterpret_cast<ProblemObject *>(obj)
                                                          : nullptr;
}

}  // namespace korvex
