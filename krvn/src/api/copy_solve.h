// A model solved as KRVNoptimize solves a problem, on a problem record of its own beside the
// caller's: the tuner's runs of set-file problems, and the feasibility checks and penalty
// problems of IIS searches and repairs of problems that only the full solve handles
// (piecewise-linear and general constraints, quadratic rows, formulas).
#pragma once

#include "controls/control_values.h"
#include "solve/backend.h"
#include "store/model.h"

#include <string>

namespace krvn {

struct Problem;

struct CopySolve {
    SolveOutput out;  // the record's last results (out.nlp_status for an SLP solve)
    int code = 0;     // failure code of the solve call, 0 none
    std::string text;
};

// What a solve of a copy found: 0 a point, 1 no point (a non-convex SLP solve: none found
// from where it started, which is infeasibility only as far as a local solver can show), 2
// unbounded, 4 stopped or failed.
int copy_outcome(const CopySolve &s);

class CopySolver {
public:
    // Takes p's controls and name (call under the pair lock).
    explicit CopySolver(Problem &p);

    // Solves `m` with `kind` (Auto: KRVNoptimize) and no output; time_limit > 0 replaces the
    // controls' limit. Call without p's lock. Once a user function has failed on p or on one
    // of its copies since this solver was made, the solve fails at once with that failure:
    // the operation the copies serve ends at its first user-function failure.
    CopySolve solve(Model m, SolveKind kind, double time_limit = 0.0) const;

    // Whether the caller's stop requests and checktime callbacks reach the copy's solve: each
    // checktime event of the copy fires the caller's checktime callbacks instead (the caller
    // runs a long operation and its lock is released), and a stop request of the caller's
    // stops the copy.
    bool caller_checks = false;

    // When >= 0: the node limit of every solve (at most the controls' own).
    int64_t node_limit = -1;

    // Whether a user function has failed on p or one of its copies since this solver was made.
    bool user_function_failed() const;

private:
    Problem &p_;
    int failures_;  // p's user-function failures when the solver was made
    ControlValues controls_;
    std::string name_;
};

}  // namespace krvn
