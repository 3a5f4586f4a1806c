// The SLP loop: a trust-region method on the l1 exact-penalty merit function.
//
// Iteration k linearises every nonlinear row at x_k (exact derivatives of the formulas, see
// nonlinear/evaluate.h) and solves the subproblem
//     optimise  c.x (+ 1/2 x'Qx, or its linearisation when Q is not convex)
//               + 1/2 (x - x_k)'B(x - x_k)          (curvature term, see curvature.h)
//               + penalty * sum_r w_r (e+_r + e-_r)
//     s.t.      linear rows as they are,
//               a_r.x + grad h_r(x_k).(x - x_k) + h_r(x_k) + e+_r - e-_r  {type_r}  rhs_r,
//               |x_j - x_kj| <= delta on the columns that occur nonlinearly (trust region),
// written over the step x - x_k in continuous models. With B (the Hessian of the Lagrangian,
// exact or damped BFGS) the subproblem is a convex QP and the steps are SQP steps; without
// it a plain LP. The merit function is the objective (minimisation
// form) plus a penalty times the weighted row violations; its penalty follows the multipliers
// (twice the largest) up to the elastic cost. The ratio of the actual to the predicted merit
// reduction decides: a step is accepted when it is a fair share, the trust region shrinks
// after poor agreement and grows after good agreement at its edge. A poor step is first given
// a second-order correction (the subproblem again with the rows' values at the trial point),
// which keeps steps along curved rows from being cut short. Columns determined by a
// row (e.g. a free column carrying a nonlinear objective) are recomputed from it after each
// step.
//
// Each iteration starts with the optimality test: the current point is a solution when its
// rows hold and it meets the first-order (KKT) conditions with the multipliers of the
// subproblem that produced it (stationarity of the Lagrangian, signs of the bound multipliers,
// complementarity), relative tolerance 1e-6. The loop also ends at a point where the
// subproblem predicts no further progress, or where a linear step is below atol + rtol |x|,
// when the plain linearisation in a small box confirms that the point is stationary; a point
// kept by the columns' own step settings fails that test, and the settings then give way to
// the trust region (without any, the solve ends unfinished).
// A stationary point with violated rows raises the penalty, and once the penalty is at its
// ceiling the problem is reported locally infeasible. A point where a tight nonlinear row is
// flat in some of its columns (coinciding or aligned points) is left by a small deterministic
// move, at the start and (at most twice) at a solution, keeping the better solution; so is a
// saddle of a quadratic objective that is not convex, along a direction of negative curvature.
//
// This header holds the loop's class (its state and the declarations of its parts); the parts
// are defined by idea in iterations.cpp (the iteration and its end), steps.cpp (judging and
// improving a step), optimality.cpp (the optimality tests, degenerate points and saddles),
// subproblem.cpp (building the linearised subproblem and the start point), sub_solve.cpp
// (solving a subproblem) and iteration_events.cpp (the callbacks of the iterations).
#pragma once

#include "base/index.h"
#include "core/callbacks.h"
#include "krvn.h"
#include "slp/curvature.h"
#include "slp/events.h"
#include "slp/loop.h"
#include "slp/nl_problem.h"
#include "solve/qp_ipm.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace krvn {
namespace slp {

constexpr int kMsgSlpLog = 401;
constexpr int kMsgSlpSummary = 402;
constexpr int kMaxEvalErrors = 10;
constexpr double kPenaltyGrowth = 10.0;
constexpr double kPenaltyCeiling = 1e4;  // times the initial penalty (at least the default)
inline const char *const kUserFunctionFailed = "user function evaluation failed";

// A failed evaluation: numerical (the step is rejected) or fatal (the solve ends).
struct EvalFailure {
    bool fatal;
    int code;
    std::string text;
};

inline EvalFailure classify(const Error &e)
{
    return EvalFailure{e.code != kNumerical, e.code, e.text};
}

class Loop {
public:
    Loop(Problem &p, const NlProblem &nlp, const Settings &s, const SolveOptions &opt)
        : p_(p), nlp_(nlp), s_(s), opt_(opt), sense_(nlp.base().sense), curv_(nlp)
    {
        opt_.output = false;  // the loop writes its own lines
        opt_.log = nullptr;
        const SolveInput &b = nlp.base();
        continuous_ = b.sos.empty() && b.indicators.empty();
        for (int j = 0; j < b.ncols && continuous_; ++j)
            continuous_ = b.coltype.empty() || b.coltype[z(j)] == 'C';
        started_ = std::chrono::steady_clock::now();
        history_.assign(z(b.ncols), 0);
        for (int j = 0; j < b.ncols; ++j)
            history_[z(j)] = nlp.start_history(j);
        converged_.assign(z(b.ncols), 0);
        radius_.assign(z(b.ncols), KRVN_INFINITY);
    }

    Outcome run();

private:
    // The iterations, from the start point to a solution, a limit or a failure.
    void iterate();
    void finish_converged();
    double merit(const Point &pt) const { return sense_ * pt.objective + nu_ * pt.infeasibility; }
    // Weighted elastic total of a subproblem solution.
    double elastic_total(const SolveOutput &lp) const;
    // Merit penalty for judging the step of `lp`: twice the largest multiplier of a nonlinear
    // row (at least min(1, mu_)), or mu_ when the subproblem could not meet its rows.
    void update_merit_penalty(const SolveOutput &lp);
    bool feasible(const Point &pt) const { return pt.max_violation <= s_.feastol; }
    // The point of a subproblem's solution (columns moved back into their bounds).
    std::vector<double> step_point(const SolveOutput &lp, const Point &cur) const;
    // Largest move of a column that occurs nonlinearly.
    double step_length(const std::vector<double> &from, const std::vector<double> &to) const;
    // Second-order correction of the step to `next`: the subproblem at cur again, with each
    // nonlinear row's constant taken from next (its value there less its linear change),
    // which accounts for the rows' curvature along the step (the Maratos effect). False when
    // no corrected point is available.
    bool correct_step(const Point &cur, const Gradients &g, const Point &next, bool curved,
                      double box, Point &corrected, SolveOutput &lp);
    // The point halfway from cur to trial, judged by its own reduction of the merit function
    // over the curved model's (phi: the merit at cur): true, with next and rho, when it is
    // accepted.
    bool half_step(const Point &cur, const Gradients &g, const std::vector<double> &trial,
                   double phi, double &rho, Point &next);
    // A curved step that minimises its model along its direction well inside the trust region
    // has the ratio 2 - C/B of actual to predicted reduction, B the model's curvature along
    // it and C the merit function's: a ratio above kExtendRatio says C < B/10, a model curved
    // where the function is nearly linear (a shift that made the matrix definite), which would
    // keep its steps short at every iteration. The step is then continued along its direction,
    // doubling its length up to the trust region, as long as the merit function keeps falling.
    // True when next moved.
    bool extend_step(const Point &cur, Point &next);
    static constexpr double kExtendRatio = 1.9;
    static constexpr int kMaxExtensions = 30;
    // The merit function of the subproblem's model at x (rows linearised at cur, the
    // curvature term when the subproblem held it), computed here rather than taken from the
    // backend, whose tolerances blur small predicted reductions.
    double model_merit(const Point &cur, const Gradients &g, const std::vector<double> &x,
                       bool curved) const;
    // First-order optimality (KKT) of the point with the row multipliers `mult`: stationarity
    // of the Lagrangian, the signs of the bound multipliers and complementarity of the rows,
    // relative tolerance 1e-6 (continuous models only).
    // `tol`: the relative tolerance; scaled (the looser test of arrival): also relative to
    // the average size of the multipliers (of rows and bounds) beyond 100, as interior-point
    // methods scale their optimality error.
    bool kkt_point(const Point &pt, const Gradients &g, const std::vector<double> &mult,
                   double tol = 1e-6, bool scaled = false) const;
    // The optimality test of an iteration: the KKT conditions with the multipliers of the
    // subproblem that produced the point, or arrival: the last accepted step was a curved
    // (quasi-Newton) step that met the columns' convergence tests and predicted a merit
    // reduction below kArrival times the objective, and the KKT conditions hold to the
    // scaled, looser tolerance. Near a solution such a step
    // predicts about the objective's remaining error, so no further step can improve the
    // objective measurably (the strict test can still fail there by the curvature times the
    // step, which rounding keeps the trust region from making smaller).
    bool optimal_point(const Point &pt, const Gradients &g) const;
    // Whether a point that passed an optimality test ends the solve: its rows hold to a
    // tenth of the tolerance and no column sits within the tolerance short of a bound (the
    // test counts it at the bound; an interior subproblem answer can leave it there), else
    // one more step is taken first (with exact curvature it meets the rows to far below the
    // tolerance and puts such a column on its bound; a step that is rejected or fails the
    // test again leaves the decision to the next test).
    bool declare(const Point &pt)
    {
        if ((pt.max_violation <= 0.1 * s_.feastol && !short_of_bound(pt)) || defer_ == 2)
            return true;
        defer_ = 1;
        return false;
    }
    bool short_of_bound(const Point &pt) const
    {
        const SolveInput &b = nlp_.base();
        for (size_t j = 0; j < pt.x.size() && j < b.lb.size(); ++j) {
            const double tol = s_.feastol * std::max(1.0, std::fabs(pt.x[j]));
            const double below = pt.x[j] - b.lb[j], above = b.ub[j] - pt.x[j];
            if ((below > 0 && below <= tol) || (above > 0 && above <= tol))
                return true;
        }
        return false;
    }
    int defer_ = 0;  // 1: a declaration deferred in this iteration, 2: in an earlier one
    static constexpr double kArrival = 1e-7;
    static constexpr double kArrivalKkt = 1e-4;
    double curved_prediction_ = -1.0;  // of the last accepted step (< 0: not a curved one)
    // Moves the columns of nonlinear rows whose linearisation at x says nothing (a zero
    // gradient on a row that is tight or violated, such as coinciding points) a little apart,
    // deterministically; true when x changed.
    // `y` null (the start point): rows with no gradient at all, and violated rows flat in some
    // of their columns (in those columns). With the multipliers `y` (a
    // solution): binding inequalities that are flat in some of their columns, such as circles
    // lined up along one axis.
    bool leave_degenerate_point(std::vector<double> &x, const Point &pt, const Gradients &g,
                                const std::vector<double> *y = nullptr) const;
    // At a solution of a model whose quadratic objective is not convex: a point along a
    // direction of negative curvature that keeps the columns at a bound inside (saddle.h)
    // with a better objective and no row violated more: the longest step up to the bounds (at
    // most 1e3 max(1, |x|)), halved until it is; true, with `moved`, when there is one.
    bool leave_saddle_point(const Point &pt, Point &moved) const;
    static constexpr int kSaddleHalvings = 45;
    // At a solution: true to end the solve there; false when the solution was degenerate and
    // the loop goes on from a point moved off it (see leave_degenerate_point; the better
    // solution is kept).
    bool finished_at_solution();
    // At a point about to be declared locally infeasible: true when a violated row there is
    // flat in some of its columns (x*y >= z*z back at x = y = 0) and the loop goes on from a
    // point moved off it, as it does from a degenerate solution.
    bool left_infeasible_degenerate_point(const Point &pt, const Gradients &g);
    // Goes on from `moved` after a degenerate point: counts the restart, drops the curvature
    // and multipliers learnt so far and resets the trust region.
    void restart_from(Point moved, const char *what);
    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // box > 0: trust region of that size instead of delta_; curvature false: a plain LP;
    // uniform: every column that occurs nonlinearly bounded by the trust region alike, whatever
    // its own step settings.
    SolveInput subproblem(const Point &pt, const Gradients &g, bool keep_q, bool curvature = true,
                          double box = -1.0, bool uniform = false) const;
    // First-order stationarity of a point where no step made progress: the plain
    // linearisation in a small box (1e-4 of the largest |x|, bounding every nonlinear column
    // alike) predicts no merit reduction beyond 1e-3 times the box (relative to phi, the merit
    // at pt). `chk`: the answer of that subproblem.
    bool first_order_stationary(const Point &pt, const Gradients &g, double phi,
                                SolveOutput &chk);
    // The same test at a point whose gradients are not evaluated yet (false when they cannot
    // be evaluated).
    bool first_order_stationary(const Point &pt);
    // The columns' own step settings (step bounds, none at all, their penalties, damping) can
    // keep every step from making progress: a column without a bound sends each linear step
    // to its far bound however small the trust region gets. Once a point that no step improved
    // fails the stationarity test, they give way to the trust region for the rest of the
    // solve. True when there were any to waive.
    bool waive_own_steps();
    bool own_steps_waived_ = false;
    // The solve ended on the caller's convergence criteria (held or declared converged
    // columns, tolerance sets) at a point that is not stationary: a local solution at best.
    bool unproven_ = false;
    static void shift_columns(SolveInput &in, const std::vector<double> &xk);
    bool start_point(std::vector<double> &x);
    // Solves a subproblem; a QP over the step starts its active-set method at the current
    // point (qp_start.h), and from scratch when that start fails.
    SolveOutput solve_sub(SolveInput in);
    // Subproblems from this many columns start warm: the start saves the method's first phase
    // and most of its iterations on large ones, while it ends on a slightly different answer
    // within the method's tolerances, which on small problems can cost SLP iterations.
    static constexpr int kWarmColumns = 100;
    // Subproblems from this many columns are solved part by part where no row and no
    // curvature term links their parts (split_parts.h), in parts of up to kPartColumns.
    static constexpr int kSplitColumns = 100;
    static constexpr int kPartColumns = 200;
    // Curved subproblems go to the interior-point method: its time per iteration grows with
    // the entries of the matrix and the curvature term, where the backend's active-set
    // method keeps a dense factor of the free directions, and on small subproblems the
    // backend's set-up per solve outweighs the solve. So do large linear ones the backend
    // would solve cold. The backend takes the other linear ones (from the last basis) and
    // any the method does not accept or solve to optimality.
    QpIpm ipm_;  // keeps its factor's order and pattern from one subproblem to the next
    // The point the last subproblem made is centred on (its columns are steps from there),
    // for the interior-point method's start from the answer before it.
    mutable std::vector<double> sub_origin_;
    // The backend's part of solve_sub.
    SolveOutput solve_backend(SolveInput in, bool curved, double left, double budget);
    // One part of a split subproblem within `time_limit` seconds (0: none); a curved one
    // starts warm as a whole subproblem does, and from scratch when that start fails.
    SolveOutput solve_part(const SolveInput &part, double time_limit) const;
    std::vector<int> lp_colstat_, lp_rowstat_;  // basis of the last linear subproblem
    void log_iteration(const char *what, const Point &pt) const;

    void finish(int solve_status, int sol_status, int nlp_status)
    {
        out_.solve_status = solve_status;
        out_.sol_status = sol_status;
        out_.nlp_status = nlp_status;
    }
    // A stop keeps a solution when the loop has met a feasible point: the current one, or the
    // best one accepted before it (put back by keep_best_point once the last events ran).
    void finish_stopped(int reason)
    {
        out_.stop_reason = reason;
        const bool found = (out_.have_point && feasible(out_.point)) || best_ != nullptr;
        finish(kSolveStopped, found ? kSolFeasible : kSolNotFound, 6);
    }
    void finish_failed(int code, const std::string &text)
    {
        out_.error = code;
        out_.error_text = text;
        out_.lp_status = kLpUnsolved;
        finish(kSolveFailed, kSolNotFound, 0);
    }
    // Takes over the statuses of a subproblem solve; true (the loop finished) when it failed
    // or was stopped.
    bool ended_by(const SolveOutput &o)
    {
        out_.lp_status = o.lp_status;
        out_.mip_status = o.mip_status;
        if (o.error != 0)
            finish_failed(o.error, o.error_text);
        else if (o.solve_status == kSolveStopped)
            finish_stopped(o.stop_reason != kStopNone ? o.stop_reason : kStopUser);
        else
            return false;
        return true;
    }

    Problem &p_;
    const NlProblem &nlp_;
    Settings s_;
    SolveOptions opt_;
    int sense_;
    std::chrono::steady_clock::time_point started_;
    // mu_: cost of the elastic columns in the subproblems; nu_ <= mu_: penalty of the merit
    // function, kept just above the multipliers so that steps along curved rows are not
    // judged by a needlessly large penalty.
    double mu_ = 0.0, nu_ = 0.0, delta_ = 0.0;
    // Least nu_ once the loop was led to a violated degenerate point (the merit with a penalty
    // near the multipliers was lower there than at the feasible points near): kMeritFloor,
    // ten times more at each such point after, at most mu_.
    double merit_floor_ = 0.0;
    static constexpr double kMeritFloor = 100.0;
    double lp_time_ = 0.0;            // longest subproblem solve without curvature
    bool curvature_dropped_ = false;  // solve_sub gave up a curved subproblem: build it again
    Outcome out_;

    // Curvature term and the data of its next update (the accepted step's starting point).
    std::vector<double> lagrangian_gradient(const std::vector<double> &x, const Gradients &g) const;
    Curvature curv_;
    // Bounds each curvature column's move in the subproblem `in` (built at pt) by the step
    // that the curvature's diagonal allows along the Lagrangian's gradient, |dL/dx_j| / B_jj.
    void limit_to_diagonal_steps(SolveInput &in, const Point &pt, const Gradients &g) const;
    // Multipliers of the subproblem that produced the current point (row duals, problem's own
    // sense), for the optimality test; valid when that subproblem met its linearised rows.
    std::vector<double> y_;
    bool have_y_ = false;
    // Solution kept while the loop goes on from a moved copy of it.
    struct Saved {
        Point point;
        SolveOutput lp;
    };
    std::unique_ptr<Saved> saved_;
    // The feasible accepted point with the best objective and the subproblem that produced it
    // (none for the start point), copied when an accepted point improves on it.
    struct Best {
        Point point;
        bool have_lp = false;
        SolveOutput lp;
    };
    std::unique_ptr<Best> best_;
    // Takes the current point as the best one when it is feasible and better.
    void note_accepted_point();
    // A stopped solve ends on the best feasible point when the current one violates a row or
    // has a worse objective.
    void keep_best_point();
    int restarts_ = 0;
    static constexpr int kMaxRestarts = 2;
    double delta0_ = 0.0;     // the first trust region
    double last_step_ = 0.0;  // largest move of a nonlinear column in the last accepted step
    // No integer or semi-continuous columns, sets or indicators.
    bool continuous_ = true;
    // Subproblems over the step x - x_k (continuous models; integrality and sets need x).
    bool shifted_ = false;
    bool keep_q_ = false;
    bool pending_ = false;

    // ---- events of the iterations (slp/events.h) ----
    // Runs `fire` with the current point readable by the callbacks.
    template <class Fire>
    void with_point(Fire fire)
    {
        if (out_.have_point)
            with_callback_solution(p_, out_.point.x.data(), nlp_.ncols(), kCallbackIterate, fire);
        else
            fire();
    }
    // slpiterstart; true when it stopped the solve.
    bool begin_iteration();
    // slpiterend of the iteration that ran; true when it stopped the solve.
    bool end_iteration();
    // Fires the stop event `kind` (with its companion) at the current point; true when it
    // stopped the solve.
    bool stopped_by(int kind, int companion);
    bool in_iteration_ = false;
    int64_t pass_start_ = 0;  // iterations counted when the pass began
    // slppreupdatelinearization before (after = false: *when 1, 2, ... while asked) and after
    // (*when -1) the derivatives are evaluated; true when it stopped the solve.
    bool pre_update_linearization(bool after);
    // The per-column convergence tests of the step from `from` to `to` (a column's tolerance
    // set, else atol + rtol |x|), each answered by slpitervar when registered.
    struct ColumnTests {
        bool all = true;       // every column converged (after the callbacks' answers)
        bool forced = false;   // a callback declared an unconverged column converged
        bool refused = false;  // a callback declared a column not converged
        bool own_tolerances = false;  // a column's own tolerance set found it converged
    };
    ColumnTests column_tests(const std::vector<double> &from, const std::vector<double> &to);
    // At a solution the loop found: true when slpitervar declared a column not converged (the
    // loop goes on; the pass counts as an iteration).
    bool convergence_refused(const std::vector<double> &x)
    {
        if (!column_tests(x, x).refused)
            return false;
        if (out_.iterations == pass_start_)
            ++out_.iterations;  // the pass solved no subproblem
        return true;
    }
    // `own`: set when the column's own tolerance set decided.
    bool column_converged(int j, double from, double to, bool *own = nullptr) const;
    // Counts the evaluation error of the last evaluation and raises nlpcoefevalerror.
    void evaluation_error();
    // The cascading events of the step's evaluation (nullptr when none is registered).
    CascadeEvents *cascade_events();
    CascadeFiring cascade_;
    std::vector<double> prev_x_;
    Gradients prev_grads_;

    // ---- per-column items (the SLP variable records) ----
    // Step history per column: the signed count of the last consecutive accepted steps that
    // reached the column's step bound in one direction. A column that keeps doing so gets a
    // larger share of the trust region (history_scale).
    std::vector<int> history_;
    // Whether each column's last convergence test was met.
    std::vector<int> converged_;
    // The step bound of each column in the last subproblem built (infinite: none).
    mutable std::vector<double> radius_;
    static double history_scale(int h)
    {
        const int a = std::abs(h);
        return a >= 3 ? static_cast<double>(1 << std::min(a - 2, 3)) : 1.0;
    }
    void update_history(const std::vector<double> &from, const std::vector<double> &to);
};

}  // namespace slp
}  // namespace krvn
