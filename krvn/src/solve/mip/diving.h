// Diving (a primal heuristic): from a node's relaxation, bounds of fractional integer columns
// are tightened one at a time and the relaxation solved again, until its point is integral or
// rounds to a feasible point, the relaxation becomes infeasible twice in a row (one
// backtrack: the last bound flipped), its value reaches the cutoff, or the simplex iteration
// budget is spent.
//
// Without a guide the column of least fractionality is rounded to its nearest integer
// (fractional diving); with a guide (the incumbent) the column closest to the guide's value is
// rounded towards it (guided diving). The relaxation holds every row of the model, delayed
// ones included.
#pragma once

#include "interfaces/highs_c_api.h"
#include "solve/backend.h"
#include "solve/branching.h"
#include "solve/highs_instance.h"
#include "solve/mip/model_view.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace krvn {
namespace mip {

struct DiveSettings {
    int64_t iteration_limit = 10000;  // simplex iterations of the whole dive
    double int_tol = 1e-6, feas_tol = 1e-6;
    double cutoff = INFINITY;                    // minimisation form: stop at relaxations this bad
    const std::vector<double> *guide = nullptr;  // guided diving towards this point
    const std::atomic<int> *stop = nullptr;
    int threads = 0;  // as HighsInstance::run
};

struct DiveResult {
    bool found = false;
    std::vector<double> x;   // feasible integral point (model's columns)
    double value = 0.0;      // its objective, problem's own sense
    int lps = 0;             // relaxations solved
    int64_t iterations = 0;  // simplex iterations
};

// The columns a dive rounds next, best first, at most k, and their directions: none when x is
// integral.
struct DivePick {
    int col;
    bool up;
};
std::vector<DivePick> dive_picks(const ModelView &view, const std::vector<double> &x,
                                 const std::vector<double> *guide, double int_tol, size_t k);
// The column a dive rounds next and the direction (up): -1 when x is integral.
int dive_pick(const ModelView &view, const std::vector<double> &x, const std::vector<double> *guide,
              double int_tol, bool &up);

// Dives from the node with column bounds [lb, ub] whose relaxation has point x0 (linear
// models of continuous, binary and integer columns only; others find nothing).
// One run of the relaxation the backend holds within what is left of `limit` simplex
// iterations, counted in res: the model status (an iteration limit when nothing is left).
HighsInt run_within(HighsInstance &inst, int threads, int64_t limit, DiveResult &res);

DiveResult dive(const SolveInput &in, const ModelView &view, const std::vector<double> &lb,
                const std::vector<double> &ub, const std::vector<double> &x0,
                const DiveSettings &set);

}  // namespace mip
}  // namespace krvn
