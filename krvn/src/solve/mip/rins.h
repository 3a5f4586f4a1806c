// Relaxation-induced neighbourhood search (a primal heuristic): the integer columns on which
// a relaxation's point and the incumbent agree are fixed to the incumbent's values, and the
// rest of the model is solved as a MIP by HiGHS with a node and time limit. Its best point
// better than the incumbent is the result.
#pragma once

#include "solve/backend.h"
#include "solve/mip/model_view.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace krvn {
namespace mip {

struct RinsSettings {
    int64_t node_limit = 500;
    double time_limit = 5.0;       // seconds
    double min_fixed_share = 0.3;  // of the integer columns; fewer agreeing: no run
    double int_tol = 1e-6, feas_tol = 1e-6;
    const std::atomic<int> *stop = nullptr;
    int threads = 0;
};

struct RinsResult {
    bool ran = false;
    bool found = false;
    std::vector<double> x;  // better than the incumbent, feasible (model's columns)
    double value = 0.0;     // problem's own sense
    int fixed = 0;          // integer columns fixed
    int64_t nodes = 0;
};

// The incumbent `inc` (objective inc_value, problem's own sense) and the relaxation's point
// `relax`, both over the model's columns; linear models of continuous, binary and integer
// columns only.
RinsResult rins(const SolveInput &in, const ModelView &view, const std::vector<double> &relax,
                const std::vector<double> &inc, double inc_value, const RinsSettings &set);

}  // namespace mip
}  // namespace krvn
