// Registration (KRVNaddcb<word> / KRVNremovecb<word>) and firing of the solve-event kinds the
// solve paths raise: lplog, miplog, barlog, bariteration, intsol, presolve, gapnotify,
// beforeobjective, afterobjective, checktime, and the node events of our own branch-and-bound
// (fired by search/node_events.cpp). The other kinds keep their generated "not
// supported yet" entry points, so a registration is never accepted for an event that is not
// raised.
#include "core/callbacks.h"

#include "base/error.h"
#include "controls/catalogue.h"
#include "interfaces/highs_c_api.h"

#include <array>
#include <chrono>
#include <cmath>
#include <memory>

namespace krvn {
namespace {

template <class Call>
void fire(Problem &p, int kind, Call call)
{
    fire_each(p, kind, call);
}

using Clock = std::chrono::steady_clock;

// Per-solve state of the periodic events.
struct EventTicker {
    explicit EventTicker(Problem &p) : gap(gap_notifier(p)), time(p) {}
    int64_t next_lplog = 100;
    int64_t simplex_iterations = 0;  // the last simplex count seen
    int64_t next_miplog = 100;
    int64_t bariterations = 0;  // barrier iterations reported to bariteration
    std::function<void(const SolveProgress &)> gap;  // raises gapnotify (gap_notifier)
    TimeCheck time;
};

// Calls the bariteration callbacks; each starts with *action 0. The strongest answer counts:
// 2 stops the operation (a stop request), 1 ends the barrier and crosses over
// (kProgressCrossover); any other value continues.
int fire_bariteration(Problem &p)
{
    int answer = 0;
    fire(p, kCbBariteration, [&](const EventCallback &c) {
        int action = 0;
        reinterpret_cast<void (*)(KRVNprob, void *, int *)>(c.f)(p.handle, c.data, &action);
        if (action == 1 || action == 2)
            answer = std::max(answer, action);
        if (action == 2) {
            int none = 0;
            p.stop_request.compare_exchange_strong(none, kStopUser);
        }
    });
    if (answer == 2)
        return p.stop_request.load();
    return answer == 1 ? kProgressCrossover : 0;
}

// Gap-notification targets (controls): relative gap, absolute gap, incumbent objective, bound.
constexpr int kGapTargets[4] = {ctrl::miprelgapnotify, ctrl::mipabsgapnotify,
                                ctrl::mipabsgapnotifyobj, ctrl::mipabsgapnotifybound};
constexpr double kDisabled = 1e20;  // |objective/bound target| at least this: not set

// Which targets the MIP progress reaches (sense 1 minimise, -1 maximise); a negative gap
// target is not set.
std::array<bool, 4> reached(const std::array<double, 4> &t, const SolveProgress &s, int sense)
{
    const bool incumbent = std::isfinite(s.primal_bound) && std::fabs(s.primal_bound) < kDisabled;
    const bool bound = std::isfinite(s.dual_bound) && std::fabs(s.dual_bound) < kDisabled;
    const double absgap = std::fabs(s.primal_bound - s.dual_bound);
    return {t[0] >= 0 && incumbent && bound && s.gap <= t[0],
            t[1] >= 0 && incumbent && bound && absgap <= t[1],
            std::fabs(t[2]) < kDisabled && incumbent && sense * (s.primal_bound - t[2]) < 0,
            std::fabs(t[3]) < kDisabled && bound && sense * (s.dual_bound - t[3]) > 0};
}

// Calls the gapnotify callbacks once for each target value reached: the callbacks get the
// current targets and may write new ones, which become the controls (a new target reached
// fires again).
void notify_gap(Problem &p, const SolveProgress &s, int sense, std::array<double, 4> &fired)
{
    std::array<double, 4> t;
    p.lock();
    const bool any = !p.event_callbacks[kCbGapnotify].empty();
    for (int k = 0; k < 4; ++k)
        t[k] = p.controls.double_value(kGapTargets[k]);
    p.unlock();
    if (!any)
        return;
    const std::array<bool, 4> hit = reached(t, s, sense);
    bool fresh = false;
    for (int k = 0; k < 4; ++k)
        fresh |= hit[k] && fired[k] != t[k];
    if (!fresh)
        return;
    for (int k = 0; k < 4; ++k)
        if (hit[k])
            fired[k] = t[k];
    fire(p, kCbGapnotify, [&](const EventCallback &c) {
        reinterpret_cast<void (*)(KRVNprob, void *, double *, double *, double *, double *)>(c.f)(
            p.handle, c.data, &t[0], &t[1], &t[2], &t[3]);
    });
    p.lock();
    for (int k = 0; k < 4; ++k)
        if (std::isfinite(t[k]))
            p.controls.set_double(*find_control(kGapTargets[k]), t[k]);
    p.unlock();
}

}  // namespace

std::function<void(const SolveProgress &)> gap_notifier(Problem &p)
{
    const int sense = p.model.sense;
    auto fired = std::make_shared<std::array<double, 4>>();  // target values already notified
    fired->fill(NAN);
    return [&p, sense, fired](const SolveProgress &s) { notify_gap(p, s, sense, *fired); };
}

// Whether the registration is still in place (an earlier callback of the same event may have
// removed it; a removed callback is never called again).
bool callback_registered(Problem &p, int kind, uint64_t seq)
{
    p.lock();
    const auto &list = p.event_callbacks[kind];
    const bool found =
        std::any_of(list.begin(), list.end(), [&](const EventCallback &c) { return c.seq == seq; });
    p.unlock();
    return found;
}

// The calling list at the moment the event starts: registrations made by its callbacks take
// effect for later events, removals at once (callback_registered).
std::vector<EventCallback> callback_snapshot(Problem &p, int kind)
{
    p.lock();
    std::vector<EventCallback> list = p.event_callbacks[kind];
    p.unlock();
    return list;
}

CallbackPoint lp_callback_point(const SolveOutput &out, int status, int nrows)
{
    CallbackPoint pt;
    if (!out.has_x)
        return pt;
    pt.status = status;
    pt.x = out.x;
    if (static_cast<int>(out.slack.size()) == nrows)
        pt.slack = out.slack;
    if (out.has_duals) {
        pt.dual = out.dual;
        pt.redcost = out.redcost;
    }
    return pt;
}

int TimeCheck::poll()
{
    if (p_.stop_requested())
        return p_.stop_request.load();
    const Clock::time_point now = Clock::now();
    if (polled_ && std::chrono::duration<double>(now - last_).count() < kCheckInterval)
        return 0;
    polled_ = true;
    last_ = now;
    return fire_stop_kind(p_, kCbChecktime);
}

void TimeCheck::attach(SolveOptions &opt)
{
    opt.on_progress = [this](const SolveProgress &) { return poll(); };
}

int fire_stop_kind(Problem &p, int kind)
{
    int answer = 0;
    fire(p, kind, [&](const EventCallback &c) {
        if (reinterpret_cast<int (*)(KRVNprob, void *)>(c.f)(p.handle, c.data) != 0 &&
            answer == 0) {
            answer = kStopUser;
            int none = 0;
            p.stop_request.compare_exchange_strong(none, kStopUser);
        }
    });
    return answer;
}

void fire_plain_kind(Problem &p, int kind)
{
    fire(p, kind, [&](const EventCallback &c) {
        reinterpret_cast<void (*)(KRVNprob, void *)>(c.f)(p.handle, c.data);
    });
}

void attach_event_hooks(Problem &p, SolveOptions &opt)
{
    auto ticker = std::make_shared<EventTicker>(p);
    opt.on_progress = [&p, ticker](const SolveProgress &s) {
        EventTicker &t = *ticker;
        // A count lower than the last one seen starts another backend run (the next level of a
        // multi-objective solve, a second attempt): its iterations are reported afresh.
        const bool simplex = s.origin == kHighsCallbackSimplexInterrupt;
        if (simplex && s.iterations < t.simplex_iterations)
            t.next_lplog = (s.iterations / 100 + 1) * 100;
        if (simplex)
            t.simplex_iterations = s.iterations;
        if (simplex && s.iterations >= t.next_lplog) {
            t.next_lplog = (s.iterations / 100 + 1) * 100;
            if (int r = fire_stop_kind(p, kCbLplog))
                return r;
        }
        // The backend checks before each barrier step, with the number of steps made: a
        // check at count k >= 1 follows iteration k, the end of the run reports the last.
        // Each iteration: bariteration, then barlog.
        const bool barrier = s.origin == kHighsCallbackIpmInterrupt;
        if (barrier && s.iterations >= 0 && s.iterations < t.bariterations)
            t.bariterations = 0;
        int crossover = 0;
        if ((barrier || s.origin == kProgressBarrierEnd) && s.iterations > t.bariterations) {
            t.bariterations = s.iterations;
            const int r = fire_bariteration(p);
            if (r > 0)
                return r;
            if (barrier)
                crossover = r;
            if (int stop = fire_stop_kind(p, kCbBarlog))
                return stop;
        }
        if (s.origin == kHighsCallbackMipInterrupt && s.nodes >= t.next_miplog) {
            t.next_miplog = (s.nodes / 100 + 1) * 100;
            if (int r = fire_stop_kind(p, kCbMiplog))
                return r;
        }
        if (s.origin == kHighsCallbackMipInterrupt) {
            t.gap(s);
            if (p.stop_requested())
                return p.stop_request.load();
        }
        if (int r = t.time.poll())
            return r;
        return crossover;
    };
    const int ncols = p.model.ncols();
    opt.on_incumbent = [&p, ncols](const double *x, double) {
        with_callback_solution(p, x, ncols, kSolFeasible, [&p] { fire_plain_kind(p, kCbIntsol); });
    };
}

}  // namespace krvn
