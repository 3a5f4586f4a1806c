// Registration and firing of the SLP events (optimizer-handle kinds 25-34, 38, 39 and the
// companion kinds 64-74, 78-85).
#include "slp/events.h"

#include "base/error.h"
#include "core/callbacks.h"
#include "krvn.h"
#include "slp/state.h"

namespace krvn {
namespace slp {

namespace {

std::vector<EventCallback> registrations(Problem &p, int kind)
{
    // A negative kind stands for an event that has no counterpart on this route, so it yields an
    // empty list and the firing loop does nothing.
    if (kind < 0)
        return {};
    return callback_snapshot(p, kind);
}

// Calls the optimizer-handle registrations (call_opt) and then the companion's (call_nlp);
// each returns its answer; the first non-zero answer is the result. The stop request is checked
// before every callback.
template <class CallOpt, class CallNlp>
int fire_both(Problem &p, int kind, int companion, CallOpt call_opt, CallNlp call_nlp)
{
    // The callbacks return nothing to fire_each, so a non-zero answer does not end the round:
    // answers 0, 3, 5 run all three functions and give 3. Only a stop request cuts the round
    // short.
    int answer = 0;
    fire_each(p, kind, [&](const EventCallback &c) {
        const int a = call_opt(c);
        if (answer == 0)
            answer = a;
    });
    // The companion is the handle passed to each call_nlp function, so without one the second half
    // is skipped.
    if (!p.companion)
        return answer;
    for (const EventCallback &c : registrations(p, companion)) {
        // A stop raised by an optimizer-handle callback also silences the companion's; the answer
        // gathered so far is still returned.
        if (p.stop_requested())
            return answer;
        const int a = call_nlp(c);
        if (answer == 0)
            answer = a;
    }
    return answer;
}

void request_stop(Problem &p)
{
    // The exchange succeeds only while no stop is recorded, so a reason set earlier, perhaps from
    // another thread, is never overwritten by the user stop.
    int none = 0;
    p.stop_request.compare_exchange_strong(none, kStopUser);
}

}  // namespace

bool CascadeFiring::start()
{
    // The cascade interface wants true for "go on", the reverse of the callbacks' convention,
    // where 0 means go on.
    return fire_plain(*p, kEvCascadeStart, kNlCascadeStart) == 0;
}

bool CascadeFiring::column(int col, bool failed)
{
    return fire_column(*p, failed ? kEvCascadeVarFail : kEvCascadeVar,
                       failed ? kNlCascadeVarFail : kNlCascadeVar, col) == 0;
}

void CascadeFiring::end()
{
    fire_plain(*p, kEvCascadeEnd, kNlCascadeEnd);
}

int CascadeFiring::small_coefficient(int col, int detcol, double detval, double *value, double lb,
                                     double ub)
{
    return fire_drcol(*p, col, detcol, detval, value, lb, ub);
}

bool has_event(Problem &p, int kind, int companion)
{
    // The registration map is read directly here, so the pair lock is held for the lookup. A kind
    // whose list has become empty counts as unregistered.
    p.lock();
    bool any = false;
    for (int k : {kind, companion}) {
        auto it = p.event_callbacks.find(k);
        any |= k >= 0 && it != p.event_callbacks.end() && !it->second.empty();
    }
    p.unlock();
    return any;
}

int fire_plain(Problem &p, int kind, int companion)
{
    return fire_both(
        p, kind, companion,
        [&](const EventCallback &c) {
            // The function is stored under a generic pointer type; the cast must match the
            // signature documented for this event exactly, since calling through another type is
            // undefined.
            return reinterpret_cast<int (*)(KRVNprob, void *)>(c.f)(p.handle, c.data);
        },
        [&](const EventCallback &c) {
            return reinterpret_cast<int (*)(KNLPprob, void *)>(c.f)(p.companion, c.data);
        });
}

int fire_stop(Problem &p, int kind, int companion)
{
    // A stop answer takes effect at once: no further callback of the event is called.
    auto stop = [&](int answer) {
        // The request is recorded inside the wrapper, not after fire_both, because fire_both tests
        // it before the next callback.
        if (answer != 0)
            request_stop(p);
        return answer;
    };
    const int answer = fire_both(
        p, kind, companion,
        [&](const EventCallback &c) {
            return stop(reinterpret_cast<int (*)(KRVNprob, void *)>(c.f)(p.handle, c.data));
        },
        [&](const EventCallback &c) {
            return stop(reinterpret_cast<int (*)(KNLPprob, void *)>(c.f)(p.companion, c.data));
        });
    // The result is the recorded stop reason, not the callback's answer: an answer of 7 returns
    // kStopUser, or the earlier reason if one was already set.
    return answer == 0 ? 0 : p.stop_request.load();
}

int fire_column(Problem &p, int kind, int companion, int col)
{
    return fire_both(
        p, kind, companion,
        [&](const EventCallback &c) {
            return reinterpret_cast<int (*)(KRVNprob, void *, int)>(c.f)(p.handle, c.data, col);
        },
        [&](const EventCallback &c) {
            return reinterpret_cast<int (*)(KNLPprob, void *, int)>(c.f)(p.companion, c.data, col);
        });
}

void fire_eval_error(Problem &p, int row, int col)
{
    fire_both(
        p, kEvCoefEvalError, kNlCoefEvalError,
        [&](const EventCallback &c) {
            return reinterpret_cast<int (*)(KRVNprob, void *, int, int)>(c.f)(p.handle, c.data, row,
                                                                              col);
        },
        [&](const EventCallback &c) {
            return reinterpret_cast<int (*)(KNLPprob, void *, int, int)>(c.f)(p.companion, c.data,
                                                                              row, col);
        });
}

int fire_preupdate(Problem &p, int *when)
{
    // Each callback starts from the entry value in its own copy, so none sees what another wrote.
    // The last one's value is kept in out, while asked remembers whether any left a non-zero
    // value. With *when 0 on entry, a first callback writing 2 and a second leaving 0 give asked
    // true and out 0, hence a final 1. If no callback runs, *when becomes 0.
    int in = *when, out = *when;
    bool asked = false;
    const int stop = fire_both(
        p, kEvPreUpdateLinearization, kNlPreUpdateLinearization,
        [&](const EventCallback &c) {
            int w = in;
            const int r =
                reinterpret_cast<int (*)(KRVNprob, void *, int *)>(c.f)(p.handle, c.data, &w);
            if (w != 0)
                asked = true;
            out = w;
            return r;
        },
        [&](const EventCallback &c) {
            int w = in;
            const int r =
                reinterpret_cast<int (*)(KNLPprob, void *, int *)>(c.f)(p.companion, c.data, &w);
            if (w != 0)
                asked = true;
            out = w;
            return r;
        });
    *when = asked ? (out != 0 ? out : 1) : 0;
    // Unlike in fire_stop, the request comes after the whole round, so a non-zero answer does not
    // keep later callbacks from running.
    if (stop != 0)
        request_stop(p);
    return stop;
}

int fire_drcol(Problem &p, int col, int detcol, double detval, double *newvalue, double lb,
               double ub)
{
    // *newvalue stays untouched until the round is over, so every callback is offered the same
    // proposal.
    double chosen = *newvalue;
    bool set = false;
    const int answer = fire_both(
        p, kEvDrcol, kNlDrcol,
        [&](const EventCallback &c) {
            double v = *newvalue;
            const int r = reinterpret_cast<int (*)(KRVNprob, void *, int, int, double, double *,
                                                   double, double)>(c.f)(
                p.handle, c.data, col, detcol, detval, &v, lb, ub);
            // A value counts only with a positive answer, and the first such one wins; what a
            // callback writes while answering 0 or less is dropped.
            if (r > 0 && !set)
                chosen = v, set = true;
            return r;
        },
        [&](const EventCallback &c) {
            double v = *newvalue;
            const int r = reinterpret_cast<int (*)(KNLPprob, void *, int, int, double, double *,
                                                   double, double)>(c.f)(
                p.companion, c.data, col, detcol, detval, &v, lb, ub);
            if (r > 0 && !set)
                chosen = v, set = true;
            return r;
        });
    if (set)
        *newvalue = chosen;
    return answer;
}

bool fire_node(Problem &p, int companion)
{
    bool infeasible = false;
    if (!p.companion)
        return false;
    for (const EventCallback &c : registrations(p, companion)) {
        // Leaving the loop keeps a verdict already reached by an earlier callback.
        if (p.stop_requested())
            break;
        int flag = 0;
        const int r =
            reinterpret_cast<int (*)(KNLPprob, void *, int *)>(c.f)(p.companion, c.data, &flag);
        // Either the flag or a non-zero return declares the node infeasible, and a later callback
        // cannot withdraw it.
        infeasible |= flag != 0 || r != 0;
    }
    return infeasible;
}

}  // namespace slp
}  // namespace krvn
