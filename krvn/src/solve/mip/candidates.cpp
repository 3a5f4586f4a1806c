// Candidate solutions: the start, user solutions, node candidates offered to preintsol.

#include "solve/columns.h"
#include "solve/mip/search.h"

namespace krvn::mip {

// Whether x (over the input's columns) satisfies the columns' bounds, the rows (indicator
// rows where their binary enforces them) and the entities; `slack` receives its row slacks.
bool Search::satisfies_model(const std::vector<double> &x, std::vector<double> &slack)
{
    if (x.size() != size_t(in_.ncols))
        return false;
    for (int j = 0; j < in_.ncols; ++j)
        if (!(x[j] >= in_.lb[j] - feas_tol_ && x[j] <= in_.ub[j] + feas_tol_))
            return false;
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in_, tmp);
    std::vector<char> conditional(in_.nrows, 0);
    for (const Indicator &ind : in_.indicators)
        conditional[ind.row] = 1;
    for (int i = 0; i < in_.nrows; ++i) {
        if (!conditional[i] && row_violated(in_, i, tmp.activity[i], feas_tol_))
            return false;
    }
    Node probe;
    if (!is_candidate(probe, x, in_.lb, in_.ub))
        return false;
    slack = std::move(tmp.slack);
    return true;
}

// A complete starting solution that satisfies everything becomes the first incumbent.
bool Search::accept_start()
{
    if (in_.start_cols.size() != size_t(in_.ncols))
        return false;
    std::vector<double> x(in_.ncols);
    for (size_t k = 0; k < in_.start_cols.size(); ++k)
        x[in_.start_cols[k]] = in_.start_vals[k];
    std::vector<double> slack;
    if (!satisfies_model(x, slack))
        return false;
    x_ = x;  // hooks see the start as the current solution
    slack_ = std::move(slack);
    dual_.clear();
    redcost_.clear();
    Node probe;
    NodeState st = state_of(probe, in_.lb, in_.ub);
    st.node = 0;
    st.objval = objective_at(in_, x);
    const bool accepted = offer(st, x, in_.sense * st.objval, 2, true) == Offer::Accepted;
    keep_search_cuts(st);
    return accepted;
}

// Whether x satisfies every entity of the node (nothing to branch on).
bool Search::is_candidate(const Node &node, const std::vector<double> &x,
                          const std::vector<double> &lb, const std::vector<double> &ub)
{
    std::vector<HighsInt> none;
    probing_ = true;
    const bool violated = branch(node, x, lb, ub, 0.0, none, none);
    probing_ = false;
    return !violated;
}

// Whether one of the node's cut rows excludes x.
bool Search::cuts_off(const Node &node, const std::vector<double> &x) const
{
    for (const LocalCut &c : node.cuts)
        if (row_violation(c, x) > feas_tol_)
            return true;
    return false;
}

// Whether the node's column bounds [lb, ub] (each column's hull) or its cut rows exclude x.
bool Search::excludes(const Node &node, const std::vector<double> &x,
                      const std::vector<double> &lb, const std::vector<double> &ub) const
{
    for (int j = 0; j < in_.ncols; ++j) {
        double lo, up;
        int kind;
        column_domain(in_, j, lb[j], ub[j], true, lo, up, kind);
        if (x[j] < lo - feas_tol_ || x[j] > up + feas_tol_)
            return true;
    }
    return cuts_off(node, x);
}

// A candidate of the node rejected by preintsol without a cut that excludes it. The rejection
// says that this point is not a solution, nothing about the rest of the node's region, so the
// node is not pruned as infeasible: it is split on an integer column j its bounds leave free, at
// the candidate's value v, into x_j <= v - 1 and x_j >= v + 1 (explored first) and x_j = v
// (children with an empty range left out). Every child fixes more than the node, so the
// splitting ends; a node whose integer columns are all fixed goes to drop_unresolved.
void Search::split_rejected(const Node &node, const std::vector<double> &x,
                            const std::vector<double> &lb, const std::vector<double> &ub,
                            double value, const std::vector<HighsInt> &colstat,
                            const std::vector<HighsInt> &rowstat)
{
    int pick = -1;
    for (int j = 0; j < in_.ncols; ++j) {
        const char t = col_type(in_, j);
        if ((t != 'I' && t != 'B') || std::ceil(lb[j] - int_tol_) >= std::floor(ub[j] + int_tol_))
            continue;
        if (pick < 0 || col_rank_[j] < col_rank_[pick])
            pick = j;
    }
    if (pick < 0) {
        drop_unresolved(node, lb, ub, value);
        return;
    }
    const double v = std::round(x[pick]);
    Branching b;
    if (v - 1 >= std::ceil(lb[pick] - int_tol_))
        b.branches.push_back(BranchChild{{BranchBound{'U', pick, v - 1}}, {}, {}});
    if (v + 1 <= std::floor(ub[pick] + int_tol_))
        b.branches.push_back(BranchChild{{BranchBound{'L', pick, v + 1}}, {}, {}});
    b.branches.push_back(BranchChild{{BranchBound{'B', pick, v}}, {}, {}});
    b.preferred = 0;
    b.id = -1;
    take_branching(node, value, colstat, rowstat, b);
}

// A node that cannot be explored further although its candidate was not accepted: every
// integer column is fixed (or lazy rows kept coming). When every column is fixed, the
// candidate was the node's only point and the node is infeasible. Otherwise other points of
// the node may satisfy the callbacks, but the search has no way to reach them: the node is
// dropped and its bound stays in the search's bound, so that the search claims neither an
// optimum below it nor infeasibility.
void Search::drop_unresolved(const Node &node, const std::vector<double> &lb,
                             const std::vector<double> &ub, double value)
{
    bool point = true;
    for (int j = 0; j < in_.ncols && point; ++j)
        point = ub[j] - lb[j] <= feas_tol_;
    if (!point) {
        unresolved_ = std::min(unresolved_, value);
        ++unresolved_nodes_;
    }
    fire_infnode(node, lb, ub);
}

// The user solutions waiting (complete and feasible) are offered as candidates of soltype 2;
// each outcome is reported (0 accepted, 2 rejected or not better than the incumbent).
void Search::offer_user_solutions()
{
    if (!hooks_.user_solutions)
        return;
    for (BranchHooks::UserCandidate &u : hooks_.user_solutions()) {
        const std::vector<double> &x = u.x;
        if (int(x.size()) != in_.ncols) {
            if (u.notify && hooks_.usersolnotify && !stop_requested())
                hooks_.usersolnotify(u.name, u.status);
            continue;
        }
        const double value = in_.sense * objective_at(in_, x);
        Node none;
        bool ok =
            value < best_v_ && violated_delayed(x).empty() && violated_managed(none, x).empty();
        if (ok) {
            x_ = x;
            SolveOutput tmp;
            tmp.x = x;
            fill_rows(in_, tmp);
            slack_ = tmp.slack;
            dual_.clear();
            redcost_.clear();
            NodeState st = state_of(none, in_.lb, in_.ub);
            st.node = 0;
            st.objval = in_.sense * value;
            ok = offer(st, x, value, 2, true) == Offer::Accepted;
            keep_search_cuts(st);
        }
        if (u.notify && hooks_.usersolnotify && !stop_requested())
            hooks_.usersolnotify(u.name, ok ? 0 : 2);
    }
}

// Offers a candidate solution (minimisation value `value`) to preintsol and takes it as the
// incumbent unless rejected.
Offer Search::offer(NodeState &st, const std::vector<double> &x, double value, int soltype,
                    bool any_better)
{
    // Nothing that does not beat the caller's cutoff is wanted (the start and the user
    // solutions come here unchecked against it).
    if (!(value < cutoff_threshold(user_cutoff())))
        return Offer::Inferior;
    if (hooks_.preintsol) {
        // Only the callbacks know whether it satisfies the lazy constraints they enforce.
        if (stop_requested())
            return Offer::Unjudged;
        // The callbacks see the cutoff as it was set, not its threshold.
        const double held = user_cutoff();
        PreintsolCutoff co(in_.sense, std::min(held, improving_limit()));
        if (hooks_.preintsol(st, soltype, co.value))
            return Offer::Rejected;
        const double set = co.after(held);
        if (set != held) {
            user_cutoff_ = set;
            if (shared_)
                shared_->user_cutoff = set;
        }
        // A cutoff the callback set holds for this candidate as well.
        if (!(value < cutoff_threshold(set)))
            return Offer::Inferior;
    }
    std::unique_lock<std::mutex> in_turn;
    if (shared_) {
        // Another worker may have found a better one meanwhile; one taken after this one
        // waits until intsol has seen this one (Shared::incumbent_m).
        in_turn = std::unique_lock<std::mutex>(shared_->incumbent_m);
        std::lock_guard<std::mutex> g(shared_->m);
        // Better than the incumbent at this moment, by the rule the offer was made under (as
        // on one thread, where the incumbent cannot change between the check and here).
        take_shared_incumbent();
        const double limit = any_better ? best_v_ : improving_limit();
        if (!(value < limit) || !(value < shared_->best.load()))
            return Offer::Inferior;
        shared_->best = value;
        shared_->best_x = x;
        ++shared_->solutions;
        if (SearchTally *t = opt_.tally) {
            t->solutions = shared_->solutions;
            t->incumbent = in_.sense * value;
        }
    }
    best_v_ = value;
    best_x_ = x;
    ++solutions_;
    if (SearchTally *t = opt_.tally; t && !shared_) {
        t->solutions = solutions_;
        t->incumbent = in_.sense * value;
    }
    log("new incumbent at node %lld: objective %.10g", static_cast<long long>(nodes_),
        in_.sense * value);
    if (opt_.on_incumbent)
        opt_.on_incumbent(best_x_.data(), in_.sense * value);
    if (hooks_.intsol && !stop_requested())
        hooks_.intsol(st);
    return Offer::Accepted;
}

}  // namespace krvn::mip
