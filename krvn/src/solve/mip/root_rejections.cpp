// The root of a search whose candidates preintsol judges (lazy constraints): its relaxation
// holds none of the rows the callbacks enforce until points they reject bring them, and its
// fractional points bring none. So before the root is branched on, its heuristics run (the
// dive in the search's own relaxation offers integral points, whose rejections add their
// cuts); the cuts of those rejections the root's point violates then join the root, which is
// solved again with further rounds of zero-half cuts (and Gomory cuts while they still come)
// over them. A second pass dives again from the root's new point. Not where callbacks may give
// the root rows of their own (optnode, cutround): their rows already shape its point.

#include "solve/mip/search.h"

#include <algorithm>

namespace krvn::mip {

bool Search::root_rejections(Node &node, const std::vector<double> &x,
                             const std::vector<double> &lb, const std::vector<double> &ub,
                             double value)
{
    // Passes at most. The lazy tours by rejection, 36 instances of 50-100 cities: CPU summed
    // 16.6 -> 17.0 s with one pass (one tree 10 -> 127 nodes), 16.4 -> 15.1 s with two (nodes
    // 1308 -> 888); four measured as two on seven of them.
    constexpr int kMaxPasses = 2;
    if (node.depth != 0 || root_passes_ >= kMaxPasses || !candidates_judged() ||
        (hooks_.rows_watched && hooks_.rows_watched()) || !heuristics_apply() || stop_requested() ||
        x.size() != size_t(in_.ncols))
        return false;
    if (++root_passes_ == 1) {
        // The dive, RINS and rounding, once; the harvest held back until their rejections are
        // known.
        plan_.held = true;
        node_heuristics(node, x, lb, ub, value);
        plan_.held = false;
    }
    else {
        const DiveResult d = relaxation_dive(x, lb, ub, std::max<int64_t>(1000, lp_iters_ / 10));
        log("root dive again: %d relaxations, %lld iterations, %s", d.lps, (long long)d.iterations,
            d.found ? "new incumbent" : "nothing better");
    }
    if (stop_requested() || std::max(value, floor()) >= cutoff())
        return false;
    std::vector<LocalCut> cuts = violated_managed(node, x);
    if (cuts.empty())
        return false;
    log("root: %zu cuts of rejected points, relaxation %.10g", cuts.size(), in_.sense * value);
    // HiGHS's root, without these rows, would find points of the kind they reject and a bound
    // below the root's: left out (the lazy tours by rejection, 36 instances: CPU summed
    // 16.0 -> 15.7 s, nodes 888 -> 513, geometric mean of the CPU ratios 0.81; tsp-50 seed 21
    // 0.39 -> 0.17 s; some of 100 cities dearer, tsp-100 seed 22 1.0 -> 2.1 s). Where the
    // rejections leave the root's point alone the harvest comes after (node_heuristics).
    if (!plan_.harvested) {
        plan_.harvested = true;
        log("root harvest left out: the root's rejected points cut its relaxation");
    }
    NodeState st = state_of(node, lb, ub);
    st.cuts = std::move(cuts);
    apply_requests(node, st, lb, ub);
    // The zero-half and Gomory rounds start over with these rows.
    gomory_done_ = false;
    gomory_values_.clear();
    return true;
}

}  // namespace krvn::mip
