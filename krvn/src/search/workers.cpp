// Worker problems of a parallel branch-and-bound. Each worker is a copy of the problem (model,
// controls, callback registrations) with its own handle, busy on its worker thread: the node
// callbacks of that worker get it as their problem, queries answer for it, node functions act
// on its current node, a structural change is refused as during any solve. mipthread fires on
// the solving thread when a worker is made, destroymt on the worker's thread when it ends.
#include "search/workers.h"

#include "core/callbacks.h"
#include "core/registry.h"
#include "cuts/pool.h"

#include <algorithm>
#include <thread>
#include <unordered_set>

namespace krvn {

Workers::Workers(Problem &p, int count, const BranchHooks &main_hooks)
    : p_(p), main_hooks_(main_hooks)
{
    probs_.resize(count);
    ctx_.resize(count);
    setup_.workers = count;
    setup_.make_hooks = [this](int k) { return make(k); };
    setup_.begin = [this](int k) {
        Problem &w = *probs_[k];
        w.lock();
        w.solving_thread = std::this_thread::get_id();
        w.unlock();
    };
    setup_.end = [this](int k) {
        Problem &w = *probs_[k];
        fire_each(w, kCbDestroymt, [&](const EventCallback &c) {
            reinterpret_cast<KRVNcb_destroymt>(c.f)(w.handle, c.data);
        });
        // A stop asked on the worker (a failed callback, an interrupt) stops the operation.
        if (const int r = w.stop_request.load()) {
            int none = 0;
            p_.stop_request.compare_exchange_strong(none, r);
        }
        w.search = nullptr;
    };
    setup_.stop_of = [this](int k) -> const std::atomic<int> * {
        return probs_[k] ? &probs_[k]->stop_request : nullptr;
    };
}

BranchHooks Workers::make(int k)
{
    if (probs_[k])
        retire(*probs_[k]);  // a worker of an earlier level of the solve
    auto w = std::make_shared<Problem>();
    p_.lock();
    w->model = p_.model;
    w->controls = p_.controls;
    w->event_callbacks = p_.event_callbacks;
    w->name = p_.name;
    w->operation = p_.operation;
    p_.unlock();
    w->handle = registry::add_problem(w);
    w->stop_parent = &p_;
    w->busy = true;
    w->solving_thread = std::this_thread::get_id();
    // Restarts concern the whole tree: a worker's request is denied.
    ctx_[k].restarts = kMaxRestarts;
    w->search = &ctx_[k];
    {
        std::lock_guard<std::mutex> g(probs_m_);
        probs_[k] = w;
    }
    p_.lock();
    p_.workers.push_back(w->handle);
    p_.unlock();
    fire_each(p_, kCbMipthread, [&](const EventCallback &c) {
        reinterpret_cast<KRVNcb_mipthread>(c.f)(p_.handle, c.data, w->handle);
    });
    BranchHooks h = node_event_hooks(*w, ctx_[k]);
    Problem *wp = w.get();
    const int ncols = w->model.ncols();
    h.intsol = [wp, ncols](NodeState &st) {
        if (!st.x || static_cast<int>(st.x->size()) != ncols)
            return;
        with_callback_solution(*wp, st.x->data(), ncols, kSolFeasible,
                               [wp] { fire_plain_kind(*wp, kCbIntsol); });
    };
    // Managed cuts are the whole search's: those the callbacks of any worker add to its problem
    // move to the problem itself, whose managed cuts every worker applies. Each worker gathers
    // them from all workers, so that a cut counts everywhere as soon as its callback returned.
    Problem *main = &p_;
    auto gather = [this, main] {
        std::vector<PoolCut> moved;
        std::lock_guard<std::mutex> g(probs_m_);
        for (const std::shared_ptr<Problem> &w : probs_) {
            if (!w)
                continue;
            w->lock();
            auto &pool = w->model.cutpool;
            for (auto it = pool.begin(); it != pool.end();) {
                if (it->managed) {
                    moved.push_back(std::move(*it));
                    it = pool.erase(it);
                }
                else {
                    ++it;
                }
            }
            w->unlock();
        }
        if (moved.empty())
            return;
        main->lock();
        for (PoolCut &c : moved)
            main->model.cutpool.push_back(std::move(c));
        main->unlock();
    };
    h.violated_cuts = [main, gather](const std::vector<double> &x) {
        gather();
        std::vector<LocalCut> out;
        for (const cuts::CutRow &r : cuts::violated_managed_cuts(*main, x, 1e-6))
            out.push_back(pool_cut_row(r));
        return out;
    };
    h.managed_any = [main, gather] {
        gather();
        main->lock();
        const bool any = cuts::has_managed_cuts(main->model);
        main->unlock();
        return any;
    };
    // Worker 0 offers the user solutions and reports them on its own problem.
    if (k == 0) {
        h.user_solutions = main_hooks_.user_solutions;
        h.usersolnotify = [wp](const std::string &name, int status) {
            cuts::notify_user_solution(*wp, name, status);
        };
    }
    return h;
}

void Workers::retire(Problem &w)
{
    p_.lock();
    auto &list = p_.workers;
    list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
    p_.unlock();
    w.busy = false;
    w.search = nullptr;
    registry::remove_branch_objects_of(&w);
    registry::remove_problem(w.handle);
}

Workers::~Workers()
{
    // Pool cuts a worker's callbacks stored are the problem's: each worker's problem started
    // with a copy of the pool, so a cut whose id the problem does not hold was stored there.
    std::unordered_set<uint64_t> known;
    p_.lock();
    for (const PoolCut &c : p_.model.cutpool)
        known.insert(c.id);
    for (auto &w : probs_) {
        if (!w)
            continue;
        w->lock();
        for (PoolCut &c : w->model.cutpool)
            if (known.insert(c.id).second)
                p_.model.cutpool.push_back(std::move(c));
        w->unlock();
    }
    p_.unlock();
    for (auto &w : probs_)
        if (w)
            retire(*w);
}

}  // namespace krvn
