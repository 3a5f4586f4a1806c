// The continuous SLP loop as the nonlinear branch-and-bound uses it: its settings, its outcome
// and one solve of a (restricted) nonlinear problem.
#pragma once

#include "controls/catalogue.h"
#include "controls/control_values.h"
#include "cuts/pool.h"
#include "slp/nl_problem.h"
#include "solve/backend.h"
#include "solve/branch_bound.h"
#include "solve/status.h"

#include <cstdint>
#include <string>
#include <vector>

namespace krvn {
namespace slp {

struct Settings {
    int64_t iterlimit = 1000;
    double ctol = 1e-6, atol = 1e-6, rtol = 1e-6;
    double stepbound = 1e3;
    double penalty = 1e3;
    double feastol = 1e-6;
    double time_limit = 0.0;
    bool cascade = true;
    double miptol = 5e-6;          // integrality tolerance of the branch-and-bound
    int64_t maxnode = 2147483647;  // node limit of the branch-and-bound
    bool fixed_penalties = false;  // error columns fixed at 0 (KNLPfixpenalties)
};

inline Settings settings_of(const ControlValues &c)
{
    Settings s;
    s.iterlimit = c.int_value(ctrl::knlp_iterlimit);
    s.ctol = c.double_value(ctrl::knlp_ctol);
    s.atol = c.double_value(ctrl::knlp_atol);
    s.rtol = c.double_value(ctrl::knlp_rtol);
    s.stepbound = c.double_value(ctrl::knlp_stepbound);
    if (!(s.stepbound > 0))
        s.stepbound = 1e3;
    s.penalty = c.double_value(ctrl::knlp_penalty);
    if (!(s.penalty > 0))
        s.penalty = 1e3;
    s.feastol = std::max(c.double_value(ctrl::feastol), s.ctol);
    s.time_limit = c.double_value(ctrl::timelimit);
    s.cascade = c.int_value(ctrl::knlp_cascade) != 0;
    s.miptol = c.double_value(ctrl::miptol);
    s.maxnode = c.int_value(ctrl::maxnode);
    return s;
}

// How the loop ended.
struct Outcome {
    int solve_status = kSolveFailed;
    int sol_status = kSolNotFound;
    int nlp_status = 0;
    int stop_reason = kStopNone;
    int lp_status = kLpUnsolved;
    int mip_status = kMipNotLoaded;
    bool have_point = false;
    Point point;
    bool have_lp = false;
    SolveOutput lp;  // the last subproblem solved (duals)
    int64_t iterations = 0;
    int64_t simplex_iterations = 0, barrier_iterations = 0, nodes = 0;
    // The branch-and-bound: incumbents found and the best bound (problem's own sense).
    int64_t mip_solutions = 0;
    int64_t active_nodes = 0;  // nodes a stopped search left open
    double best_bound = 0.0;
    double root_value = 0.0;  // the root relaxation's objective (lp_status: its status)
    int error = 0;
    std::string error_text;
    // Per column at the end: the step history and whether the last convergence test was met.
    std::vector<int> history, converged;
};

// Runs the SLP iterations on `nlp` (pair lock not held, solving thread).
Outcome run_loop(Problem &p, const NlProblem &nlp, const Settings &s, const SolveOptions &opt);

// Nonlinear branch-and-bound over the entities of `nlp` (integral values, semi-continuous
// columns, sets, indicator rows): every node is a continuous SLP solve with the node's bounds
// (pair lock not held, solving thread). Raises the node events through `hooks` (those of the
// problem's callbacks, see node_event_hooks) and the companion's node events, and the
// integer-solution events (intsol, slpintsol) with each incumbent. The user solutions are
// completed, offered (preintsol soltype 2) and reported (usersolnotify) before the first node,
// those queued by callbacks before each later one.
Outcome branch_and_bound(Problem &p, const NlProblem &nlp, const Settings &s,
                         const SolveOptions &opt, const BranchHooks &hooks,
                         std::vector<cuts::UserSolution> user_solutions);

}  // namespace slp
}  // namespace krvn
