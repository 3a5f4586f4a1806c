// The SLP loop's run: the iterations from the start point to a solution, a limit or a
// failure, and how the loop ends.
#include "slp/sqp_loop.h"

#include <algorithm>

namespace krvn {
namespace slp {

Outcome Loop::run()
{
    iterate();
    out_.history = history_;
    out_.converged = converged_;
    if (in_iteration_) {
        in_iteration_ = false;
        with_point([&] { fire_stop(p_, kEvIterEnd, kNlIterEnd); });
    }
    // A restart from a degenerate solution that found nothing better in its own right (it
    // ended without a solution, at the iteration limit or on evaluation errors) leaves the
    // solution it started from.
    const bool lost =
        out_.solve_status == kSolveCompleted
            ? out_.nlp_status != 1 && out_.nlp_status != 2
            : (out_.solve_status == kSolveStopped && out_.stop_reason == kStopIterLimit) ||
                  (out_.solve_status == kSolveFailed && out_.error == kNumerical);
    if (saved_ && lost) {
        out_.point = saved_->point;
        out_.lp = saved_->lp;
        out_.have_point = out_.have_lp = true;
        out_.stop_reason = kStopNone;
        out_.error = 0;
        out_.error_text.clear();
        out_.lp_status = out_.lp.lp_status;
        finish_converged();
    }
    keep_best_point();
    return out_;
}

void Loop::note_accepted_point()
{
    const Point &pt = out_.point;
    if (!feasible(pt) || (best_ && sense_ * pt.objective >= sense_ * best_->point.objective))
        return;
    if (!best_)
        best_ = std::make_unique<Best>();
    best_->point = pt;
    best_->have_lp = out_.have_lp;
    if (out_.have_lp)
        best_->lp = out_.lp;
}

void Loop::keep_best_point()
{
    if (out_.solve_status != kSolveStopped || !best_)
        return;
    if (out_.have_point && feasible(out_.point) &&
        sense_ * out_.point.objective <= sense_ * best_->point.objective)
        return;
    out_.point = std::move(best_->point);
    out_.have_point = true;
    out_.have_lp = best_->have_lp;
    out_.lp = best_->have_lp ? std::move(best_->lp) : SolveOutput{};
    out_.sol_status = kSolFeasible;
    best_.reset();
}

void Loop::finish_converged()
{
    // A local solution; optimal for certain only when the model is convex.
    if (nlp_.convex() && !unproven_)
        finish(kSolveCompleted, kSolOptimal, 2);
    else
        finish(kSolveCompleted, kSolFeasible, 1);
}

void Loop::iterate()
{
    mu_ = s_.penalty;
    delta_ = s_.stepbound;
    // A small initial penalty may still grow as far as the default one: a stationary point
    // with violated rows says the problem is locally infeasible only once the penalty
    // outweighs any multiplier a solution can need.
    const double mu_ceiling = std::max(s_.penalty, Settings().penalty) * kPenaltyCeiling;
    const double delta_floor = 1e-12;
    try {
        std::vector<double> x = nlp_.start();
        if (!start_point(x))
            return;
        try {
            out_.point = nlp_.evaluate(x, s_.cascade);
            if (leave_degenerate_point(x, out_.point, nlp_.gradients(out_.point.x)))
                out_.point = nlp_.evaluate(x, s_.cascade);
        }
        catch (const Error &e) {
            const EvalFailure f = classify(e);
            if (!f.fatal)
                evaluation_error();
            finish_failed(f.fatal ? f.code : kNumerical,
                          f.fatal ? f.text : "the start point cannot be evaluated: " + f.text);
            return;
        }
        out_.have_point = true;
        note_accepted_point();
        // The trust region starts at the scale of the start point (at most the step bound), so
        // that the first linearisations are judged where they can hold.
        double xscale = 1.0;
        for (int j = 0; j < nlp_.ncols(); ++j)
            if (nlp_.nonlinear_column(j))
                xscale = std::max(xscale, std::fabs(x[z(j)]));
        delta_ = delta0_ = std::min(s_.stepbound, xscale);

        // An objective Q is solved exactly in the subproblems only when there is no curvature
        // term; otherwise the curvature term learns it (the backend's QP method was seen to
        // cycle on subproblems holding Q).
        keep_q_ = !nlp_.base().qval.empty() && !curv_.active();
        // The linear subproblems before the curvature starts are analysed for its entries too.
        if (curv_.active()) {
            const LowerTriangle &b = curv_.structure();
            std::vector<int> col1, col2;
            for (size_t c = 0; c + 1 < b.start.size(); ++c)
                for (int e = b.start[c]; e < b.start[c + 1]; ++e) {
                    col1.push_back(b.index[z(e)]);
                    col2.push_back(int(c));
                }
            ipm_.expect_hessian(std::move(col1), std::move(col2));
        }
        ipm_.warm_start(true);
        shifted_ = continuous_;
        int eval_errors = 0;
        for (;;) {
            if (in_iteration_ && end_iteration())
                return;
            // The caller's periodic checks (checktime) between iterations as within the
            // subproblem solves; an answer to stop becomes the stop request.
            if (opt_.on_progress)
                opt_.on_progress(SolveProgress());
            if (p_.stop_requested()) {
                finish_stopped(p_.stop_request.load());
                return;
            }
            if (out_.iterations >= s_.iterlimit) {
                finish_stopped(kStopIterLimit);
                return;
            }
            if (s_.time_limit > 0 && elapsed() >= s_.time_limit) {
                finish_stopped(kStopTimeLimit);
                return;
            }
            if (begin_iteration())
                return;
            const Point &cur = out_.point;
            Gradients grads;
            try {
                if (pre_update_linearization(false))
                    return;
                grads = nlp_.gradients(cur.x);
                if (pre_update_linearization(true))
                    return;
                // The exact curvature at the new point with the multipliers that led to it.
                if (have_y_ && !keep_q_)
                    curv_.evaluate(cur, grads, y_);
                if (pending_) {
                    const std::vector<double> g1 = lagrangian_gradient(cur.x, grads);
                    const std::vector<double> g0 = lagrangian_gradient(prev_x_, prev_grads_);
                    std::vector<double> sv, yv;
                    for (size_t a = 0; a < curv_.cols().size(); ++a) {
                        const size_t j = z(curv_.cols()[a]);
                        sv.push_back(cur.x[j] - prev_x_[j]);
                        yv.push_back(g1[a] - g0[a]);
                    }
                    curv_.update(sv, yv);
                    pending_ = false;
                }
            }
            catch (const Error &e) {
                const EvalFailure f = classify(e);
                finish_failed(f.fatal ? f.code : kNumerical, f.text);
                return;
            }
            if (defer_ == 1)
                defer_ = 2;
            if (optimal_point(cur, grads) && declare(cur)) {
                log_iteration("converged", cur);
                if (!convergence_refused(cur.x) && finished_at_solution())
                    break;
                continue;
            }
            SolveOutput lp = solve_sub(subproblem(cur, grads, keep_q_));
            if (curvature_dropped_) {
                curvature_dropped_ = false;
                lp = solve_sub(subproblem(cur, grads, keep_q_));
            }
            bool curved = curv_.started() && !keep_q_;  // the subproblem holds the term
            double box = -1.0;                          // its trust region: delta_
            // A quadratic subproblem the backend refused as not convex, or failed to solve.
            auto q_refused = [](const SolveOutput &o) {
                return (o.error == kUnsupported && o.lp_status == kLpNonconvex) ||
                       o.error == kNumerical;
            };
            // The exact Hessian gives way to the quasi-Newton matrix first, where there is one.
            if (q_refused(lp) && curv_.started() && curv_.prefer_quasi_newton())
                lp = solve_sub(subproblem(cur, grads, keep_q_));
            if (q_refused(lp) && curv_.started()) {
                // The backend's QP method fails now and then on a curved subproblem (it reports
                // small infeasibilities of its own solution). A linear step no longer than the
                // last accepted one, nor than the diagonal Newton step of the curvature, stands
                // in; the curvature is kept for the next iteration.
                box = last_step_ > 0 ? std::min(delta_, last_step_) : delta_;
                SolveInput in = subproblem(cur, grads, keep_q_, false, box);
                if (have_y_)
                    limit_to_diagonal_steps(in, cur, grads);
                lp = solve_sub(std::move(in));
                curved = false;
            }
            if (q_refused(lp) && keep_q_) {
                keep_q_ = false;  // a non-convex objective is linearised like the rows
                lp = solve_sub(subproblem(cur, grads, keep_q_));
            }
            ++out_.iterations;
            if (ended_by(lp))
                return;
            if (lp.sol_status == kSolUnbounded) {
                finish(kSolveCompleted, kSolUnbounded, 5);
                return;
            }
            if (!lp.has_x || (lp.sol_status != kSolOptimal && lp.sol_status != kSolFeasible)) {
                // The elastic columns keep the subproblem feasible at the current point; only
                // integrality or numerical trouble gets here.
                finish(kSolveCompleted, kSolNotFound, 3);
                return;
            }
            out_.have_lp = true;
            update_merit_penalty(lp);
            const double elastic = elastic_total(lp);
            // The subproblem's multipliers at this point are the more accurate ones once its
            // step is short (they miss the KKT conditions here by about B times the step).
            if (lp.has_duals && elastic <= s_.feastol &&
                kkt_point(cur, grads,
                          std::vector<double>(
                              lp.dual.begin(),
                              lp.dual.begin() + std::min(lp.dual.size(), z(nlp_.nrows())))) &&
                declare(cur)) {
                out_.lp = std::move(lp);
                log_iteration("converged", cur);
                if (!convergence_refused(cur.x) && finished_at_solution())
                    break;
                continue;
            }
            std::vector<double> trial = step_point(lp, cur);
            out_.lp = std::move(lp);
            double phi = merit(cur);
            double predicted = phi - model_merit(cur, grads, trial, curved);
            if (predicted <= 0 && nu_ < mu_) {  // restoring feasibility: judge with mu_
                nu_ = mu_;
                phi = merit(cur);
                predicted = phi - model_merit(cur, grads, trial, curved);
            }

            double step = step_length(cur.x, trial);
            // (A short step is still taken: it may be what restores feasibility.)
            bool stationary = predicted <= 1e-12 * std::max(1.0, std::fabs(phi));
            if (!stationary) {
                Point next;
                bool evaluated = true;
                try {
                    next = nlp_.evaluate(trial, s_.cascade, cascade_events());
                }
                catch (const Error &e) {
                    const EvalFailure f = classify(e);
                    if (f.fatal) {
                        finish_failed(f.code, f.text);
                        return;
                    }
                    evaluated = false;
                    evaluation_error();
                    if (++eval_errors >= kMaxEvalErrors) {
                        finish_failed(kNumerical, "repeated evaluation errors: " + f.text);
                        return;
                    }
                }
                double rho = evaluated ? (phi - merit(next)) / predicted : -1.0;
                // Poor agreement may come from the rows' curvature along the step: a second-
                // order correction is tried, judged against the same prediction.
                Point corrected;
                SolveOutput lp2;
                if (evaluated && rho < 0.25 &&
                    correct_step(cur, grads, next, curved, box, corrected, lp2)) {
                    const double rho2 = (phi - merit(corrected)) / predicted;
                    if (rho2 > rho) {
                        rho = rho2;
                        step = step_length(cur.x, corrected.x);
                        next = std::move(corrected);
                        out_.lp = std::move(lp2);
                    }
                }
                // A step of the exact curvature that the merit function refuses is tried at half
                // its length before the subproblem is solved again in a smaller trust region:
                // the model's direction is usually sound where its length is not (a curved
                // valley).
                bool halved = false;
                if (evaluated && rho < 1e-4 && curved && continuous_ && curv_.exact_in_use())
                    halved = half_step(cur, grads, trial, phi, rho, next);
                if (halved)
                    step = step_length(cur.x, next.x);
                if (evaluated && !halved && rho > kExtendRatio && curved && continuous_ &&
                    step < 0.5 * delta_ && extend_step(cur, next))
                    step = step_length(cur.x, next.x);
                if (evaluated && rho >= 1e-4) {
                    eval_errors = 0;
                    // (With curvature a short step may come from a large matrix: the next
                    // iteration decides.)
                    const ColumnTests t = column_tests(cur.x, next.x);
                    // Short steps end the solve at a stationary point: they may be short
                    // because the columns' own step settings keep them so. The caller's own
                    // criteria end it anyway, but prove nothing.
                    bool converged =
                        !t.refused && t.all && feasible(next) && (t.forced || !curv_.started());
                    if (converged && continuous_ && !first_order_stationary(next)) {
                        if (t.forced || t.own_tolerances) {
                            unproven_ = true;
                        }
                        else {
                            converged = false;
                            if (waive_own_steps())
                                log_iteration("columns' step settings waived", next);
                        }
                    }
                    if (halved)
                        delta_ = std::max(step, delta_floor);
                    else if (rho > 0.75 && step >= 0.9 * delta_)
                        delta_ = std::min(2.0 * delta_, std::max(s_.stepbound, delta_));
                    else if (rho < 0.25)
                        delta_ = 0.5 * std::max(step, delta_floor);
                    // Multipliers of a subproblem that met its linearised rows only: for the
                    // optimality test and the curvature from this step (updated once the
                    // gradients at the new point are known).
                    have_y_ = out_.lp.has_duals && out_.lp.dual.size() >= z(nlp_.nrows()) &&
                              elastic_total(out_.lp) <= s_.feastol;
                    if (have_y_)
                        y_.assign(out_.lp.dual.begin(), out_.lp.dual.begin() + nlp_.nrows());
                    pending_ = curv_.active() && !keep_q_ && have_y_;
                    if (pending_) {
                        prev_x_ = cur.x;
                        prev_grads_ = grads;
                    }
                    update_history(cur.x, next.x);
                    out_.point = std::move(next);
                    note_accepted_point();
                    last_step_ = step;
                    curved_prediction_ = curved && t.all && !t.refused ? predicted : -1.0;
                    log_iteration("step accepted", out_.point);
                    if (converged && finished_at_solution())
                        break;
                    continue;
                }
                // A point that cannot be evaluated is likely far outside the formulas' domain.
                delta_ = (evaluated ? 0.5 : 0.1) * std::min(delta_, std::max(step, delta_floor));
                log_iteration(evaluated ? "step rejected" : "step rejected (evaluation error)",
                              out_.point);
                if (delta_ > delta_floor * std::max(1.0, std::fabs(phi)))
                    continue;
                stationary = true;
            }
            // Nothing better within reach of the model. A curved model must agree with a plain
            // linearisation in a small box (first-order stationarity), else linear steps take
            // over until new curvature is collected.
            const bool curved_model = curv_.started();
            if (curved_model) {
                SolveOutput chk;
                if (!first_order_stationary(cur, grads, phi, chk)) {
                    curved_prediction_ = -1.0;
                    curv_.reset();
                    pending_ = false;
                    log_iteration("curvature reset", out_.point);
                    continue;
                }
                if (chk.has_duals)
                    out_.lp = std::move(chk);
            }
            // Nothing better within reach of the linearisation: a solution when the point is
            // stationary. A point that is not was kept by the columns' own step settings (their
            // steps never agreed with the merit function), which then give way to the trust
            // region; without any, the solve ends unconverged.
            if (feasible(out_.point)) {
                SolveOutput chk;
                if (!curved_model && continuous_ &&
                    !first_order_stationary(cur, grads, phi, chk)) {
                    if (waive_own_steps()) {
                        log_iteration("columns' step settings waived", out_.point);
                        continue;
                    }
                    log_iteration("not stationary, stopped", out_.point);
                    finish(kSolveCompleted, kSolFeasible, 6);
                    return;
                }
                log_iteration("converged", out_.point);
                if (!convergence_refused(out_.point.x) && finished_at_solution())
                    break;
                continue;
            }
            if (mu_ < mu_ceiling) {
                mu_ *= kPenaltyGrowth;
                delta_ = std::max(delta_, std::min(1.0, s_.stepbound));
                log_iteration("rows violated, penalty raised", out_.point);
                continue;
            }
            if (left_infeasible_degenerate_point(cur, grads))
                continue;
            log_iteration("locally infeasible", out_.point);
            // Infeasible for certain only when the model is convex.
            finish(kSolveCompleted, nlp_.convex() ? kSolInfeasible : kSolNotFound, 3);
            return;
        }
        finish_converged();
    }
    catch (const Stopped &) {
        finish_stopped(p_.stop_request.load());
    }
    catch (const UserFunctionFailure &) {
        finish_failed(kState, kUserFunctionFailed);
    }
}

Outcome run_loop(Problem &p, const NlProblem &nlp, const Settings &s, const SolveOptions &opt)
{
    return Loop(p, nlp, s, opt).run();
}

}  // namespace slp
}  // namespace krvn
