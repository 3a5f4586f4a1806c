// What the node callbacks hand to a node (bounds, cuts, branchings) and the cut rounds.

#include "solve/mip/search.h"

namespace krvn::mip {

NodeState Search::state_of(const Node &node, const std::vector<double> &lb,
                           const std::vector<double> &ub) const
{
    NodeState st;
    st.node = node.id;
    st.parent = node.parent;
    st.depth = node.depth;
    st.x = &x_;
    st.slack = &slack_;
    st.dual = &dual_;
    st.redcost = &redcost_;
    st.lb = &lb;
    st.ub = &ub;
    st.node_cuts = &node.cuts;
    st.base_row = in_.nrows;
    return st;
}

// Takes over the bound changes and cuts a hook asked for; true when there were any.
bool Search::apply_requests(Node &node, NodeState &st, const std::vector<double> &lb,
                            const std::vector<double> &ub)
{
    for (Branching &b : st.branchings)
        stored_.push_back(std::move(b));
    st.branchings.clear();
    for (LocalCut &c : st.managed_local)
        node.managed.push_back(std::move(c));
    st.managed_local.clear();
    bool any = false;
    if (st.cuts_replaced) {
        node.cuts = std::move(st.replaced_cuts);
        st.replaced_cuts.clear();
        st.cuts_replaced = false;
        any = true;
    }
    for (const NodeState::BoundChange &b : st.bounds) {
        if (b.col < 0 || b.col >= in_.ncols || std::isnan(b.value))
            continue;
        double l = lb[b.col], u = ub[b.col];
        for (const Change &c : node.changes)  // the latest state of that column
            if (c.col == b.col) {
                l = c.lb;
                u = c.ub;
            }
        if (b.type == 'L' || b.type == 'B')
            l = std::max(l, b.value);
        if (b.type == 'U' || b.type == 'B')
            u = std::min(u, b.value);
        node.changes.push_back({b.col, l, u});
        any = true;
    }
    for (const LocalCut &c : st.cuts) {
        bool ok = (c.type == 'L' || c.type == 'G' || c.type == 'E') &&
                  c.cols.size() == c.vals.size() && !std::isnan(c.rhs);
        for (int col : c.cols)
            ok = ok && col >= 0 && col < in_.ncols;
        if (!ok)
            continue;
        node.cuts.push_back(c);
        any = true;
    }
    st.bounds.clear();
    st.cuts.clear();
    return any;
}

// A cut round at a node whose relaxation was just solved: cutround (0 default, 1 skip, 2 force),
// then the violated managed cuts and the hooks' cuts and bounds go into the node, then cutlog.
// True when the node changed (it is solved again).
bool Search::cut_round(Node &node, NodeState &st, const std::vector<double> &lb,
                       const std::vector<double> &ub)
{
    cuts_skipped_ = false;
    if (!hooks_.cutround && !hooks_.cutlog && !hooks_.violated_cuts)
        return false;
    const int ifcuts =
        (hooks_.managed_any && hooks_.managed_any()) || !node.managed.empty() || any_search_cuts()
            ? 1
            : 0;
    int action = 0;
    if (hooks_.cutround && !stop_requested())
        action = hooks_.cutround(st, ifcuts);
    const bool round = action == 2 || (action != 1 && ifcuts);
    cuts_skipped_ = action == 1;
    if (round)
        for (LocalCut &c : violated_managed(node, x_))
            st.cuts.push_back(std::move(c));
    const bool changed = apply_requests(node, st, lb, ub);
    if (round && hooks_.cutlog && !stop_requested() && hooks_.cutlog(st) != 0)
        stop_reason_ = kStopUser;
    return changed;
}

// The managed cuts (global and the node's subtree's) that x violates.
std::vector<LocalCut> Search::violated_managed(const Node &node, const std::vector<double> &x)
{
    std::vector<LocalCut> out;
    if (hooks_.violated_cuts)
        out = hooks_.violated_cuts(x);
    for (const LocalCut &c : node.managed)
        if (row_violation(c, x) > feas_tol_)
            out.push_back(c);
    std::unique_lock<std::mutex> lk;
    if (shared_)
        lk = std::unique_lock<std::mutex>(shared_->m);
    for (const LocalCut &c : shared_ ? shared_->search_cuts : search_cuts_)
        if (row_violation(c, x) > feas_tol_)
            out.push_back(c);
    return out;
}

// The cuts the callbacks added at a candidate of no node: there is no subtree to give them
// to, so they hold for the rest of the search, applied wherever violated.
void Search::keep_search_cuts(NodeState &st)
{
    std::vector<LocalCut> kept;
    if (st.cuts_replaced)
        kept = std::move(st.replaced_cuts);
    for (LocalCut &c : st.cuts)
        kept.push_back(std::move(c));
    for (LocalCut &c : st.managed_local)
        kept.push_back(std::move(c));
    st.replaced_cuts.clear();
    st.cuts.clear();
    st.managed_local.clear();
    st.cuts_replaced = false;
    if (kept.empty())
        return;
    std::unique_lock<std::mutex> lk;
    if (shared_)
        lk = std::unique_lock<std::mutex>(shared_->m);
    std::vector<LocalCut> &to = shared_ ? shared_->search_cuts : search_cuts_;
    for (LocalCut &c : kept)
        to.push_back(std::move(c));
}

bool Search::any_search_cuts()
{
    if (!shared_)
        return !search_cuts_.empty();
    std::lock_guard<std::mutex> g(shared_->m);
    return !shared_->search_cuts.empty();
}

}  // namespace krvn::mip
