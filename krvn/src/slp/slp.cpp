// The SLP loop.
//
// Iteration k linearises every nonlinear row at x_k and solves the subproblem
//     optimise  c.x (+ 1/2 x'Qx, or its linearisation when Q is not convex)
//               + 1/2 (x - x_k)'B(x - x_k)          (curvature term, see curvature.h)
//               + penalty * sum_r w_r (e+_r + e-_r)
//     s.t.      linear rows as they are,
//               a_r.x + grad h_r(x_k).(x - x_k) + h_r(x_k) + e+_r - e-_r  {type_r}  rhs_r,
//               |x_j - x_kj| <= delta on the columns that occur nonlinearly (trust region).
// The merit function is the objective (minimisation form) plus a penalty times the weighted
// row violations; its penalty follows the multipliers (twice the largest) up to the elastic
// cost. A step is accepted when the merit drops by a fair share of what the subproblem
// predicted; the trust region shrinks after poor steps and grows after good ones at its edge.
// Columns determined by a row (e.g. a free column carrying a nonlinear objective) are
// recomputed from it after each step. The solve converges when the subproblem predicts no
// further progress (or the step is below atol + rtol |x|) at a point whose rows hold; a
// stationary point with violated rows raises the penalty, and once the penalty is at its
// ceiling the problem is reported locally infeasible.
#include "slp/slp.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "controls/catalogue.h"
#include "core/text.h"
#include "slp/curvature.h"
#include "slp/nl_problem.h"

namespace krvn {
namespace slp {

namespace {

// Index conversion for the vectors.
template <class T> size_t z(T i) { return static_cast<size_t>(i); }

constexpr double kInf = 1e20;
constexpr int kMsgSlpLog = 401;
constexpr int kMsgSlpSummary = 402;
constexpr int kMaxEvalErrors = 10;
constexpr double kPenaltyGrowth = 10.0;
constexpr double kPenaltyCeiling = 1e4;  // times the initial penalty
const char *const kUserFunctionFailed = "user function evaluation failed";

struct Settings {
    int64_t iterlimit = 1000;
    double ctol = 1e-6, atol = 1e-6, rtol = 1e-6;
    double stepbound = 1e3;
    double penalty = 1e3;
    double feastol = 1e-6;
    double time_limit = 0.0;
    bool cascade = true;
};

Settings settings_of(const ControlValues &c) {
    Settings s;
    s.iterlimit = c.int_value(ctrl::knlp_iterlimit);
    s.ctol = c.double_value(ctrl::knlp_ctol);
    s.atol = c.double_value(ctrl::knlp_atol);
    s.rtol = c.double_value(ctrl::knlp_rtol);
    s.stepbound = c.double_value(ctrl::knlp_stepbound);
    if (!(s.stepbound > 0)) s.stepbound = 1e3;
    s.penalty = c.double_value(ctrl::knlp_penalty);
    if (!(s.penalty > 0)) s.penalty = 1e3;
    s.feastol = std::max(c.double_value(ctrl::feastol), s.ctol);
    s.time_limit = c.double_value(ctrl::timelimit);
    s.cascade = c.int_value(ctrl::knlp_cascade) != 0;
    return s;
}

// How the loop ended.
struct Outcome {
    int solve_status = kSolveFailed;
    int sol_status = kSolNotFound;
    int nlp_status = 0;
    int stop_reason = kStopNone;
    int lp_status = kLpUnsolved;
    int mip_status = kMipNotLoaded;
    bool have_point = false;
    Point point;
    bool have_lp = false;
    SolveOutput lp;  // the last subproblem solved (duals)
    int64_t iterations = 0;
    int64_t simplex_iterations = 0, barrier_iterations = 0, nodes = 0;
    int error = 0;
    std::string error_text;
};

// A failed evaluation: numerical (the step is rejected) or fatal (the solve ends).
struct EvalFailure {
    bool fatal;
    int code;
    std::string text;
};

EvalFailure classify(const Error &e) { return EvalFailure{e.code != kNumerical, e.code, e.text}; }

class Loop {
public:
    Loop(Problem &p, const NlProblem &nlp, const Settings &s, const SolveOptions &opt)
        : p_(p), nlp_(nlp), s_(s), opt_(opt), sense_(nlp.base().sense),
          curv_(curvature_columns(nlp, opt)) {
        opt_.output = false;  // the loop writes its own lines
        opt_.log = nullptr;
        started_ = std::chrono::steady_clock::now();
    }

    Outcome run();

private:
    double merit(const Point &pt) const { return sense_ * pt.objective + nu_ * pt.infeasibility; }
    // Weighted elastic total of a subproblem solution.
    double elastic_total(const SolveOutput &lp) const;
    // Merit penalty for judging the step of `lp`: twice the largest multiplier of a nonlinear
    // row (at least min(1, mu_)), or mu_ when the subproblem could not meet its rows.
    void update_merit_penalty(const SolveOutput &lp);
    bool feasible(const Point &pt) const { return pt.max_violation <= s_.feastol; }
    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }
    bool small_step(const std::vector<double> &x, const std::vector<double> &y) const {
        for (size_t j = 0; j < x.size(); ++j)
            if (std::fabs(y[j] - x[j]) > s_.atol + s_.rtol * std::fabs(x[j])) return false;
        return true;
    }

    // box > 0: trust region of that size instead of delta_; curvature false: a plain LP.
    SolveInput subproblem(const Point &pt, const Gradients &g,
                          bool keep_q, bool curvature = true, double box = -1.0) const;
    bool start_point(std::vector<double> &x);
    SolveOutput solve_sub(const SolveInput &in);
    void log_iteration(const char *what, const Point &pt) const;

    void finish(int solve_status, int sol_status, int nlp_status) {
        out_.solve_status = solve_status;
        out_.sol_status = sol_status;
        out_.nlp_status = nlp_status;
    }
    void finish_stopped(int reason) {
        out_.stop_reason = reason;
        finish(kSolveStopped,
               out_.have_point && feasible(out_.point) ? kSolFeasible : kSolNotFound, 6);
    }
    void finish_failed(int code, const std::string &text) {
        out_.error = code;
        out_.error_text = text;
        out_.lp_status = kLpUnsolved;
        finish(kSolveFailed, kSolNotFound, 0);
    }
    // Takes over the statuses of a subproblem solve; true (the loop finished) when it failed
    // or was stopped.
    bool ended_by(const SolveOutput &o) {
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
    double lp_time_ = 0.0;  // longest subproblem solve without curvature
    bool curvature_dropped_ = false;  // solve_sub gave up a curved subproblem: build it again
    Outcome out_;

    // Curvature term and the data of its next update (the accepted step's starting point).
    static std::vector<int> curvature_columns(const NlProblem &nlp, const SolveOptions &opt);
    std::vector<double> lagrangian_gradient(const std::vector<double> &x,
                                            const Gradients &g) const;
    Curvature curv_;
    bool keep_q_ = false;
    bool pending_ = false;
    std::vector<double> prev_x_, lambda_;
    Gradients prev_grads_;
};

std::vector<int> Loop::curvature_columns(const NlProblem &nlp, const SolveOptions &opt) {
    std::vector<int> cols;
    const SolveInput &b = nlp.base();
    bool entities = !b.sos.empty() || !b.indicators.empty();
    for (int j = 0; j < b.ncols; ++j) {
        if (!b.coltype.empty() && b.coltype[z(j)] != 'C') entities = true;
        if (nlp.nonlinear_column(j)) cols.push_back(j);
    }
    // Integer subproblems stay linear (a quadratic MIP per iteration costs too much).
    if (entities && opt.kind != SolveKind::Relaxation) cols.clear();
    return cols;
}

// Gradient of the Lagrangian (minimisation form) over the curvature columns, with the
// multipliers lambda_ (duals in the problem's own sense).
std::vector<double> Loop::lagrangian_gradient(
    const std::vector<double> &x, const Gradients &g) const {
    const int n = nlp_.ncols();
    std::vector<double> full(z(n), 0.0);
    if (!keep_q_ && !nlp_.base().qval.empty()) full = nlp_.quadratic_gradient(x);
    const std::vector<NlRow> &rows = nlp_.rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        const double y = lambda_[z(rows[k].row)];
        if (y == 0.0) continue;
        for (const auto &e : g[k]) full[z(e.first)] -= y * e.second;
    }
    std::vector<double> out;
    for (int j : curv_.cols()) out.push_back(sense_ * full[z(j)]);
    return out;
}

void Loop::log_iteration(const char *what, const Point &pt) const {
    p_.log(1, kMsgSlpLog,
           "SLP iteration %lld: objective %.10g, infeasibility %.3g, step bound %.3g, "
           "penalty %.3g, %s",
           static_cast<long long>(out_.iterations), pt.objective, pt.infeasibility, delta_, mu_,
           what);
}

double Loop::elastic_total(const SolveOutput &lp) const {
    const SolveInput &b = nlp_.base();
    size_t k = z(b.ncols);
    double total = 0.0;
    for (const NlRow &row : nlp_.rows()) {
        if (b.rowtype[z(row.row)] == 'N') continue;
        total += nlp_.weight(row.row) * (lp.x[k] + lp.x[k + 1]);
        k += 2;
    }
    return total;
}

void Loop::update_merit_penalty(const SolveOutput &lp) {
    // A subproblem that could not meet its linearised rows trades objective for feasibility at
    // the rate mu_, and its multipliers say nothing more: judge it with mu_ itself.
    if (!lp.has_duals || lp.dual.size() < z(nlp_.nrows()) ||
        elastic_total(lp) > s_.feastol) {
        nu_ = mu_;
        return;
    }
    double need = std::min(1.0, mu_);
    for (const NlRow &row : nlp_.rows()) {
        const double w = nlp_.weight(row.row);
        if (w > 0) need = std::max(need, 2.0 * std::fabs(lp.dual[z(row.row)]) / w);
    }
    nu_ = std::min(mu_, need);
}

SolveOutput Loop::solve_sub(const SolveInput &in) {
    const double left = s_.time_limit > 0 ? std::max(1e-3, s_.time_limit - elapsed()) : 0.0;
    // A subproblem with a curvature term gets a time budget: the backend's QP method can
    // cycle on degenerate subproblems, and a plain linear step is always available instead.
    const bool curved = curv_.started() && in.qval.size() > nlp_.base().qval.size();
    const double budget = std::max(1.0, 100.0 * lp_time_);
    opt_.time_limit = curved && (left <= 0 || budget < left) ? budget : left;
    SolveOutput o = solve(in, opt_);
    out_.simplex_iterations += o.simplex_iterations;
    out_.barrier_iterations += o.barrier_iterations;
    out_.nodes += o.nodes;
    if (!curved) lp_time_ = std::max(lp_time_, o.solve_time);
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

// The linearised subproblem at pt: original columns, then e+ / e- per nonlinear row.
SolveInput Loop::subproblem(const Point &pt, const Gradients &g,
                            bool keep_q, bool curvature, double box) const {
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
    } else if (!b.qval.empty()) {
        const std::vector<double> qg = nlp_.quadratic_gradient(pt.x);
        for (int j = 0; j < n; ++j) in.obj[z(j)] += qg[z(j)];
        in.objconst -= nlp_.quadratic_objective(pt.x);
    }

    Gradients extra(z(n));
    const std::vector<NlRow> &rows = nlp_.rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        const int r = rows[k].row;
        double shift = pt.h[k];
        for (const auto &e : g[k]) {
            extra[z(e.first)].emplace_back(r, e.second);
            shift -= e.second * pt.x[z(e.first)];
        }
        in.rhs[z(r)] -= shift;
    }
    in.colstart.push_back(0);
    for (int j = 0; j < n; ++j) {
        for (int64_t k = b.colstart[j]; k < b.colstart[j + 1]; ++k) {
            in.rowind.push_back(b.rowind[z(k)]);
            in.val.push_back(b.val[z(k)]);
        }
        for (const auto &e : extra[z(j)]) {
            in.rowind.push_back(e.first);
            in.val.push_back(e.second);
        }
        in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
        if (!nlp_.nonlinear_column(j)) continue;
        const size_t js = z(j);
        const bool integral = !b.coltype.empty() && b.coltype[js] != 'C';
        const double d = integral ? std::max(radius, 1.0) : radius;
        in.lb[js] = std::max(b.lb[js], pt.x[js] - d);
        in.ub[js] = std::min(b.ub[js], pt.x[js] + d);
    }
    // Elastic columns.
    for (const NlRow &row : rows) {
        if (b.rowtype[z(row.row)] == 'N') continue;
        for (double sign : {1.0, -1.0}) {
            in.obj.push_back(sense_ * mu_ * nlp_.weight(row.row));
            in.lb.push_back(0.0);
            in.ub.push_back(kInf);
            if (!in.coltype.empty()) in.coltype.push_back('C');
            if (!in.limit.empty()) in.limit.push_back(0.0);
            in.rowind.push_back(row.row);
            in.val.push_back(sign);
            in.colstart.push_back(static_cast<int64_t>(in.rowind.size()));
        }
    }
    in.ncols = static_cast<int>(in.obj.size());
    if (curvature && !keep_q) curv_.add_to(in, pt.x, sense_);
    return in;
}

// Moves x onto the linear rows (and integrality) when it is not there: the nearest point in
// the 1-norm. False when the loop ended here (infeasible, stopped, failed).
bool Loop::start_point(std::vector<double> &x) {
    const SolveInput &b = nlp_.base();
    const int n = b.ncols, nr = b.nrows;
    const std::vector<double> act = nlp_.linear_activity(x);
    bool move = false;
    for (int r = 0; r < nr && !move; ++r)
        move = !nlp_.nonlinear_row(r) &&
               nlp_.violation(r, act[z(r)]) >
                   s_.feastol * std::max(1.0, std::fabs(b.rhs[z(r)]));
    const bool mip =
        opt_.kind != SolveKind::Relaxation && (!b.sos.empty() || !b.indicators.empty());
    for (int j = 0; j < n && !move; ++j) {
        const char t = b.coltype.empty() ? 'C' : b.coltype[z(j)];
        move = (t != 'C' && opt_.kind != SolveKind::Relaxation) || mip;
    }
    if (!move) return true;

    SolveInput in;
    in.ncols = 3 * n;
    in.nrows = nr + n;
    in.rowtype = b.rowtype;
    in.rhs = b.rhs;
    in.range = b.range;
    for (int r = 0; r < nr; ++r)
        if (nlp_.nonlinear_row(r)) in.rowtype[z(r)] = 'N';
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
    in.ub.resize(z(3 * n), kInf);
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
    SolveOutput o = solve_sub(in);
    if (ended_by(o)) return false;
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

Outcome Loop::run() {
    mu_ = s_.penalty;
    delta_ = s_.stepbound;
    const double mu_ceiling = s_.penalty * kPenaltyCeiling;
    const double delta_floor = 1e-12;
    try {
        std::vector<double> x = nlp_.start();
        if (!start_point(x)) return out_;
        try {
            out_.point = nlp_.evaluate(x, s_.cascade);
        } catch (const Error &e) {
            const EvalFailure f = classify(e);
            finish_failed(f.fatal ? f.code : kNumerical,
                          f.fatal ? f.text : "the start point cannot be evaluated: " + f.text);
            return out_;
        }
        out_.have_point = true;

        // An objective Q is solved exactly in the subproblems only when there is no curvature
        // term; otherwise the curvature term learns it (the backend's QP method was seen to
        // cycle on subproblems holding Q).
        keep_q_ = !nlp_.base().qval.empty() && !curv_.active();
        int eval_errors = 0;
        for (;;) {
            if (p_.stop_requested()) {
                finish_stopped(p_.stop_request.load());
                return out_;
            }
            if (out_.iterations >= s_.iterlimit) {
                finish_stopped(kStopIterLimit);
                return out_;
            }
            if (s_.time_limit > 0 && elapsed() >= s_.time_limit) {
                finish_stopped(kStopTimeLimit);
                return out_;
            }
            const Point &cur = out_.point;
            Gradients grads;
            try {
                grads = nlp_.gradients(cur.x);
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
            } catch (const Error &e) {
                const EvalFailure f = classify(e);
                finish_failed(f.fatal ? f.code : kNumerical, f.text);
                return out_;
            }
            SolveOutput lp = solve_sub(subproblem(cur, grads, keep_q_));
            if (curvature_dropped_) {
                curvature_dropped_ = false;
                lp = solve_sub(subproblem(cur, grads, keep_q_));
            }
            // A quadratic subproblem the backend refused as not convex, or failed to solve.
            auto q_refused = [](const SolveOutput &o) {
                return (o.error == kUnsupported && o.lp_status == kLpNonconvex) ||
                       o.error == kNumerical;
            };
            if (q_refused(lp) && curv_.started()) {
                curv_.reset();  // an ill-conditioned curvature matrix: start it afresh
                pending_ = false;
                lp = solve_sub(subproblem(cur, grads, keep_q_));
            }
            if (q_refused(lp) && keep_q_) {
                keep_q_ = false;  // a non-convex objective is linearised like the rows
                lp = solve_sub(subproblem(cur, grads, keep_q_));
            }
            ++out_.iterations;
            if (ended_by(lp)) return out_;
            if (lp.sol_status == kSolUnbounded) {
                finish(kSolveCompleted, kSolUnbounded, 5);
                return out_;
            }
            if (!lp.has_x || (lp.sol_status != kSolOptimal && lp.sol_status != kSolFeasible)) {
                // The elastic columns keep the subproblem feasible at the current point; only
                // integrality or numerical trouble gets here.
                finish(kSolveCompleted, kSolInfeasible, 3);
                return out_;
            }
            out_.have_lp = true;
            const int n = nlp_.ncols();
            update_merit_penalty(lp);
            const double elastic = elastic_total(lp);
            double phi = merit(cur);
            double predicted = phi - (sense_ * lp.objval - mu_ * elastic + nu_ * elastic);
            if (predicted <= 0 && nu_ < mu_) {  // restoring feasibility: judge with mu_
                nu_ = mu_;
                phi = merit(cur);
                predicted = phi - sense_ * lp.objval;
            }
            std::vector<double> trial(lp.x.begin(), lp.x.begin() + n);
            const SolveInput &b = nlp_.base();
            for (int j = 0; j < n; ++j)
                trial[z(j)] = std::min(std::max(trial[z(j)], b.lb[z(j)]), b.ub[z(j)]);
            out_.lp = std::move(lp);

            double step = 0.0;  // largest move of a nonlinear column
            for (int j = 0; j < n; ++j)
                if (nlp_.nonlinear_column(j))
                    step = std::max(step, std::fabs(trial[z(j)] - cur.x[z(j)]));
            // (A short step is still taken: it may be what restores feasibility.)
            bool stationary = predicted <= 1e-12 * std::max(1.0, std::fabs(phi));
            if (!stationary) {
                Point next;
                bool evaluated = true;
                try {
                    next = nlp_.evaluate(trial, s_.cascade);
                } catch (const Error &e) {
                    const EvalFailure f = classify(e);
                    if (f.fatal) {
                        finish_failed(f.code, f.text);
                        return out_;
                    }
                    evaluated = false;
                    if (++eval_errors >= kMaxEvalErrors) {
                        finish_failed(kNumerical, "repeated evaluation errors: " + f.text);
                        return out_;
                    }
                }
                const double rho = evaluated ? (phi - merit(next)) / predicted : -1.0;
                if (evaluated && rho >= 1e-4) {
                    eval_errors = 0;
                    // (With curvature a short step may come from a large matrix: the next
                    // iteration decides.)
                    const bool converged =
                        !curv_.started() && small_step(cur.x, next.x) && feasible(next);
                    if (rho > 0.75 && step >= 0.9 * delta_)
                        delta_ = std::min(2.0 * delta_, std::max(s_.stepbound, delta_));
                    else if (rho < 0.25)
                        delta_ = 0.5 * std::max(step, delta_floor);
                    // Curvature from this step once the gradients at the new point are known;
                    // multipliers of a subproblem that met its linearised rows only.
                    pending_ = curv_.active() && !keep_q_ && out_.lp.has_duals &&
                               out_.lp.dual.size() >= z(nlp_.nrows()) &&
                               elastic <= s_.feastol;
                    if (pending_) {
                        prev_x_ = cur.x;
                        prev_grads_ = grads;
                        lambda_.assign(out_.lp.dual.begin(), out_.lp.dual.begin() + nlp_.nrows());
                    }
                    out_.point = std::move(next);
                    log_iteration("step accepted", out_.point);
                    if (converged) break;
                    continue;
                }
                // A point that cannot be evaluated is likely far outside the formulas' domain.
                delta_ = (evaluated ? 0.5 : 0.1) * std::min(delta_, std::max(step, delta_floor));
                log_iteration(evaluated ? "step rejected" : "step rejected (evaluation error)",
                              out_.point);
                if (delta_ > delta_floor * std::max(1.0, std::fabs(phi))) continue;
                stationary = true;
            }
            // Nothing better within reach of the model. A curved model must agree with a plain
            // linearisation in a small box (first-order stationarity), else linear steps take
            // over until new curvature is collected.
            if (curv_.started()) {
                double xmax = 1.0;
                for (double v : cur.x) xmax = std::max(xmax, std::fabs(v));
                const double box = 1e-4 * xmax;
                SolveOutput chk = solve_sub(subproblem(cur, grads, keep_q_, false, box));
                bool confirmed = chk.error == 0 && chk.has_x && chk.sol_status == kSolOptimal;
                if (confirmed) {
                    const double e = elastic_total(chk);
                    const double chi = phi - (sense_ * chk.objval - mu_ * e + nu_ * e);
                    confirmed = chi <= 1e-3 * box * std::max(1.0, std::fabs(phi));
                }
                if (!confirmed) {
                    curv_.reset();
                    pending_ = false;
                    log_iteration("curvature reset", out_.point);
                    continue;
                }
                if (chk.has_duals) out_.lp = std::move(chk);
            }
            // Nothing better within reach of the linearisation.
            if (feasible(out_.point)) {
                log_iteration("converged", out_.point);
                break;
            }
            if (mu_ < mu_ceiling) {
                mu_ *= kPenaltyGrowth;
                delta_ = std::max(delta_, std::min(1.0, s_.stepbound));
                log_iteration("rows violated, penalty raised", out_.point);
                continue;
            }
            log_iteration("locally infeasible", out_.point);
            finish(kSolveCompleted, kSolInfeasible, 3);
            return out_;
        }
        finish(kSolveCompleted, kSolOptimal, 1);
    } catch (const Stopped &) {
        finish_stopped(p_.stop_request.load());
    } catch (const UserFunctionFailure &) {
        finish_failed(kState, kUserFunctionFailed);
    }
    return out_;
}

}  // namespace

bool has_nonlinear_content(const Model &m) { return !m.nlp.pieces.empty() || m.nqrows() > 0; }

Error run(Problem &p, const SolveOptions &opt) {
    const Model &m = p.model;
    if (m.nobjectives() > 1)
        fail(kUnsupported, "nonlinear content cannot be combined with further objectives");
    const NlProblem nlp(p);
    const Settings s = settings_of(p.controls);
    const bool mip = opt.kind == SolveKind::Mip || (opt.kind == SolveKind::Auto && m.is_mip());
    p.log(1, kMsgSlpSummary, "%s: SLP solve, %d rows (%d nonlinear), %d columns%s", p.operation,
          nlp.nrows(), static_cast<int>(nlp.rows().size()), nlp.ncols(), mip ? " (MIP)" : "");
    const auto started = std::chrono::steady_clock::now();
    Outcome o;
    {
        Problem::Unlocked unlocked(p);
        o = Loop(p, nlp, s, opt).run();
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
        if (o.have_lp && o.lp.has_duals && !mip && o.lp.dual.size() >= z(nr) &&
            o.lp.redcost.size() >= z(n)) {
            out.has_duals = true;
            out.dual.assign(o.lp.dual.begin(), o.lp.dual.begin() + nr);
            out.redcost.assign(o.lp.redcost.begin(), o.lp.redcost.begin() + n);
        }
    }
    out.lp_objval = o.have_lp ? o.lp.objval : 0.0;
    out.simplex_iterations = o.simplex_iterations;
    out.barrier_iterations = o.barrier_iterations;
    out.nodes = o.nodes;
    out.solve_time =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.nlp_status = o.nlp_status;
    out.slp_iterations = o.iterations;

    const char *what = o.solve_status == kSolveStopped ? "stopped"
                       : o.solve_status == kSolveFailed ? "failed"
                       : o.sol_status == kSolOptimal    ? "converged"
                       : o.sol_status == kSolInfeasible ? "infeasible"
                       : o.sol_status == kSolUnbounded  ? "unbounded"
                                                        : "finished";
    p.log(1, kMsgSlpSummary, "SLP solve %s: objective %.10g, %lld SLP iterations, %.3f s", what,
          out.objval, static_cast<long long>(o.iterations), out.solve_time);
    p.results.store(std::move(out));
    if (o.error == 0) return Error{0, ""};
    return Error{o.error, o.error_text.empty() ? "the solve failed" : o.error_text};
}

NlpResult nlp_result(const Problem &p) {
    const SolveOutput &o = p.results.last;
    if (!p.results.has_run || o.optimize_type != kOptimizeNlp) return NlpResult{};
    return NlpResult{o.nlp_status, o.slp_iterations, o.has_x ? o.objval : 0.0};
}

}  // namespace slp
}  // namespace krvn
