// The worker problems of a parallel branch-and-bound (control `threads` > 1): one copy of the
// problem per worker thread, handed to the node callbacks of that worker, alive while the
// search runs.
#pragma once

#include "search/node_events.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace krvn {

class Workers {
public:
    // `main_hooks`: the hooks of the problem's own search (its user-solution hooks go to
    // worker 0).
    Workers(Problem &p, int count, const BranchHooks &main_hooks);
    ~Workers();  // removes the worker handles (on the solving thread, after the search)
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    const ParallelSetup &setup() const { return setup_; }

private:
    BranchHooks make(int k);
    void retire(Problem &w);

    Problem &p_;
    const BranchHooks &main_hooks_;
    // Worker 0 is made before the search starts, the others when they join it (on the
    // solving thread, while worker 0 runs): probs_ is read by the workers under probs_m_.
    std::mutex probs_m_;
    std::vector<std::shared_ptr<Problem>> probs_;
    std::deque<SearchContext> ctx_;
    ParallelSetup setup_;
};

}  // namespace krvn
