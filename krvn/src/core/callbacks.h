// Solve-event callbacks of a problem: the registration lists (shared by the message kind) and
// the firing of the kinds the solve paths raise.
#pragma once

#include "core/problem.h"
#include "solve/backend.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace krvn {

enum EventKind {
    kCbLplog = 0,
    kCbMiplog = 1,
    kCbCutlog = 2,
    kCbBarlog = 3,
    kCbOptnode = 4,
    kCbPrenode = 5,
    kCbInfnode = 6,
    kCbNodecutoff = 7,
    kCbIntsol = 8,
    kCbPreintsol = 9,
    kCbMipthread = 11,
    kCbDestroymt = 12,
    kCbBariteration = 13,
    kCbPresolve = 14,
    kCbNewnode = 15,
    kCbChgbranchobject = 16,
    kCbGapnotify = 17,
    kCbUserSolNotify = 18,
    kCbNodelpsolved = 19,
    kCbComputerestart = 20,
    kCbBeforeObjective = 21,
    kCbAfterObjective = 22,
    kCbChecktime = 23,
    kCbCutround = 24,
};

// The companion's message kind (KNLPsetcbmessage) and the message codes of the SLP's own lines,
// which go to it besides the problem's message callbacks.
constexpr int kCbCompanionMessage = 82;
constexpr int kMsgSlpFirst = 400, kMsgSlpLast = 499;

// KRVNgetcallbacksolution status of the current iterate (lplog and the other iteration events).
constexpr int kCallbackIterate = 3;

// Inserts a registration in calling order: decreasing priority, ties in registration order.
template <class C>
void insert_registration(std::vector<C> &list, C c)
{
    auto pos =
        std::find_if(list.begin(), list.end(), [&](const C &x) { return x.priority < c.priority; });
    list.insert(pos, c);
}

// Removes the most recent registration of (f, data); false when there is none. Equal (f, data)
// pairs may carry different priorities, so the age decides, not the position.
template <class C, class F>
bool erase_newest_registration(std::vector<C> &list, F f, void *data)
{
    auto newest = list.end();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->f == f && it->data == data && (newest == list.end() || it->seq > newest->seq))
            newest = it;
    if (newest == list.end())
        return false;
    list.erase(newest);
    return true;
}

// The calling list at the moment an event starts (registrations made by its callbacks take
// effect for later events), and whether a registration is still in place (an earlier callback
// of the same event may have removed it; a removed callback is never called again).
std::vector<EventCallback> callback_snapshot(Problem &p, int kind);
bool callback_registered(Problem &p, int kind, uint64_t seq);

// Calls call(registration) for each registration of `kind` in calling order, lock not held;
// stops once a stop request is set.
template <class Call>
void fire_each(Problem &p, int kind, Call call)
{
    const std::vector<EventCallback> list = callback_snapshot(p, kind);
    for (size_t k = 0; k < list.size(); ++k) {
        if (p.stop_requested())
            return;
        if (k > 0 && !callback_registered(p, kind, list[k].seq))
            continue;
        call(list[k]);
    }
}

// Calls the registrations of an int-returning kind (int f(prob, data)), lock not held. A
// non-zero answer records a user stop request (no further callback of the operation is
// called) and is returned as kStopUser; 0 otherwise.
int fire_stop_kind(Problem &p, int kind);

// Calls the registrations of a void kind (void f(prob, data)), lock not held.
void fire_plain_kind(Problem &p, int kind);

// Runs `fire` with `point` as what the callbacks can read (KRVNgetcallback*); afterwards
// nothing is available again.
template <class Fire>
void with_callback_point(Problem &p, CallbackPoint point, Fire fire)
{
    p.lock();
    p.callback_point = std::move(point);
    p.unlock();
    fire();
    p.lock();
    p.callback_point = CallbackPoint();
    p.unlock();
}

// What the callbacks can read after an LP solve: its point with `status`, its slacks (when
// there is one a row) and, when it has them, its duals and reduced costs; nothing without a
// point.
CallbackPoint lp_callback_point(const SolveOutput &out, int status, int nrows);

// The same with x (its first ncols values) alone, with that status.
template <class Fire>
void with_callback_solution(Problem &p, const double *x, int ncols, int status, Fire fire)
{
    CallbackPoint point;
    point.status = status;
    point.x.assign(x, x + ncols);
    with_callback_point(p, std::move(point), fire);
}

// The checktime rhythm of one long operation: the first poll calls the checktime callbacks,
// later polls call them once at least kCheckInterval seconds have passed since the last call.
// poll() returns the operation's stop reason (a checktime answer or any other stop request), 0
// to go on. Polls run on the solving thread with the pair lock released.
class TimeCheck {
public:
    explicit TimeCheck(Problem &p) : p_(p) {}
    int poll();
    // Makes every check of the solves run with `opt` a poll (opt.on_progress); the object must
    // outlive those solves.
    void attach(SolveOptions &opt);

private:
    Problem &p_;
    bool polled_ = false;
    std::chrono::steady_clock::time_point last_;
};

// Seconds between two checktime calls of a running operation (at most 0.1 s).
constexpr double kCheckInterval = 0.05;

// Hooks of a solve raising the events: lplog every 100 simplex iterations, miplog every 100
// nodes, barlog and bariteration every barrier iteration, checktime at least every 0.1 s,
// intsol for each new incumbent, gapnotify when a gap-notification target is reached.
void attach_event_hooks(Problem &p, SolveOptions &opt);

// The gapnotify events of one MIP search: each call with the search's progress (incumbent,
// bound and gap in the problem's sense) calls the gapnotify callbacks once for each
// gap-notification target reached whose value was not notified yet. Called on the solving
// thread with the pair lock released.
std::function<void(const SolveProgress &)> gap_notifier(Problem &p);

}  // namespace krvn
