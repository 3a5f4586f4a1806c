// The children of a branching: bound changes and rows over the node's, in the order explored.

#include "solve/mip/search.h"

namespace krvn::mip {

// Two children: `first` explored before `second` while diving (a child that cannot be
// feasible is left out).
void Search::push_children(const Node &node, double value, const std::vector<HighsInt> &colstat,
                           const std::vector<HighsInt> &rowstat, const std::vector<Change> &first,
                           const std::vector<Change> &second, bool first_feasible,
                           bool second_feasible)
{
    take_branching(node, value, colstat, rowstat,
                   as_branching(first, second, first_feasible, second_feasible));
}

// The children as bound changes: a fixing as 'B', otherwise the bounds that differ from the
// node's (lb, ub when given).
Branching Search::as_branching(const std::vector<Change> &first, const std::vector<Change> &second,
                               bool first_feasible, bool second_feasible,
                               const std::vector<double> *lb, const std::vector<double> *ub)
{
    Branching b;
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? first_feasible : second_feasible))
            continue;
        BranchChild child;
        for (const Change &c : k == 0 ? first : second) {
            if (c.lb == c.ub) {
                child.bounds.push_back({'B', c.col, c.lb});
                continue;
            }
            if (!lb || c.lb != (*lb)[c.col])
                child.bounds.push_back({'L', c.col, c.lb});
            if (!ub || c.ub != (*ub)[c.col])
                child.bounds.push_back({'U', c.col, c.ub});
        }
        b.branches.push_back(std::move(child));
    }
    b.preferred = b.branches.empty() ? -1 : 0;
    b.id = -1;  // set when offered
    return b;
}

// The latest bounds of column j at the node (its changes over the root's).
void Search::current_bounds(const Node &node, int j, double &l, double &u) const
{
    l = in_.lb[j];
    u = in_.ub[j];
    for (const Change &c : node.changes)
        if (c.col == j) {
            l = c.lb;
            u = c.ub;
        }
}

// Whether every reference of the branching is one of this problem's columns, with
// well-formed rows, and it has a branch.
bool Search::valid_branching(const Branching &b) const
{
    if (b.branches.empty())
        return false;
    for (const BranchChild &c : b.branches) {
        for (const BranchBound &d : c.bounds)
            if (d.col < 0 || d.col >= in_.ncols || std::isnan(d.value) ||
                (d.type != 'L' && d.type != 'U' && d.type != 'B'))
                return false;
        for (const LocalCut &r : c.cuts)
            for (int col : r.cols)
                if (col < 0 || col >= in_.ncols)
                    return false;
        for (const LocalCut &r : c.rows) {
            if ((r.type != 'L' && r.type != 'G' && r.type != 'E') || std::isnan(r.rhs) ||
                r.cols.size() != r.vals.size())
                return false;
            for (int col : r.cols)
                if (col < 0 || col >= in_.ncols)
                    return false;
        }
    }
    return true;
}

// One child per branch: the node's changes with the branch's bounds (never loosening one)
// and its rows. The preferred branch is explored first, then the others in their order.
void Search::take_branching(const Node &node, double value, const std::vector<HighsInt> &colstat,
                            const std::vector<HighsInt> &rowstat, const Branching &b)
{
    if (probing_)
        return;
    const int n = int(b.branches.size());
    std::vector<int> order;
    if (b.preferred >= 0 && b.preferred < n)
        order.push_back(b.preferred);
    for (int k = 0; k < n; ++k)
        if (k != b.preferred)
            order.push_back(k);
    std::vector<int64_t> ids(n, 0);
    // The open list is taken from the back while diving: the child explored first goes last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const BranchChild &spec = b.branches[*it];
        Node child;
        child.changes = node.changes;
        for (const BranchBound &d : spec.bounds) {
            double l, u;
            current_bounds(child, d.col, l, u);
            if (d.type == 'L' || d.type == 'B')
                l = std::max(l, d.value);
            if (d.type == 'U' || d.type == 'B')
                u = std::min(u, d.value);
            child.changes.push_back(Change{d.col, l, u});
        }
        child.cuts = node.cuts;
        child.managed = node.managed;
        for (const LocalCut &r : spec.rows)
            child.cuts.push_back(r);
        for (const LocalCut &r : spec.cuts)
            child.cuts.push_back(r);
        child.bound = value;
        child.estimate = value + estimate_;
        child.depth = node.depth + 1;
        child.id = new_id();
        child.parent = node.id;
        if (b.id == -1 && pc_tag_.col >= 0 && n == 2) {
            child.pc_col = pc_tag_.col;
            child.pc_up = (*it == 0) != pc_tag_.first_down;
            child.pc_frac = child.pc_up ? 1.0 - pc_tag_.frac : pc_tag_.frac;
        }
        // The parent's basis; the child's own rows join it as basic slacks.
        child.colstat = colstat;
        child.rowstat = rowstat;
        child.basis_global = loaded_global_;
        ids[*it] = child.id;
        open_.push_back(std::move(child));
    }
    for (int k : order)
        if (hooks_.newnode && !stop_requested())
            hooks_.newnode(node.id, ids[k], k);
}

// Reduced-cost fixing can fix an indicator's binary at the value that enforces its row after
// the relaxation was solved without that row: with nothing else to branch on, the node's
// point may violate the row, so the node is solved again with it rather than given up. Its
// bounds are tighter each time, so this ends.
void Search::solve_again(const Node &node, double bound, const std::vector<HighsInt> &colstat,
                         const std::vector<HighsInt> &rowstat)
{
    Node again = node;
    again.bound = std::max(again.bound, bound);
    again.pc_col = -1;  // no branching made it: no pseudo cost to observe
    again.colstat = colstat;
    again.rowstat = rowstat;
    again.basis_global = loaded_global_;
    open_.push_back(std::move(again));
}

}  // namespace krvn::mip
