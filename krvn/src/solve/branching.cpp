// Whether a branching splits the node it is taken at (see idle_branch in branch_bound.h).
#include "solve/branch_bound.h"

#include <algorithm>

namespace krvn {
namespace {

// Whether the node of `st` already has row r (the same type, right-hand side and terms).
bool node_has_row(const NodeState &st, const LocalCut &r)
{
    auto same = [&](const LocalCut &c) {
        return c.type == r.type && c.rhs == r.rhs && c.cols == r.cols && c.vals == r.vals;
    };
    if (st.node_cuts)
        for (const LocalCut &c : *st.node_cuts)
            if (same(c))
                return true;
    for (const LocalCut &c : st.cuts)
        if (same(c))
            return true;
    return false;
}

// Whether the child of `c` would be the node of `st` again.
bool idle_child(const NodeState &st, const BranchChild &c)
{
    constexpr double kTighter = 1e-9;  // a bound moved by less than this is not moved
    for (const BranchBound &d : c.bounds) {
        if (!st.lb || !st.ub || d.col < 0 || static_cast<size_t>(d.col) >= st.lb->size())
            return false;  // (not a node's column: validity's business)
        double l = (*st.lb)[d.col], u = (*st.ub)[d.col];
        for (const NodeState::BoundChange &b : st.bounds)
            if (b.col == d.col) {
                if (b.type != 'U')
                    l = std::max(l, b.value);
                if (b.type != 'L')
                    u = std::min(u, b.value);
            }
        if (d.type != 'U' && d.value > l + kTighter)
            return false;
        if (d.type != 'L' && d.value < u - kTighter)
            return false;
    }
    for (const auto *rows : {&c.rows, &c.cuts})
        for (const LocalCut &r : *rows)
            if (!node_has_row(st, r))
                return false;
    return true;
}

}  // namespace

int idle_branch(const NodeState &st, const Branching &b)
{
    for (size_t k = 0; k < b.branches.size(); ++k)
        if (idle_child(st, b.branches[k]))
            return static_cast<int>(k);
    return -1;
}

}  // namespace krvn
