// Infeasibility repair: the least-penalty violation of rows and bounds that makes the problem
// feasible (the problem itself is not changed).
//
// Each row side and bound with preference p > 0 gets a violation variable v >= 0 (capped
// when a cap is given) with penalty v / p (linear) or v^2 / p (quadratic). Phase one
// minimises the total penalty; the optional phase two then optimises the original objective
// with the total penalty held at most (1 + delta) times its minimum. Quadratic penalties hold
// it by a quadratic row, which only the full solve takes (api/repair_models.h), except at
// delta 0, where each violation held at its phase-one value is the same condition.
// Only bounds of continuous and integer columns can be relaxed.
#pragma once

#include "solve/backend.h"

#include <vector>

namespace krvn {

struct RepairSpec {
    // Preferences (> 0: may be violated; 0: may not). Empty vectors: none may be.
    std::vector<double> le_pref;  // per row: its upper limit ('L', 'E', 'R' rows)
    std::vector<double> ge_pref;  // per row: its lower limit ('G', 'E', 'R' rows)
    std::vector<double> lb_pref;  // per column: its lower bound
    std::vector<double> ub_pref;  // per column: its upper bound
    // Largest violation allowed for each (empty: unlimited).
    std::vector<double> le_cap, ge_cap, lb_cap, ub_cap;
    bool quadratic = false;
    bool second_phase = false;
    double delta = 0.0;
};

struct RepairResult {
    // 0 solved, 1 the relaxed problem is infeasible, 2 it is unbounded, 3 the second phase
    // failed (the phase-one point is kept), 4 stopped or failed (see out.error; a stop
    // between the phases keeps the phase-one point).
    int status = 4;
    SolveOutput out;               // the point over the input's columns and rows (sol_status 2)
    double penalty = 0.0;          // minimum total penalty of phase one
    std::vector<double> row_viol;  // per row: distance of the activity from its limits
    std::vector<double> lb_viol, ub_viol;  // per column: amount below lb / above ub
};

// Whether the second phase needs a quadratic row (quadratic penalties with delta > 0):
// repair_infeasibility refuses such a spec.
inline bool second_phase_needs_quadratic_row(const RepairSpec &spec)
{
    return spec.quadratic && spec.second_phase && spec.delta > 0;
}

RepairResult repair_infeasibility(const SolveInput &in, const RepairSpec &spec,
                                  const SolveOptions &opt);

}  // namespace krvn
