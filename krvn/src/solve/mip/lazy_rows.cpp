// Rows a candidate must satisfy that are not (yet) in the relaxation: delayed rows and
// managed cuts.

#include "solve/mip/search.h"

namespace krvn::mip {

// By how much x violates the row (<= 0 when satisfied).
double Search::row_violation(const LocalCut &c, const std::vector<double> &x) const
{
    double a = 0.0;
    for (size_t k = 0; k < c.cols.size(); ++k)
        a += c.vals[k] * x[c.cols[k]];
    const double scale = std::max(1.0, std::fabs(c.rhs));
    double v = 0.0;
    if (c.type == 'L' || c.type == 'E')
        v = std::max(v, a - c.rhs);
    if (c.type == 'G' || c.type == 'E')
        v = std::max(v, c.rhs - a);
    return v / scale;
}

// Delayed rows that x violates, among those not yet in the relaxation.
std::vector<int> Search::violated_delayed(const std::vector<double> &x) const
{
    std::vector<int> out;
    if (in_.delayed_rows.empty())
        return out;
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in_, tmp);
    for (int r : in_.delayed_rows) {
        if (!delayed_on_[r] && row_violated(in_, r, tmp.activity[r], feas_tol_))
            out.push_back(r);
    }
    return out;
}

// A candidate x of the node must satisfy the delayed rows and the managed cuts: those it
// violates join the relaxation (delayed rows everywhere, managed cuts in the node's subtree).
// True when any did (the node is solved again).
bool Search::add_lazy_rows(Node &node, const std::vector<double> &x)
{
    bool any = false;
    for (int r : violated_delayed(x)) {
        delayed_on_[r] = 1;
        delayed_dirty_ = true;
        any = true;
    }
    for (LocalCut &c : violated_managed(node, x)) {
        node.cuts.push_back(std::move(c));
        any = true;
    }
    return any;
}

}  // namespace krvn::mip
