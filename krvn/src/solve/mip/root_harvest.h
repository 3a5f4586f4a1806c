// HiGHS's MIP solver run on the root model, for what it finds there: the cuts of its root LP
// (valid inequalities over our columns) and the feasible solutions its heuristics produce.
//
// Its presolve is off, so its model is ours column for column and the cut pool it hands over
// after root separation is over our columns. A node limit (default 1) keeps the run to the
// root. Only linear models of continuous, binary and integer columns without sets or
// indicators are run; anything else returns an empty harvest (ran = false).
//
// Validity of the cuts. HiGHS tightens its root domain with its incumbent (reduced-cost
// fixing, objective propagation, conflicts), so a cut found after it had a solution holds only
// for points better than that solution (pool_incumbent). Such cuts may be used once the caller
// has accepted an incumbent at least as good (cuts_usable): a solution the caller's callbacks
// or lazy constraints reject must not have shaped them. Every cut is also checked against the
// solutions found and the caller's known feasible points: one that cuts any of them off is
// dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "solve/backend.h"
#include "solve/branching.h"

namespace krvn {
namespace mip {

struct RootHarvestSettings {
    int64_t node_limit = 1;
    double time_limit = 1e20;      // seconds
    double feas_tol = 1e-6;        // rows and bounds
    double int_tol = 1e-6;         // integrality
    bool want_cuts = true;
    // Feasible points the cuts must not cut off (each over the model's columns).
    std::vector<std::vector<double>> known_points;
    const std::atomic<int> *stop = nullptr;  // non-zero ends the run
    int threads = 0;                         // as HighsInstance::run
    size_t max_solutions = 16;               // best ones kept
};

struct RootHarvest {
    bool ran = false;                       // HiGHS was run
    std::vector<LocalCut> cuts;             // over the model's columns, type 'L', 'G' or 'E'
    int cuts_offered = 0;                   // in HiGHS's pool, before the checks
    int cuts_dropped = 0;                   // cut off a known or found point
    // The best objective (problem's own sense) of the solutions HiGHS had found when it
    // handed over the cut pool; infinite (the sense's worst) when it had none.
    double pool_incumbent = 0.0;
    // Feasible solutions (model's columns), best first, and their objective values in the
    // problem's own sense (constant included).
    std::vector<std::vector<double>> solutions;
    std::vector<double> objectives;
    double dual_bound = 0.0;                // HiGHS's bound, problem's own sense
    int64_t nodes = 0;
    double seconds = 0.0;
    double first_solution_seconds = -1.0;   // when HiGHS reported its first solution
};

// Whether the model is one the harvest runs on (see the header comment).
bool harvest_applies(const SolveInput &in);

RootHarvest harvest_root(const SolveInput &in, const RootHarvestSettings &set);

// Whether the cuts of `h` may be used by a search whose accepted incumbent has objective
// `incumbent` (problem's own sense; has_incumbent false: none yet).
bool cuts_usable(const RootHarvest &h, int sense, bool has_incumbent, double incumbent);

// Violation of cut c at x (0 when satisfied).
double cut_violation(const LocalCut &c, const std::vector<double> &x);

}  // namespace mip
}  // namespace krvn
