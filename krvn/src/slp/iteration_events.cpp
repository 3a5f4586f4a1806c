// The callbacks of the SLP iterations: iteration start and end, the linearisation update,
// the per-column convergence tests, evaluation errors and cascading; the iteration log line.
#include "slp/sqp_loop.h"

#include "slp/state.h"

namespace krvn {
namespace slp {

// Raises the events around one SLP iteration and turns the callbacks' answers into loop decisions.
// The run loop calls begin_iteration and end_iteration around each pass and the linearisation hook
// on both sides of the gradient evaluation; a true result means the outcome is already set and the
// loop must return. Column tests feed the convergence decision after an accepted step.
void Loop::log_iteration(const char *what, const Point &pt) const
{
    p_.log(1, kMsgSlpLog,
           "SLP iteration %lld: objective %.10g, infeasibility %.3g, step bound %.3g, "
           "penalty %.3g, %s",
           static_cast<long long>(out_.iterations), pt.objective, pt.infeasibility, delta_, mu_,
           what);
}

bool Loop::stopped_by(int kind, int companion)
{
    int stop = 0;
    with_point([&] { stop = fire_stop(p_, kind, companion); });
    if (stop == 0)
        return false;
    finish_stopped(stop);
    return true;
}

bool Loop::begin_iteration()
{
    // Set before the event fires, so that when a callback stops here run() still raises the
    // matching end event.
    in_iteration_ = true;
    pass_start_ = out_.iterations;
    return stopped_by(kEvIterStart, kNlIterStart);
}

bool Loop::end_iteration()
{
    // Cleared first, so that run() does not raise the end event a second time.
    in_iteration_ = false;
    return stopped_by(kEvIterEnd, kNlIterEnd);
}

bool Loop::pre_update_linearization(bool after)
{
    if (!has_event(p_, kEvPreUpdateLinearization, kNlPreUpdateLinearization))
        return false;
    int stop = 0;
    if (after) {
        int when = -1;
        stop = fire_preupdate(p_, &when);
    }
    else {
        // Before the update the callback is called with 1, 2, 3 and so on until it sets the value
        // to 0 or a stop comes; after the update it is called once with -1.
        for (int call = 1; stop == 0 && !p_.stop_requested(); ++call) {
            int when = call;
            stop = fire_preupdate(p_, &when);
            if (when == 0)
                break;
        }
    }
    if (stop == 0 && !p_.stop_requested())
        return false;
    // A pending stop request gives the reason, ahead of the callback's own answer.
    finish_stopped(p_.stop_requested() ? p_.stop_request.load() : kStopUser);
    return true;
}

bool Loop::column_converged(int j, double from, double to, bool *own) const
{
    const double d = std::fabs(to - from);
    if (const TolSet *t = nlp_.tolset(j)) {
        // Absolute (entry 1) and relative (entry 2) delta tolerances, where active.
        const bool ta = t->status & (1 << 1), ra = t->status & (1 << 2);
        if (own)
            *own = ta || ra;
        // Active column tolerances replace the general test, and meeting either one is enough.
        if (ta || ra)
            return (ta && d <= t->tol[1]) || (ra && d <= t->tol[2] * std::fabs(from));
    }
    // With both tolerances at 1e-6 and a start value of 100, a move of up to 1.01e-4 passes.
    return d <= s_.atol + s_.rtol * std::fabs(from);
}

Loop::ColumnTests Loop::column_tests(const std::vector<double> &from, const std::vector<double> &to)
{
    ColumnTests t;
    const bool ask = has_event(p_, kEvIterVar, kNlIterVar);
    for (int j = 0; j < nlp_.ncols(); ++j) {
        bool own = false;
        bool ok = column_converged(j, from[z(j)], to[z(j)], &own);
        t.own_tolerances |= ok && own;
        if (!ok && nlp_.held_converged(j)) {  // held as converged: its test counts as met
            ok = true;
            t.forced = true;
        }
        if (ask && !p_.stop_requested()) {
            int answer = 0;
            with_callback_solution(p_, to.data(), nlp_.ncols(), kCallbackIterate,
                                   [&] { answer = fire_column(p_, kEvIterVar, kNlIterVar, j); });
            if (answer < 0) {
                t.refused = true;
                ok = false;
            }
            else if (answer > 0) {
                // Must precede the override: only a failed test turned into a pass counts as
                // forced.
                t.forced |= !ok;
                ok = true;
            }
        }
        t.all &= ok;
        converged_[z(j)] = ok ? 1 : 0;
    }
    return t;
}

void Loop::evaluation_error()
{
    const int row = nlp_.error_row(), col = nlp_.error_col();
    if (row < 0)
        return;
    p_.lock();
    ++state_of(p_).eval_errors[{row, col}];
    // Released before the event, so the callbacks run without this lock.
    p_.unlock();
    fire_eval_error(p_, row, col);
}

CascadeEvents *Loop::cascade_events()
{
    const bool any = has_event(p_, kEvDrcol, kNlDrcol) ||
                     has_event(p_, kEvCascadeStart, kNlCascadeStart) ||
                     has_event(p_, kEvCascadeVar, kNlCascadeVar) ||
                     has_event(p_, kEvCascadeVarFail, kNlCascadeVarFail) ||
                     has_event(p_, kEvCascadeEnd, kNlCascadeEnd);
    if (!any)
        return nullptr;
    cascade_.p = &p_;
    return &cascade_;
}

}  // namespace slp
}  // namespace krvn
