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

// The orders of OpenNodes and NodePool: by bound (the deeper on a tie), by estimate (the
// lower bound on a tie).
bool by_bound(const Node &a, const Node &b)
{
    return a.bound < b.bound || (a.bound == b.bound && a.depth > b.depth);
}

bool by_estimate(const Node &a, const Node &b)
{
    return a.estimate < b.estimate || (a.estimate == b.estimate && a.bound < b.bound);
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

double Search::floor() const
{
    return shared_ ? std::max(floor_, shared_->floor.load()) : floor_;
}

double Search::cutoff() const
{
    return std::min(cutoff_threshold(user_cutoff()), improving_limit());
}

double Search::improving_limit() const
{
    double c = INFINITY;
    if (std::isfinite(best_v_)) {
        c = gap_.cutoff(best_v_);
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
    double b = std::min({best_v_, pruned_, unresolved_, open_.low()});
    if (shared_) {
        // In worker mode the search's bound: the waiting nodes' and the other workers' too.
        std::lock_guard<std::mutex> g(shared_->m);
        b = std::min(b, shared_->pool.low());
        for (size_t k = 0; k < shared_->worker_bound.size(); ++k)
            if (int(k) != worker_)
                b = std::min(b, shared_->worker_bound[k]);
    }
    // The harvest's bound holds for every node, whose own bounds stay their parents' values.
    return std::min(std::max(b, floor()), best_v_);
}

// nodeselection 1: depth first until an incumbent exists, then plunging: a child of the node
// branched last while its bound stays near the best one, else the best estimate (every fourth
// choice the best bound); 2: best bound throughout; 3: depth first throughout. A worker of a
// parallel search keeps only the node it may plunge into: its other open nodes go to the
// shared pool, and its choices are made among all nodes of the pool and its own, so that the
// workers together follow one best-first order.
Node Search::take_next()
{
    if (shared_)
        return take_next_shared();
    size_t k = open_.size() - 1;
    const int rule = opt_.node_selection;
    if (rule == 2) {
        k = open_.best_by_bound();
    }
    else if (rule == 1 && std::isfinite(best_v_)) {
        if (!plunges(open_.back(), open_.low()))
            k = ++picks_ % 4 == 0 ? open_.best_by_bound() : open_.best_by_estimate();
    }
    return open_.take(k);
}

bool Search::plunges(const Node &last, double low) const
{
    const double cut = cutoff();
    return last.parent == last_branched_ && last_branched_ != 0 &&
           (!std::isfinite(cut) || last.bound <= low + 0.3 * (cut - low));
}

// The same choice in worker mode, where the worker's own open nodes are at most the one it
// may plunge into: the others wait in the pool, which keeps them in order.
Node Search::take_next_shared()
{
    Shared &sh = *shared_;
    std::lock_guard<std::mutex> g(sh.m);
    // The incumbent's point, when another worker found it: the root harvest, the dives and
    // RINS start from it.
    take_shared_incumbent();
    NodePool &pool = sh.pool;
    if (open_.size() > 1) {
        for (size_t i = 0; i + 1 < open_.size(); ++i) {
            pool.push(std::move(open_[i]));
            sh.node_offered();
        }
        open_.erase(open_.begin(), open_.end() - 1);
    }
    enum { Own, Bound, Estimate } pick = Own;
    const int rule = opt_.node_selection;
    if (rule == 2) {
        pick = Bound;
    }
    else if (rule == 1 && std::isfinite(best_v_)) {
        const double low = std::min(open_.back().bound, pool.low());
        if (!plunges(open_.back(), low))
            pick = ++picks_ % 4 == 0 ? Bound : Estimate;
    }
    // The pool's first node of the order when it comes before the own one.
    const bool from_pool =
        (pick == Bound && pool.best_bound() && by_bound(*pool.best_bound(), open_.back())) ||
        (pick == Estimate && pool.best_estimate() &&
         by_estimate(*pool.best_estimate(), open_.back()));
    Node n;
    if (!from_pool) {
        n = std::move(open_.back());
        open_.pop_back();
    }
    else {
        n = pick == Bound ? pool.take_best_bound() : pool.take_best_estimate();
    }
    double low = n.bound;
    for (const Node &o : open_)
        low = std::min(low, o.bound);
    sh.worker_bound[worker_] = low;
    return n;
}

}  // namespace krvn::mip
