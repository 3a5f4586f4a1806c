// The explicit augmented problem of the SLP (KNLPconstruct, KRVNslpconstruct and their kin):
// the linearisation of every nonlinear row at the current point with its penalty error
// columns, kept invisible to every index space; attribute 12062 tells whether it exists.
// Also cascading at the current point, the cascade order, the nonlinear presolve state and
// the SLP solution vectors.
#include "base/index.h"
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/evaluate.h"
#include "slp/events.h"
#include "slp/nl_problem.h"
#include "slp/state.h"

#include <cmath>
#include <cstring>

using namespace krvn;
using namespace krvn::slp;

namespace {

// Repeats of the construction a slpconstruct callback may ask for before it is refused.
constexpr int kMaxConstructRounds = 100;

// The linearisation at the current point: penalty error values of the nonlinear rows.
void linearize(Problem &p, const char *fn, State &st)
{
    // The point is copied out before run_unlocked, since user functions run with the lock
    // released. The results go into the local pt, not straight into the state.
    NlProblem nlp(p);
    std::vector<double> x = nl::current_point(p);
    Point pt;
    nl::run_unlocked(p, fn, [&] {
        try {
            pt = nlp.evaluate(x, false);
            nlp.gradients(pt.x);
        }
        catch (const Stopped &) {
            fail(kState, "stopped");
        }
        catch (const UserFunctionFailure &) {
            fail(kState, "user function evaluation failed");
        }
    });
    // A stopped or failed evaluation has already left through fail, so st gets its new values only
    // from a complete evaluation. The two penalty vectors are cleared and filled together: entry k
    // of penalty_values belongs to the row in entry k of penalty_rows.
    st.point = pt.x;
    st.penalty_rows.clear();
    st.penalty_values.clear();
    for (const NlRow &row : nlp.rows()) {
        // An 'N' row has no limit it could violate, so it gets no error entry. With nonlinear rows
        // 0 (type 'N'), 2 and 5, penalty_rows becomes {2, 5}.
        if (nlp.base().rowtype[z(row.row)] == 'N')
            continue;
        st.penalty_rows.push_back(row.row);
        st.penalty_values.push_back(nlp.violation(row.row, pt.activity[z(row.row)]));
    }
    ++st.linearizations;
}

// Builds the linearisation in a copy of the state, lets the slpconstruct callback accept it or ask
// for a repeat, and moves the copy back as the last step. If the evaluation fails, a stop comes or
// the callback refuses, the copy is dropped and an earlier construction stays in force.
void construct(Problem &p, const char *fn)
{
    State &st = state_of(p);
    State work = st;  // all or nothing
    linearize(p, fn, work);
    // An answer of 0 accepts, -1 and -2 both repeat the whole linearisation, and any other answer
    // fails at once. A callback that keeps answering -1 gets its repeats in rounds 0 to 99; its
    // answer in round 100 is refused, so it is asked 101 times for 100 repeats.
    for (int round = 0;; ++round) {
        int answer = 0;
        nl::run_unlocked(p, fn, [&] { answer = fire_plain(p, kEvConstruct, kNlConstruct); });
        // Tested before the answer, so that a pending stop wins even when the callback accepts.
        if (p.stop_requested())
            fail(kState, "the construction was stopped");
        if (answer == 0)
            break;
        if ((answer != -1 && answer != -2) || round >= kMaxConstructRounds)
            fail(kState, "the construction was refused by the slpconstruct callback (%d)", answer);
        linearize(p, fn, work);  // -1: matrix values again; -2: row weights and matrix
    }
    // The bit is set on the copy, so need_constructed cannot pass on a half-finished construction.
    // The errors are new, so an earlier fix_penalties no longer applies to them.
    work.status_bits |= kStateConstructed;
    work.penalties_fixed = false;
    st = std::move(work);
}

// Precondition of update_linearization and fix_penalties. A problem without any SLP state and one
// whose constructed bit has been cleared fail with the same error.
void need_constructed(const Problem &p)
{
    const State *st = find_state(p);
    if (!st || !(st->status_bits & kStateConstructed))
        fail(kState, "the augmented problem is not constructed");
}

// Renews the linearisation of an existing construction at the current point. The callback is
// called before and after the work and can stop it either time; the renewed copy replaces the
// state only after both. Unlike construct, this leaves penalties_fixed as it was.
void update_linearization(Problem &p, const char *fn)
{
    need_constructed(p);
    bool stopped = false;
    nl::run_unlocked(p, fn, [&] {
        // Needed because the loop below ends only when `when` comes back as 0 or a stop is seen;
        // with no callback registered there would be nobody to ask.
        if (!has_event(p, kEvPreUpdateLinearization, kNlPreUpdateLinearization))
            return;
        for (int call = 1; !stopped; ++call) {
            // `when` goes in as the number of the call and comes back as the callback's wish: 0
            // starts the update, another value asks for one more call. A callback that writes 0 on
            // its second call is given 1 and then 2.
            int when = call;
            stopped = fire_preupdate(p, &when) != 0 || p.stop_requested();
            if (when == 0)
                break;
        }
    });
    if (stopped)
        fail(kState, "the linearization update was stopped by a callback");
    // Copied only after the first round of callbacks, so that what they changed in the state is
    // not overwritten by an older copy.
    State work = state_of(p);
    linearize(p, fn, work);
    nl::run_unlocked(p, fn, [&] {
        // The -1 tells the callback that the linearisation has been done, as the calls before it
        // count up from 1. Here only the return value matters; what is written to `when` is not
        // read.
        int when = -1;
        stopped = fire_preupdate(p, &when) != 0 &&
                  has_event(p, kEvPreUpdateLinearization, kNlPreUpdateLinearization);
    });
    if (stopped)
        fail(kState, "the linearization update was stopped by a callback");
    state_of(p) = std::move(work);
}

// Marks the penalty errors as fixed and reports whether some row still has one. The stored values
// are not changed. With a feastol of 1e-6, errors {0, 5e-7} give status 0 and {0, 2e-6} give 1; an
// error equal to the tolerance does not count. A null status skips the report.
void fix_penalties(Problem &p, int *status)
{
    need_constructed(p);
    State &st = state_of(p);
    const double tol = p.controls.double_value(ctrl::feastol);
    int s = 0;
    for (double v : st.penalty_values)
        if (std::fabs(v) > tol)
            s = 1;
    st.penalties_fixed = true;
    if (status)
        *status = s;
}

// Resets the progress of the SLP but keeps the construction: status_bits is left alone, and the
// errors are set to zero rather than removed, so they still pair with penalty_rows.
void reinitialize(Problem &p)
{
    State &st = state_of(p);
    st.linearizations = 0;
    st.penalties_fixed = false;
    st.drcol_fixed.clear();
    st.eval_errors.clear();
    for (double &v : st.penalty_values)
        v = 0.0;
    for (SlpColumn &c : p.model.nlp.slp_cols)
        c.stepbound = -1.0;  // back to the initial ones
}

// Cascading at the current point: the determined columns get the values their rows ask for.
// The new point becomes the current one (the solution's values, else the initial values).
void cascade(Problem &p, const char *fn)
{
    NlProblem nlp(p);
    std::vector<double> x = nl::current_point(p);
    CascadeFiring events;
    events.p = &p;
    Point pt;
    nl::run_unlocked(p, fn, [&] {
        try {
            // Passing true makes evaluate recompute the determined columns, where linearize passes
            // false. The firing object goes along so that callbacks can follow the cascade.
            pt = nlp.evaluate(x, true, &events);
        }
        catch (const Stopped &) {
            fail(kState, "stopped");
        }
        catch (const UserFunctionFailure &) {
            fail(kState, "user function evaluation failed");
        }
    });
    SolveOutput &last = p.results.last;
    // The size test keeps a solution of another column count from being overwritten with this
    // point; in that case the initial values are set instead.
    if (p.results.x_status() != 0 && last.x.size() == pt.x.size()) {
        last.x = pt.x;
        // The SLP state holds its own copy of x, which KNLPgetslpsol reads, so both copies must
        // get the new point.
        if (State *st = p.slp_state.get(); st && st->has_solution)
            st->x = pt.x;
        return;
    }
    // Without a solution only the determined columns are written back; initial values of the other
    // columns stay as the user left them.
    for (const Determined &d : nlp.determined())
        p.model.nlp.set_initial_value(d.col, p.model.ncols(), pt.x[z(d.col)]);
}

// Copies the vectors of the last SLP solve in full, so each non-null array must have room for all
// columns (x, djs) or all rows (slack, duals).
void get_slp_solution(Problem &p, double *x, double *slack, double *duals, double *djs)
{
    const State *st = find_state(p);
    const Model &m = p.model;
    // The sizes are compared with the model as it is now: if a column was added after a solve with
    // 4 columns, x still has 4 entries against 5 and the solution is refused.
    if (!st || !st->has_solution || st->x.size() != z(m.ncols()) ||
        st->slack.size() != z(m.nrows()))
        fail(kState, "no SLP solution is available");
    // A null pointer means the caller does not want that vector. A vector that is empty in the
    // state is skipped too, and the caller's array keeps its contents.
    auto put = [](double *out, const std::vector<double> &v) {
        if (out && !v.empty())
            std::memcpy(out, v.data(), v.size() * sizeof(double));
    };
    put(x, st->x);
    put(slack, st->slack);
    put(duals, st->dual);
    put(djs, st->redcost);
}

}  // namespace

// The augmented problem.
int KNLPconstruct(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPconstruct", Access::Change,
                    [&](Problem &p) { construct(p, "KNLPconstruct"); });
}
int KRVNslpconstruct(KRVNprob prob)
{
    return problem_call(prob, "KRVNslpconstruct", Access::Change,
                        [&](Problem &p) { construct(p, "KRVNslpconstruct"); });
}
int KNLPunconstruct(KNLPprob nlp)
{
    // Only the bit is cleared; the penalty vectors stay in the state, but update and fix refuse to
    // work until the next construction.
    return nlp_call(nlp, "KNLPunconstruct", Access::Change,
                    [&](Problem &p) { state_of(p).status_bits &= ~kStateConstructed; });
}
int KRVNslpunconstruct(KRVNprob prob)
{
    return problem_call(prob, "KRVNslpunconstruct", Access::Change,
                        [&](Problem &p) { state_of(p).status_bits &= ~kStateConstructed; });
}
int KNLPupdatelinearization(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPupdatelinearization", Access::Change,
                    [&](Problem &p) { update_linearization(p, "KNLPupdatelinearization"); });
}
int KRVNslpupdatelinearization(KRVNprob prob)
{
    return problem_call(prob, "KRVNslpupdatelinearization", Access::Change,
                        [&](Problem &p) { update_linearization(p, "KRVNslpupdatelinearization"); });
}
int KNLPfixpenalties(KNLPprob nlp, int *status)
{
    return nlp_call(nlp, "KNLPfixpenalties", Access::Change,
                    [&](Problem &p) { fix_penalties(p, status); });
}
int KRVNslpfixpenalties(KRVNprob prob, int *status)
{
    return problem_call(prob, "KRVNslpfixpenalties", Access::Change,
                        [&](Problem &p) { fix_penalties(p, status); });
}
int KNLPreinitialize(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPreinitialize", Access::Change, [&](Problem &p) { reinitialize(p); });
}
int KRVNslpreinitialize(KRVNprob prob)
{
    return problem_call(prob, "KRVNslpreinitialize", Access::Change,
                        [&](Problem &p) { reinitialize(p); });
}

// Cascading and its order.
int KNLPcascade(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPcascade", Access::Change,
                    [&](Problem &p) { cascade(p, "KNLPcascade"); });
}
int KRVNslpcascade(KRVNprob prob)
{
    return problem_call(prob, "KRVNslpcascade", Access::Change,
                        [&](Problem &p) { cascade(p, "KRVNslpcascade"); });
}
int KNLPcascadeorder(KNLPprob nlp)
{
    // The order is computed (and a cycle refused) from the determining rows as they are.
    return nlp_call(nlp, "KNLPcascadeorder", Access::Change, [&](Problem &p) { NlProblem n(p); });
}
int KRVNslpcascadeorder(KRVNprob prob)
{
    // Constructing the NlProblem does the ordering and the cycle check; the object itself is
    // dropped at once.
    return problem_call(prob, "KRVNslpcascadeorder", Access::Change,
                        [&](Problem &p) { NlProblem n(p); });
}

// The nonlinear presolve is the identity; only its state is kept.
int KNLPpresolve(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPpresolve", Access::Change,
                    [&](Problem &p) { state_of(p).status_bits |= kStatePresolved; });
}
int KNLPpostsolve(KNLPprob nlp)
{
    // Clearing the bit has no effect when no presolve was recorded, so the call may be repeated.
    return nlp_call(nlp, "KNLPpostsolve", Access::Change,
                    [&](Problem &p) { state_of(p).status_bits &= ~kStatePresolved; });
}
int KRVNnlppostsolve(KRVNprob prob)
{
    return problem_call(prob, "KRVNnlppostsolve", Access::Change,
                        [&](Problem &p) { state_of(p).status_bits &= ~kStatePresolved; });
}

int KNLPgetslpsol(KNLPprob nlp, double *x, double *slack, double *duals, double *djs)
{
    return nlp_call(nlp, "KNLPgetslpsol", Access::Query,
                    [&](Problem &p) { get_slp_solution(p, x, slack, duals, djs); });
}

// The SLP applies no scaling of its own: the call validates the handle and says so.
int KNLPscaling(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPscaling", Access::Change, [&](Problem &p) {
        p.log(1, 404, "SLP scaling: the SLP solves the rows as they are (no scaling applied)");
    });
}

// Memory held by the nonlinear store, by kind of data.
int KNLPprintmemory(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPprintmemory", Access::Query, [&](Problem &p) {
        const NonlinearStore &s = p.model.nlp;
        size_t tokens = 0;
        for (const FormulaPiece &q : s.pieces)
            tokens += q.tokens.size();
        // Bytes are counted from the number of elements, not from reserved capacity. Two pieces
        // with 3 and 5 tokens count as 2 * sizeof(FormulaPiece) + 8 * sizeof(Token).
        const size_t pieces = s.pieces.size() * sizeof(FormulaPiece) + tokens * sizeof(Token);
        const size_t records = s.slp_cols.size() * sizeof(SlpColumn) +
                               s.det_row.size() * sizeof(int) +
                               s.initial_value.size() * sizeof(double);
        const size_t sets = s.tolsets.size() * sizeof(TolSet) + s.dfs.size() * sizeof(DistFactor);
        p.log(1, 405, "formula pieces: %zu (%zu tokens), %zu bytes", s.pieces.size(), tokens,
              pieces);
        p.log(1, 405, "SLP variable records: %zu bytes", records);
        p.log(1, 405, "tolerance sets: %zu, distribution factors: %zu, %zu bytes", s.tolsets.size(),
              s.dfs.size(), sets);
        p.log(1, 405, "nonlinear store: %zu bytes in all", pieces + records + sets);
    });
}
