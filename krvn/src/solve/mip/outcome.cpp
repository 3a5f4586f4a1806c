// The search's result: statuses, the incumbent, the bound.

#include "solve/format_text.h"
#include "solve/mip/search.h"
#include "solve/mip_gap.h"

namespace krvn::mip {

// Every exit fills the same counters first; the status then comes from the first case that holds:
// unbounded root, stopped search, nodes left unresolved, completed proof.
SolveOutput Search::finish(SolveOutput out)
{
    out.nodes = nodes_;
    out.simplex_iterations = lp_iters_;
    out.mip_solutions = solutions_;
    // A root relaxation that never ran is reported as unfinished, and its objective stays 0.0
    // unless it was solved to optimality.
    out.lp_status = root_status_ == kLpUnstarted ? kLpUnfinished : root_status_;
    out.lp_objval = root_status_ == kLpOptimal ? root_value_ : 0.0;
    out.solve_time = std::chrono::duration<double>(Clock::now() - guard_.start).count();

    if (root_unbounded_) {
        // A node with every indicator row and set decided has a feasible point and an
        // unbounded relaxation.
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolUnbounded;
        out.mip_status = kMipUnbounded;
        out.lp_status = kLpUnbounded;
        log("branch-and-bound: the problem is unbounded");
        return out;
    }

    // A finite best_v_ is what marks an incumbent; the point, gap and statuses below all depend on
    // it.
    const bool have = std::isfinite(best_v_);
    if (have) {
        out.has_x = true;
        out.x = best_x_;
        fill_rows(in_, out);
        out.objval = objective_at(in_, out.x);
    }
    const double bound = best_bound();
    // The search bounds from below, so sense turns the bound back: with sense -1, -12 is reported
    // as 12. An infinite bound of either sign becomes the side that claims nothing, -KRVN_INFINITY
    // when sense is 1.
    out.best_bound = std::isfinite(bound) ? in_.sense * bound : -in_.sense * KRVN_INFINITY;
    out.mip_gap =
        have ? relative_gap(best_v_, bound) : KRVN_INFINITY;
    if (stop_reason_ != kStopNone) {
        out.active_nodes = static_cast<int64_t>(open_.size());
        out.solve_status = kSolveStopped;
        out.stop_reason = stop_reason_;
        out.sol_status = have ? kSolFeasible : kSolNotFound;
        // The order matters: an incumbent outranks the state of the root. Without one, an optimal
        // root and 5 nodes give kMipNoSolFound, but 1 node gives kMipLpOptimal.
        out.mip_status = have                         ? kMipSolution
                         : root_status_ != kLpOptimal ? kMipLpNotOptimal
                         : nodes_ <= 1                ? kMipLpOptimal
                                                      : kMipNoSolFound;
        out.presolved = opt_.presolve;
    }
    else if (unresolved_nodes_ > 0 &&
             (!have || unresolved_ < gap_.cutoff(best_v_))) {
        // Nodes dropped unresolved (drop_unresolved) below the incumbent, or without one: the
        // search is over, but neither optimality nor infeasibility is shown.
        out.solve_status = kSolveCompleted;
        out.sol_status = have ? kSolFeasible : kSolNotFound;
        out.mip_status = have ? kMipSolution : kMipNoSolFound;
    }
    else {
        out.solve_status = kSolveCompleted;
        // Unresolved nodes can remain here only beside an incumbent whose cutoff they do not beat,
        // so they leave the optimality claim intact; infeasibility is claimed only when none was
        // dropped.
        out.sol_status = have ? kSolOptimal : kSolInfeasible;
        out.mip_status = have ? kMipOptimal : kMipInfeas;
    }
    if (failures_ > 0 && opt_.log && opt_.output)
        opt_.log(3, "branch-and-bound: some node relaxations could not be solved");
    if (unresolved_nodes_ > 0 && opt_.log && opt_.output)
        opt_.log(3, fmt("branch-and-bound: %lld nodes were given up: their candidates were "
                        "rejected without a cut that excludes them and no integer column is "
                        "left to branch on",
                        static_cast<long long>(unresolved_nodes_))
                        .c_str());
    log("branch-and-bound finished: %lld nodes, objective %.10g, bound %.10g",
        static_cast<long long>(nodes_), have ? out.objval : 0.0, out.best_bound);
    return out;
}

}  // namespace krvn::mip
