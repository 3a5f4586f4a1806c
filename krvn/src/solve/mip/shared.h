// What the workers of a parallel search share.
#pragma once

#include "solve/mip/basics.h"
#include "solve/mip/node_pool.h"
#include "solve/mip/pseudo_costs.h"

namespace krvn::mip {

// What the workers of a parallel search share: the nodes waiting for a worker, the
// incumbent, the counters, and the outcome pieces each worker adds when it ends.
struct Shared {
    std::mutex m;
    std::condition_variable cv;
    int workers = 0;
    std::atomic<int> idle{0};  // workers waiting for a node (changed under m)
    bool done = false;         // no node left anywhere
    bool started = false;      // worker 0 has offered the starting solutions
    bool root_taken = false;   // worker 0 has taken the root (or ended)
    // The workers after worker 0 are started by the calling thread once worker 0 has put a
    // node in the pool (the root branched: `branched`); until then worker 0 searches alone.
    bool branched = false;
    std::atomic<bool> helpers{false};
    NodePool pool;             // nodes waiting for a worker
    std::atomic<int> stop{0};  // stop reason of the whole search
    std::atomic<int64_t> next_id{1};
    std::atomic<int64_t> nodes{0};
    std::atomic<double> best{INFINITY};  // incumbent value, minimisation form
    // The caller's cutoff (Search::user_cutoff_): the options' at first, then the last one a
    // worker's preintsol set.
    std::atomic<double> user_cutoff{INFINITY};
    std::vector<double> best_x;          // under m
    int64_t solutions = 0;               // under m
    // Held by a worker from taking a point as the incumbent until its intsol has returned
    // (before m, never taken under it): the incumbents are taken one at a time, each better
    // than the one before, and intsol sees them in that order, one call per solution counted.
    std::mutex incumbent_m;
    // Merged when the workers end (under m).
    int64_t lp_iters = 0, failures = 0;
    double pruned = INFINITY, open_bound = INFINITY;
    double unresolved = INFINITY;
    int64_t unresolved_nodes = 0;
    std::vector<LocalCut> global_cuts;  // Search::global_cuts_ of the whole search (under m)
    std::atomic<int> global_count{0};   // global_cuts.size()
    std::vector<LocalCut> search_cuts;  // Search::search_cuts_ of the whole search (under m)
    int root_status = kLpUnstarted;
    double root_value = 0.0;
    bool unbounded = false;
    // Pseudo-cost observations of the whole search in the order they were made (under pc_m):
    // every worker appends its own and, before it chooses a branching, takes the others' made
    // since it last looked (pc_seen[worker]: how far it has read).
    std::mutex pc_m;
    std::vector<PcObservation> pc_log;
    std::vector<size_t> pc_seen;
    std::atomic<size_t> pc_count{0};  // pc_log.size()
    // The root's reduced costs (reduced_cost.cpp) once a worker solved the root (under m).
    double root_lp = INFINITY;
    std::vector<double> root_rc, root_lb, root_ub;
    std::vector<double> worker_bound;  // each worker's lowest open bound (progress)
    std::vector<int64_t> worker_open;  // each worker's open nodes (the tally's active nodes)
    // The harvest and heuristics of a worker (solve/mip/extras.cpp) stop on side_stop: set when
    // the search stops, and while side_work (a harvest after the first nodes, a dive, RINS)
    // runs, when the other workers have run out of nodes (the tree is done but for the node
    // at hand, which needs it less than the other workers need it to end).
    std::atomic<bool> side_work{false};
    // The harvest's bound (Search::floor_) of the worker that ran it, for all of them.
    std::atomic<double> floor{-INFINITY};
    std::atomic<int> side_stop{0};

    // A node was put in the pool (under m): a waiting worker is woken for it. The calling
    // thread waits on cv too, for its periodic checks; it takes no nodes, so with no worker
    // waiting nobody is woken (a wake-up costs the pushing worker a system call and the woken
    // thread a contended lock), unless the other workers are still to be started.
    void node_offered()
    {
        branched = true;
        if (idle.load() > 0)
            cv.notify_one();
        else if (!helpers.load())
            cv.notify_all();  // the calling thread starts the other workers
    }
};

}  // namespace krvn::mip
