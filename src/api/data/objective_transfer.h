// The objective methods of korvex.problem beside a nonlinear main objective, whose nonlinear
// part is carried by the transfer row and column (problem/add_objectives.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace korvex {

struct ProblemObject;

/// ModelError "Quadratic and nonlinear objectives are not supported in multi-objective
/// problems" while the main objective is nonlinear: no further objective may be made or
/// changed.
void refuse_further_objective(ProblemObject *p);

/// ModelError when a change of objective 0 names the transfer column: its cost of 1 is what
/// makes the transfer row the objective, so changing it would change the objective's meaning.
void refuse_transfer_cost(ProblemObject *p, const std::vector<int32_t> &colind);

/// After the library deleted objective 0: the transfer row and column go too (nothing when the
/// objective is linear). A failure throws its exception; objective 0 is deleted already.
void drop_objective_transfer(ProblemObject *p);

}  // namespace korvex
