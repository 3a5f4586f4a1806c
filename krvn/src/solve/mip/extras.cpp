// Where further root and node work plugs in: the root after its first relaxation, heuristics
// at the nodes, candidates found by them, cuts valid for the whole problem.

#include "solve/mip/search.h"

namespace krvn::mip {

LpResult Search::after_root_lp(Node &, const std::vector<double> &, const std::vector<double> &,
                               double &, std::vector<double> &, std::vector<HighsInt> &,
                               std::vector<HighsInt> &) {
    return LpResult::Optimal;
}

void Search::node_heuristics(const Node &, const std::vector<double> &,
                             const std::vector<double> &, const std::vector<double> &, double) {}

Offer Search::offer_candidate(const std::vector<double> &x) {
    std::vector<double> slack;
    if (!satisfies_model(x, slack))
        return Offer::Rejected;
    const double value = in_.sense * objective_at(in_, x);
    Node none;
    if (!(value < cutoff()) || !violated_delayed(x).empty() ||
        !violated_managed(none, x).empty())
        return Offer::Inferior;
    // The callbacks see the candidate as the current solution; the node's vectors come back
    // after.
    std::vector<double> keep_x = std::move(x_), keep_slack = std::move(slack_),
                        keep_dual = std::move(dual_), keep_redcost = std::move(redcost_);
    x_ = x;
    slack_ = std::move(slack);
    dual_.clear();
    redcost_.clear();
    NodeState st = state_of(none, in_.lb, in_.ub);
    st.node = 0;
    st.objval = in_.sense * value;
    const Offer o = offer(st, x, value, 1);
    keep_search_cuts(st);
    x_ = std::move(keep_x);
    slack_ = std::move(keep_slack);
    dual_ = std::move(keep_dual);
    redcost_ = std::move(keep_redcost);
    return o;
}

void Search::add_global_cuts(std::vector<LocalCut> cuts) {
    if (cuts.empty())
        return;
    if (!shared_) {
        for (LocalCut &c : cuts)
            global_cuts_.push_back(std::move(c));
        return;
    }
    std::lock_guard<std::mutex> g(shared_->m);
    for (LocalCut &c : cuts)
        shared_->global_cuts.push_back(std::move(c));
    shared_->global_count = int(shared_->global_cuts.size());
}

// The global cuts added since this search last loaded them.
std::vector<LocalCut> Search::new_global_cuts() {
    if (!shared_)
        return {global_cuts_.begin() + loaded_global_, global_cuts_.end()};
    if (shared_->global_count.load() == loaded_global_)
        return {};
    std::lock_guard<std::mutex> g(shared_->m);
    return {shared_->global_cuts.begin() + loaded_global_, shared_->global_cuts.end()};
}

}  // namespace krvn::mip
