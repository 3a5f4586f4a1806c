// Successive linear programming: local solutions of problems with nonlinear rows (formulas,
// coefficient formulas, quadratic rows, user functions) through a sequence of linearised
// subproblems solved by the solve engine.
#pragma once

#include "core/problem.h"
#include "cuts/pool.h"
#include "solve/backend.h"

#include <cstdint>

namespace krvn {
namespace slp {

// True when the model has content only the SLP solve handles (formulas or quadratic rows).
bool has_nonlinear_content(const Model &m);

// The shape of the model's quadratic objective for its sense: convex when minimising, concave
// when maximising (also when there is none), else not (the backend refuses it, the SLP solves
// it locally); unknown when too large to test densely.
enum class ObjectiveShape { Convex, Nonconvex, Unknown };
ObjectiveShape objective_shape(const Model &m);

// Solves the problem of `p` (body of a long operation, pair lock held; released while the
// subproblems and user functions run). A solution is reported OPTIMAL only when the model is
// recognised as convex (NlProblem::convex), otherwise FEASIBLE: the SLP finds local solutions.
// `opt` carries the subproblem settings (kind, method, limits, stop request). Stores the results
// and returns the failure of a failed solve (code 0: none; a user-function failure is code 2 "user
// function evaluation failed"). Problems it cannot take (several objectives) are refused by
// throwing, before anything is stored. `user_solutions`: the user solutions of a MIP solve, which
// its branch-and-bound completes, offers and reports (usersolnotify).
Error run(Problem &p, const SolveOptions &opt, std::vector<cuts::UserSolution> user_solutions = {});

// Nonlinear attributes of the last solve of `p` (zeros when it was not an SLP solve).
struct NlpResult {
    int status = 0;          // 12044: 1 (local) solution, 2 optimal (convex model),
                             // 3 locally infeasible, 4 infeasible, 5 unbounded,
                             // 6 unfinished, 0 failed/unstarted
    int64_t iterations = 0;  // 12045
    double objval = 0.0;     // 12179
};
NlpResult nlp_result(const Problem &p);

}  // namespace slp
}  // namespace krvn
