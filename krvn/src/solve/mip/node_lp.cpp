// The node relaxation in the backend: the node's bounds, its cut rows, the parent's basis.

#include "solve/mip/search.h"

#include <cxxabi.h>

namespace krvn::mip {

void on_lp_event(int type, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in,
                 void *user)
{
    LpGuard &g = *static_cast<LpGuard *>(user);
    if (type != kHighsCallbackSimplexInterrupt && type != kHighsCallbackIpmInterrupt)
        return;
    if (g.reason == kStopNone && g.opt->stop)
        g.reason = g.opt->stop->load(std::memory_order_relaxed);
    const double elapsed = std::chrono::duration<double>(Clock::now() - g.start).count();
    if (g.reason == kStopNone && g.opt->time_limit > 0 && elapsed > g.opt->time_limit)
        g.reason = kStopTimeLimit;
    if (g.reason == kStopNone && g.opt->on_progress && !g.hook_error) {
        SolveProgress p;
        p.time = elapsed;
        try {
            const int r = g.opt->on_progress(p);
            if (r > 0)
                g.reason = r;
        }
        catch (abi::__forced_unwind &) {
            throw;  // a thread being ended (pthread_exit) unwinds on
        }
        catch (...) {
            g.hook_error = std::current_exception();
            g.reason = kStopCallbackFailure;
        }
    }
    if (g.reason != kStopNone && in)
        in->user_interrupt = 1;
}

// The node's column bounds: the root's with the node's changes; with `tightened`, tightened
// as well (tighten).
bool Search::node_bounds(const Node &node, std::vector<double> &lb, std::vector<double> &ub,
                         bool tightened)
{
    lb = in_.lb;
    ub = in_.ub;
    for (const Change &c : node.changes) {
        lb[c.col] = c.lb;
        ub[c.col] = c.ub;
    }
    for (int j = 0; j < in_.ncols; ++j) {
        double lo, up;
        int kind;
        column_domain(in_, j, lb[j], ub[j], true, lo, up, kind);
        if (lo > up + 1e-9)
            return false;
    }
    return !tightened || tighten(node, lb, ub);
}

// Below the root (whose relaxation is the problem's own), the bounds of a node are tightened
// by the root's reduced costs, over the rows and by the objective row at the cutoff; false when
// that shows the node infeasible or without a point that beats the cutoff.
bool Search::tighten(const Node &node, std::vector<double> &lb, std::vector<double> &ub)
{
    if (node.depth == 0)
        return true;
    root_fixing(lb, ub);
    if (!prop_.run(lb, ub, feas_tol_))
        return false;
    // The objective row at the cutoff: the columns where a point may still beat the incumbent
    // (as the root's reduced costs fix them against it). A node left without such a point
    // ends as infeasible; its points lie at the cutoff or above (with an objective of integer
    // steps whose cutoff is the step below the incumbent: at the incumbent's value or above).
    const double c = cutoff();
    if (node.probe || !std::isfinite(c) || prop_.run(lb, ub, feas_tol_, c))
        return true;
    pruned_ = std::min(pruned_,
                       integral_objective_ && std::isfinite(best_v_) && c > best_v_ - 1.0 ? best_v_
                                                                                          : c);
    return false;
}

bool Search::indicator_active(size_t k, const std::vector<double> &lb,
                              const std::vector<double> &ub) const
{
    const Indicator &ind = in_.indicators[k];
    return ind.complement == 1 ? lb[ind.col] >= 0.5 : ub[ind.col] <= 0.5;
}

// A column's bounds in the backend: the continuous hull of its domain within [lb, ub]
// (column_domain), an empty one loaded as the point lo.
void Search::load_column_bound(int j, double lb, double ub)
{
    int kind;
    double lo, up;
    column_domain(in_, j, lb, ub, true, lo, up, kind);
    Highs_changeColBounds(inst_.get(), j, backend_bound(lo), backend_bound(std::max(up, lo)));
}

void Search::load_column_bounds(const std::vector<double> &lb, const std::vector<double> &ub)
{
    const int n = in_.ncols;
    std::vector<double> lo(n), up(n);
    for (int j = 0; j < n; ++j) {
        int kind;
        column_domain(in_, j, lb[j], ub[j], true, lo[j], up[j], kind);
        lo[j] = backend_bound(lo[j]);
        up[j] = backend_bound(std::max(up[j], lo[j]));
    }
    if (n > 0)
        Highs_changeColsBoundsByRange(inst_.get(), 0, n - 1, lo.data(), up.data());
}

LpResult Search::solve_node(const Node &node, const std::vector<double> &lb,
                            const std::vector<double> &ub, double &value, std::vector<double> &x,
                            std::vector<HighsInt> &colstat, std::vector<HighsInt> &rowstat)
{
    void *h = inst_.get();
    const int n = in_.ncols, m = in_.nrows;
    load_column_bounds(lb, ub);
    for (size_t k = 0; k < in_.indicators.size(); ++k) {
        double rlo = -KRVN_INFINITY, rup = KRVN_INFINITY;
        if (indicator_active(k, lb, ub))
            row_limits(in_, in_.indicators[k].row, rlo, rup);
        Highs_changeRowBounds(h, in_.indicators[k].row, backend_bound(rlo), backend_bound(rup));
    }
    // Delayed rows stay out of the relaxation (free) until a candidate violates them.
    if (delayed_dirty_) {
        for (int r : in_.delayed_rows) {
            double rlo = -KRVN_INFINITY, rup = KRVN_INFINITY;
            if (delayed_on_[r])
                row_limits(in_, r, rlo, rup);
            Highs_changeRowBounds(h, r, backend_bound(rlo), backend_bound(rup));
        }
        delayed_dirty_ = false;
    }
    // The cut rows, and the basis to start from: the one the backend holds when it is the
    // parent's (or the node's own from an earlier round), else the parent's as the node
    // records it; rows new to that basis join it as basic slacks.
    load_node_rows(node);
    loaded_basis_ = 0;

    const int run_status = run_counted();
    const HighsInt ms = Highs_getModelStatus(h);
    if (guard_.hook_error)
        std::rethrow_exception(guard_.hook_error);
    if (guard_.reason != kStopNone)
        return LpResult::Stopped;
    if (run_failed(run_status, ms))
        return LpResult::Failed;  // a verdict of a failed run would prune for no reason
    switch (ms) {
    case kHighsModelStatusOptimal: break;
    case kHighsModelStatusInfeasible: return LpResult::Infeasible;
    // (Below a bounded root only infeasibility can hide behind these; the children of an
    // unbounded node are told apart by the search.)
    case kHighsModelStatusUnbounded:
    case kHighsModelStatusUnboundedOrInfeasible: return LpResult::Unbounded;
    case kHighsModelStatusTimeLimit:
    case kHighsModelStatusInterrupt: return LpResult::Stopped;
    default: return LpResult::Failed;
    }
    const int rows = m + loaded_global_ + int(loaded_local_.size());
    x.assign(n, 0.0);
    col_dual_.assign(n, 0.0);
    row_dual_.assign(rows, 0.0);
    std::vector<double> rv(rows);
    Highs_getSolution(h, x.data(), col_dual_.data(), rv.data(), row_dual_.data());
    value = in_.sense * Highs_getObjectiveValue(h);
    colstat.clear();
    rowstat.clear();
    HighsInt valid = 0;
    Highs_getIntInfoValue(h, "basis_validity", &valid);
    if (!quadratic_ && valid == kHighsBasisValidityValid) {
        colstat.resize(n);
        rowstat.resize(rows);
        Highs_getBasis(h, colstat.data(), rowstat.data());
        loaded_basis_ = node.id;
    }
    return LpResult::Optimal;
}

// The node's vectors over the input's rows from the last node solve.
void Search::node_vectors(const std::vector<double> &x)
{
    x_ = x;
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in_, tmp);
    slack_ = std::move(tmp.slack);
    dual_.assign(row_dual_.begin(),
                 row_dual_.begin() + std::min<size_t>(row_dual_.size(), size_t(in_.nrows)));
    redcost_ = col_dual_;
}

int Search::run_counted()
{
    const int run_status = inst_.run(opt_.threads);
    // A quadratic relaxation's iterations are the active-set method's; they count as simplex
    // iterations, as in a QP solve.
    for (const char *count : {"simplex_iteration_count", "qp_iteration_count"}) {
        HighsInt iters = 0;
        Highs_getIntInfoValue(inst_.get(), count, &iters);
        lp_iters_ += std::max<HighsInt>(iters, 0);
    }
    return run_status;
}

}  // namespace krvn::mip
