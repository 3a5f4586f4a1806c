/*
 * Finds a point that breaks a model's limits as little as possible, weighing each violation by the
 * inverse of its preference. PenaltyModel starts from the input, adds violation columns to the
 * sides that may give way, and is solved for the least penalty. If a second phase is asked for,
 * the same model gets the input's objective back, its violations are held near what the first
 * phase found, and it is solved again from the first point. The result is then measured against
 * the original input instead of being read off the violation columns.
 */
#include "solve/repair.h"

#include "krvn.h"
#include "solve/backend_model.h"
#include "solve/format_text.h"
#include "solve/input_builder.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

// Validates a per-entity vector: empty, or `n` non-negative numbers.
bool valid_vector(const std::vector<double> &v, int n)
{
    if (v.empty())
        return true;
    if (int(v.size()) != n)
        return false;
    // NaN needs its own test because it compares false with 0. An infinite entry passes, which
    // lets a cap mean no limit.
    for (double d : v)
        if (std::isnan(d) || d < 0)
            return false;
    return true;
}

// A missing preference vector reads as 0, which marks the side as not relaxable.
double at(const std::vector<double> &v, int k)
{
    return v.empty() ? 0.0 : v[k];
}
// A missing cap vector leaves the violations unlimited.
double cap_at(const std::vector<double> &v, int k)
{
    return v.empty() ? KRVN_INFINITY : v[k];
}

// The penalty problem: the input's rows and columns (original objective kept aside), one
// violation column per relaxable row side or bound, and a row x + s >= lb (x - t <= ub) per
// relaxable bound.
class PenaltyModel {
public:
    PenaltyModel(const SolveInput &in, const RepairSpec &spec) : b_(in, m_)
    {
        // Phase one minimises the penalty alone, so the input's linear, constant and quadratic
        // terms are all removed and the sense is set to minimise.
        m_.obj.assign(in.ncols, 0.0);
        m_.objconst = 0.0;
        m_.sense = 1;
        m_.qcol1.clear();
        m_.qcol2.clear();
        m_.qval.clear();

        for (int i = 0; i < in.nrows; ++i) {
            double lo, up;
            row_limits(in, i, lo, up);
            // The violation columns enter the row itself: a.x - v <= up lets the activity exceed
            // up by v, and a.x + v >= lo lets it fall short. An equality row with both preferences
            // becomes a.x - v + w = rhs.
            if (at(spec.le_pref, i) > 0 && up < KRVN_INFINITY)
                b_.coef(i, violation(spec.le_pref[i], cap_at(spec.le_cap, i), spec), -1.0);
            if (at(spec.ge_pref, i) > 0 && lo > -KRVN_INFINITY)
                b_.coef(i, violation(spec.ge_pref[i], cap_at(spec.ge_cap, i), spec), 1.0);
        }
        for (int j = 0; j < in.ncols; ++j) {
            const char t = in.coltype.empty() ? 'C' : in.coltype[j];
            // Only continuous and plain integer columns have relaxable bounds; preferences given
            // for other types have no effect.
            if (t != 'C' && t != 'I')
                continue;
            if (at(spec.lb_pref, j) > 0 && in.lb[j] > -KRVN_INFINITY) {
                const double cap = cap_at(spec.lb_cap, j);
                const int s = violation(spec.lb_pref[j], cap, spec);
                const int r = b_.add_row('G', in.lb[j]);  // x + s >= lb
                b_.coef(r, j, 1.0);
                b_.coef(r, s, 1.0);
                // The new row now carries the original bound, so the column's own bound must be
                // loosened or x could not move. With lb 2 and cap 3 the column bound becomes -1,
                // and x = 0 needs s = 2.
                m_.lb[j] = cap >= KRVN_INFINITY ? -KRVN_INFINITY : in.lb[j] - cap;
            }
            if (at(spec.ub_pref, j) > 0 && in.ub[j] < KRVN_INFINITY) {
                const double cap = cap_at(spec.ub_cap, j);
                const int s = violation(spec.ub_pref[j], cap, spec);
                const int r = b_.add_row('L', in.ub[j]);  // x - t <= ub
                b_.coef(r, j, 1.0);
                b_.coef(r, s, -1.0);
                m_.ub[j] = cap >= KRVN_INFINITY ? KRVN_INFINITY : in.ub[j] + cap;
            }
        }
        b_.finish();
    }

    SolveInput &model() { return m_; }
    const std::vector<int> &violations() const { return viol_; }

    // Adds the row sum(w v) <= bound.
    void add_penalty_row(double bound)
    {
        // The sum uses the linear weights 1/p, so it equals the phase-one penalty only when that
        // penalty is linear. The model was already finished once by the constructor, so it is
        // finished again to take in the new row.
        const int r = b_.add_row('L', bound);
        for (size_t k = 0; k < viol_.size(); ++k)
            b_.coef(r, viol_[k], weight_[k]);
        b_.finish();
    }

private:
    // pref must be positive, which the callers test, as it is a divisor. A higher preference makes
    // a violation cheaper: with pref 4, v = 3 costs 0.75 in the linear form and 9/4 = 2.25 in the
    // quadratic one.
    int violation(double pref, double cap, const RepairSpec &spec)
    {
        const int c = b_.add_col(0.0, cap, 'C', spec.quadratic ? 0.0 : 1.0 / pref);
        if (spec.quadratic) {  // 1/2 q v^2 with q = 2/p
            m_.qcol1.push_back(c);
            m_.qcol2.push_back(c);
            m_.qval.push_back(2.0 / pref);
        }
        viol_.push_back(c);
        weight_.push_back(1.0 / pref);
        return c;
    }

    // m_ must stay declared before b_: members are initialised in declaration order, and b_ is
    // constructed on m_.
    SolveInput m_;
    InputBuilder b_;  // builds m_
    std::vector<int> viol_;
    std::vector<double> weight_;
};

void report(const SolveOptions &opt, const RepairResult &res)
{
    if (!opt.output || !opt.log)
        return;
    // Violations of 1e-9 or less are left out of the counts but still add to the total.
    int rows = 0, bounds = 0;
    double sum = 0.0;
    for (double v : res.row_viol) {
        rows += v > 1e-9;
        sum += v;
    }
    for (size_t j = 0; j < res.lb_viol.size(); ++j) {
        bounds += (res.lb_viol[j] > 1e-9) + (res.ub_viol[j] > 1e-9);
        sum += res.lb_viol[j] + res.ub_viol[j];
    }
    opt.log(1, fmt("infeasibility repair: penalty %.10g, %d rows and %d bounds violated, "
                   "total violation %.10g",
                   res.penalty, rows, bounds, sum)
                   .c_str());
}

}  // namespace

RepairResult repair_infeasibility(const SolveInput &in, const RepairSpec &spec,
                                  const SolveOptions &opt)
{
    RepairResult res;
    std::string bad = check_input(in);
    // The sizes are compared with in.nrows and in.ncols only once check_input has accepted the
    // model.
    if (bad.empty() &&
        (!valid_vector(spec.le_pref, in.nrows) || !valid_vector(spec.ge_pref, in.nrows) ||
         !valid_vector(spec.lb_pref, in.ncols) || !valid_vector(spec.ub_pref, in.ncols) ||
         !valid_vector(spec.le_cap, in.nrows) || !valid_vector(spec.ge_cap, in.nrows) ||
         !valid_vector(spec.lb_cap, in.ncols) || !valid_vector(spec.ub_cap, in.ncols) ||
         std::isnan(spec.delta) || spec.delta < 0))
        bad = "repair preferences, caps or delta are malformed";
    if (!bad.empty()) {
        res.out.error = 1;
        res.out.error_text = bad;
        res.out.solve_status = kSolveFailed;
        return res;
    }
    if (second_phase_needs_quadratic_row(spec)) {
        res.out.error = 5;
        res.out.error_text = "the second phase of a quadratic penalty with delta > 0 needs the "
                             "full solve";
        res.out.solve_status = kSolveFailed;
        return res;
    }

    PenaltyModel pm(in, spec);
    SolveOutput one = solve(pm.model(), opt);
    if (one.error != 0 || one.solve_status != kSolveCompleted) {
        res.status = 4;
        res.out = std::move(one);
        // Whatever point the solver holds belongs to the penalty model, with its extra columns and
        // other objective, so it is not offered as a solution of the input.
        res.out.has_x = res.out.has_duals = res.out.has_basis = false;
        return res;
    }
    // Status 1 means that even the permitted relaxations, within their caps, leave no feasible
    // point.
    if (one.sol_status == kSolInfeasible || one.sol_status == kSolUnbounded) {
        res.status = one.sol_status == kSolInfeasible ? 1 : 2;
        res.out.solve_status = kSolveCompleted;
        return res;
    }
    // The objective constant was zeroed, so the objective value is the penalty itself.
    res.penalty = one.objval;
    std::vector<double> point = one.x;
    res.status = 0;

    if (spec.second_phase && opt.stop && opt.stop->load() != 0) {
        res.status = 4;  // stopped between the phases: the phase-one point is kept
    }
    else if (spec.second_phase) {
        SolveInput &two = pm.model();
        for (int j = 0; j < in.ncols; ++j)
            two.obj[j] = in.obj[j];
        for (int v : pm.violations())
            two.obj[v] = 0.0;
        // Restoring the quadratic vectors from the input also drops the violation terms that phase
        // one put there.
        two.objconst = in.objconst;
        two.sense = in.sense;
        two.qcol1 = in.qcol1;
        two.qcol2 = in.qcol2;
        two.qval = in.qval;
        // The slack keeps the phase-one point feasible in spite of rounding. With penalty 5 and
        // delta 0.1 the linear bound is 5.5 plus 5e-9.
        const double slack = 1e-9 * std::max(1.0, res.penalty);
        if (spec.quadratic) {  // delta 0: each violation at its least (see repair.h)
            // Taking the minimum keeps the caller's cap in force where the slack would pass it.
            for (int v : pm.violations())
                two.ub[v] = std::min(two.ub[v], point[v] + slack);
        }
        else {
            pm.add_penalty_row((1.0 + spec.delta) * res.penalty + slack);
        }
        SolveInput &m = pm.model();
        // The phase-one point, violation columns included, is passed as the start for phase two.
        m.start_cols.resize(m.ncols);
        m.start_vals.assign(m.ncols, 0.0);
        for (int j = 0; j < m.ncols; ++j) {
            m.start_cols[j] = j;
            m.start_vals[j] = j < int(point.size()) ? point[j] : 0.0;
        }
        // Only an optimal second solve replaces the point; any other outcome gives status 3 and
        // keeps the phase-one point.
        SolveOutput second = solve(m, opt);
        if (second.error == 0 && second.solve_status == kSolveCompleted &&
            second.sol_status == kSolOptimal)
            point = second.x;
        else
            res.status = 3;
    }

    SolveOutput &out = res.out;
    out.solve_status = kSolveCompleted;
    out.sol_status = kSolFeasible;
    out.optimize_type = one.optimize_type;
    out.has_x = true;
    // The violation columns come after the input's columns, so cutting at in.ncols removes them.
    out.x.assign(point.begin(), point.begin() + in.ncols);
    // The activities must be computed before the row violations below, which read them.
    fill_rows(in, out);
    out.objval = objective_at(in, out.x);
    res.row_viol.assign(in.nrows, 0.0);
    for (int i = 0; i < in.nrows; ++i) {
        double lo, up;
        row_limits(in, i, lo, up);
        const double a = out.activity[i];
        // One number serves both sides, because an activity cannot be above up and below lo at
        // once. For limits [2, 6], an activity of 7.5 gives 1.5 and an activity of 1 gives 1.
        res.row_viol[i] = a > up ? a - up : (a < lo ? lo - a : 0.0);
    }
    res.lb_viol.assign(in.ncols, 0.0);
    res.ub_viol.assign(in.ncols, 0.0);
    for (int j = 0; j < in.ncols; ++j) {
        res.lb_viol[j] = std::max(0.0, in.lb[j] - out.x[j]);
        res.ub_viol[j] = std::max(0.0, out.x[j] - in.ub[j]);
    }
    report(opt, res);
    return res;
}

}  // namespace krvn
