// Heuristic points judged at nodes of their own. Where the callbacks may give a node rows of
// their own at its relaxation (optnode, cutround) and no preintsol judges candidates, those
// rows are the only check of a point against what the callbacks enforce (the lazy pattern of
// cuts added at optnode): a point a heuristic found outside the node loop was never shown to
// them. Such a point becomes a probe, a node whose integer columns are fixed at its values,
// explored before the next open node in the usual order (its relaxation, cut rounds and
// optnode, then its candidate). The probe lies inside the region of the node at hand where it
// can (keeping that node's rows), else inside the root's; either way the other nodes cover
// its region, so a probe that does not end on a candidate is dropped without a trace in the
// search's bound.

#include "solve/columns.h"
#include "solve/mip/search.h"

namespace krvn::mip {

bool Search::probes_judge_candidates() const
{
    return hooks_.rows_watched && hooks_.rows_watched() && !candidates_judged();
}

void Search::queue_probe(const std::vector<double> &x, double value)
{
    Node probe;
    const bool inside = site_.node && site_.lb && site_.ub && [&] {
        for (int j = 0; j < in_.ncols; ++j)
            if (x[j] < (*site_.lb)[j] - feas_tol_ || x[j] > (*site_.ub)[j] + feas_tol_)
                return false;
        return true;
    }();
    if (inside) {
        probe.changes = site_.node->changes;
        probe.cuts = site_.node->cuts;
        probe.managed = site_.node->managed;
        probe.depth = site_.node->depth + 1;
        probe.parent = site_.node->id;
    }
    else {
        probe.depth = 1;
    }
    for (int j = 0; j < in_.ncols; ++j) {
        const char t = col_type(in_, j);
        if (t == 'I' || t == 'B') {
            const double v = std::round(x[j]);
            probe.changes.push_back(Change{j, v, v});
        }
    }
    probe.bound = -INFINITY;  // counts in no bound: other nodes cover it
    probe.estimate = value;
    probe.id = new_id();
    probe.probe = true;
    probes_.push_back(std::move(probe));
}

// The probe of the best point first: once it is the incumbent, the others' points are no
// better (run() drops them unexplored).
Node Search::take_probe()
{
    size_t k = 0;
    for (size_t i = 1; i < probes_.size(); ++i)
        if (probes_[i].estimate < probes_[k].estimate)
            k = i;
    Node n = std::move(probes_[k]);
    probes_.erase(probes_.begin() + std::ptrdiff_t(k));
    return n;
}

}  // namespace krvn::mip
