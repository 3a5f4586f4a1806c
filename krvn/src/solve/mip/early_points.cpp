// The first incumbent of a search as early as it is cheap: points of the column bounds before
// the root's relaxation, and while a small model waits for its harvest and heuristics (see
// heuristic_plan.h) and still has no incumbent, the rounded point of every node's relaxation.
// Only on models of early_integers integer columns or more: the tiniest find a point by
// branching in a few nodes, and their searches stay as the branching alone makes them.
// Each costs a pass over the rows; its candidates go through preintsol like every other.

#include "solve/mip/rounding.h"
#include "solve/mip/search.h"

namespace krvn::mip {

void Search::bound_point_heuristic()
{
    if (!heuristics_apply() || !plan_.round || plan_.integers < plan_.early_integers ||
        stop_requested() || (shared_ && worker_ != 0))
        return;
    for (const std::vector<double> &p : bound_points(in_, *plan_.view))
        if (offer_candidate(p) == Offer::Accepted)
            ++plan_.found_round;
    plan_.bound_point_value = best_v_;
}

void Search::early_rounding(const std::vector<double> &x, const std::vector<double> &lb,
                            const std::vector<double> &ub)
{
    if (!heuristics_apply() || nodes_ >= plan_.start_node || !best_x_.empty() || stop_requested() ||
        x.size() != size_t(in_.ncols))
        return;
    if (nodes_ >= plan_.start_unsolved) {
        plan_.start_node = nodes_;  // node_heuristics runs the harvest at this node
        return;
    }
    if (!plan_.round || plan_.integers < plan_.early_integers)
        return;
    std::vector<double> r;
    if (round_point(in_, *plan_.view, x, lb, ub, int_tol_, feas_tol_, r) &&
        offer_candidate(r) == Offer::Accepted)
        ++plan_.found_round;
}

}  // namespace krvn::mip
