// Validation of a nonlinear solution: the rows at the current point (value, slack, the error
// of their linearisation, evaluation errors), a vector's infeasibilities and objective, the
// first-order (KKT) conditions with the multipliers of the last subproblem, and the
// evaluation-error counts of the last solve.
#include "base/index.h"
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "krvn.h"
#include "nonlinear/evaluate.h"
#include "slp/nl_problem.h"
#include "slp/state.h"
#include "solve/backend_model.h"
#include "solve/status.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

using namespace krvn;
using namespace krvn::slp;

namespace {

constexpr int kMsgValidate = 701;
constexpr int kMsgKkt = 702;
constexpr int kMsgEvalInfo = 703;

// A point evaluated with its gradients (user functions run with the lock released).
struct Evaluated {
    Point pt;
    Gradients g;
};

Evaluated evaluate_at(Problem &p, const char *fn, const NlProblem &nlp, std::vector<double> x,
                      bool gradients)
{
    Evaluated e;
    nl::run_unlocked(p, fn, [&] {
        try {
            e.pt = nlp.evaluate(std::move(x), false);
            if (gradients)
                e.g = nlp.gradients(e.pt.x);
        }
        catch (const Stopped &) {
            fail(kState, "stopped");
        }
        catch (const UserFunctionFailure &) {
            fail(kState, "user function evaluation failed");
        }
    });
    return e;
}

long eval_errors_of(const Problem &p, int row)
{
    const State *st = find_state(p);
    long n = 0;
    if (st)
        for (const auto &e : st->eval_errors)
            if (e.first.first == row)
                n += e.second;
    return n;
}

// One line per nonlinear row (all of them, or `only`): value, slack, the error of the
// linearisation at the augmented problem's point (0 when none), evaluation errors.
void validate_rows(Problem &p, const char *fn, int only)
{
    NlProblem nlp(p);
    const std::vector<double> x = nl::current_point(p);
    const Evaluated cur = evaluate_at(p, fn, nlp, x, false);
    const State *st = find_state(p);
    const bool lin = st && (st->status_bits & kStateConstructed) && st->point.size() == x.size();
    Evaluated at;
    if (lin)
        at = evaluate_at(p, fn, nlp, st->point, true);
    const SolveInput &b = nlp.base();
    int shown = 0;
    for (size_t k = 0; k < nlp.rows().size(); ++k) {
        const int r = nlp.rows()[k].row;
        if (only >= 0 && r != only)
            continue;
        double linerr = 0.0;
        if (lin) {
            double h = at.pt.h[k];
            for (const auto &e : at.g[k])
                h += e.second * (x[z(e.first)] - st->point[z(e.first)]);
            linerr = std::fabs(cur.pt.h[k] - h);
        }
        const double act = cur.pt.activity[z(r)];
        const double slack = (b.rowtype[z(r)] == 'N' ? 0.0 : b.rhs[z(r)]) - act;
        p.log(1, kMsgValidate,
              "row %d: value %.10g, slack %.6g, violation %.6g, linearisation error %.6g, "
              "%ld evaluation errors",
              r, act, slack, nlp.violation(r, act), linerr, eval_errors_of(p, r));
        ++shown;
    }
    if (only >= 0 && shown == 0) {
        const double act = cur.pt.activity[z(only)];
        const double slack = (b.rowtype[z(only)] == 'N' ? 0.0 : b.rhs[z(only)]) - act;
        p.log(1, kMsgValidate, "row %d (linear): value %.10g, slack %.6g, violation %.6g", only,
              act, slack, nlp.violation(only, act));
    }
    if (only < 0)
        p.log(1, kMsgValidate, "validation: %d nonlinear rows, largest relative violation %.6g",
              shown, cur.pt.max_violation);
}

// Infeasibility and objective of a vector.
void validate_vector(Problem &p, const char *fn, const double *x, double *suminf, double *sumscaled,
                     double *objval)
{
    NlProblem nlp(p);
    const SolveInput &b = nlp.base();
    std::vector<double> v(x, x + b.ncols);
    for (int j = 0; j < b.ncols; ++j)
        if (!std::isfinite(v[z(j)]))
            fail(kInvalid, "x[%d] is not a finite number", j);
    const Evaluated e = evaluate_at(p, fn, nlp, v, true);
    double inf = 0.0, scaled = 0.0;
    for (int j = 0; j < b.ncols; ++j)
        inf += std::max(0.0, b.lb[z(j)] - v[z(j)]) + std::max(0.0, v[z(j)] - b.ub[z(j)]);
    // Row norms: linear coefficients and the nonlinear part's gradient.
    std::vector<double> norm(z(b.nrows), 0.0);
    for (int j = 0; j < b.ncols; ++j)
        for (int64_t k = b.colstart[j]; k < b.colstart[j + 1]; ++k)
            norm[z(b.rowind[z(k)])] = std::max(norm[z(b.rowind[z(k)])], std::fabs(b.val[z(k)]));
    for (size_t k = 0; k < nlp.rows().size(); ++k)
        for (const auto &g : e.g[k])
            norm[z(nlp.rows()[k].row)] = std::max(norm[z(nlp.rows()[k].row)], std::fabs(g.second));
    for (int r = 0; r < b.nrows; ++r) {
        const double viol = nlp.violation(r, e.pt.activity[z(r)]);
        inf += viol;
        scaled += viol / std::max(1.0, norm[z(r)]);
    }
    if (suminf)
        *suminf = inf;
    if (sumscaled)
        *sumscaled = scaled;
    if (objval)
        *objval = e.pt.objective;
}

// Where a column or row stands against its limits: at the lower one, the upper one (both when
// fixed), or neither.
struct Position {
    bool at_lo = false, at_up = false;
};

// The position by the recalculated slack: within feastol * max(1, |value|) of a limit.
Position by_slack(double v, double lo, double up, double feastol)
{
    const double tol = feastol * std::max(1.0, std::fabs(v));
    return {v <= lo + tol, v >= up - tol};
}

// The position by a basis status of the last subproblem: nonbasic at a limit is active. An
// equality row or a fixed column is then at both of its limits (its multiplier is free in
// sign), whichever side the status names; so is a row at its one finite limit. Otherwise the
// status names the limit (for columns possibly a step bound of the subproblem).
Position by_basis(int status, double lo, double up, bool row)
{
    if (status != kBasisLower && status != kBasisUpper)
        return {};
    if (lo == up)
        return {true, true};
    const bool lo_finite = lo > -KRVN_INFINITY, up_finite = up < KRVN_INFINITY;
    if (row && lo_finite != up_finite)
        return {lo_finite, up_finite};
    return {status == kBasisLower, status == kBasisUpper};
}

// The part of a multiplier (minimising sense: >= 0 pushes from the lower limit, <= 0 from the
// upper one) that the position does not explain, relative to max(1, size).
double kkt_error(double dm, Position at, double size)
{
    const double err = at.at_lo && at.at_up ? 0.0
                       : at.at_lo           ? std::max(0.0, -dm)
                       : at.at_up           ? std::max(0.0, dm)
                                            : std::fabs(dm);
    return err / std::max(1.0, size);
}

// The first-order (KKT) conditions at the current point with the last SLP multipliers: the
// largest stationarity error (relative to the largest term), wrong-signed multipliers and
// complementarity errors of columns and rows. `respectbasis` says what counts as active:
// 0 the recalculated slack at the point, 1 the basis statuses of the last subproblem (whose
// basic rows then carry no multiplier), 2 both (the larger error of the two judgements).
void validate_kkt(Problem &p, const char *fn, int mode, int respectbasis, int updatemult,
                  double violtarget)
{
    if (mode < 0 || mode > 2)
        fail(kInvalid, "mode %d is not 0, 1 or 2", mode);
    if (respectbasis < 0 || respectbasis > 2)
        fail(kInvalid, "respectbasis %d is not 0, 1 or 2", respectbasis);
    if (updatemult < 0 || updatemult > 1)
        fail(kInvalid, "updatemult %d is not 0 or 1", updatemult);
    if (!std::isfinite(violtarget) || violtarget < 0)
        fail(kInvalid, "violtarget %g is not a finite value >= 0", violtarget);
    State *st = p.slp_state.get();
    NlProblem nlp(p);
    const SolveInput &b = nlp.base();
    if (!st || !st->has_solution || st->dual.size() != z(b.nrows))
        fail(kState, "no multipliers of an SLP solve are available");
    const bool slack_judged = respectbasis != 1, basis_judged = respectbasis != 0;
    if (basis_judged && (st->colstat.size() != z(b.ncols) || st->rowstat.size() != z(b.nrows)))
        fail(kState, "the last SLP subproblem left no basis to respect");
    const Evaluated e = evaluate_at(p, fn, nlp, st->x, true);
    const int n = b.ncols, sense = b.sense;
    // The row multipliers: a row basic in the subproblem's basis carries none.
    std::vector<double> y = st->dual;
    if (basis_judged)
        for (int r = 0; r < b.nrows; ++r)
            if (st->rowstat[z(r)] == kBasisBasic)
                y[z(r)] = 0.0;
    // d = grad f - J'y.
    std::vector<double> d, size;
    nlp.lagrangian_gradient(e.pt.x, e.g, y, d, size);
    const double feastol = p.controls.double_value(ctrl::feastol);
    // The error of one multiplier under the judgements asked for.
    auto error_of = [&](double dm, double v, double lo, double up, int status, double sz,
                        bool row) {
        double err = 0.0;
        if (slack_judged)
            err = kkt_error(dm, by_slack(v, lo, up, feastol), sz);
        if (basis_judged)
            err = std::max(err, kkt_error(dm, by_basis(status, lo, up, row), sz));
        return err;
    };
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
        const size_t js = z(j);
        const double dm = sense * d[js];
        const double err = error_of(dm, e.pt.x[js], b.lb[js], b.ub[js],
                                    basis_judged ? st->colstat[js] : kBasisBasic, size[js],
                                    false);
        worst = std::max(worst, err);
        if (mode == 0 || (mode == 1 && err > violtarget)) {
            p.log(1, kMsgKkt, "column %d: value %.10g, reduced cost %.6g, KKT error %.6g", j,
                  e.pt.x[js], dm, err);
        }
        if (updatemult)
            st->redcost[js] = d[js];
    }
    for (int r = 0; r < b.nrows; ++r) {
        const size_t rs = z(r);
        if (b.rowtype[rs] == 'N')
            continue;
        double lo, up;
        row_limits(b, r, lo, up);
        const double ym = sense * y[rs], act = e.pt.activity[rs];
        const double err = error_of(ym, act, lo, up, basis_judged ? st->rowstat[rs] : kBasisBasic,
                                    std::fabs(y[rs]), true);
        worst = std::max(worst, err);
        if (mode == 0 || (mode == 1 && err > violtarget)) {
            p.log(1, kMsgKkt, "row %d: activity %.10g, multiplier %.6g, KKT error %.6g", r, act, ym,
                  err);
        }
        if (updatemult)
            st->dual[rs] = y[rs];
    }
    p.log(1, kMsgKkt, "KKT validation: largest relative error %.6g%s", worst,
          worst <= std::max(violtarget, 1e-6) ? " (conditions hold)" : "");
}

void print_eval_info(Problem &p)
{
    const State *st = find_state(p);
    long total = 0;
    if (st)
        for (const auto &e : st->eval_errors) {
            total += e.second;
            if (e.first.second < 0)
                p.log(1, kMsgEvalInfo, "row %d, row formula: %ld evaluation error%s", e.first.first,
                      e.second, e.second == 1 ? "" : "s");
            else
                p.log(1, kMsgEvalInfo, "row %d, column %d: %ld evaluation error%s", e.first.first,
                      e.first.second, e.second, e.second == 1 ? "" : "s");
        }
    p.log(1, kMsgEvalInfo, "%ld evaluation errors in all", total);
}

}  // namespace

int KRVNnlpvalidate(KRVNprob prob)
{
    return problem_call(prob, "KRVNnlpvalidate", Access::Query,
                        [&](Problem &p) { validate_rows(p, "KRVNnlpvalidate", -1); });
}
int KNLPvalidate(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPvalidate", Access::Query,
                    [&](Problem &p) { validate_rows(p, "KNLPvalidate", -1); });
}
int KRVNnlpvalidaterow(KRVNprob prob, int row)
{
    return problem_call(prob, "KRVNnlpvalidaterow", Access::Query, [&](Problem &p) {
        check_index("row", row, p.model.nrows());
        validate_rows(p, "KRVNnlpvalidaterow", row);
    });
}
int KNLPvalidaterow(KNLPprob nlp, int row)
{
    return nlp_call(nlp, "KNLPvalidaterow", Access::Query, [&](Problem &p) {
        check_index("row", row, p.model.nrows());
        validate_rows(p, "KNLPvalidaterow", row);
    });
}
int KRVNnlpvalidatekkt(KRVNprob prob, int mode, int respectbasis, int updatemult, double violtarget)
{
    return problem_call(prob, "KRVNnlpvalidatekkt", Access::Change, [&](Problem &p) {
        validate_kkt(p, "KRVNnlpvalidatekkt", mode, respectbasis, updatemult, violtarget);
    });
}
int KNLPvalidatekkt(KNLPprob nlp, int mode, int respectbasis, int updatemult, double violtarget)
{
    return nlp_call(nlp, "KNLPvalidatekkt", Access::Change, [&](Problem &p) {
        validate_kkt(p, "KNLPvalidatekkt", mode, respectbasis, updatemult, violtarget);
    });
}
int KRVNnlpvalidatevector_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *suminf,
                                         double *sumscaledinf, double *objval)
{
    return problem_call(prob, "KRVNnlpvalidatevector_witharraysizes", Access::Query,
                        [&](Problem &p) {
                            input("x", x, nx, p.model.ncols());
                            validate_vector(p, "KRVNnlpvalidatevector_witharraysizes", x, suminf,
                                            sumscaledinf, objval);
                        });
}
int KNLPvalidatevector(KNLPprob nlp, const double *x, double *suminf, double *sumscaledinf,
                       double *objval)
{
    return nlp_call(nlp, "KNLPvalidatevector", Access::Query, [&](Problem &p) {
        if (!x && p.model.ncols() > 0)
            fail(kInvalid, "x is NULL");
        validate_vector(p, "KNLPvalidatevector", x, suminf, sumscaledinf, objval);
    });
}
int KRVNnlpprintevalinfo(KRVNprob prob)
{
    return problem_call(prob, "KRVNnlpprintevalinfo", Access::Query,
                        [&](Problem &p) { print_eval_info(p); });
}
int KNLPprintevalinfo(KNLPprob nlp)
{
    return nlp_call(nlp, "KNLPprintevalinfo", Access::Query,
                    [&](Problem &p) { print_eval_info(p); });
}
