// What a problem keeps after a solve.
#pragma once

#include "solve/backend.h"
#include "solve/lp_session.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace krvn {

struct Results {
    SolveOutput last;  // output of the last solve
    // Multi-objective solves: one record per level solved (statuses, level objective value,
    // counters; no vectors). Empty after a single-objective solve.
    std::vector<SolveOutput> levels;
    bool has_run = false;  // a solve has run: statuses and counters describe it
    bool valid = false;    // vectors still describe the current problem (no change since)
    // Left in the presolved state by a stopped MIP solve; cleared by the next solve, by any
    // change of the problem and by postsolve.
    bool presolved = false;
    uint64_t serial = 0;  // counts the outputs stored
    // last.colstat/rowstat hold a basis installed by the user (loadbasis, pivot, a basis
    // file) rather than the one of the last solve; it stays usable after changes of the
    // problem that keep its dimensions.
    bool basis_loaded = false;
    // Sensitivity ranges of the current basis, computed on first use (has_ranging) and
    // dropped with the basis or at any change of the problem.
    bool has_ranging = false;
    Ranging ranging;

    // Stores the output of a finished solve.
    void store(SolveOutput out, std::vector<SolveOutput> level_records = {})
    {
        last = std::move(out);
        levels = std::move(level_records);
        has_run = true;
        valid = true;
        presolved = last.presolved;
        basis_loaded = false;
        has_ranging = false;
        ++serial;
    }

    // Levels solved with results: the level count of a multi-objective solve, 1 after any
    // other solve, 0 before the first.
    int solved_objectives() const
    {
        return levels.empty() ? (has_run ? 1 : 0) : static_cast<int>(levels.size());
    }

    // Any change of the problem: solution vectors and basis become unavailable; statuses and
    // counters of the last solve stay readable.
    void invalidate()
    {
        valid = false;
        presolved = false;
        has_ranging = false;
    }

    void postsolve() { presolved = false; }

    // Back to the state of a new problem.
    void clear() { *this = Results(); }

    // Availability status of the vectors (SolStatusCode; 1 and 2 = available, 0 none).
    int x_status() const { return valid && last.has_x ? last.sol_status : kSolNotFound; }
    int dual_status() const { return valid && last.has_duals ? last.sol_status : kSolNotFound; }
    bool basis_available() const { return (valid || basis_loaded) && last.has_basis; }

    // Installs a basis (BasisStatusCode per column and row) as the current one and the warm
    // start of the next LP solve. The solution vectors no longer match it: they become
    // unavailable.
    void load_basis(std::vector<int> colstat, std::vector<int> rowstat)
    {
        valid = false;
        last.colstat = std::move(colstat);
        last.rowstat = std::move(rowstat);
        last.has_basis = true;
        basis_loaded = true;
        has_ranging = false;
        ++serial;
    }
    // A MIP solution (incumbent) of the current problem, feasible or optimal.
    bool has_mip_solution() const
    {
        return valid && last.has_x && last.optimize_type == kOptimizeMip &&
               (last.sol_status == kSolOptimal || last.sol_status == kSolFeasible);
    }
};

}  // namespace krvn
