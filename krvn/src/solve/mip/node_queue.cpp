// The open nodes: which comes next, the bound they leave, the cutoff, restarts.

#include "solve/columns.h"
#include "solve/mip/search.h"

namespace krvn::mip {

// The search starts again from the root; the incumbent, the cutoff and the managed cuts stay.
void Search::restart()
{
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

double lattice_tolerance(double v)
{
    return 1e-6 + 1e-9 * std::fabs(v);
}

}  // namespace

bool objective_takes_integer_steps(const SolveInput &in)
{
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

double Search::cutoff() const
{
    double c = user_cutoff_;
    if (std::isfinite(best_v_)) {
        c = std::min(c, best_v_ - std::max(abs_gap_, rel_gap_ * std::fabs(best_v_)));
        if (integral_objective_ && std::fabs(best_v_) < kLatticeLimit)
            c = std::min(c, best_v_ - 1.0 + lattice_tolerance(best_v_));
    }
    return c;
}

double Search::lattice_bound(double b) const
{
    if (!integral_objective_ || !std::isfinite(best_v_) || !std::isfinite(b) ||
        std::fabs(best_v_) >= kLatticeLimit || std::fabs(b) >= kLatticeLimit || b > best_v_)
        return b;
    return best_v_ - std::floor(best_v_ - b + lattice_tolerance(best_v_));
}

double Search::best_bound() const
{
    double b = std::min({best_v_, pruned_, unresolved_});
    for (const Node &n : open_)
        b = std::min(b, n.bound);
    return b;
}

// nodeselection 1: depth first until an incumbent exists, then plunging: a child of the node
// branched last while its bound stays near the best one, else the best estimate (every fourth
// choice the best bound); 2: best bound throughout; 3: depth first throughout. A worker of a
// parallel search keeps only the node it may plunge into: its other open nodes go to the
// shared queue, and its choices are made among all nodes of the queue and its own, so that the
// workers together follow one best-first order.
Node Search::take_next()
{
    std::unique_lock<std::mutex> lk;
    std::vector<Node> *queue = nullptr;
    if (shared_) {
        lk = std::unique_lock<std::mutex>(shared_->m);
        queue = &shared_->queue;
        if (open_.size() > 1) {
            for (size_t i = 0; i + 1 < open_.size(); ++i)
                queue->push_back(std::move(open_[i]));
            open_.erase(open_.begin(), open_.end() - 1);
            shared_->cv.notify_all();
        }
    }
    // Nodes are told apart by (list, index): list 0 the own open nodes, 1 the shared queue.
    const auto at = [&](int l, size_t i) -> const Node & {
        return l == 0 ? open_[i] : (*queue)[i];
    };
    int kl = 0;
    size_t k = open_.size() - 1;
    const auto best_by = [&](auto better) {
        for (int l = 0; l < (queue ? 2 : 1); ++l) {
            const size_t size = l == 0 ? open_.size() : queue->size();
            for (size_t i = 0; i < size; ++i)
                if (better(at(l, i), at(kl, k))) {
                    kl = l;
                    k = i;
                }
        }
    };
    const auto by_bound = [](const Node &a, const Node &b) {
        return a.bound < b.bound || (a.bound == b.bound && a.depth > b.depth);
    };
    const int rule = opt_.node_selection;
    if (rule == 2) {
        best_by(by_bound);
    }
    else if (rule == 1 && std::isfinite(best_v_)) {
        double low = INFINITY;
        for (const Node &n : open_)
            low = std::min(low, n.bound);
        if (queue)
            for (const Node &n : *queue)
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
    std::vector<Node> &from = kl == 0 ? open_ : *queue;
    Node n = std::move(from[k]);
    from[k] = std::move(from.back());
    from.pop_back();
    if (shared_) {
        double low = n.bound;
        for (const Node &o : open_)
            low = std::min(low, o.bound);
        shared_->worker_bound[worker_] = low;
    }
    return n;
}

}  // namespace krvn::mip
