// A worker's part in a parallel search: taking and handing over nodes, its share of the
// outcome, and the summary once all have ended.

#include "solve/mip/search.h"

namespace krvn::mip {

// A worker without open nodes waits for one from the others; false when none is left
// anywhere (every worker waits) or the search stops.
bool Search::fetch_shared()
{
    Shared &sh = *shared_;
    std::unique_lock<std::mutex> lk(sh.m);
    sh.worker_bound[worker_] = INFINITY;
    ++sh.idle;
    for (;;) {
        if (sh.stop.load() != 0 || sh.done || (opt_.stop && opt_.stop->load() != 0))
            break;
        // Worker 0 takes the root: the root's one-off work (the harvest) is its part.
        if (!sh.pool.empty() && (sh.root_taken || worker_ == 0)) {
            open_.push_back(sh.pool.take_newest());
            sh.root_taken = true;
            sh.worker_bound[worker_] = open_.back().bound;
            --sh.idle;
            return true;
        }
        if (sh.idle >= sh.workers) {
            sh.done = true;
            sh.cv.notify_all();
            break;
        }
        if (sh.side_work.load() && sh.idle + 1 >= sh.workers)
            sh.side_stop.store(1);
        sh.cv.wait_for(lk, std::chrono::milliseconds(20));
    }
    --sh.idle;
    return false;
}

// The incumbent another worker found, with its point (under Shared::m).
void Search::take_shared_incumbent()
{
    Shared &sh = *shared_;
    if (sh.solutions == solutions_seen_)
        return;
    solutions_seen_ = sh.solutions;
    if (sh.best.load() <= best_v_ && !sh.best_x.empty()) {
        best_v_ = sh.best.load();
        best_x_ = sh.best_x;
    }
}

// Hands an open node to a waiting worker: before an incumbent exists the shallowest (the
// largest subtree), after it the one of lowest bound (so that the search's bound moves).
// Without a waiting worker nothing is needed now: the own open nodes go to the pool at the
// next choice (take_next_shared), and the worker's bound set there stays a valid (lower) one
// meanwhile.
void Search::donate()
{
    Shared &sh = *shared_;
    if (sh.idle.load() == 0 || open_.size() < 2)
        return;
    std::lock_guard<std::mutex> g(sh.m);
    double low = INFINITY;
    for (const Node &n : open_)
        low = std::min(low, n.bound);
    sh.worker_bound[worker_] = low;
    if (sh.idle == 0 || open_.size() < 2 || !sh.pool.empty())
        return;
    size_t k = 0;
    const bool by_bound = std::isfinite(best_v_);
    for (size_t i = 1; i < open_.size(); ++i)
        if (by_bound ? open_[i].bound < open_[k].bound : open_[i].depth < open_[k].depth)
            k = i;
    sh.pool.push(std::move(open_[k]));
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(k));
    sh.cv.notify_one();
}

// A worker's share of the outcome.
void Search::end_worker()
{
    Shared &sh = *shared_;
    std::lock_guard<std::mutex> g(sh.m);
    sh.lp_iters += lp_iters_;
    sh.failures += failures_;
    sh.pruned = std::min(sh.pruned, pruned_);
    sh.unresolved = std::min(sh.unresolved, unresolved_);
    sh.unresolved_nodes += unresolved_nodes_;
    for (const Node &n : open_)
        sh.open_bound = std::min(sh.open_bound, n.bound);
    sh.worker_open[worker_] = static_cast<int64_t>(open_.size());
    if (root_status_ != kLpUnstarted) {
        sh.root_status = root_status_;
        sh.root_value = root_value_;
    }
    if (root_unbounded_) {
        sh.unbounded = true;
        int none = 0;
        sh.stop.compare_exchange_strong(none, kStopUser);
    }
    if (stop_reason_ != kStopNone) {
        int none = 0;
        sh.stop.compare_exchange_strong(none, stop_reason_);
    }
    sh.worker_bound[worker_] = INFINITY;
    sh.cv.notify_all();
}

SolveOutput Search::summary(Shared &sh, Clock::time_point start)
{
    guard_.start = start;
    nodes_ = sh.nodes.load();
    lp_iters_ = sh.lp_iters;
    failures_ = sh.failures;
    solutions_ = sh.solutions;
    best_v_ = sh.best.load();
    best_x_ = sh.best_x;
    pruned_ = sh.pruned;
    unresolved_ = sh.unresolved;
    unresolved_nodes_ = sh.unresolved_nodes;
    root_status_ = sh.root_status;
    root_value_ = sh.root_value;
    root_unbounded_ = sh.unbounded;
    floor_ = sh.floor.load();
    int64_t left = static_cast<int64_t>(sh.pool.size());
    for (int64_t k : sh.worker_open)
        left += k;
    double open = sh.open_bound;
    open = std::min(open, sh.pool.low());
    if (std::isfinite(open) || open == -INFINITY) {
        Node rest;
        rest.bound = open;
        open_.push_back(std::move(rest));  // counts for the bound only
    }
    if (root_unbounded_)
        stop_reason_ = kStopNone;
    else if (sh.stop.load() != 0)
        stop_reason_ = sh.stop.load();
    SolveOutput out;
    out.optimize_type = kOptimizeMip;
    out = finish(std::move(out));
    out.active_nodes = out.solve_status == kSolveStopped ? left : 0;
    return out;
}

}  // namespace krvn::mip
