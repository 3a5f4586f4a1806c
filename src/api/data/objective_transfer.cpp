/*
 * Guards the nonlinear main objective: the two refusals return at once when the objective is
 * linear and otherwise raise a ModelError and throw it, while the drop step turns a nonzero
 * removal result into the pending Python exception.
 */
#include "api/data/objective_transfer.h"

#include "module/errors.h"
#include "problem/adders.h"
#include "problem/problem_object.h"

#include <algorithm>

namespace korvex {

void refuse_further_objective(ProblemObject *p)
{
    if (!p->nonlinear_objective)
        return;
    model_error(
        "Quadratic and nonlinear objectives are not supported in multi-objective "
        "problems");
    throw_pending();
}

void refuse_transfer_cost(ProblemObject *p, const std::vector<int32_t> &colind)
{
    // The flag is tested first, so a linear objective costs no search of colind.
    if (!p->nonlinear_objective ||
        std::find(colind.begin(), colind.end(), p->transfer_column) == colind.end())
        return;
    model_error(
        "Cannot change the objective coefficient of the column that carries the "
        "nonlinear objective");
    throw_pending();
}

void drop_objective_transfer(ProblemObject *p)
{
    if (remove_objective_transfer(p) != 0)
        throw_pending();
}

}  // namespace korvex
