// The SLP solve of a problem: settings, the continuous loop or the nonlinear branch-and-bound,
// and the results stored on the problem.
#include "slp/slp.h"

#include "base/index.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "krvn.h"
#include "search/node_events.h"
#include "slp/events.h"
#include "slp/loop.h"
#include "slp/nl_problem.h"
#include "slp/sqp_loop.h"
#include "slp/state.h"
#include "solve/quadratic.h"
#include "solve/mip_gap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace krvn {
namespace slp {

bool has_nonlinear_content(const Model &m)
{
    return !m.nlp.pieces.empty() || m.nqrows() > 0;
}

// Puts the objective's terms in one triangle and compares their definiteness with the one the
// sense wants: over a single column, minimising 2x^2 is Positive and so Convex, while maximising
// it wants Negative and gives Nonconvex.
ObjectiveShape objective_shape(const Model &m)
{
    if (m.objq.empty())
        return ObjectiveShape::Convex;
    std::vector<int> col1, col2;
    std::vector<double> val;
    for (const QTerm &t : m.objq.terms()) {
        col1.push_back(t.i);
        col2.push_back(t.j);
        val.push_back(t.value);
    }
    const int n = m.ncols();
    const Definiteness d = definiteness(n, lower_triangle(n, col1, col2, val));
    const Definiteness wanted = m.sense == 1 ? Definiteness::Positive : Definiteness::Negative;
    return d == wanted                  ? ObjectiveShape::Convex
           : d == Definiteness::Unknown ? ObjectiveShape::Unknown
                                        : ObjectiveShape::Nonconvex;
}

// Runs the callbacks and the solve into the local outcome o, turns that into out and then updates
// the problem's state; the results are stored last, since storing moves out away.
Error run(Problem &p, const SolveOptions &opt, std::vector<cuts::UserSolution> user_solutions)
{
    const Model &m = p.model;
    // Has to come before the first change to the problem's state, since fail throws and earlier
    // results are then left as they were.
    if (m.nobjectives() > 1)
        fail(kUnsupported, "nonlinear content cannot be combined with further objectives");
    const NlProblem nlp(p);
    Settings s = settings_of(p.controls);
    // Penalties fixed on the augmented problem hold in the solve that follows: its linearised
    // rows must then be met without error columns.
    if (const State *st = find_state(p))
        s.fixed_penalties = st->penalties_fixed && (st->status_bits & kStateConstructed);
    const bool mip = opt.kind == SolveKind::Mip || (opt.kind == SolveKind::Auto && m.is_mip());
    p.log(1, kMsgSlpSummary, "%s: SLP solve, %d rows (%d nonlinear), %d columns%s", p.operation,
          nlp.nrows(), static_cast<int>(nlp.rows().size()), nlp.ncols(), mip ? " (MIP)" : "");
    const auto started = std::chrono::steady_clock::now();
    state_of(p).eval_errors.clear();
    Outcome o;
    int refused = 0, failed_end = 0;
    // A MIP is a branch-and-bound whose node events are the problem's callbacks; their node
    // functions act on the search through p.search while it runs.
    const bool search = mip && opt.kind != SolveKind::Relaxation;
    SearchContext ctx;
    BranchHooks hooks;
    if (search) {
        hooks = node_event_hooks(p, ctx);
        hooks.miplog = [&p](const SolveProgress &) { return fire_stop_kind(p, kCbMiplog); };
        hooks.gapnotify = gap_notifier(p);
    }
    // While the search runs, the problem's attributes report it.
    SearchTally tally;
    // The tally is local to this solve, so the caller's options are copied rather than changed;
    // run_loop below gets the caller's own.
    SolveOptions search_opt = opt;
    search_opt.tally = search ? &tally : nullptr;
    SearchScope scope(p, search ? &ctx : nullptr, search_opt.tally);
    {
        // Gives up the lock until the closing brace, so that callbacks and the solve run without
        // it; what follows the block works on the problem under the lock again.
        Problem::Unlocked unlocked(p);
        // slpstart: a non-zero answer means the optimisation is not run.
        refused = fire_plain(p, -1, kNlSlpStart);
        if (refused == 0) {
            if (search)
                o = branch_and_bound(p, nlp, s, search_opt, hooks, std::move(user_solutions));
            else
                o = run_loop(p, nlp, s, opt);
        }
        else {
            o.solve_status = kSolveStopped;
            o.sol_status = kSolNotFound;
            o.stop_reason = kStopUser;
        }
        // slpend is fired after a solve refused by slpstart as well, but not once a stop was
        // requested.
        if (!p.stop_requested())
            failed_end = fire_plain(p, -1, kNlSlpEnd);
    }
    // Done before o is copied to out: the error set here also keeps the point from being handed
    // out below. An error the solve already has is kept in place of this one.
    if (failed_end != 0 && o.error == 0) {
        o.solve_status = kSolveFailed;
        o.error = kState;
        o.error_text = "the SLP solve was ended as failed by the slpend callback";
    }
    SolveOutput out;
    out.error = o.error;
    out.error_text = o.error_text;
    out.solve_status = o.solve_status;
    out.sol_status = o.sol_status;
    out.lp_status = o.lp_status;
    out.mip_status = mip ? o.mip_status : kMipNotLoaded;
    out.stop_reason = o.solve_status == kSolveStopped ? o.stop_reason : kStopNone;
    out.optimize_type = kOptimizeNlp;
    const int n = nlp.ncols(), nr = nlp.nrows();
    const SolveInput &b = nlp.base();
    if (o.have_point && o.error == 0) {
        out.has_x = true;
        out.x = o.point.x;
        out.activity = o.point.activity;
        out.slack.resize(z(nr));
        for (int r = 0; r < nr; ++r) {
            const size_t i = z(r);
            // A row of type N has no right-hand side to measure from: with activity 5 its slack is
            // -5, while a row with rhs 8 gets 3.
            out.slack[i] = (b.rowtype[i] == 'N' ? 0.0 : b.rhs[i]) - out.activity[i];
        }
        out.objval = o.point.objective;
        out.best_bound = out.objval;
        if (search) {
            out.best_bound = o.best_bound;
            out.mip_gap =
                relative_gap(out.objval, out.best_bound);
        }
        // The subproblem can have more columns than the problem (the elastic ones), hence sizes of
        // at least n and nr and a copy of the leading entries.
        if (o.have_lp && o.lp.has_duals && !mip && o.lp.dual.size() >= z(nr) &&
            o.lp.redcost.size() >= z(n)) {
            out.has_duals = true;
            out.dual.assign(o.lp.dual.begin(), o.lp.dual.begin() + nr);
            out.redcost.assign(o.lp.redcost.begin(), o.lp.redcost.begin() + n);
        }
    }
    out.lp_objval = search ? o.root_value : o.have_lp ? o.lp.objval : 0.0;
    out.simplex_iterations = o.simplex_iterations;
    out.barrier_iterations = o.barrier_iterations;
    out.nodes = o.nodes;
    out.mip_solutions = o.mip_solutions;
    out.active_nodes = o.active_nodes;
    if (search && !out.has_x)
        out.best_bound = o.best_bound;
    out.solve_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.nlp_status = o.nlp_status;
    out.slp_iterations = o.iterations;

    // Stopped and failed come first, as a stopped solve can also carry a solution status; local
    // infeasibility is tested before the general kind so that it is named when both hold.
    const char *what = o.solve_status == kSolveStopped  ? "stopped"
                       : o.solve_status == kSolveFailed ? "failed"
                       : o.sol_status == kSolOptimal    ? "converged (optimal)"
                       : o.nlp_status == 1              ? "converged (local solution)"
                       : o.nlp_status == 3              ? "locally infeasible"
                       : o.sol_status == kSolInfeasible ? "infeasible"
                       : o.sol_status == kSolUnbounded  ? "unbounded"
                                                        : "finished";
    p.log(1, kMsgSlpSummary, "SLP solve %s: objective %.10g, %lld SLP iterations, %.3f s", what,
          out.objval, static_cast<long long>(o.iterations), out.solve_time);
    State &st = state_of(p);
    st.has_solution = out.has_x;
    // An outcome without history, such as a solve refused by slpstart, leaves the earlier history
    // in place.
    if (!o.history.empty()) {
        st.history = o.history;
        st.converged = o.converged;
    }
    // The current values and step histories the caller set were this solve's start.
    for (SlpColumn &c : p.model.nlp.slp_cols) {
        // NaN stands for no value set. This is done however the solve ended, so a failed or
        // refused one uses up the caller's start too.
        c.value = std::numeric_limits<double>::quiet_NaN();
        c.has_history = false;
    }
    // Without a point the vectors of an earlier solve stay while has_solution is false. Absent
    // multipliers become zeros of full length, so that readers can index them.
    if (out.has_x) {
        st.x = out.x;
        st.slack = out.slack;
        st.dual = out.has_duals ? out.dual : std::vector<double>(z(nr), 0.0);
        st.redcost = out.has_duals ? out.redcost : std::vector<double>(z(n), 0.0);
    }
    // Cleared whatever the outcome, so that a basis of an earlier solve is not taken for this
    // one's.
    st.colstat.clear();
    st.rowstat.clear();
    // A MIP leaves no basis (its nodes' bases describe their own bounds).
    if (out.has_x && !search && o.have_lp && o.lp.has_basis && o.lp.colstat.size() >= z(n) &&
        o.lp.rowstat.size() >= z(nr)) {
        st.colstat.assign(o.lp.colstat.begin(), o.lp.colstat.begin() + n);
        st.rowstat.assign(o.lp.rowstat.begin(), o.lp.rowstat.begin() + nr);
    }
    // The augmented problem of the last iteration stays in place unless postsolve is asked for.
    if (out.has_x && p.controls.int_value(ctrl::knlp_postsolve) == 0) {
        st.status_bits |= kStateConstructed;
        st.point = out.x;
        // The next run would otherwise read the flag together with kStateConstructed as fixed
        // penalties and solve without error columns.
        st.penalties_fixed = false;
        // The error columns of the last linearisation: the rows' violations at the solution.
        st.penalty_rows.clear();
        st.penalty_values.clear();
        for (const NlRow &row : nlp.rows()) {
            // penalty_rows and penalty_values run in parallel; rows of type N restrict nothing and
            // are left out of both.
            if (b.rowtype[z(row.row)] == 'N')
                continue;
            st.penalty_rows.push_back(row.row);
            st.penalty_values.push_back(nlp.violation(row.row, out.activity[z(row.row)]));
        }
    }
    else {
        st.status_bits &= ~kStateConstructed;
    }
    p.results.store(std::move(out));
    if (o.error == 0)
        return Error{0, ""};
    return Error{o.error, o.error_text.empty() ? "the solve failed" : o.error_text};
}

// Status and iterations are passed on even when no point was found; just the objective falls back
// to 0 then.
NlpResult nlp_result(const Problem &p)
{
    const SolveOutput &o = p.results.last;
    if (!p.results.has_run || o.optimize_type != kOptimizeNlp)
        return NlpResult{};
    return NlpResult{o.nlp_status, o.slp_iterations, o.has_x ? o.objval : 0.0};
}

}  // namespace slp
}  // namespace krvn
