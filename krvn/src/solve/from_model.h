// Flattens a problem's model store into the input of the solve engine.
#pragma once

#include "solve/backend.h"
#include "solve/multiobjective.h"

#include <memory>
#include <vector>

namespace krvn {

struct Model;

// The model with objective 0 (linear part, constant and quadratic part). Content the engine
// cannot solve yet (quadratic rows, piecewise-linear and general constraints, nonlinear
// formulas, more than one objective) is named in SolveInput::unsupported. The most recently
// stored MIP start becomes the starting MIP solution.
SolveInput to_solve_input(const Model &m);

// The objectives of the model for solve_lexicographic (coefficients, constant, priority,
// weight and tolerances of each). Use with to_solve_input(m, {1.0}) as the base problem.
std::vector<LinearObjective> linear_objectives(const Model &m);

// The same with the weighted sum of the linear objectives as objective (weights[k] for
// objective k, missing weights 0; objective 0's quadratic part enters with weights[0]).
// Nothing is reported unsupported because of the number of objectives.
SolveInput to_solve_input(const Model &m, const std::vector<double> &weights);

// Everything a solve of the model needs, copied out of the store (build it under the pair
// lock, run it without): the problem and, for several objectives, their list. The store itself
// is the input's source (input.source): no call may change it while the solve runs (structural
// and bound changes are refused then), so the job's large arrays can be released once the
// backend holds the problem. With `matrix_in_store` the matrix is not copied at all but left
// with the store (see SolveInput::source): for run_job(), or after own_matrix(job.input).
struct SolveJob {
    SolveInput input;                         // objective 0 (single objective)
    std::vector<LinearObjective> objectives;  // empty: single objective
    std::unique_ptr<InputSource> store;       // behind input.source
};

SolveJob make_job(const Model &m, bool matrix_in_store = false);

// Lets the solve of `job`, made from `m` with the matrix in the store, free the store's matrix
// while the backend runs on an exact copy of it, and lay it out again (packed) from that copy
// afterwards (InputSource::lend_rows). Only for a run during which nothing reads the model: no
// callback of the caller's may run meanwhile.
void lend_store_rows(SolveJob &job, Model &m);

// One objective: solve(); several: solve_lexicographic() with `levels` and `hooks`, the work
// counts summed over the levels. When the last level solved ends without a feasible point,
// the point of the level before it is returned (sol_status feasible, no duals).
SolveOutput run_job(SolveJob &job, const SolveOptions &opt, std::vector<SolveOutput> &levels,
                    const LevelHooks &hooks = {});

}  // namespace krvn
