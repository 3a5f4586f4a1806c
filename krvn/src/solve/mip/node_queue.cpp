// The open nodes: which comes next, the bound they leave, the cutoff, restarts.

#include "solve/mip/search.h"

namespace krvn::mip {

// The search starts again from the root; the incumbent, the cutoff and the managed cuts stay.
void Search::restart() {
    if (hooks_.computerestart && !stop_requested())
        hooks_.computerestart();
    open_.clear();
    pruned_ = INFINITY;
    unresolved_ = INFINITY;
    unresolved_nodes_ = 0;
    Node root;
    root.id = new_id();
    open_.push_back(std::move(root));
    ++restarts_;
    log("search restarted from the root (restart %d)", restarts_);
}

double Search::cutoff() const {
    double c = user_cutoff_;
    if (std::isfinite(best_v_))
        c = std::min(c, best_v_ - std::max(abs_gap_, rel_gap_ * std::fabs(best_v_)));
    return c;
}

double Search::best_bound() const {
    double b = std::min({best_v_, pruned_, unresolved_});
    for (const Node &n : open_)
        b = std::min(b, n.bound);
    return b;
}

Node Search::take_next() {
    // nodeselection 1: depth first until an incumbent exists, then best bound; 2: best bound
    // throughout; 3: depth first throughout.
    size_t k = open_.size() - 1;
    const int rule = opt_.node_selection;
    if (rule != 3 && (rule == 2 || std::isfinite(best_v_)))
        for (size_t i = 0; i < open_.size(); ++i)
            if (open_[i].bound < open_[k].bound ||
                (open_[i].bound == open_[k].bound && open_[i].depth > open_[k].depth))
                k = i;
    Node n = std::move(open_[k]);
    open_[k] = std::move(open_.back());
    open_.pop_back();
    return n;
}

}  // namespace krvn::mip
