// Solving an SLP subproblem: the interior-point method for curved ones, the backend (warm
// from the last basis) for the others and as fallback, part by part where nothing links
// the parts.
#include "slp/sqp_loop.h"

#include "slp/qp_start.h"
#include "slp/split_parts.h"

#include <algorithm>

namespace krvn {
namespace slp {

SolveOutput Loop::solve_sub(SolveInput in)
{
    const double left = s_.time_limit > 0 ? std::max(1e-3, s_.time_limit - elapsed()) : 0.0;
    // A subproblem with a curvature term gets a time budget: the backend's QP method can
    // cycle on degenerate subproblems, and a plain linear step is always available instead.
    const bool curved = curv_.started() && in.qval.size() > nlp_.base().qval.size();
    const double budget = std::max(0.25, 100.0 * lp_time_);
    opt_.time_limit = curved && (left <= 0 || budget < left) ? budget : left;
    // A large linear one without the basis of an earlier one to start from goes there too:
    // cold, the backend spends a presolve and a simplex run on it (per part when it splits),
    // several times the interior-point method's few factorizations.
    const bool cold_lp = in.qval.empty() && continuous_ && in.ncols >= kWarmColumns &&
                         !(lp_colstat_.size() == z(in.ncols) && lp_rowstat_.size() == z(in.nrows));
    if (((curved && in.q_convex) || cold_lp) && in.colstat.empty() && QpIpm::accepts(in)) {
        ipm_.set_origin(sub_origin_);
        SolveOutput o = ipm_.solve(in, opt_.time_limit);
        out_.barrier_iterations += o.barrier_iterations;
        if (o.error == 0 && o.has_x && o.sol_status == kSolOptimal)
            return o;
    }
    return solve_backend(in, curved, left, budget);
}

SolveOutput Loop::solve_backend(SolveInput in, bool curved, double left, double budget)
{
    if (continuous_ && in.ncols >= kSplitColumns && in.colstat.empty()) {
        const Split parts = independent_parts(in, kPartColumns);
        if (!parts.parts.empty()) {
            const auto began = std::chrono::steady_clock::now();
            SolveOutput o = solve_parts(in, parts, [&](const SolveInput &part) {
                const double spent =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                return solve_part(
                    part, opt_.time_limit > 0 ? std::max(1e-3, opt_.time_limit - spent) : 0.0);
            });
            out_.simplex_iterations += o.simplex_iterations;
            out_.barrier_iterations += o.barrier_iterations;
            if (o.error == 0 && o.has_x && o.sol_status == kSolOptimal) {
                if (!curved)
                    lp_time_ = std::max(lp_time_, o.solve_time);
                return o;
            }
            // A part without an optimal answer: the whole subproblem decides.
        }
    }
    const bool large = shifted_ && in.ncols >= kWarmColumns && in.colstat.empty();
    bool warm = large && !in.qval.empty() && set_origin_start(in);
    // A linear one starts from the basis of the last linear subproblem of the same shape (its
    // values change, its pattern of rows and columns stays).
    if (large && in.qval.empty() && lp_colstat_.size() == z(in.ncols) &&
        lp_rowstat_.size() == z(in.nrows)) {
        in.colstat = lp_colstat_;
        in.rowstat = lp_rowstat_;
        warm = true;
    }
    SolveOutput o = solve(in, opt_);
    if (large && in.qval.empty() && o.error == 0 && o.has_basis &&
        o.colstat.size() == z(in.ncols) && o.rowstat.size() == z(in.nrows)) {
        lp_colstat_ = o.colstat;
        lp_rowstat_ = o.rowstat;
    }
    if (warm && !p_.stop_requested() &&
        (o.error != 0 || !o.has_x ||
         (o.sol_status != kSolOptimal && o.solve_status != kSolveStopped))) {
        out_.simplex_iterations += o.simplex_iterations;
        in.qp_start.clear();
        in.colstat.clear();
        in.rowstat.clear();
        o = solve(in, opt_);
    }
    out_.simplex_iterations += o.simplex_iterations;
    out_.barrier_iterations += o.barrier_iterations;
    out_.nodes += o.nodes;
    if (!curved)
        lp_time_ = std::max(lp_time_, o.solve_time);
    if (curved && o.solve_status == kSolveStopped && o.stop_reason == kStopTimeLimit &&
        !p_.stop_requested() && (left <= 0 || budget < left)) {
        curv_.disable();
        pending_ = false;
        curvature_dropped_ = true;
        p_.log(1, kMsgSlpLog, "SLP: a curved subproblem took over %.3g s; linear steps from here",
               budget);
    }
    return o;
}

SolveOutput Loop::solve_part(const SolveInput &part, double time_limit) const
{
    SolveOptions each = opt_;
    each.time_limit = time_limit;
    if (part.qval.empty() || !shifted_)
        return solve(part, each);
    SolveInput warm = part;
    if (!set_origin_start(warm))
        return solve(part, each);
    SolveOutput o = solve(warm, each);
    // A stopped solve is not started again: its time went, and the retry would take as long.
    if (p_.stop_requested() || o.solve_status == kSolveStopped ||
        (o.error == 0 && o.has_x && o.sol_status == kSolOptimal))
        return o;
    const int64_t first_iterations = o.simplex_iterations;
    o = solve(part, each);
    o.simplex_iterations += first_iterations;
    return o;
}

}  // namespace slp
}  // namespace krvn
