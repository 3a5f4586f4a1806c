// Loading LP solutions, crossing over from them, and the interior point of the last barrier
// solve: KRVNloadlpsol, KRVNcrossoverlpsol, KRVNgetlastbarsol.
#include "api/analysis.h"
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "solve/backend_model.h"
#include "solve/crossover.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

namespace krvn {

// Returns the largest single absolute violation of a column bound or row limit, not a sum, and 0
// when x keeps them all. With bounds [0, 4] and x = 6 the column gives 2; a row with upper limit
// 10 and activity 13 gives 3, so the result is 3. x needs at least ncols entries. Integrality is
// not looked at.
double primal_violation(const Problem &p, const std::vector<double> &x)
{
    const SolveInput in = to_solve_input(p.model);
    const std::vector<double> act = matrix_activities(in, x);
    double worst = 0.0;
    for (int j = 0; j < in.ncols; ++j) {
        if (in.lb[j] > -kInfinity)
            worst = std::max(worst, in.lb[j] - x[j]);
        if (in.ub[j] < kInfinity)
            worst = std::max(worst, x[j] - in.ub[j]);
    }
    // The finiteness test has to precede the comparisons: std::max(worst, NaN) returns worst, so a
    // NaN activity would otherwise pass as no violation.
    for (int i = 0; i < in.nrows; ++i) {
        // (Huge coefficients times huge values: a point whose slacks would be infinite.)
        if (!std::isfinite(act[i]))
            fail(kInvalid, "the values give row %d the activity %g", i, act[i]);
        double lo, up;
        row_limits(in, i, lo, up);
        if (lo > -kInfinity)
            worst = std::max(worst, lo - act[i]);
        if (up < kInfinity)
            worst = std::max(worst, act[i] - up);
    }
    return worst;
}

// Builds a finished LP outcome around the given point and puts it in place of the last results.
// The status is taken as the caller states it. slack, duals and djs may be null; otherwise nrows,
// nrows and ncols entries are read from them.
void install_lp_solution(Problem &p, std::vector<double> x, const double *slack,
                         const double *duals, const double *djs, int status)
{
    const SolveInput in = to_solve_input(p.model);
    Results &r = p.results;
    SolveOutput out;
    out.optimize_type = kOptimizeLp;
    out.solve_status = kSolveCompleted;
    out.sol_status = status;
    out.lp_status = status == kSolOptimal ? kLpOptimal : kLpUnfinished;
    out.mip_status = kMipNotLoaded;
    out.x = std::move(x);
    out.has_x = true;
    // fill_rows gets the point through out, so out.x must be set before it. The caller's slack is
    // copied in afterwards and therefore takes precedence over a computed one.
    fill_rows(in, out);
    if (slack)
        out.slack.assign(slack, slack + in.nrows);
    // djs count only together with duals; duals alone have their reduced costs computed from them.
    if (duals) {
        out.dual.assign(duals, duals + in.nrows);
        out.redcost =
            djs ? std::vector<double>(djs, djs + in.ncols) : reduced_costs(in, duals, nullptr);
        out.has_duals = true;
    }
    // Uses out.x because the parameter x has been moved from by now.
    out.objval = out.lp_objval = objective_at(in, out.x);
    // The basis of the previous results is carried over while the dimensions still match, so that
    // a later LP solve can still warm start from it. This has to happen before the store below
    // replaces r.last.
    if (r.basis_available() && static_cast<int>(r.last.colstat.size()) == in.ncols &&
        static_cast<int>(r.last.rowstat.size()) == in.nrows) {
        out.colstat = r.last.colstat;
        out.rowstat = r.last.rowstat;
        out.has_basis = true;
    }
    r.store(std::move(out));
}

}  // namespace krvn

using namespace krvn;

namespace {

// Shared body of both load functions; fn is the name the call runs under. All arguments are
// checked before the results are touched, and status becomes 0 when a point was stored, 1 when no
// array was given.
int loadlpsol(KRVNprob prob, const char *fn, const double *x, int64_t nx, const double *slack,
              int64_t nslack, const double *duals, int64_t nduals, const double *djs, int64_t ndjs,
              int *status)
{
    return problem_call(prob, fn, Access::Change, [&](Problem &p) {
        const int n = p.model.ncols(), m = p.model.nrows();
        optional_input("x", x, nx, n);
        optional_input("slack", slack, nslack, m);
        optional_input("duals", duals, nduals, m);
        optional_input("djs", djs, ndjs, n);
        // The arrays are paired with their lengths: x and djs have one entry per column, slack and
        // duals one per row. Null arrays are skipped.
        for (const auto &a : {std::make_pair(x, n), std::make_pair(djs, n)})
            if (a.first)
                for (int k = 0; k < a.second; ++k)
                    check_point_value("solution value", a.first[k]);
        for (const auto &a : {std::make_pair(slack, m), std::make_pair(duals, m)})
            if (a.first)
                for (int k = 0; k < a.second; ++k)
                    check_point_value("solution value", a.first[k]);
        if (!x && !slack && !duals && !djs) {
            if (status)
                *status = 1;
            return;
        }
        std::vector<double> xs(size_t(n), 0.0);
        if (x) {
            xs.assign(x, x + n);
        }
        else {  // no primal values: 0 moved into the bounds
            // Bounds [2, 5] give 2, [-4, -1] give -1 and [-3, 7] give 0.
            for (int j = 0; j < n; ++j)
                xs[j] = std::min(std::max(0.0, p.model.lb[j]), p.model.ub[j]);
        }
        // The tolerance is absolute: with 1e-6, a violation of 5e-7 still counts as feasible. A
        // point beyond it is stored too, marked infeasible, and optimality is not claimed for
        // either.
        const double tol = p.controls.double_value(ctrl::feastol);
        const int solstatus = primal_violation(p, xs) <= tol ? kSolFeasible : kSolInfeasible;
        install_lp_solution(p, std::move(xs), slack, duals, djs, solstatus);
        if (status)
            *status = 0;
    });
}

}  // namespace

int KRVNloadlpsol(KRVNprob prob, const double *x, const double *slack, const double *duals,
                  const double *djs, int *status)
{
    // The caller states no lengths here, so INT32_MAX stands in for them; the arrays must really
    // hold one entry per column or row.
    return loadlpsol(prob, "KRVNloadlpsol", x, sized(x, INT32_MAX), slack, sized(slack, INT32_MAX),
                     duals, sized(duals, INT32_MAX), djs, sized(djs, INT32_MAX), status);
}

int KRVNloadlpsol_witharraysizes(KRVNprob prob, const double *x, int64_t nx, const double *slack,
                                 int64_t nslack, const double *duals, int64_t nduals,
                                 const double *djs, int64_t ndjs, int *status)
{
    return loadlpsol(prob, "KRVNloadlpsol_witharraysizes", x, nx, slack, nslack, duals, nduals, djs,
                     ndjs, status);
}

// A basic optimal solution from the current point (the backend's crossover started at it).
int KRVNcrossoverlpsol(KRVNprob prob, int *status)
{
    // Status 0 means a basic solution was stored, 1 that there is no LP point to start from, 2
    // that the problem is not eligible or the crossover gave no basis. With 1 and 2 the earlier
    // results stay.
    return problem_call(prob, "KRVNcrossoverlpsol", Access::LongOp, [&](Problem &p) {
        const Results &r = p.results;
        if (!r.valid || !r.last.has_x || r.last.optimize_type != kOptimizeLp) {
            if (status)
                *status = 1;
            return;
        }
        const SolveJob job = make_job(p.model);
        // With a quadratic objective the optimum may lie away from every vertex, so a basic
        // optimal solution need not exist.
        if (!job.input.unsupported.empty() || !job.input.qval.empty()) {
            if (status)
                *status = 2;
            return;
        }
        // The point and duals are copied while the lock is held, as the crossover runs with it
        // released.
        const std::vector<double> x = r.last.x;
        const std::vector<double> y = r.last.has_duals ? r.last.dual : std::vector<double>();
        SolveOutput out;
        {
            // The inner block ends the unlocked stretch before the results are stored.
            Problem::Unlocked unlocked(p);
            out = crossover(job.input, x, y);
        }
        if (out.error || !out.has_basis) {
            if (status)
                *status = 2;
            return;
        }
        p.results.store(std::move(out));
        if (status)
            *status = 0;
    });
}

namespace {

// The interior point of the last barrier solve, before crossover: the barrier method run again
// on the unchanged problem, without presolve and crossover. No barrier iterations in the last
// solve (or a changed problem): zeros and status 0.
int lastbarsol(KRVNprob prob, const char *fn, double *x, int64_t nx, double *slack, int64_t nslack,
               double *duals, int64_t nduals, double *djs, int64_t ndjs, int *status)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols(), m = p.model.nrows();
        full_output("x", x, nx, n);
        full_output("slack", slack, nslack, m);
        full_output("duals", duals, nduals, m);
        full_output("djs", djs, ndjs, n);
        // Stays as constructed when the conditions below fail, which is what leads to the zeros.
        SolveOutput bar;
        const Results &r = p.results;
        const SolveJob job = make_job(p.model);
        // The busy test keeps a call made during a running solve from starting another one.
        if (!p.busy.load() && r.valid && r.last.optimize_type == kOptimizeLp &&
            r.last.barrier_iterations > 0 && job.objectives.empty() &&
            job.input.unsupported.empty()) {
            // Only the two tolerances come from the problem's controls; settings not assigned here
            // keep the defaults of SolveOptions.
            SolveOptions opt;
            opt.kind = SolveKind::Relaxation;
            opt.method = LpMethod::Barrier;
            opt.crossover = 0;
            opt.presolve = false;
            opt.feas_tol = p.controls.double_value(ctrl::feastol);
            opt.opt_tol = p.controls.double_value(ctrl::optimalitytol);
            opt.output = false;
            bar = solve(job.input, opt);
        }
        // v is read only when has is set, so an empty vector is fine otherwise. Null outputs are
        // skipped.
        auto put = [](double *out, const std::vector<double> &v, bool has, int count) {
            if (!out)
                return;
            for (int k = 0; k < count; ++k)
                out[k] = has ? v[k] : 0.0;
        };
        put(x, bar.x, bar.has_x, n);
        put(slack, bar.slack, bar.has_x, m);
        put(duals, bar.dual, bar.has_duals, m);
        put(djs, bar.redcost, bar.has_duals, n);
        // An error of the repeated solve is reported through status and does not make the call
        // fail.
        if (status)
            *status = bar.error ? kLpUnsolved : bar.lp_status;
    });
}

}  // namespace

int KRVNgetlastbarsol(KRVNprob prob, double *x, double *slack, double *duals, double *djs,
                      int *status)
{
    return lastbarsol(prob, "KRVNgetlastbarsol", x, sized(x, INT32_MAX), slack,
                      sized(slack, INT32_MAX), duals, sized(duals, INT32_MAX), djs,
                      sized(djs, INT32_MAX), status);
}

int KRVNgetlastbarsol_witharraysizes(KRVNprob prob, double *x, int64_t nx, double *slack,
                                     int64_t nslack, double *duals, int64_t nduals, double *djs,
                                     int64_t ndjs, int *status)
{
    return lastbarsol(prob, "KRVNgetlastbarsol_witharraysizes", x, nx, slack, nslack, duals, nduals,
                      djs, ndjs, status);
}
