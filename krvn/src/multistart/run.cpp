// Running the multistart pool: each job on its own copy of the problem (model, nonlinear data,
// controls and callback registrations; then the job's initial values and control settings),
// msjobstart / the copy's solve / msjobend per job, the best feasible job's results installed
// in the problem, mswinner.
//
// With `threads` > 1 (and no user functions, which run on the solving thread only) the solves
// of up to `threads` consecutive jobs run side by side: the msjobstart events of such a batch
// fire first, in job order, then the solves run, then the msjobend events fire in job order.
// Each job's events keep their order (start, its solve's events, end); the winner does not
// depend on the number of threads (the best objective, ties to the earlier job: objectives
// within a relative 1e-7 of each other tie).
#include "base/error.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "core/problem.h"
#include "core/registry.h"
#include "multistart/pool.h"
#include "solve/status.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace krvn {
namespace ms {
namespace {

enum : int {
    kMsJobStart = 35,
    kMsJobEnd = 36,
    kMsWinner = 37,  // KRVNaddcb
    kNlpMsJobEnd = 75,
    kNlpMsJobStart = 76,
    kNlpMsWinner = 77,  // KNLPsetcb
};
constexpr int kMsgMultistart = 501;

using JobEventFn = int (*)(void *, void *, void *, const char *, int *);
using WinnerFn = int (*)(void *, void *, void *, const char *);

// A job's problem copy: its own pair record and handles, alive until the job ends.
struct Copy {
    std::shared_ptr<Problem> rec;
    KRVNprob handle = nullptr;
    KNLPprob nlp = nullptr;
};

// With jobs solved side by side (`parallel`), each job's own solve runs on one thread unless
// the job sets `threads` itself.
Copy make_copy(Problem &p, const MsJob &job, bool parallel)
{
    p.lock();
    auto c = std::make_shared<Problem>();
    c->model = p.model;
    c->controls = p.controls;
    c->name = p.name;
    c->message_callbacks = p.message_callbacks;
    c->event_callbacks = p.event_callbacks;
    c->next_callback_seq = p.next_callback_seq;
    c->message_status = p.message_status;
    const bool has_companion = p.companion != nullptr;
    p.unlock();
    c->ms_pool = std::make_shared<MsPool>();
    c->ms_pool->job_copy = true;
    c->ms_pool->origin = &p;  // user functions report failures on the problem they belong to
    c->log_owner = p.log_owner ? p.log_owner : &p;
    const int ncols = c->model.ncols();
    for (size_t k = 0; k < job.cols.size(); ++k) {
        // The model cannot change while the search runs, but it may have lost columns since
        // the job was added.
        if (job.cols[k] >= ncols)
            fail(kInvalid, "job '%s' sets column %d, the problem has %d", job.description.c_str(),
                 job.cols[k], ncols);
        c->model.nlp.set_initial_value(job.cols[k], ncols, job.values[k]);
    }
    if (parallel)
        c->controls.set_int(*find_control(ctrl::threads), 1);
    for (const auto &e : job.int_controls)
        c->controls.set_int(*find_control(e.first), e.second);
    for (const auto &e : job.dbl_controls)
        c->controls.set_double(*find_control(e.first), e.second);
    Copy copy;
    copy.rec = c;
    copy.handle = registry::add_problem(c);
    c->handle = copy.handle;
    if (has_companion) {
        copy.nlp = registry::add_companion(c);
        c->companion = copy.nlp;
    }
    return copy;
}

void destroy(Copy &c)
{
    if (!c.rec)
        return;
    if (c.nlp)
        registry::remove_companion(c.nlp);
    registry::remove_problem(c.handle);
    c.rec->lock();
    c.rec->message_callbacks.clear();
    c.rec->event_callbacks.clear();
    c.rec->unlock();
    c.rec.reset();
}

void request_stop(Problem &p, int reason)
{
    int none = 0;
    p.stop_request.compare_exchange_strong(none, reason);
}

// A stop request of the job's copy (an interrupt on the job's handles, a callback's answer)
// stops the whole search.
void forward_stop(Problem &p, const Copy &c)
{
    if (const int r = c.rec->stop_request.load())
        request_stop(p, r);
}

// The copy is in use by the search while its job events run, as a worker problem is in use by
// its thread: the callbacks may read it and set its controls, while a change of its model or a
// solve of it is refused as on any problem being solved (the caller's view of the problem is
// the original's, which a changed copy would contradict).
class CopyInUse {
public:
    CopyInUse(Problem &rec, const char *operation) : rec_(rec)
    {
        rec_.lock();
        rec_.operation = operation;
        rec_.solving_thread = std::this_thread::get_id();
        rec_.busy.store(true);
        rec_.unlock();
    }
    ~CopyInUse()
    {
        rec_.lock();
        rec_.operation = nullptr;
        rec_.solving_thread = std::thread::id();
        rec_.busy.store(false);
        rec_.unlock();
    }
    CopyInUse(const CopyInUse &) = delete;
    CopyInUse &operator=(const CopyInUse &) = delete;

private:
    Problem &rec_;
};

// msjobstart / msjobend: the registrations of the problem, then the companion's, each called
// with the copy's handle and the job's data pointer. Returns the status the callbacks left
// (0 go on, 1 skip / disregard, 2 stop the search); a non-zero return value (-1 for the
// companion's) is a stop request.
int fire_job_event(Problem &p, const Copy &c, int kind, int nlpkind, const MsJob &job)
{
    int status = 0;
    const CopyInUse in_use(*c.rec, p.operation);
    auto call = [&](const EventCallback &e, void *handle) {
        if (p.stop_requested() || c.rec->stop_requested())
            return;
        const int r = reinterpret_cast<JobEventFn>(e.f)(handle, e.data, job.data,
                                                        job.description.c_str(), &status);
        if (r != 0)
            request_stop(p, kStopUser);
        forward_stop(p, c);
    };
    for (const EventCallback &e : callback_snapshot(p, kind))
        call(e, c.handle);
    if (c.nlp)
        for (const EventCallback &e : callback_snapshot(p, nlpkind))
            call(e, c.nlp);
    return status;
}

void fire_winner(Problem &p, const MsJob &job)
{
    for (const EventCallback &e : callback_snapshot(p, kMsWinner)) {
        if (p.stop_requested())
            return;
        reinterpret_cast<WinnerFn>(e.f)(p.handle, e.data, job.data, job.description.c_str());
    }
    if (!p.companion)
        return;
    for (const EventCallback &e : callback_snapshot(p, kNlpMsWinner)) {
        if (p.stop_requested())
            return;
        reinterpret_cast<WinnerFn>(e.f)(p.companion, e.data, job.data, job.description.c_str());
    }
}

struct Outcome {
    bool evaluated = false;
    SolveOutput out;
    std::vector<SolveOutput> levels;
};

bool feasible(const SolveOutput &o)
{
    return o.has_x && (o.sol_status == kSolOptimal || o.sol_status == kSolFeasible) &&
           std::isfinite(o.objval);
}

// A later job wins only with an objective better by more than the solves' accuracy: jobs that
// reach the same local optimum tie, and the earlier one stays the winner.
bool better(double candidate, double incumbent, int sense)
{
    return sense * (candidate - incumbent) < -1e-7 * (1.0 + std::fabs(incumbent));
}

// Solves the copies of one batch (in parallel when asked); a stop request of the problem
// reaches every running copy.
std::vector<int> solve_batch(Problem &p, std::vector<Copy> &batch, bool parallel,
                             const std::function<int(KRVNprob)> &solve)
{
    std::vector<int> rc(batch.size(), 0);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done.load()) {
            if (const int r = p.stop_request.load())
                for (Copy &c : batch)
                    if (c.rec->stop_request.load() == 0)
                        c.rec->stop_request.store(r);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    if (parallel && batch.size() > 1) {
        std::vector<std::thread> workers;
        for (size_t i = 0; i < batch.size(); ++i)
            workers.emplace_back([&, i] { rc[i] = solve(batch[i].handle); });
        for (std::thread &t : workers)
            t.join();
    }
    else {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (p.stop_requested())
                break;  // a stopped search solves no further job
            rc[i] = solve(batch[i].handle);
        }
    }
    done.store(true);
    watcher.join();
    return rc;
}

}  // namespace

void run(Problem &p, const std::function<int(KRVNprob)> &solve)
{
    const std::vector<MsJob> jobs = p.ms_pool->jobs;  // the pool cannot change meanwhile
    const int threads = static_cast<int>(p.controls.int_value(ctrl::threads));
    const bool parallel = threads > 1 && p.model.nlp.userfuncs.empty() && jobs.size() > 1;
    const size_t batch_size = parallel ? static_cast<size_t>(threads) : 1;
    const int sense = p.model.sense;
    p.log(1, kMsgMultistart, "%s: multistart, %zu jobs on %d thread%s", p.operation, jobs.size(),
          parallel ? threads : 1, parallel ? "s" : "");

    const auto started = std::chrono::steady_clock::now();
    std::vector<Outcome> outcomes(jobs.size());
    int best = -1, first = -1;
    Error failure{0, ""};
    SolveOutput failed;  // the outcome of the job whose solve failed, when it has one
    {
        Problem::Unlocked unlocked(p);
        bool over = false;
        size_t next = 0;
        while (!over && next < jobs.size()) {
            // msjobstart of the batch's jobs, in order.
            std::vector<size_t> index;
            std::vector<Copy> batch;
            while (!over && next < jobs.size() && batch.size() < batch_size) {
                const size_t k = next++;
                if (p.stop_requested()) {
                    over = true;
                    break;
                }
                Copy c;
                try {
                    c = make_copy(p, jobs[k], parallel);
                }
                catch (const Error &e) {
                    p.log(3, kMsgMultistart, "multistart: %s; job skipped", e.text.c_str());
                    continue;
                }
                const int status = fire_job_event(p, c, kMsJobStart, kNlpMsJobStart, jobs[k]);
                if (p.stop_requested() || status == 2) {
                    destroy(c);
                    over = true;
                    break;
                }
                if (status == 1) {
                    p.log(1, kMsgMultistart, "multistart: job '%s' skipped",
                          jobs[k].description.c_str());
                    destroy(c);
                    continue;
                }
                index.push_back(k);
                batch.push_back(c);
            }
            const std::vector<int> rc = solve_batch(p, batch, parallel, solve);
            // msjobend of the solved jobs, in order.
            bool ended = false;  // an earlier job of the batch stopped the search
            for (size_t i = 0; i < batch.size(); ++i) {
                const size_t k = index[i];
                Copy &c = batch[i];
                if (rc[i] != 0 && failure.code == 0) {
                    failure =
                        Error{rc[i], "job '" + jobs[k].description + "': " + c.rec->error.text()};
                    c.rec->lock();
                    if (c.rec->results.has_run)
                        failed = c.rec->results.last;
                    c.rec->unlock();
                    over = true;
                }
                if (failure.code != 0 || ended || p.stop_requested()) {
                    forward_stop(p, c);
                    destroy(c);
                    continue;
                }
                forward_stop(p, c);
                c.rec->lock();
                Outcome &o = outcomes[k];
                o.out = c.rec->results.last;
                o.levels = c.rec->results.levels;
                const bool solved = c.rec->results.has_run;
                c.rec->unlock();
                if (!solved || p.stop_requested()) {  // stopped before the copy was solved
                    destroy(c);
                    over = true;
                    continue;
                }
                const int status = fire_job_event(p, c, kMsJobEnd, kNlpMsJobEnd, jobs[k]);
                if (status != 1) {
                    o.evaluated = true;
                    if (first < 0)
                        first = static_cast<int>(k);
                    if (feasible(o.out) &&
                        (best < 0 || better(o.out.objval, outcomes[best].out.objval, sense)))
                        best = static_cast<int>(k);
                }
                p.log(1, kMsgMultistart, "multistart: job '%s'%s: objective %.10g%s",
                      jobs[k].description.c_str(), status == 1 ? " disregarded" : "", o.out.objval,
                      feasible(o.out) ? "" : " (no feasible solution)");
                if (status == 2 || p.stop_requested()) {
                    ended = true;
                    over = true;
                }
                destroy(c);
            }
        }
    }
    if (failure.code != 0) {
        // The search fails as that job's solve did (a failed solve is recorded as one).
        if (failed.solve_status != kSolveUnstarted)
            p.results.store(std::move(failed));
        fail(failure.code, "%s", failure.text.c_str());
    }

    const int stop = p.stop_request.load();
    const int pick = best >= 0 ? best : first;
    SolveOutput out;
    std::vector<SolveOutput> levels;
    if (pick >= 0) {
        out = outcomes[static_cast<size_t>(pick)].out;
        levels = outcomes[static_cast<size_t>(pick)].levels;
    }
    else {
        out.solve_status = kSolveCompleted;
    }
    if (stop != 0) {
        out.solve_status = kSolveStopped;
        out.stop_reason = stop;
    }
    // The time of the whole search; the other counters are the winner's.
    out.solve_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    p.results.store(std::move(out), std::move(levels));
    if (best >= 0)
        p.log(1, kMsgMultistart, "multistart: winner job '%s', objective %.10g",
              jobs[static_cast<size_t>(best)].description.c_str(), p.results.last.objval);
    else
        p.log(1, kMsgMultistart, "multistart: no job found a feasible solution");
    if (best >= 0 && stop == 0) {
        Problem::Unlocked unlocked(p);
        fire_winner(p, jobs[static_cast<size_t>(best)]);
    }
}

}  // namespace ms
}  // namespace krvn
