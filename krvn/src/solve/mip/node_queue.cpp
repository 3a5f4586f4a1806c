// The open nodes: which comes next, the bound they leave, the cutoff, restarts.

#include "solve/mip/search.h"

namespace krvn::mip {

// The search starts again from the root; the incumbent, the cutoff and the managed cuts stay.
void Search::restart() {
    if (hooks_.computerestart && !stop_requested())
        hooks_.computerestart();
    open_.clear();
    root_rc_.clear();
    last_branched_ = 0;
    pruned_ = INFINITY;
    unresolved_ = INFINITY;
    unresolved_nodes_ = 0;
    Node root;
    root.id = new_id();
    open_.push_back(std::move(root));
    ++restarts_;
    log("search restarted from the root (restart %d)", restarts_);
}

namespace {

// Values this large leave no room for a step test in double precision.
constexpr double kLatticeLimit = 1e9;

double lattice_tolerance(double v) { return 1e-6 + 1e-9 * std::fabs(v); }

}  // namespace

bool objective_takes_integer_steps(const SolveInput &in) {
    if (!in.qval.empty())
        return false;
    bool any = false;
    for (int j = 0; j < in.ncols; ++j) {
        const double c = in.obj.empty() ? 0.0 : in.obj[j];
        if (c == 0.0)
            continue;
        const char t = col_type(in, j);
        if ((t != 'I' && t != 'B') || c != std::round(c) || std::fabs(c) > kLatticeLimit)
            return false;
        any = true;
    }
    return any;
}

double Search::cutoff() const {
    double c = user_cutoff_;
    if (std::isfinite(best_v_)) {
        c = std::min(c, best_v_ - std::max(abs_gap_, rel_gap_ * std::fabs(best_v_)));
        if (integral_objective_ && std::fabs(best_v_) < kLatticeLimit)
            c = std::min(c, best_v_ - 1.0 + lattice_tolerance(best_v_));
    }
    return c;
}

double Search::lattice_bound(double b) const {
    if (!integral_objective_ || !std::isfinite(best_v_) || !std::isfinite(b) ||
        std::fabs(best_v_) >= kLatticeLimit || std::fabs(b) >= kLatticeLimit || b > best_v_)
        return b;
    return best_v_ - std::floor(best_v_ - b + lattice_tolerance(best_v_));
}

double Search::best_bound() const {
    double b = std::min({best_v_, pruned_, unresolved_});
    for (const Node &n : open_)
        b = std::min(b, n.bound);
    return b;
}

Node Search::take_next() {
    // nodeselection 1: depth first until an incumbent exists, then plunging: a child of the
    // node branched last while its bound stays near the best one, else the best estimate (every
    // fourth choice the best bound); 2: best bound throughout; 3: depth first throughout.
    size_t k = open_.size() - 1;
    const int rule = opt_.node_selection;
    const auto best_by = [&](auto better) {
        for (size_t i = 0; i < open_.size(); ++i)
            if (better(open_[i], open_[k]))
                k = i;
    };
    const auto by_bound = [](const Node &a, const Node &b) {
        return a.bound < b.bound || (a.bound == b.bound && a.depth > b.depth);
    };
    if (rule == 2) {
        best_by(by_bound);
    } else if (rule == 1 && std::isfinite(best_v_)) {
        double low = INFINITY;
        for (const Node &n : open_)
            low = std::min(low, n.bound);
        const double cut = cutoff();
        const Node &last = open_.back();
        const bool plunge = last.parent == last_branched_ && last_branched_ != 0 &&
                            (!std::isfinite(cut) || last.bound <= low + 0.3 * (cut - low));
        if (!plunge) {
            if (++picks_ % 4 == 0)
                best_by(by_bound);
            else
                best_by([](const Node &a, const Node &b) {
                    return a.estimate < b.estimate ||
                           (a.estimate == b.estimate && a.bound < b.bound);
                });
        }
    }
    Node n = std::move(open_[k]);
    open_[k] = std::move(open_.back());
    open_.pop_back();
    return n;
}

}  // namespace krvn::mip
