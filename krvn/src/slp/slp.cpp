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
// subproblem predicts no further progress, or where a linear step is below atol + rtol |x|.
// A stationary point with violated rows raises the penalty, and once the penalty is at its
// ceiling the problem is reported locally infeasible. A point where a tight nonlinear row is
// flat in some of its columns (coinciding or aligned points) is left by a small deterministic
// move, at the start and (at most twice) at a solution, keeping the better solution.
#include "slp/slp.h"

#include "base/index.h"
#include "base/text.h"
#include "controls/catalogue.h"
#include "core/callbacks.h"
#include "krvn.h"
#include "search/node_events.h"
#include "slp/curvature.h"
#include "slp/events.h"
#include "slp/loop.h"
#include "slp/nl_problem.h"
#include "slp/qp_start.h"
#include "slp/split_parts.h"
#include "slp/state.h"
#include "solve/qp_ipm.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace krvn {
namespace slp {

namespace {

// Index conversion for the vectors.
constexpr int kMsgSlpLog = 401;
constexpr int kMsgSlpSummary = 402;
constexpr int kMaxEvalErrors = 10;
constexpr double kPenaltyGrowth = 10.0;
constexpr double kPenaltyCeiling = 1e4;  // times the initial penalty
const char *const kUserFunctionFailed = "user function evaluation failed";

// A failed evaluation: numerical (the step is rejected) or fatal (the solve ends).
struct EvalFailure {
    bool fatal;
    int code;
    std::string text;
};

EvalFailure classify(const Error &e)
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
    // `y` null (the start point): rows with no gradient at all. With the multipliers `y` (a
    // solution): binding inequalities that are flat in some of their columns, such as circles
    // lined up along one axis.
    bool leave_degenerate_point(std::vector<double> &x, const Point &pt, const Gradients &g,
                                const std::vector<double> *y = nullptr) const;
    // At a solution: true to end the solve there; false when the solution was degenerate and
    // the loop goes on from a point moved off it (see leave_degenerate_point; the better
    // solution is kept).
    bool finished_at_solution();
    double elapsed() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

    // box > 0: trust region of that size instead of delta_; curvature false: a plain LP.
    SolveInput subproblem(const Point &pt, const Gradients &g, bool keep_q, bool curvature = true,
                          double box = -1.0) const;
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
    void finish_stopped(int reason)
    {
        out_.stop_reason = reason;
        finish(kSolveStopped, out_.have_point && feasible(out_.point) ? kSolFeasible : kSolNotFound,
               6);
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
    bool column_converged(int j, double from, double to) const;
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

// Gradient of the Lagrangian (minimisation form) over the curvature columns, with the
// multipliers y_ (duals in the problem's own sense).
std::vector<double> Loop::lagrangian_gradient(const std::vector<double> &x,
                                              const Gradients &g) const
{
    const int n = nlp_.ncols();
    std::vector<double> full(z(n), 0.0);
    if (!keep_q_ && !nlp_.base().qval.empty())
        full = nlp_.quadratic_gradient(x);
    const std::vector<NlRow> &rows = nlp_.rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        const double y = y_[z(rows[k].row)];
        if (y == 0.0)
            continue;
        for (const auto &e : g[k])
            full[z(e.first)] -= y * e.second;
    }
    std::vector<double> out;
    for (int j : curv_.cols())
        out.push_back(sense_ * full[z(j)]);
    return out;
}

void Loop::limit_to_diagonal_steps(SolveInput &in, const Point &pt, const Gradients &g) const
{
    const std::vector<double> grad = lagrangian_gradient(pt.x, g);
    const std::vector<double> diag = curv_.diagonal();
    const SolveInput &b = nlp_.base();
    for (size_t a = 0; a < curv_.cols().size(); ++a) {
        const int j = curv_.cols()[a];
        const size_t js = z(j);
        const double d = diag[js], gj = grad[a] + sense_ * b.obj[js];
        if (!(d > 0) || !std::isfinite(gj) || nlp_.step_penalty(j) >= 0 ||
            (!b.coltype.empty() && b.coltype[js] != 'C'))
            continue;
        const double step = std::fabs(gj) / d, at = shifted_ ? 0.0 : pt.x[js];
        in.lb[js] = std::min(std::max(in.lb[js], at - step), in.ub[js]);
        in.ub[js] = std::max(std::min(in.ub[js], at + step), in.lb[js]);
    }
}

std::vector<double> Loop::step_point(const SolveOutput &lp, const Point &cur) const
{
    const SolveInput &b = nlp_.base();
    std::vector<double> x(lp.x.begin(), lp.x.begin() + b.ncols);
    for (int j = 0; j < b.ncols; ++j) {
        if (shifted_)
            x[z(j)] += cur.x[z(j)];
        // A damped column takes its share of the step.
        const double damp = nlp_.damp(j);
        if (damp != 1.0)
            x[z(j)] = cur.x[z(j)] + damp * (x[z(j)] - cur.x[z(j)]);
        x[z(j)] = std::min(std::max(x[z(j)], b.lb[z(j)]), b.ub[z(j)]);
    }
    return x;
}

double Loop::step_length(const std::vector<double> &from, const std::vector<double> &to) const
{
    double step = 0.0;
    for (int j = 0; j < nlp_.ncols(); ++j)
        if (nlp_.nonlinear_column(j))
            step = std::max(step, std::fabs(to[z(j)] - from[z(j)]));
    return step;
}

bool Loop::correct_step(const Point &cur, const Gradients &g, const Point &next, bool curved,
                        double box, Point &corrected, SolveOutput &lp)
{
    // The rows' values at next less their linear change: what the linearisation at cur missed.
    Point at = cur;
    for (size_t k = 0; k < g.size(); ++k) {
        double h = next.h[k];
        for (const auto &e : g[k])
            h -= e.second * (next.x[z(e.first)] - cur.x[z(e.first)]);
        at.h[k] = h;
    }
    lp = solve_sub(subproblem(at, g, keep_q_, curved, box));
    if (lp.error != 0 || lp.solve_status != kSolveCompleted || !lp.has_x ||
        (lp.sol_status != kSolOptimal && lp.sol_status != kSolFeasible))
        return false;
    try {
        corrected = nlp_.evaluate(step_point(lp, cur), s_.cascade);
    }
    catch (const Error &) {
        return false;  // (the step without the correction stands)
    }
    return true;
}

bool Loop::half_step(const Point &cur, const Gradients &g, const std::vector<double> &trial,
                     double phi, double &rho, Point &next)
{
    std::vector<double> x(cur.x);
    for (size_t j = 0; j < x.size(); ++j)
        x[j] += 0.5 * (trial[j] - cur.x[j]);
    const double predicted = phi - model_merit(cur, g, x, true);
    if (!(predicted > 1e-12 * std::max(1.0, std::fabs(phi))))
        return false;
    Point half;
    try {
        half = nlp_.evaluate(x, s_.cascade, cascade_events());
    }
    catch (const Error &) {
        return false;  // (the rejection stands)
    }
    const double r = (phi - merit(half)) / predicted;
    if (!(r >= 1e-4))
        return false;
    rho = r;
    next = std::move(half);
    return true;
}

bool Loop::extend_step(const Point &cur, Point &next)
{
    const SolveInput &b = nlp_.base();
    const double length = step_length(cur.x, next.x);
    if (!(length > 0))
        return false;
    bool moved = false;
    double t = 1.0, best = merit(next);
    for (int k = 0; k < kMaxExtensions; ++k) {
        const double to = std::min(2.0 * t, delta_ / length);
        if (!(to > t * (1.0 + 1e-9)))
            break;
        std::vector<double> x(cur.x);
        for (size_t j = 0; j < x.size(); ++j) {
            const double v = cur.x[j] + to * (next.x[j] - cur.x[j]) / t;
            x[j] = std::min(std::max(v, b.lb[j]), b.ub[j]);
        }
        Point p;
        try {
            p = nlp_.evaluate(x, s_.cascade, cascade_events());
        }
        catch (const Error &) {
            break;  // (the last point that could be evaluated stands)
        }
        const double m = merit(p);
        if (!(m < best))
            break;
        best = m;
        t = to;
        next = std::move(p);
        moved = true;
    }
    return moved;
}

double Loop::model_merit(const Point &cur, const Gradients &g, const std::vector<double> &x,
                         bool curved) const
{
    const SolveInput &b = nlp_.base();
    std::vector<double> act = nlp_.linear_activity(x);
    const std::vector<NlRow> &rows = nlp_.rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        double h = cur.h[k];
        for (const auto &e : g[k])
            h += e.second * (x[z(e.first)] - cur.x[z(e.first)]);
        act[z(rows[k].row)] += h;
    }
    double infeasibility = 0.0;
    for (int r = 0; r < b.nrows; ++r)
        infeasibility += nlp_.weight(r) * nlp_.violation(r, act[z(r)]);
    double objective = b.objconst;
    for (int j = 0; j < b.ncols; ++j)
        objective += b.obj[z(j)] * x[z(j)];
    if (keep_q_) {
        objective += nlp_.quadratic_objective(x);
    }
    else if (!b.qval.empty()) {
        objective += nlp_.quadratic_objective(cur.x);
        const std::vector<double> qg = nlp_.quadratic_gradient(cur.x);
        for (int j = 0; j < b.ncols; ++j)
            objective += qg[z(j)] * (x[z(j)] - cur.x[z(j)]);
    }
    return sense_ * objective + nu_ * infeasibility + (curved ? curv_.value(x, cur.x) : 0.0);
}

bool Loop::optimal_point(const Point &pt, const Gradients &g) const
{
    if (!have_y_)
        return false;
    if (kkt_point(pt, g, y_))
        return true;
    return curved_prediction_ >= 0 && curved_prediction_ <= kArrival * std::fabs(pt.objective) &&
           kkt_point(pt, g, y_, kArrivalKkt, true);
}

bool Loop::kkt_point(const Point &pt, const Gradients &g, const std::vector<double> &mult,
                     double kTol, bool scaled) const
{
    const SolveInput &b = nlp_.base();
    if (mult.size() < z(b.nrows) || !continuous_ || !feasible(pt))
        return false;
    const int n = b.ncols;
    // d = grad f - J'y term by term, with the size of the largest term per column.
    std::vector<double> d(b.obj.begin(), b.obj.begin() + n), size(z(n), 0.0);
    if (!b.qval.empty()) {
        const std::vector<double> qg = nlp_.quadratic_gradient(pt.x);
        for (int j = 0; j < n; ++j)
            d[z(j)] += qg[z(j)];
    }
    for (int j = 0; j < n; ++j) {
        size[z(j)] = std::fabs(d[z(j)]);
        for (int64_t k = b.colstart[j]; k < b.colstart[j + 1]; ++k) {
            const double t = mult[z(b.rowind[z(k)])] * b.val[z(k)];
            d[z(j)] -= t;
            size[z(j)] = std::max(size[z(j)], std::fabs(t));
        }
    }
    const std::vector<NlRow> &rows = nlp_.rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        const double y = mult[z(rows[k].row)];
        for (const auto &e : g[k]) {
            d[z(e.first)] -= y * e.second;
            size[z(e.first)] = std::max(size[z(e.first)], std::fabs(y * e.second));
        }
    }
    // Tolerance relative to the largest term of the Lagrangian's gradient (scaled: and to the
    // average multiplier of the rows and bounds over 100).
    double scale = std::max(1.0, *std::max_element(size.begin(), size.end()));
    if (scaled) {
        double sum = 0.0;
        for (int r = 0; r < b.nrows; ++r)
            sum += std::fabs(mult[z(r)]);
        for (int j = 0; j < n; ++j)
            sum += std::fabs(d[z(j)]);  // the bound multipliers
        scale = std::max(scale, sum / std::max(1, b.nrows + n) / 100.0);
    }
    const double tol = kTol * scale;
    for (int j = 0; j < n; ++j) {
        const size_t js = z(j);
        const double dm = sense_ * d[js];
        const double btol = s_.feastol * std::max(1.0, std::fabs(pt.x[js]));
        const bool at_lb = pt.x[js] <= b.lb[js] + btol, at_ub = pt.x[js] >= b.ub[js] - btol;
        if (at_lb && at_ub)
            continue;
        if (at_lb ? dm < -tol : at_ub ? dm > tol : std::fabs(dm) > tol)
            return false;
    }
    // Multipliers of inequalities with the right sign (minimisation form: <= 0 on L rows,
    // >= 0 on G rows), and complementarity: a row with a multiplier is tight.
    for (int r = 0; r < b.nrows; ++r) {
        const size_t i = z(r);
        const double y = mult[i];
        if (y == 0.0 || b.rowtype[i] == 'E' || b.rowtype[i] == 'N')
            continue;
        if (b.rowtype[i] == 'L' ? sense_ * y > tol : b.rowtype[i] == 'G' && sense_ * y < -tol)
            return false;
        const double a = pt.activity[i];
        double slack = std::fabs(b.rhs[i] - a);
        if (b.rowtype[i] == 'G')
            slack = a - b.rhs[i];
        else if (b.rowtype[i] == 'L')
            slack = b.rhs[i] - a;
        else
            slack = std::min(std::fabs(b.rhs[i] - a), std::fabs(a - (b.rhs[i] - b.range[i])));
        if (std::fabs(y) * std::max(0.0, slack) >
            kTol * std::max(1.0, std::fabs(y)) * std::max(1.0, std::fabs(b.rhs[i])))
            return false;
    }
    return true;
}

bool Loop::leave_degenerate_point(std::vector<double> &x, const Point &pt, const Gradients &g,
                                  const std::vector<double> *y) const
{
    const SolveInput &b = nlp_.base();
    const std::vector<NlRow> &rows = nlp_.rows();
    std::vector<char> linear(z(b.nrows), 0);
    for (size_t k = 0; k < b.rowind.size(); ++k)
        if (b.val[k] != 0.0)
            linear[z(b.rowind[k])] = 1;
    bool moved = false;
    for (size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k].row;
        const size_t i = z(r);
        const char type = b.rowtype[i];
        if (type == 'N' || rows[k].vars.empty())
            continue;
        if (y ? type == 'E' || (*y)[i] == 0.0 : !g[k].empty() || linear[i])
            continue;
        // Tight or violated: the row's violation would change by a small move.
        const double a = pt.activity[i], tight = s_.feastol * std::max(1.0, std::fabs(b.rhs[i]));
        const bool tight_or_violated = nlp_.violation(r, a) > 0 ||
                                       nlp_.violation(r, a + tight) > 0 ||
                                       nlp_.violation(r, a - tight) > 0;
        if (!tight_or_violated)
            continue;
        double gmax = 0.0;
        for (const auto &e : g[k])
            gmax = std::max(gmax, std::fabs(e.second));
        for (int j : rows[k].vars) {
            const size_t js = z(j);
            if (!b.coltype.empty() && b.coltype[js] != 'C')
                continue;
            bool flat = true;
            for (const auto &e : g[k])
                if (e.first == j && std::fabs(e.second) > 1e-9 * std::max(1.0, gmax))
                    flat = false;
            if (!flat)
                continue;
            // A fixed pseudo-random offset per column (Knuth's multiplicative hash).
            const uint32_t h = static_cast<uint32_t>(j + 1) * 2654435761u;
            const double u = 0.25 + 0.75 * static_cast<double>(h >> 8) / 16777216.0;
            const double range = b.ub[js] - b.lb[js];
            double m = 1e-2 * std::max(1.0, std::fabs(x[js]));
            if (range < KRVN_INFINITY)
                m = std::min(m, 0.1 * range);
            double v = x[js] + ((h & 1u) ? u : -u) * m;
            if (v < b.lb[js] || v > b.ub[js])
                v = x[js] - (v - x[js]);  // the other way
            v = std::min(std::max(v, b.lb[js]), b.ub[js]);
            if (v != x[js]) {
                x[js] = v;
                moved = true;
            }
        }
    }
    return moved;
}

bool Loop::finished_at_solution()
{
    const Point &cur = out_.point;
    Point moved;
    if (restarts_ < kMaxRestarts) {
        std::vector<double> y;
        if (out_.have_lp && out_.lp.has_duals && out_.lp.dual.size() >= z(nlp_.nrows()))
            y.assign(out_.lp.dual.begin(), out_.lp.dual.begin() + nlp_.nrows());
        else if (have_y_)
            y = y_;
        std::vector<double> x = cur.x;
        try {
            if (!y.empty() && leave_degenerate_point(x, cur, nlp_.gradients(cur.x), &y))
                moved = nlp_.evaluate(x, s_.cascade);
        }
        catch (const Error &) {
            moved = Point{};  // a moved point that cannot be evaluated: stay
        }
    }
    if (moved.x.empty()) {
        // Back to the better of this solution and the one a restart left.
        if (saved_ && sense_ * saved_->point.objective < sense_ * cur.objective) {
            out_.point = saved_->point;
            out_.lp = saved_->lp;
        }
        return true;
    }
    if (!saved_ || sense_ * cur.objective < sense_ * saved_->point.objective)
        saved_ = std::make_unique<Saved>(Saved{cur, out_.lp});
    ++restarts_;
    curved_prediction_ = -1.0;
    out_.point = std::move(moved);
    log_iteration("degenerate solution left", out_.point);
    curv_.reset();
    pending_ = false;
    have_y_ = false;
    delta_ = delta0_;
    return false;
}

void Loop::log_iteration(const char *what, const Point &pt) const
{
    p_.log(1, kMsgSlpLog,
           "SLP iteration %lld: objective %.10g, infeasibility %.3g, step bound %.3g, "
           "penalty %.3g, %s",
           static_cast<long long>(out_.iterations), pt.objective, pt.infeasibility, delta_, mu_,
           what);
}

double Loop::elastic_total(const SolveOutput &lp) const
{
    const SolveInput &b = nlp_.base();
    size_t k = z(b.ncols);
    double total = 0.0;
    for (const NlRow &row : nlp_.rows()) {
        if (b.rowtype[z(row.row)] == 'N')
            continue;
        total += nlp_.weight(row.row) * (lp.x[k] + lp.x[k + 1]);
        k += 2;
    }
    return total;
}

void Loop::update_merit_penalty(const SolveOutput &lp)
{
    // A subproblem that could not meet its linearised rows trades objective for feasibility at
    // the rate mu_, and its multipliers say nothing more: judge it with mu_ itself.
    if (!lp.has_duals || lp.dual.size() < z(nlp_.nrows()) || elastic_total(lp) > s_.feastol) {
        nu_ = mu_;
        return;
    }
    double need = std::min(1.0, mu_);
    for (const NlRow &row : nlp_.rows()) {
        const double w = nlp_.weight(row.row);
        if (w > 0)
            need = std::max(need, 2.0 * std::fabs(lp.dual[z(row.row)]) / w);
    }
    nu_ = std::min(mu_, need);
}

SolveOutput Loop::solve_sub(SolveInput in)
{
    const double left = s_.time_limit > 0 ? std::max(1e-3, s_.time_limit - elapsed()) : 0.0;
    // A subproblem with a curvature term gets a time budget: the backend's QP method can
    // cycle on degenerate subproblems, and a plain linear step is always available instead.
    const bool curved = curv_.started() && in.qval.size() > nlp_.base().qval.size();
    const double budget = std::max(0.25, 100.0 * lp_time_);
    opt_.time_limit = curved && (left <= 0 || budget < left) ? budget : left;
    // A large linear one without the basis of an earlier one to start from goes there too:
    // cold, the backend spends a presolve and a simplex run on it (per part when it splits),
    // several times the interior-point method's few factorizations.
    const bool cold_lp = in.qval.empty() && continuous_ && in.ncols >= kWarmColumns &&
                         !(lp_colstat_.size() == z(in.ncols) && lp_rowstat_.size() == z(in.nrows));
    if (((curved && in.q_convex) || cold_lp) && in.colstat.empty() && QpIpm::accepts(in)) {
        ipm_.set_origin(sub_origin_);
        SolveOutput o = ipm_.solve(in, opt_.time_limit);
        out_.barrier_iterations += o.barrier_iterations;
        if (o.error == 0 && o.has_x && o.sol_status == kSolOptimal)
            return o;
    }
    return solve_backend(in, curved, left, budget);
}

SolveOutput Loop::solve_backend(SolveInput in, bool curved, double left, double budget)
{
    if (continuous_ && in.ncols >= kSplitColumns && in.colstat.empty()) {
        const Split parts = independent_parts(in, kPartColumns);
        if (!parts.parts.empty()) {
            const auto began = std::chrono::steady_clock::now();
            SolveOutput o = solve_parts(in, parts, [&](const SolveInput &part) {
                const double spent =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                return solve_part(
                    part, opt_.time_limit > 0 ? std::max(1e-3, opt_.time_limit - spent) : 0.0);
            });
            out_.simplex_iterations += o.simplex_iterations;
            out_.barrier_iterations += o.barrier_iterations;
            if (o.error == 0 && o.has_x && o.sol_status == kSolOptimal) {
                if (!curved)
                    lp_time_ = std::max(lp_time_, o.solve_time);
                return o;
            }
            // A part without an optimal answer: the whole subproblem decides.
        }
    }
    const bool large = shifted_ && in.ncols >= kWarmColumns && in.colstat.empty();
    bool warm = large && !in.qval.empty() && set_origin_start(in);
    // A linear one starts from the basis of the last linear subproblem of the same shape (its
    // values change, its pattern of rows and columns stays).
    if (large && in.qval.empty() && lp_colstat_.size() == z(in.ncols) &&
        lp_rowstat_.size() == z(in.nrows)) {
        in.colstat = lp_colstat_;
        in.rowstat = lp_rowstat_;
        warm = true;
    }
    SolveOutput o = solve(in, opt_);
    if (large && in.qval.empty() && o.error == 0 && o.has_basis &&
        o.colstat.size() == z(in.ncols) && o.rowstat.size() == z(in.nrows)) {
        lp_colstat_ = o.colstat;
        lp_rowstat_ = o.rowstat;
    }
    if (warm && !p_.stop_requested() &&
        (o.error != 0 || !o.has_x ||
         (o.sol_status != kSolOptimal && o.solve_status != kSolveStopped))) {
        out_.simplex_iterations += o.simplex_iterations;
        in.qp_start.clear();
        in.colstat.clear();
        in.rowstat.clear();
        o = solve(in, opt_);
    }
    out_.simplex_iterations += o.simplex_iterations;
    out_.barrier_iterations += o.barrier_iterations;
    out_.nodes += o.nodes;
    if (!curved)
        lp_time_ = std::max(lp_time_, o.solve_time);
    if (curved && o.solve_status == kSolveStopped && o.stop_reason == kStopTimeLimit &&
        !p_.stop_requested() && (left <= 0 || budget < left)) {
        curv_.disable();
        pending_ = false;
        curvature_dropped_ = true;
        p_.log(1, kMsgSlpLog, "SLP: a curved subproblem took over %.3g s; linear steps from here",
               budget);
    }
    return o;
}

SolveOutput Loop::solve_part(const SolveInput &part, double time_limit) const
{
    SolveOptions each = opt_;
    each.time_limit = time_limit;
    if (part.qval.empty() || !shifted_)
        return solve(part, each);
    SolveInput warm = part;
    if (!set_origin_start(warm))
        return solve(part, each);
    SolveOutput o = solve(warm, each);
    // A stopped solve is not started again: its time went, and the retry would take as long.
    if (p_.stop_requested() || o.solve_status == kSolveStopped ||
        (o.error == 0 && o.has_x && o.sol_status == kSolOptimal))
        return o;
    const int64_t first_iterations = o.simplex_iterations;
    o = solve(part, each);
    o.simplex_iterations += first_iterations;
    return o;
}

// The linearised subproblem at pt: original columns, then e+ / e- per nonlinear row.
SolveInput Loop::subproblem(const Point &pt, const Gradients &g, bool keep_q, bool curvature,
                            double box) const
{
    const double radius = box > 0 ? box : delta_;
    const SolveInput &b = nlp_.base();
    const int n = b.ncols;
    SolveInput in;
    in.nrows = b.nrows;
    in.rowtype = b.rowtype;
    in.rhs = b.rhs;
    in.range = b.range;
    in.sense = b.sense;
    in.sos = b.sos;
    in.indicators = b.indicators;
    in.obj = b.obj;
    in.objconst = b.objconst;
    in.lb = b.lb;
    in.ub = b.ub;
    in.coltype = b.coltype;
    in.limit = b.limit;
    if (keep_q) {
        in.qcol1 = b.qcol1;
        in.qcol2 = b.qcol2;
        in.qval = b.qval;
    }
    else if (!b.qval.empty()) {
        const std::vector<double> qg = nlp_.quadratic_gradient(pt.x);
        for (int j = 0; j < n; ++j)
            in.obj[z(j)] += qg[z(j)];
        in.objconst -= nlp_.quadratic_objective(pt.x);
    }

    // The rows' gradients by column, (row, coefficient) in the order of the rows: counted
    // into their columns, then placed.
    const std::vector<NlRow> &rows = nlp_.rows();
    std::vector<int> extra_start(z(n) + 1, 0);
    for (size_t k = 0; k < rows.size(); ++k)
        for (const auto &e : g[k])
            ++extra_start[z(e.first) + 1];
    for (int j = 0; j < n; ++j)
        extra_start[z(j) + 1] += extra_start[z(j)];
    std::vector<std::pair<int, double>> extra(z(extra_start[z(n)]));
    std::vector<int> next(extra_start.begin(), extra_start.end() - 1);
    for (size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k].row;
        double shift = pt.h[k];
        for (const auto &e : g[k]) {
            extra[z(next[z(e.first)]++)] = {r, e.second};
            shift -= e.second * pt.x[z(e.first)];
        }
        in.rhs[z(r)] -= shift;
    }
    // Columns whose step bound carries a penalty: the bound is a pair of rows
    // x_j - s+ <= x_kj + d, x_j + s- >= x_kj - d with s+, s- >= 0 at that cost, raised as the
    // trust region shrinks below its first size (rejected steps end up bounded again).
    std::vector<int> soft;
    for (int j = 0; j < n; ++j)
        if (nlp_.nonlinear_column(j) && nlp_.step_penalty(j) >= 0)
            soft.push_back(j);
    std::vector<int> soft_row(z(n), -1);
    for (size_t t = 0; t < soft.size(); ++t)
        soft_row[z(soft[t])] = b.nrows + 2 * int(t);
    std::vector<double> soft_d;
    const size_t entries = b.rowind.size() + extra.size() + 4 * soft.size() + 2 * rows.size();
    in.rowind.reserve(entries);
    in.val.reserve(entries);
    in.colstart.reserve(z(n) + 2 * rows.size() + 2 * soft.size() + 1);
    in.colstart.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int64_t k = b.colstart[j]; k < b.colstart[j + 1]; ++k) {
            in.rowind.push_back(b.rowind[z(k)]);
            in.val.push_back(b.val[z(k)]);
        }
        for (int t = extra_start[z(j)]; t < extra_start[z(j) + 1]; ++t) {
            in.rowind.push_back(extra[z(t)].first);
            in.val.push_back(extra[z(t)].second);
        }
        if (soft_row[z(j)] >= 0)
            for (int r : {soft_row[z(j)], soft_row[z(j)] + 1}) {
                in.rowind.push_back(r);
                in.val.push_back(1.0);
            }
        in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
        radius_[z(j)] = KRVN_INFINITY;
        if (!nlp_.nonlinear_column(j))
            continue;
        const size_t js = z(j);
        const bool integral = !b.coltype.empty() && b.coltype[js] != 'C';
        // A column given its own initial step bound keeps that share of the trust region.
        const double own = nlp_.init_stepbound(j);
        const double r = std::isinf(own)          ? KRVN_INFINITY
                         : own > 0 && delta0_ > 0 ? radius * own / delta0_
                                                  : radius;
        const double d = (integral ? std::max(r, 1.0) : r) * history_scale(history_[js]);
        radius_[js] = d;
        if (soft_row[js] >= 0) {
            soft_d.push_back(d);
            continue;
        }
        in.lb[js] = std::max(b.lb[js], pt.x[js] - d);
        in.ub[js] = std::min(b.ub[js], pt.x[js] + d);
    }
    // Elastic columns.
    for (const NlRow &row : rows) {
        if (b.rowtype[z(row.row)] == 'N')
            continue;
        for (double sign : {1.0, -1.0}) {
            in.obj.push_back(sense_ * mu_ * nlp_.weight(row.row));
            in.lb.push_back(0.0);
            in.ub.push_back(s_.fixed_penalties ? 0.0 : KRVN_INFINITY);
            if (!in.coltype.empty())
                in.coltype.push_back('C');
            if (!in.limit.empty())
                in.limit.push_back(0.0);
            in.rowind.push_back(row.row);
            in.val.push_back(sign);
            in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
        }
    }
    // The penalised step bounds: their rows and excess columns.
    for (size_t t = 0; t < soft.size(); ++t) {
        const size_t js = z(soft[t]);
        const double d = std::min(soft_d[t], KRVN_INFINITY);
        in.rowtype.push_back('L');
        in.rhs.push_back(d < KRVN_INFINITY ? pt.x[js] + d : KRVN_INFINITY);
        in.rowtype.push_back('G');
        in.rhs.push_back(d < KRVN_INFINITY ? pt.x[js] - d : -KRVN_INFINITY);
        in.range.resize(in.rowtype.size(), 0.0);
        for (double sign : {-1.0, 1.0}) {
            const double scale = delta0_ > 0 && radius > 0 ? std::max(1.0, delta0_ / radius) : 1.0;
            in.obj.push_back(sense_ * nlp_.step_penalty(soft[t]) * scale);
            in.lb.push_back(0.0);
            in.ub.push_back(KRVN_INFINITY);
            if (!in.coltype.empty())
                in.coltype.push_back('C');
            if (!in.limit.empty())
                in.limit.push_back(0.0);
            in.rowind.push_back(in.nrows + static_cast<int>(2 * t) + (sign < 0 ? 0 : 1));
            in.val.push_back(sign);
            in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
        }
    }
    in.nrows = static_cast<int>(in.rowtype.size());
    in.ncols = static_cast<int>(in.obj.size());
    if (curvature && !keep_q) {
        curv_.add_to(in, pt.x, sense_);
        in.q_convex = true;  // (the curvature term alone, semidefinite as it is built)
    }
    if (shifted_)
        shift_columns(in, pt.x);
    sub_origin_ = shifted_ ? pt.x : std::vector<double>();
    return in;
}

// Writes `in` over the step d = x - x_k of its first x_k.size() columns: the backend's QP
// method was seen to fail on curved subproblems whose columns sit next to tiny bounds far
// from the origin, and succeeds on the same subproblem centred on the current point.
void Loop::shift_columns(SolveInput &in, const std::vector<double> &xk)
{
    const size_t n = xk.size();
    for (size_t j = 0; j < n; ++j) {
        const double v = xk[j];
        if (v == 0.0)
            continue;
        in.objconst += in.obj[j] * v;
        for (int64_t k = in.colstart[j]; k < in.colstart[j + 1]; ++k)
            in.rhs[z(in.rowind[z(k)])] -= in.val[z(k)] * v;
        if (in.lb[j] > -KRVN_INFINITY)
            in.lb[j] -= v;
        if (in.ub[j] < KRVN_INFINITY)
            in.ub[j] -= v;
    }
    // (i, i, q): q/2 x_i^2; (i, j, q): q x_i x_j.
    for (size_t k = 0; k < in.qval.size(); ++k) {
        const size_t i = z(in.qcol1[k]), j = z(in.qcol2[k]);
        const double vi = i < n ? xk[i] : 0.0, vj = j < n ? xk[j] : 0.0, q = in.qval[k];
        if (i == j) {
            in.obj[i] += q * vi;
            in.objconst += 0.5 * q * vi * vi;
        }
        else {
            in.obj[i] += q * vj;
            in.obj[j] += q * vi;
            in.objconst += q * vi * vj;
        }
    }
}

// Moves x onto the linear rows (and integrality) when it is not there: the nearest point in
// the 1-norm. False when the loop ended here (infeasible, stopped, failed).
bool Loop::start_point(std::vector<double> &x)
{
    const SolveInput &b = nlp_.base();
    const int n = b.ncols, nr = b.nrows;
    const std::vector<double> act = nlp_.linear_activity(x);
    bool move = false;
    for (int r = 0; r < nr && !move; ++r)
        move = !nlp_.nonlinear_row(r) &&
               nlp_.violation(r, act[z(r)]) > s_.feastol * std::max(1.0, std::fabs(b.rhs[z(r)]));
    if (!move)
        return true;

    SolveInput in;
    in.ncols = 3 * n;
    in.nrows = nr + n;
    in.rowtype = b.rowtype;
    in.rhs = b.rhs;
    in.range = b.range;
    for (int r = 0; r < nr; ++r)
        if (nlp_.nonlinear_row(r))
            in.rowtype[z(r)] = 'N';
    in.range.resize(z(in.nrows), 0.0);
    for (int j = 0; j < n; ++j) {
        in.rowtype.push_back('E');
        in.rhs.push_back(x[z(j)]);
    }
    in.obj.assign(z(n), 0.0);
    in.obj.resize(z(3 * n), 1.0);
    in.lb = b.lb;
    in.ub = b.ub;
    in.lb.resize(z(3 * n), 0.0);
    in.ub.resize(z(3 * n), KRVN_INFINITY);
    if (!b.coltype.empty()) {
        in.coltype = b.coltype;
        in.coltype.resize(z(3 * n), 'C');
    }
    if (!b.limit.empty()) {
        in.limit = b.limit;
        in.limit.resize(z(3 * n), 0.0);
    }
    in.sos = b.sos;
    in.indicators = b.indicators;
    in.colstart.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int64_t k = b.colstart[j]; k < b.colstart[j + 1]; ++k) {
            in.rowind.push_back(b.rowind[z(k)]);
            in.val.push_back(b.val[z(k)]);
        }
        in.rowind.push_back(nr + j);
        in.val.push_back(1.0);
        in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
    }
    for (double sign : {-1.0, 1.0})
        for (int j = 0; j < n; ++j) {
            in.rowind.push_back(nr + j);
            in.val.push_back(sign);
            in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
        }
    // Over the columns themselves, not steps from a point: no origin (an earlier
    // subproblem's would move a warm start's answer).
    sub_origin_.clear();
    SolveOutput o = solve_sub(in);
    if (ended_by(o))
        return false;
    if (o.sol_status == kSolInfeasible) {
        finish(kSolveCompleted, kSolInfeasible, 4);
        return false;
    }
    if (!o.has_x || (o.sol_status != kSolOptimal && o.sol_status != kSolFeasible)) {
        finish_failed(kNumerical, "no start point satisfying the linear rows was found");
        return false;
    }
    x.assign(o.x.begin(), o.x.begin() + n);
    return true;
}

void Loop::update_history(const std::vector<double> &from, const std::vector<double> &to)
{
    for (int j = 0; j < nlp_.ncols(); ++j) {
        const size_t js = z(j);
        const double move = to[js] - from[js], d = radius_[js];
        int &h = history_[js];
        if (!(d < KRVN_INFINITY) || std::fabs(move) < (1.0 - 1e-6) * d)
            h = 0;
        else if (move > 0)
            h = h > 0 ? h + 1 : 1;
        else
            h = h < 0 ? h - 1 : -1;
    }
}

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
    return out_;
}

bool Loop::begin_iteration()
{
    in_iteration_ = true;
    pass_start_ = out_.iterations;
    int stop = 0;
    with_point([&] { stop = fire_stop(p_, kEvIterStart, kNlIterStart); });
    if (stop == 0)
        return false;
    finish_stopped(stop);
    return true;
}

bool Loop::end_iteration()
{
    in_iteration_ = false;
    int stop = 0;
    with_point([&] { stop = fire_stop(p_, kEvIterEnd, kNlIterEnd); });
    if (stop == 0)
        return false;
    finish_stopped(stop);
    return true;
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
        for (int call = 1; stop == 0 && !p_.stop_requested(); ++call) {
            int when = call;
            stop = fire_preupdate(p_, &when);
            if (when == 0)
                break;
        }
    }
    if (stop == 0 && !p_.stop_requested())
        return false;
    finish_stopped(p_.stop_requested() ? p_.stop_request.load() : kStopUser);
    return true;
}

bool Loop::column_converged(int j, double from, double to) const
{
    const double d = std::fabs(to - from);
    if (const TolSet *t = nlp_.tolset(j)) {
        // Absolute (entry 1) and relative (entry 2) delta tolerances, where active.
        const bool ta = t->status & (1 << 1), ra = t->status & (1 << 2);
        if (ta || ra)
            return (ta && d <= t->tol[1]) || (ra && d <= t->tol[2] * std::fabs(from));
    }
    return d <= s_.atol + s_.rtol * std::fabs(from);
}

Loop::ColumnTests Loop::column_tests(const std::vector<double> &from, const std::vector<double> &to)
{
    ColumnTests t;
    const bool ask = has_event(p_, kEvIterVar, kNlIterVar);
    for (int j = 0; j < nlp_.ncols(); ++j) {
        bool ok = column_converged(j, from[z(j)], to[z(j)]);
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

void Loop::finish_converged()
{
    // A local solution; optimal for certain only when the model is convex.
    if (nlp_.convex())
        finish(kSolveCompleted, kSolOptimal, 2);
    else
        finish(kSolveCompleted, kSolFeasible, 1);
}

void Loop::iterate()
{
    mu_ = s_.penalty;
    delta_ = s_.stepbound;
    const double mu_ceiling = s_.penalty * kPenaltyCeiling;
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
                    const bool converged =
                        !t.refused && t.all && feasible(next) && (t.forced || !curv_.started());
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
            if (curv_.started()) {
                double xmax = 1.0;
                for (double v : cur.x)
                    xmax = std::max(xmax, std::fabs(v));
                const double box = 1e-4 * xmax;
                SolveOutput chk = solve_sub(subproblem(cur, grads, keep_q_, false, box));
                bool confirmed = chk.error == 0 && chk.has_x && chk.sol_status == kSolOptimal;
                if (confirmed) {
                    const double e = elastic_total(chk);
                    const double chi = phi - (sense_ * chk.objval - mu_ * e + nu_ * e);
                    confirmed = chi <= 1e-3 * box * std::max(1.0, std::fabs(phi));
                }
                if (!confirmed) {
                    curved_prediction_ = -1.0;
                    curv_.reset();
                    pending_ = false;
                    log_iteration("curvature reset", out_.point);
                    continue;
                }
                if (chk.has_duals)
                    out_.lp = std::move(chk);
            }
            // Nothing better within reach of the linearisation.
            if (feasible(out_.point)) {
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

}  // namespace

Outcome run_loop(Problem &p, const NlProblem &nlp, const Settings &s, const SolveOptions &opt)
{
    return Loop(p, nlp, s, opt).run();
}

bool has_nonlinear_content(const Model &m)
{
    return !m.nlp.pieces.empty() || m.nqrows() > 0;
}

Error run(Problem &p, const SolveOptions &opt, std::vector<cuts::UserSolution> user_solutions)
{
    const Model &m = p.model;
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
    }
    struct SearchScope {
        Problem &p;
        SearchScope(Problem &p, SearchContext *ctx) : p(p) { p.search = ctx; }
        ~SearchScope() { p.search = nullptr; }
    } scope(p, search ? &ctx : nullptr);
    {
        Problem::Unlocked unlocked(p);
        // slpstart: a non-zero answer means the optimisation is not run.
        refused = fire_plain(p, -1, kNlSlpStart);
        if (refused == 0) {
            if (search)
                o = branch_and_bound(p, nlp, s, opt, hooks, std::move(user_solutions));
            else
                o = Loop(p, nlp, s, opt).run();
        }
        else {
            o.solve_status = kSolveStopped;
            o.sol_status = kSolNotFound;
            o.stop_reason = kStopUser;
        }
        if (!p.stop_requested())
            failed_end = fire_plain(p, -1, kNlSlpEnd);
    }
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
            out.slack[i] = (b.rowtype[i] == 'N' ? 0.0 : b.rhs[i]) - out.activity[i];
        }
        out.objval = o.point.objective;
        out.best_bound = out.objval;
        if (search) {
            out.best_bound = o.best_bound;
            out.mip_gap =
                std::fabs(out.objval - out.best_bound) / std::max(1e-10, std::fabs(out.objval));
        }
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
    if (search && !out.has_x)
        out.best_bound = o.best_bound;
    out.solve_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.nlp_status = o.nlp_status;
    out.slp_iterations = o.iterations;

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
    if (!o.history.empty()) {
        st.history = o.history;
        st.converged = o.converged;
    }
    // The current values and step histories the caller set were this solve's start.
    for (SlpColumn &c : p.model.nlp.slp_cols) {
        c.value = std::numeric_limits<double>::quiet_NaN();
        c.has_history = false;
    }
    if (out.has_x) {
        st.x = out.x;
        st.slack = out.slack;
        st.dual = out.has_duals ? out.dual : std::vector<double>(z(nr), 0.0);
        st.redcost = out.has_duals ? out.redcost : std::vector<double>(z(n), 0.0);
    }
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
        st.penalties_fixed = false;
        // The error columns of the last linearisation: the rows' violations at the solution.
        st.penalty_rows.clear();
        st.penalty_values.clear();
        for (const NlRow &row : nlp.rows()) {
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

NlpResult nlp_result(const Problem &p)
{
    const SolveOutput &o = p.results.last;
    if (!p.results.has_run || o.optimize_type != kOptimizeNlp)
        return NlpResult{};
    return NlpResult{o.nlp_status, o.slp_iterations, o.has_x ? o.objval : 0.0};
}

}  // namespace slp
}  // namespace krvn
