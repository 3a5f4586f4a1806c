// Rays, infeasibility lists and calculations on user vectors: KRVNgetprimalray,
// KRVNgetdualray, KRVNgetunbvec, KRVNgetinfeas, KRVNgetscaledinfeas, KRVNcalcobjective,
// KRVNcalcobjn, KRVNcalcslacks, KRVNcalcreducedcosts, KRVNcalcsolinfo.
#include "controls/catalogue.h"
#include "core/frame.h"
#include "core/problem.h"
#include "nonlinear/evaluate.h"
#include "solve/backend_model.h"
#include "solve/from_model.h"
#include "store/args.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace {

// ---- rays ------------------------------------------------------------------------------------

// The ray of the last LP solve; when the backend gave none, one re-solve without presolve
// (dual simplex; for a dual ray with the costs zeroed, so that it starts dual feasible) looks
// for it and the result is kept with the solution.
const std::vector<double> *ray_of(Problem &p, bool primal)
{
    Results &r = p.results;
    SolveOutput &o = r.last;
    // A primal ray proves an LP unbounded and a dual ray proves it infeasible, so the stored
    // status must match the kind of ray asked for.
    const int outcome = primal ? kSolUnbounded : kSolInfeasible;
    if (p.busy.load() || !r.valid || o.optimize_type != kOptimizeLp || o.sol_status != outcome)
        return nullptr;
    // A reference into the stored output: when the re-solve below sets the flag there, the return
    // statement sees the new value.
    bool &has = primal ? o.has_primal_ray : o.has_dual_ray;
    if (!has) {
        // The re-solve handles linear problems alone; quadratic terms or something the backend
        // cannot take mean no ray.
        SolveJob job = make_job(p.model);
        if (!job.input.unsupported.empty() || !job.input.qval.empty())
            return nullptr;
        if (!primal)  // a certificate of infeasibility does not depend on the costs
            std::fill(job.input.obj.begin(), job.input.obj.end(), 0.0);
        SolveOptions opt;
        opt.kind = SolveKind::Relaxation;
        opt.method = LpMethod::Dual;
        // Presolve can settle infeasibility or unboundedness by reductions, before the simplex
        // method has a ray to give.
        opt.presolve = false;
        opt.output = false;
        // A small re-solve of the problem as it is, under the pair lock: the stored results it
        // completes cannot change meanwhile.
        SolveOutput again = solve(job.input, opt);
        // Just the ray and its flag move over. Status, point and basis of the original solve stay
        // as reported, which matters because the dual ray came from a problem with changed costs.
        if (primal && again.has_primal_ray) {
            o.primal_ray = std::move(again.primal_ray);
            o.has_primal_ray = true;
        }
        else if (!primal && again.has_dual_ray) {
            o.dual_ray = std::move(again.dual_ray);
            o.has_dual_ray = true;
        }
    }
    return has ? (primal ? &o.primal_ray : &o.dual_ray) : nullptr;
}

// Shared body of the ray queries: a primal ray has one entry per column, a dual ray one per row.
int get_ray(KRVNprob prob, const char *fn, bool primal, double *ray, int64_t nray, int *hasray)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int count = primal ? p.model.ncols() : p.model.nrows();
        const int64_t cap = output("ray", ray, nray);
        if (!hasray)
            fail(kInvalid, "hasray is NULL");
        // Having no ray is an answer, not an error: hasray becomes 0 and the caller's array stays
        // untouched. A ray whose length differs from the model's count is treated the same way.
        const std::vector<double> *r = ray_of(p, primal);
        *hasray = r && static_cast<int>(r->size()) == count;
        // A NULL ray array asks just whether a ray exists. With 5 entries and room for 3, the
        // first 3 are copied.
        if (*hasray && ray)
            std::copy_n(r->begin(), std::min<int64_t>(cap, count), ray);
    });
}

// ---- violations ------------------------------------------------------------------------------

// Distance of v outside [lo, up].
double outside(double v, double lo, double up)
{
    // An infinite limit contributes 0, so it cannot be violated. With limits 0 and 5, v = 7 gives
    // 2, v = -1 gives 1 and v = 3 gives 0.
    return std::max({0.0, lo > -kInfinity ? lo - v : 0.0, up < kInfinity ? v - up : 0.0});
}

// Wrong-signed part of a dual value or reduced cost d (in the problem's sense): positive only
// where the value sits at its lower limit, negative only at its upper limit (minimisation).
double wrong_sign(double d, int sense, double v, double lo, double up, double feastol)
{
    // Multiplying by sense reduces maximisation to the minimisation rule. Example for minimisation
    // with limits 0 and 10: d = 2 at v = 3 returns 2, since v is at neither limit, while d = 2 at
    // v = 0 returns 0.
    const double dm = sense * d;
    // A value within feastol of a limit counts as being at it. A fixed value is at both limits, so
    // either sign is right; a free one is at neither, so a nonzero d counts in full.
    const bool at_lo = lo > -kInfinity && v <= lo + feastol;
    const bool at_up = up < kInfinity && v >= up - feastol;
    if (dm > 0 && !at_lo)
        return dm;
    if (dm < 0 && !at_up)
        return -dm;
    return 0.0;
}

// Violations indexed by column or by row. The two dual lists stay empty unless with_duals is set.
struct Violations {
    std::vector<double> col_primal, row_primal, row_dual, col_dual;  // >= 0 per entity
    bool with_duals = false;
};

// Computes raw violations without applying a tolerance to their size; callers compare them with
// one or take the maximum. x needs one entry per column and activity one per row.
Violations measure(const SolveInput &in, const std::vector<double> &x,
                   const std::vector<double> &activity, const std::vector<double> *duals,
                   const std::vector<double> *redcost, double feastol)
{
    Violations v;
    v.col_primal.resize(size_t(in.ncols));
    v.row_primal.resize(size_t(in.nrows));
    for (int j = 0; j < in.ncols; ++j)
        v.col_primal[j] = outside(x[j], in.lb[j], in.ub[j]);
    for (int i = 0; i < in.nrows; ++i) {
        double lo, up;
        // Expresses the row as an interval, so that rows and columns share the same distance and
        // sign tests.
        row_limits(in, i, lo, up);
        v.row_primal[i] = outside(activity[i], lo, up);
    }
    // Dual violations need both vectors; if either is missing, just the primal part is filled.
    if (!duals || !redcost)
        return v;
    v.with_duals = true;
    v.row_dual.resize(size_t(in.nrows));
    v.col_dual.resize(size_t(in.ncols));
    for (int i = 0; i < in.nrows; ++i) {
        double lo, up;
        row_limits(in, i, lo, up);
        // The row's activity plays the part that x plays for a column: a dual has the right sign
        // only if the row is tight on the matching side.
        v.row_dual[i] = wrong_sign((*duals)[i], in.sense, activity[i], lo, up, feastol);
    }
    for (int j = 0; j < in.ncols; ++j)
        v.col_dual[j] = wrong_sign((*redcost)[j], in.sense, x[j], in.lb[j], in.ub[j], feastol);
    return v;
}

// Refuses while a solve is running, because the stored results may be changing. The result is a
// reference into the problem, not a copy, so it must not be kept beyond the call.
const SolveOutput &current_solution(const Problem &p)
{
    if (p.busy.load() || p.results.x_status() == kSolNotFound)
        fail(kState, "no solution available");
    return p.results.last;
}

// Collects the indices whose violation exceeds tol, in ascending order. The count covers them all,
// even those that do not fit: violations {0, 0.5, 0, 2} with room for one index write 1 and report
// a count of 2.
void list_of(const std::vector<double> &viol, double tol, int *count, int *out, int64_t cap)
{
    int n = 0;
    for (size_t k = 0; k < viol.size(); ++k)
        if (viol[k] > tol) {
            if (out && n < cap)
                out[n] = static_cast<int>(k);
            ++n;
        }
    if (count)
        *count = n;
}

// Shared body of the scaled and unscaled queries. It measures the stored solution against the
// model's current bounds and rows, then fills four independent lists.
int infeas(KRVNprob prob, const char *fn, int *npv, int *nps, int *nds, int *ndv, int *mx,
           int64_t nmx, int *mslack, int64_t nmslack, int *mdual, int64_t nmdual, int *mdj,
           int64_t nmdj)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int64_t cx = output("mx", mx, nmx), cs = output("mslack", mslack, nmslack);
        const int64_t cd = output("mdual", mdual, nmdual), cj = output("mdj", mdj, nmdj);
        const SolveOutput &o = current_solution(p);
        const SolveInput in = to_solve_input(p.model);
        const double feastol = p.controls.double_value(ctrl::feastol);
        const double opttol = p.controls.double_value(ctrl::optimalitytol);
        // Without duals, as a MIP solution may have none, the dual lists stay empty and their
        // counts come out as 0 instead of the call failing.
        const bool duals = p.results.dual_status() != kSolNotFound;
        const Violations v = measure(in, o.x, matrix_activities(in, o.x), duals ? &o.dual : nullptr,
                                     duals ? &o.redcost : nullptr, feastol);
        // Primal lists are cut at the feasibility tolerance and dual lists at the optimality
        // tolerance, while feastol also decided above which values are at a limit.
        list_of(v.col_primal, feastol, npv, mx, cx);
        list_of(v.row_primal, feastol, nps, mslack, cs);
        list_of(v.row_dual, opttol, nds, mdual, cd);
        list_of(v.col_dual, opttol, ndv, mdj, cj);
    });
}

// Maximum of viol[k] / (1 + |scale[k]|) (relative) or viol[k].
double worst(const std::vector<double> &viol, const std::vector<double> *scale)
{
    // Starting at 0 makes an empty list give 0. In the relative form a violation of 3 with scale
    // -5 gives 3 / 6 = 0.5; the added 1 keeps a zero scale from dividing by zero.
    double w = 0.0;
    for (size_t k = 0; k < viol.size(); ++k)
        w = std::max(w, scale ? viol[k] / (1.0 + std::fabs((*scale)[k])) : viol[k]);
    return w;
}

}  // namespace
}  // namespace krvn

using namespace krvn;

int KRVNgetprimalray(KRVNprob prob, double *ray, int *hasray)
{
    return get_ray(prob, "KRVNgetprimalray", true, ray, unsized(ray), hasray);
}

int KRVNgetprimalray_witharraysizes(KRVNprob prob, double *ray, int64_t nray, int *hasray)
{
    return get_ray(prob, "KRVNgetprimalray_witharraysizes", true, ray, nray, hasray);
}

int KRVNgetdualray(KRVNprob prob, double *ray, int *hasray)
{
    return get_ray(prob, "KRVNgetdualray", false, ray, unsized(ray), hasray);
}

int KRVNgetdualray_witharraysizes(KRVNprob prob, double *ray, int64_t nray, int *hasray)
{
    return get_ray(prob, "KRVNgetdualray_witharraysizes", false, ray, nray, hasray);
}

// The entering variable of an unbounded LP: the nonbasic variable (in the final basis) along
// which the primal ray runs.
int KRVNgetunbvec(KRVNprob prob, int *seq)
{
    // seq is set to -1 before the search, so a problem without a ray or basis returns normally
    // with -1.
    return problem_call(prob, "KRVNgetunbvec", Access::Query, [&](Problem &p) {
        if (!seq)
            fail(kInvalid, "seq is NULL");
        *seq = -1;
        const std::vector<double> *ray = ray_of(p, true);
        const SolveOutput &o = p.results.last;
        const int m = p.model.nrows(), n = p.model.ncols();
        if (!ray || !o.has_basis || static_cast<int>(o.colstat.size()) != n)
            return;
        // A ray may have any length, so entries are judged against its largest one: if that is
        // 1000, entries up to 1e-6 count as zero.
        double scale = 0.0;
        for (double d : *ray)
            scale = std::max(scale, std::fabs(d));
        // Result numbering puts the rows first: with 3 rows, row 1 is reported as 1 and column 2
        // as 5. The first nonbasic column that moves along the ray wins.
        for (int j = 0; j < n && *seq < 0; ++j)
            if (o.colstat[j] != kBasisBasic && std::fabs((*ray)[j]) > 1e-9 * scale)
                *seq = m + j;
        if (*seq >= 0)
            return;
        // No nonbasic column moves, so a row's slack must be the one entering. A row's activity
        // along the ray tells how far its slack moves.
        const SolveInput in = to_solve_input(p.model);
        const std::vector<double> ad = matrix_activities(in, *ray);
        for (int i = 0; i < m && *seq < 0; ++i)
            if (o.rowstat[i] != kBasisBasic && std::fabs(ad[i]) > 1e-9 * scale)
                *seq = i;
    });
}

int KRVNgetinfeas(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int *mslack,
                  int *mdual, int *mdj)
{
    return infeas(prob, "KRVNgetinfeas", npv, nps, nds, ndv, mx, unsized(mx), mslack,
                  unsized(mslack), mdual, unsized(mdual), mdj, unsized(mdj));
}

int KRVNgetinfeas_witharraysizes(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx,
                                 int64_t nmx, int *mslack, int64_t nmslack, int *mdual,
                                 int64_t nmdual, int *mdj, int64_t nmdj)
{
    return infeas(prob, "KRVNgetinfeas_witharraysizes", npv, nps, nds, ndv, mx, nmx, mslack,
                  nmslack, mdual, nmdual, mdj, nmdj);
}

// The library does not scale the problem it keeps: scaled and unscaled lists agree.
int KRVNgetscaledinfeas(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv, int *mx, int *mslack,
                        int *mdual, int *mdj)
{
    return infeas(prob, "KRVNgetscaledinfeas", npv, nps, nds, ndv, mx, unsized(mx), mslack,
                  unsized(mslack), mdual, unsized(mdual), mdj, unsized(mdj));
}

int KRVNgetscaledinfeas_witharraysizes(KRVNprob prob, int *npv, int *nps, int *nds, int *ndv,
                                       int *mx, int64_t nmx, int *mslack, int64_t nmslack,
                                       int *mdual, int64_t nmdual, int *mdj, int64_t nmdj)
{
    return infeas(prob, "KRVNgetscaledinfeas_witharraysizes", npv, nps, nds, ndv, mx, nmx, mslack,
                  nmslack, mdual, nmdual, mdj, nmdj);
}

namespace {

// Evaluates one objective at the caller's point. When x is not required and is NULL, the stored
// solution takes its place, and the call fails if there is none.
int calcobjn(KRVNprob prob, const char *fn, int objidx, const double *x, int64_t nx, double *objval,
             bool x_required)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols();
        check_index("objective", objidx, p.model.nobjectives());
        if (!objval)
            fail(kInvalid, "objval is NULL");
        const double *xs = x_required ? input("x", x, nx, n) : optional_input("x", x, nx, n);
        std::vector<double> point;
        if (xs) {
            for (int j = 0; j < n; ++j)
                check_number("x entry", xs[j]);
            point.assign(xs, xs + n);
        }
        else {
            point = current_solution(p).x;
        }
        // Objective 0 is evaluated through the solve input; further objectives are linear and are
        // summed here.
        if (objidx == 0) {
            *objval = objective_at(to_solve_input(p.model), point);
            return;
        }
        const LinearObjective o = linear_objectives(p.model).at(static_cast<size_t>(objidx));
        // Example: constant 5, coefficients {2, 1} and point {3, 4} give 5 + 6 + 4 = 15.
        double v = o.constant;
        for (int j = 0; j < n; ++j)
            v += o.coef[j] * point[j];
        *objval = v;
    });
}

// Slacks at a point the caller gives, which need not be feasible. No stored solution is used, so
// this works before the first solve.
int calcslacks(KRVNprob prob, const char *fn, const double *x, int64_t nx, double *slacks,
               int64_t nslacks)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols(), m = p.model.nrows();
        input("x", x, nx, n);
        double *out = full_output("slacks", slacks, nslacks, m);
        if (!out && m > 0)
            fail(kInvalid, "slacks is NULL");
        for (int j = 0; j < n; ++j)
            check_number("x entry", x[j]);
        // With no rows there is nothing to write, and the last row index m - 1 passed below would
        // be -1.
        if (m == 0)
            return;
        const SolveInput in = to_solve_input(p.model);
        const std::vector<double> act =
            nl::row_activities(p, fn, std::vector<double>(x, x + n), 0, m - 1);
        // Right-hand side minus activity: for a right-hand side of 10, activity 7 gives 3 and
        // activity 12 gives -2. The sign is not adjusted to the row's type.
        for (int i = 0; i < m; ++i)
            out[i] = row_rhs(in, i) - act[i];
    });
}

// Reduced costs for the caller's duals. The checks run before anything is written, so a refused
// call leaves djs untouched.
int calcredcosts(KRVNprob prob, const char *fn, const double *duals, int64_t nduals,
                 const double *x, int64_t nx, double *djs, int64_t ndjs)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols(), m = p.model.nrows();
        input("duals", duals, nduals, m);
        optional_input("x", x, nx, n);
        double *out = full_output("djs", djs, ndjs, n);
        if (!out && n > 0)
            fail(kInvalid, "djs is NULL");
        for (int i = 0; i < m; ++i)
            check_number("dual", duals[i]);
        if (x)
            for (int j = 0; j < n; ++j)
                check_number("x entry", x[j]);
        // x may still be NULL here and is handed on as such; the stored solution does not replace
        // it.
        const std::vector<double> d = reduced_costs(to_solve_input(p.model), duals, x);
        std::copy(d.begin(), d.end(), out);
    });
}

// Reports one quality figure of a point: 0 and 1 are the largest primal violation, absolute and
// relative, 2 and 3 the same for duals, and 4 the largest distance from integrality. Missing x or
// duals are taken from the stored solution.
int calcsolinfo(KRVNprob prob, const char *fn, const double *x, int64_t nx, const double *duals,
                int64_t nduals, int property, double *value)
{
    return problem_call(prob, fn, Access::Query, [&](Problem &p) {
        const int n = p.model.ncols(), m = p.model.nrows();
        optional_input("x", x, nx, n);
        optional_input("duals", duals, nduals, m);
        if (property < 0 || property > 4)
            fail(kInvalid, "property %d is not a solution property (0 to 4)", property);
        if (!value)
            fail(kInvalid, "value is NULL");
        const SolveInput in = to_solve_input(p.model);
        std::vector<double> xs, ys;
        if (x) {
            for (int j = 0; j < n; ++j)
                check_number("x entry", x[j]);
            xs.assign(x, x + n);
        }
        else {
            xs = current_solution(p).x;
        }
        // Duals are looked up just for properties 2 and 3, so the others also work when no duals
        // exist, as after a MIP solve.
        const bool dual_property = property == 2 || property == 3;
        if (dual_property) {
            if (duals) {
                for (int i = 0; i < m; ++i)
                    check_number("dual", duals[i]);
                ys.assign(duals, duals + m);
            }
            else {
                if (p.results.dual_status() == kSolNotFound)
                    fail(kState, "no duals available");
                ys = p.results.last.dual;
            }
        }
        const double feastol = p.controls.double_value(ctrl::feastol);
        // Integrality needs the point and the column types alone, so it returns before the
        // activities are computed.
        if (property == 4) {
            double w = 0.0;
            for (int j = 0; j < n; ++j) {
                // An empty type list means that all columns are continuous, and the result is 0.
                const char t = in.coltype.empty() ? 'C' : in.coltype[j];
                if (t == 'I' || t == 'B')
                    w = std::max(w, std::fabs(xs[j] - std::round(xs[j])));
            }
            *value = w;
            return;
        }
        const std::vector<double> act = matrix_activities(in, xs);
        std::vector<double> d;
        // Recomputed from the duals and point in use, not read from the stored solution, so that
        // they fit together when the caller supplies either one.
        if (dual_property)
            d = reduced_costs(in, ys.data(), xs.data());
        const Violations v = measure(in, xs, act, dual_property ? &ys : nullptr,
                                     dual_property ? &d : nullptr, feastol);
        if (property <= 1) {
            // In the relative form a column's violation is scaled by its own value and a row's by
            // its right-hand side: a violation of 2 with right-hand side 9 counts as 2 / 10 = 0.2.
            std::vector<double> rowscale(in.rhs);
            const bool rel = property == 1;
            *value = std::max(worst(v.col_primal, rel ? &xs : nullptr),
                              worst(v.row_primal, rel ? &rowscale : nullptr));
        }
        else {
            // Property 3 scales reduced costs by the objective coefficients, while row duals enter
            // unscaled in both forms.
            const bool rel = property == 3;
            *value =
                std::max(worst(v.col_dual, rel ? &in.obj : nullptr), worst(v.row_dual, nullptr));
        }
    });
}

}  // namespace

// Fixes the objective to 0 and demands x, unlike KRVNcalcobjn, which accepts NULL for the stored
// solution.
int KRVNcalcobjective(KRVNprob prob, const double *x, double *objval)
{
    return calcobjn(prob, "KRVNcalcobjective", 0, x, sized(x, INT32_MAX), objval, true);
}

int KRVNcalcobjective_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *objval)
{
    return calcobjn(prob, "KRVNcalcobjective_witharraysizes", 0, x, nx, objval, true);
}

int KRVNcalcobjn(KRVNprob prob, int objidx, const double *x, double *objval)
{
    return calcobjn(prob, "KRVNcalcobjn", objidx, x, sized(x, INT32_MAX), objval, false);
}

int KRVNcalcobjn_witharraysizes(KRVNprob prob, int objidx, const double *x, int64_t nx,
                                double *objval)
{
    return calcobjn(prob, "KRVNcalcobjn_witharraysizes", objidx, x, nx, objval, false);
}

int KRVNcalcslacks(KRVNprob prob, const double *x, double *slacks)
{
    return calcslacks(prob, "KRVNcalcslacks", x, sized(x, INT32_MAX), slacks,
                      sized(slacks, INT32_MAX));
}

int KRVNcalcslacks_witharraysizes(KRVNprob prob, const double *x, int64_t nx, double *slacks,
                                  int64_t nslacks)
{
    return calcslacks(prob, "KRVNcalcslacks_witharraysizes", x, nx, slacks, nslacks);
}

int KRVNcalcreducedcosts(KRVNprob prob, const double *duals, const double *x, double *djs)
{
    return calcredcosts(prob, "KRVNcalcreducedcosts", duals, sized(duals, INT32_MAX), x,
                        sized(x, INT32_MAX), djs, sized(djs, INT32_MAX));
}

int KRVNcalcreducedcosts_witharraysizes(KRVNprob prob, const double *duals, int64_t nduals,
                                        const double *x, int64_t nx, double *djs, int64_t ndjs)
{
    return calcredcosts(prob, "KRVNcalcreducedcosts_witharraysizes", duals, nduals, x, nx, djs,
                        ndjs);
}

int KRVNcalcsolinfo(KRVNprob prob, const double *x, const double *duals, int property,
                    double *value)
{
    return calcsolinfo(prob, "KRVNcalcsolinfo", x, sized(x, INT32_MAX), duals,
                       sized(duals, INT32_MAX), property, value);
}

int KRVNcalcsolinfo_witharraysizes(KRVNprob prob, const double *x, int64_t nx, const double *duals,
                                   int64_t nduals, int property, double *value)
{
    return calcsolinfo(prob, "KRVNcalcsolinfo_witharraysizes", x, nx, duals, nduals, property,
                       value);
}
