// The entry of the branch-and-cut search: one search on this thread, or workers on threads.
#include "solve/mip/search.h"
#include "solve/thread_exit.h"
#include "solve/mip_gap.h"

#include <cxxabi.h>
#include <thread>

namespace krvn {

using mip::Clock;
using mip::Node;
using mip::Search;
using mip::Shared;

SolveOutput branch_and_bound(const SolveInput &in, const SolveOptions &opt,
                             const BranchHooks &hooks)
{
    if (opt.tally)
        opt.tally->begin();
    if (!opt.parallel || opt.parallel->workers < 2)
        return Search(in, opt, hooks).run();

    // Worker mode: each worker runs the node loop on its own thread with its own backend
    // instance, hooks and stop request; nodes move between workers through the shared pool;
    // this thread keeps the operation's periodic checks (progress, stop requests). Worker 0
    // starts alone on the root; the others are made and started once it hands a node to the
    // pool (the root branched), so that a search its root ends costs no more than on one
    // thread.
    const ParallelSetup &par = *opt.parallel;
    const int n = par.workers;
    const Clock::time_point start = Clock::now();
    Shared sh;
    sh.workers = 1;
    sh.user_cutoff = opt.mip_cutoff;
    sh.worker_bound.assign(n, INFINITY);
    sh.worker_open.assign(n, 0);
    sh.pc_seen.assign(n, 0);
    sh.pool.push(Node());  // the root
    std::vector<BranchHooks> hooks_of(n);
    std::vector<SolveOptions> opts(n, opt);
    std::vector<SolveOutput> outs(n);
    std::vector<std::exception_ptr> errors(n);
    std::atomic<int> running{0};
    std::vector<std::thread> threads;
    auto launch = [&](int k) {
        hooks_of[k] = par.make_hooks(k);
        SolveOptions &w = opts[k];
        w.parallel = nullptr;
        w.on_progress = nullptr;
        w.on_incumbent = nullptr;
        w.output = false;
        w.threads = 1;
        w.stop = par.stop_of(k);
        threads.emplace_back([&, k] {
            // Functions the callbacks registered on this thread run when it leaves the loop,
            // after its last callback (end(k) fires some), before it is joined.
            ThreadExitScope exit_scope;
            try {
                par.begin(k);
                outs[k] = Search(in, opts[k], hooks_of[k], &sh, k).run();
            }
            catch (abi::__forced_unwind &) {
                throw;  // a thread being ended (pthread_exit) unwinds on
            }
            catch (...) {
                errors[k] = std::current_exception();
                int none = 0;
                sh.stop.compare_exchange_strong(none, kStopCallbackFailure);
            }
            try {
                par.end(k);
            }
            catch (abi::__forced_unwind &) {
                throw;  // a thread being ended (pthread_exit) unwinds on
            }
            catch (...) {
            }
            {
                std::lock_guard<std::mutex> g(sh.m);
                --running;
                // A worker that ends (also early, by a failure) no longer takes nodes: the
                // others must not wait for it.
                --sh.workers;
                sh.started = true;
                sh.root_taken = true;
                sh.cv.notify_all();
            }
        });
    };
    ++running;
    launch(0);
    for (;;) {
        bool helpers = false;
        {
            std::unique_lock<std::mutex> lk(sh.m);
            // The root branched: the other workers join, even when worker 0 has ended the
            // search meanwhile (they then end at once). They count as workers before they
            // run, so that worker 0 does not take the search for done while they start.
            auto join = [&] { return !sh.helpers && sh.branched && sh.stop.load() == 0; };
            sh.cv.wait_for(lk, std::chrono::milliseconds(20),
                           [&] { return running.load() == 0 || join(); });
            if (join()) {
                sh.helpers = true;
                sh.workers += n - 1;
                running += n - 1;
                helpers = true;
            }
            else if (running.load() == 0) {
                break;
            }
        }
        for (int k = 1; helpers && k < n; ++k) {
            try {
                launch(k);
            }
            catch (...) {
                // A worker that cannot be made or started (no memory, no thread): the search
                // goes on with those that run.
                std::lock_guard<std::mutex> g(sh.m);
                running -= n - k;
                sh.workers -= n - k;
                sh.cv.notify_all();
                break;
            }
        }
        if (opt.stop && opt.stop->load() != 0) {
            int none = 0;
            sh.stop.compare_exchange_strong(none, opt.stop->load());
        }
        for (int k = 0; k < n; ++k)
            if (const std::atomic<int> *s = par.stop_of(k); s && s->load() != 0) {
                int none = 0;
                sh.stop.compare_exchange_strong(none, s->load());
            }
        if (sh.stop.load() != 0)
            sh.side_stop.store(1);
        if (opt.on_progress && sh.stop.load() == 0) {
            SolveProgress p;
            p.origin = kHighsCallbackMipInterrupt;
            p.time = std::chrono::duration<double>(Clock::now() - start).count();
            p.nodes = sh.nodes.load();
            double bound = sh.best.load();
            {
                std::lock_guard<std::mutex> g(sh.m);
                p.iterations = sh.lp_iters;
                for (double b : sh.worker_bound)
                    bound = std::min(bound, b);
                bound = std::min(bound, sh.pool.low());
            }
            const double best = sh.best.load();
            bound = std::min(std::max(bound, sh.floor.load()), best);  // the harvest's bound
            p.primal_bound = in.sense * best;
            p.dual_bound = in.sense * bound;
            p.gap = std::isfinite(best) ? relative_gap(best, bound)
                                        : INFINITY;
            if (opt.tally)
                opt.tally->report(p);
            if (const int r = opt.on_progress(p); r > 0) {
                int none = 0;
                sh.stop.compare_exchange_strong(none, r);
            }
        }
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
    for (const SolveOutput &o : outs)
        if (o.error != 0 || o.solve_status != kSolveUnstarted)
            return o;  // a worker could not set up its backend, or the bounds are impossible
    BranchHooks none;
    return Search(in, opt, none).summary(sh, start);
}

}  // namespace krvn
