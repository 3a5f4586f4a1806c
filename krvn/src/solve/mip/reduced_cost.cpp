// Reduced-cost fixing: with relaxation value z and reduced cost d > 0 (minimisation form) of a
// column at its lower bound l, every point of the region with x_j = l + t is worth at least
// z + d t, so x_j <= l + (cutoff - z) / d holds for every point the search still wants (and
// mirrored at the upper bound). From a node's relaxation this holds in its subtree; from the
// root's (whose bounds are the problem's) everywhere. The cutoff comes from accepted
// incumbents and preintsol's cutoffs only.
#include "solve/columns.h"
#include "solve/mip/search.h"

#include <algorithm>
#include <cmath>

namespace krvn::mip {

namespace {

// The tightened bounds of integer column j from reduced cost d, with `gap` = cutoff - z; true
// when one changed. `left_out` receives the least gain over z of the points left out.
bool fix_column(char type, double d, double x, double gap, double &lb, double &ub, double &left_out)
{
    if (type != 'I' && type != 'B')
        return false;
    if (d > 1e-7 && std::fabs(lb) < KRVN_INFINITY && x <= lb + 1e-9) {
        const double steps = std::floor(gap / d + 1e-6);
        if (lb + steps < ub - 0.5) {
            ub = lb + steps;
            left_out = d * (steps + 1);
            return true;
        }
    }
    else if (d < -1e-7 && std::fabs(ub) < KRVN_INFINITY && x >= ub - 1e-9) {
        const double steps = std::floor(gap / -d + 1e-6);
        if (ub - steps > lb + 0.5) {
            lb = ub - steps;
            left_out = -d * (steps + 1);
            return true;
        }
    }
    return false;
}

}  // namespace

void Search::reduced_cost_fixing(Node &node, std::vector<double> &lb, std::vector<double> &ub,
                                 const std::vector<double> &x, double value)
{
    if (quadratic_ || int(col_dual_.size()) != in_.ncols)
        return;
    const double cut = cutoff();
    if (node.depth == 0) {
        root_lp_ = value;
        root_rc_.resize(in_.ncols);
        for (int j = 0; j < in_.ncols; ++j)
            root_rc_[j] = in_.sense * col_dual_[j];
        root_lb_ = lb;
        root_ub_ = ub;
        for (int j = 0; j < in_.ncols; ++j) {  // which bound each column sits at
            if (x[j] > lb[j] + 1e-9)
                root_lb_[j] = -INFINITY;
            if (x[j] < ub[j] - 1e-9)
                root_ub_[j] = INFINITY;
        }
        if (shared_) {
            std::lock_guard<std::mutex> g(shared_->m);
            shared_->root_lp = root_lp_;
            shared_->root_rc = root_rc_;
            shared_->root_lb = root_lb_;
            shared_->root_ub = root_ub_;
        }
    }
    if (!std::isfinite(cut) || !(value < cut))
        return;
    double left_out = INFINITY, gain = 0.0;
    for (int j = 0; j < in_.ncols; ++j) {
        double l = lb[j], u = ub[j];
        if (!fix_column(col_type(in_, j), in_.sense * col_dual_[j], x[j], cut - value, l, u, gain))
            continue;
        lb[j] = l;
        ub[j] = u;
        node.changes.push_back(Change{j, l, u});
        left_out = std::min(left_out, value + gain);
    }
    pruned_ = std::min(pruned_, lattice_bound(left_out));  // the bound of what was left out
}

// A worker that did not solve the root takes its reduced costs from the one that did.
void Search::take_shared_root()
{
    if (!shared_ || !root_rc_.empty())
        return;
    std::lock_guard<std::mutex> g(shared_->m);
    if (shared_->root_rc.empty())
        return;
    root_lp_ = shared_->root_lp;
    root_rc_ = shared_->root_rc;
    root_lb_ = shared_->root_lb;
    root_ub_ = shared_->root_ub;
}

void Search::root_fixing(std::vector<double> &lb, std::vector<double> &ub)
{
    const double cut = cutoff();
    if (root_rc_.empty() || !std::isfinite(cut) || !(root_lp_ < cut))
        return;
    double left_out = INFINITY, gain = 0.0;
    for (int j = 0; j < in_.ncols; ++j) {
        const double d = root_rc_[j];
        // The root's point sat at root_lb_ (finite) or root_ub_ (finite).
        double l = root_lb_[j], u = root_ub_[j];
        const double at = std::isfinite(l) ? l : u;
        if (!std::isfinite(at))
            continue;
        if (!fix_column(col_type(in_, j), d, at, cut - root_lp_, l, u, gain))
            continue;
        if (d > 0 && u < ub[j]) {
            ub[j] = u;
            left_out = std::min(left_out, root_lp_ + gain);
        }
        else if (d < 0 && l > lb[j]) {
            lb[j] = l;
            left_out = std::min(left_out, root_lp_ + gain);
        }
    }
    pruned_ = std::min(pruned_, lattice_bound(left_out));
}

}  // namespace krvn::mip
