// The penalty problem of a model, and its phases solved by the full solve (repair_models.h).
#include "api/repair_models.h"

#include "krvn.h"
#include "nonlinear/infeasibility_proof.h"
#include "solve/backend_model.h"
#include "solve/from_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace krvn {
namespace {

double at(const std::vector<double> &v, int k)
{
    return v.empty() ? 0.0 : v[static_cast<size_t>(k)];
}

double cap_at(const std::vector<double> &v, int k)
{
    return v.empty() ? KRVN_INFINITY : v[static_cast<size_t>(k)];
}

// The model's rows and columns, its objectives set aside, one violation column per relaxable
// row side or bound, and a row x + s >= lb (x - t <= ub) per relaxable bound.
class ModelPenalty {
public:
    ModelPenalty(const Model &m, const RepairSpec &spec) : m_(m), spec_(spec)
    {
        const int nrows = m.nrows(), ncols = m.ncols();
        m_.zero_objective();
        m_.sense = 1;
        le_.assign(static_cast<size_t>(nrows), -1);
        ge_.assign(static_cast<size_t>(nrows), -1);
        for (int i = 0; i < nrows; ++i) {
            const size_t z = static_cast<size_t>(i);
            const char t = m.rowtype[z];
            if (at(spec.le_pref, i) > 0 && (t == 'L' || t == 'E' || t == 'R'))
                le_[z] = violation(spec.le_pref[z], cap_at(spec.le_cap, i), i, -1.0);
            if (at(spec.ge_pref, i) > 0 && (t == 'G' || t == 'E' || t == 'R'))
                ge_[z] = violation(spec.ge_pref[z], cap_at(spec.ge_cap, i), i, 1.0);
        }
        lbv_.assign(static_cast<size_t>(ncols), -1);
        ubv_.assign(static_cast<size_t>(ncols), -1);
        for (int j = 0; j < ncols; ++j) {
            const size_t z = static_cast<size_t>(j);
            const char t = m.coltype[z];
            if (t != 'C' && t != 'I')
                continue;
            if (at(spec.lb_pref, j) > 0 && m.lb[z] > -KRVN_INFINITY) {
                const double cap = cap_at(spec.lb_cap, j);
                lbv_[z] = violation(spec.lb_pref[z], cap, -1, 0.0);
                bound_row('G', m.lb[z], j, lbv_[z], 1.0);  // x + s >= lb
                m_.lb[z] = cap >= KRVN_INFINITY ? -KRVN_INFINITY : m.lb[z] - cap;
            }
            if (at(spec.ub_pref, j) > 0 && m.ub[z] < KRVN_INFINITY) {
                const double cap = cap_at(spec.ub_cap, j);
                ubv_[z] = violation(spec.ub_pref[z], cap, -1, 0.0);
                bound_row('L', m.ub[z], j, ubv_[z], -1.0);  // x - t <= ub
                m_.ub[z] = cap >= KRVN_INFINITY ? KRVN_INFINITY : m.ub[z] + cap;
            }
        }
    }

    const Model &model() const { return m_; }

    // The second phase: the model's own objectives over the penalty problem, the penalty held
    // at most (1 + delta) times its minimum, `point` the start. Quadratic penalties: a row
    // sum(w v^2) <= bound; at a bound of the minimum itself (delta 0, or a least penalty of 0)
    // each violation held at most its value at `point` instead, which is the same set (the
    // penalty, strictly convex in the violations, has its minimum at one set of violations
    // only) without a quadratic row.
    Model second_phase(const Model &m, double penalty, const std::vector<double> &point) const
    {
        Model two = m_;
        const size_t n = static_cast<size_t>(two.ncols());
        two.objectives = m.objectives;
        for (Objective &o : two.objectives)
            o.coef.resize(n, 0.0);
        two.objq = m.objq;
        two.sense = m.sense;
        const double slack = 1e-9 * std::max(1.0, penalty);
        const char type = 'L';
        const double rhs = (1.0 + spec_.delta) * penalty + slack;
        const int64_t start = 0;
        if (spec_.quadratic && (spec_.delta == 0.0 || penalty <= 0.0)) {
            for (int v : viol_)
                two.ub[static_cast<size_t>(v)] = std::min(
                    two.ub[static_cast<size_t>(v)], point[static_cast<size_t>(v)] + slack);
        }
        else if (spec_.quadratic) {
            // With a quadratic row the solve takes one objective: objective 0, the one the
            // repair of a linear model optimises.
            two.objectives.resize(1);
            two.add_rows(1, 0, &type, &rhs, nullptr, &start, nullptr, nullptr);
            QMatrix &q = two.rowq[two.nrows() - 1];
            for (size_t k = 0; k < viol_.size(); ++k)
                q.set(viol_[k], viol_[k], weight_[k]);
        }
        else {
            two.add_rows(1, static_cast<int64_t>(viol_.size()), &type, &rhs, nullptr, &start,
                         viol_.data(), weight_.data());
        }
        for (int j = 0; j < two.ncols(); ++j)
            two.nlp.set_initial_value(j, two.ncols(), point[static_cast<size_t>(j)]);
        if (two.is_mip()) {
            MipStart s;
            s.name = "repair";
            s.notify = false;
            for (int j = 0; j < two.ncols(); ++j) {
                s.cols.push_back(j);
                s.vals.push_back(point[static_cast<size_t>(j)]);
            }
            two.mipstarts.push_back(std::move(s));
        }
        return two;
    }

    // Per row: the column of its upper / lower violation (-1 none); per column likewise.
    const std::vector<int> &le() const { return le_; }
    const std::vector<int> &ge() const { return ge_; }

private:
    // A violation column with penalty v / pref (or v^2 / pref), entering row `row` with `coef`.
    int violation(double pref, double cap, int row, double coef)
    {
        const double obj = spec_.quadratic ? 0.0 : 1.0 / pref, lb = 0.0;
        const int64_t start[1] = {0};
        m_.add_cols(1, row >= 0 ? 1 : 0, &obj, start, row >= 0 ? &row : nullptr,
                    row >= 0 ? &coef : nullptr, &lb, &cap);
        const int c = m_.ncols() - 1;
        if (spec_.quadratic)  // (1/2) q v^2 with q = 2 / pref
            m_.objq.set(c, c, 2.0 / pref);
        viol_.push_back(c);
        weight_.push_back(1.0 / pref);
        return c;
    }

    void bound_row(char type, double rhs, int col, int viol, double coef)
    {
        const int cols[2] = {col, viol};
        const double vals[2] = {1.0, coef};
        const int64_t start = 0;
        m_.add_rows(1, 2, &type, &rhs, nullptr, &start, cols, vals);
    }

    Model m_;
    const RepairSpec &spec_;
    std::vector<int> le_, ge_, lbv_, ubv_;
    std::vector<int> viol_;
    std::vector<double> weight_;
};

// Whether the relaxed problem has no point for certain: the solve proved it (LP and MILP
// content, convex models), or bound propagation or enumeration does where a non-convex solve
// only found none.
bool proven_infeasible(const Model &penalty, const CopySolve &s, const SolveOptions &opt)
{
    return s.out.sol_status == kSolInfeasible ||
           infeasibility_proof(penalty, opt.feas_tol > 0 ? opt.feas_tol : 1e-6) ==
               Proof::Infeasible;
}

// The time left of a limit (> 0; 0 none) since `start`: 0 for no limit, -1 when none is left.
double time_left(double limit, std::chrono::steady_clock::time_point start)
{
    if (limit <= 0)
        return 0.0;
    const double used =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return limit > used ? limit - used : -1.0;
}

}  // namespace

RepairResult repair_model(const Model &m, const RepairSpec &spec, const CopySolver &solver,
                          const SolveOptions &opt)
{
    const auto start = std::chrono::steady_clock::now();
    RepairResult res;
    const ModelPenalty pm(m, spec);
    const CopySolve one = solver.solve(pm.model(), SolveKind::Auto, opt.time_limit);
    res.status = copy_outcome(one);
    if (res.status == KRVN_REPAIR_INFEASIBLE && !proven_infeasible(pm.model(), one, opt)) {
        // A local solve that found no point proves nothing: no repair found, not "none".
        res.status = KRVN_REPAIR_STOPPED;
        res.out.solve_status = kSolveCompleted;
        res.out.error_text = "a local solve found no point of the relaxed problem without "
                             "proving that it has none";
        return res;
    }
    if (res.status != 0) {
        res.out.error = one.code;
        res.out.error_text = one.text;
        res.out.stop_reason = one.out.stop_reason;
        res.out.solve_status = res.status == 4 ? one.out.solve_status : kSolveCompleted;
        return res;
    }
    res.penalty = one.out.objval;
    CopySolve last = one;
    const double left = time_left(opt.time_limit, start);
    if (spec.second_phase && ((opt.stop && opt.stop->load() != 0) || left < 0)) {
        res.status = 4;  // stopped between the phases: the phase-one point is kept
        res.out.stop_reason = left < 0 ? kStopTimeLimit : opt.stop->load();
    }
    else if (spec.second_phase) {
        CopySolve two = solver.solve(pm.second_phase(m, res.penalty, one.out.x), SolveKind::Auto,
                                     left);
        if (copy_outcome(two) == 0)
            last = std::move(two);
        else
            res.status = 3;
    }

    // The point over the model's columns; row activities without the violation columns.
    const SolveOutput &o = last.out;
    const int nrows = m.nrows(), ncols = m.ncols();
    SolveOutput &out = res.out;
    const int stop_reason = out.stop_reason;
    out = SolveOutput();
    out.stop_reason = stop_reason;
    out.solve_status = kSolveCompleted;
    out.sol_status = kSolFeasible;
    out.optimize_type = o.optimize_type;
    out.has_x = true;
    out.x.assign(o.x.begin(), o.x.begin() + ncols);
    out.activity.assign(static_cast<size_t>(nrows), 0.0);
    out.slack.assign(static_cast<size_t>(nrows), 0.0);
    res.row_viol.assign(static_cast<size_t>(nrows), 0.0);
    for (int i = 0; i < nrows; ++i) {
        const size_t z = static_cast<size_t>(i);
        const double up_v = pm.le()[z] >= 0 ? o.x[static_cast<size_t>(pm.le()[z])] : 0.0;
        const double lo_v = pm.ge()[z] >= 0 ? o.x[static_cast<size_t>(pm.ge()[z])] : 0.0;
        const double a = (z < o.activity.size() ? o.activity[z] : m.rhs[z] - o.slack[z]) +
                         up_v - lo_v;
        out.activity[z] = a;
        out.slack[z] = m.rowtype[z] == 'N' ? -a : m.rhs[z] - a;
        const char t = m.rowtype[z];
        const double up = t == 'L' || t == 'E' || t == 'R' ? m.rhs[z] : KRVN_INFINITY;
        const double lo = t == 'G' || t == 'E' ? m.rhs[z]
                          : t == 'R'           ? m.rhs[z] - m.range[z]
                                               : -KRVN_INFINITY;
        res.row_viol[z] = a > up ? a - up : (a < lo ? lo - a : 0.0);
    }
    res.lb_viol.assign(static_cast<size_t>(ncols), 0.0);
    res.ub_viol.assign(static_cast<size_t>(ncols), 0.0);
    for (int j = 0; j < ncols; ++j) {
        const size_t z = static_cast<size_t>(j);
        res.lb_viol[z] = std::max(0.0, m.lb[z] - out.x[z]);
        res.ub_viol[z] = std::max(0.0, out.x[z] - m.ub[z]);
    }
    out.objval = objective_at(to_solve_input(m, {1.0}), out.x);
    return res;
}

}  // namespace krvn
