// Pseudo costs: the objective gain per unit of change observed on integer branchings.

#include "solve/mip/pseudo_costs.h"

#include "solve/mip/search.h"

#include <algorithm>
#include <cmath>

namespace krvn::mip {

void PseudoCosts::setup(int ncols)
{
    for (int d = 0; d < 2; ++d) {
        sum_[d].assign(ncols, 0.0);
        count_[d].assign(ncols, 0);
        total_sum_[d] = 0.0;
        total_count_[d] = 0;
    }
}

void PseudoCosts::record(int j, int up, double gain_per_unit)
{
    if (sum_[up].empty() || !std::isfinite(gain_per_unit))
        return;
    gain_per_unit = std::max(0.0, gain_per_unit);
    sum_[up][j] += gain_per_unit;
    ++count_[up][j];
    total_sum_[up] += gain_per_unit;
    ++total_count_[up];
}

double PseudoCosts::unit(int j, int up) const
{
    if (!count_[up].empty() && count_[up][j] > 0)
        return sum_[up][j] / count_[up][j];
    return total_count_[up] > 0 ? total_sum_[up] / double(total_count_[up]) : 1.0;
}

double PseudoCosts::product(double down, double up)
{
    return std::max(down, 1e-6) * std::max(up, 1e-6);
}

double PseudoCosts::score(int j, double f) const
{
    return product(unit(j, 0) * f, unit(j, 1) * (1.0 - f));
}

// Product score of the estimated gains of both children of column j at distance frac.
double Search::pseudo_score(int j, double frac) const
{
    return pc_.score(j, frac);
}

void Search::record_pseudo_cost(const Node &node, double value)
{
    if (node.pc_col < 0 || node.pc_frac <= 0 || !std::isfinite(node.bound))
        return;
    observe(node.pc_col, node.pc_up ? 1 : 0, (value - node.bound) / node.pc_frac);
}

void Search::observe(int j, int up, double gain_per_unit)
{
    pc_.record(j, up, gain_per_unit);
    if (!shared_)
        return;
    std::lock_guard<std::mutex> g(shared_->pc_m);
    shared_->pc_log.push_back(PcObservation{j, up, worker_, gain_per_unit});
    shared_->pc_count.store(shared_->pc_log.size());
}

// A worker takes the other workers' observations made since it last looked, so that every
// branching choice rests on all that the search has seen so far.
void Search::take_shared_pseudo_costs()
{
    if (!shared_)
        return;
    Shared &sh = *shared_;
    // pc_seen has a place per worker from the start; a worker alone writes its own.
    size_t &seen = sh.pc_seen[worker_];
    if (sh.pc_count.load() == seen)
        return;
    std::lock_guard<std::mutex> g(sh.pc_m);
    for (; seen < sh.pc_log.size(); ++seen) {
        const PcObservation &o = sh.pc_log[seen];
        if (o.worker != worker_)
            pc_.record(o.col, o.up, o.gain_per_unit);
    }
}

}  // namespace krvn::mip
