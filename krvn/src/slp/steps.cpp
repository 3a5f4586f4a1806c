// Judging a step of the SLP loop: the point a subproblem's answer makes, the merit function
// and its model, the second-order correction, the half and extended steps, the merit
// penalty and the columns' step history.
#include "slp/sqp_loop.h"

#include <algorithm>

namespace krvn {
namespace slp {

// Only the first ncols entries of lp.x are model columns; the elastic columns behind them are
// dropped. When shifted_ is set the subproblem solved for steps, so cur is added back before
// damping.
std::vector<double> Loop::step_point(const SolveOutput &lp, const Point &cur) const
{
    const SolveInput &b = nlp_.base();
    std::vector<double> x(lp.x.begin(), lp.x.begin() + b.ncols);
    for (int j = 0; j < b.ncols; ++j) {
        if (shifted_)
            x[z(j)] += cur.x[z(j)];
        // A damped column takes its share of the step.
        const double damp = own_steps_waived_ ? 1.0 : nlp_.damp(j);
        // Damping scales the move, not the value: from 2 to 6 with damp 0.5 gives 4.
        if (damp != 1.0)
            x[z(j)] = cur.x[z(j)] + damp * (x[z(j)] - cur.x[z(j)]);
        // Comes last, so that rounding in the shift or the damping cannot leave a column outside
        // its bounds.
        x[z(j)] = std::min(std::max(x[z(j)], b.lb[z(j)]), b.ub[z(j)]);
    }
    return x;
}

// Largest absolute move among the nonlinear columns; moves of the others don't count, and without
// nonlinear columns the result is 0.
double Loop::step_length(const std::vector<double> &from, const std::vector<double> &to) const
{
    double step = 0.0;
    for (int j = 0; j < nlp_.ncols(); ++j)
        if (nlp_.nonlinear_column(j))
            step = std::max(step, std::fabs(to[z(j)] - from[z(j)]));
    return step;
}

// Solves again with the gradients of cur but shifted row values. lp is overwritten even when this
// returns false, while corrected is set only on true.
bool Loop::correct_step(const Point &cur, const Gradients &g, const Point &next, bool curved,
                        double box, Point &corrected, SolveOutput &lp)
{
    // The rows' values at next less their linear change: what the linearisation at cur missed.
    Point at = cur;
    for (size_t k = 0; k < g.size(); ++k) {
        double h = next.h[k];
        for (const auto &e : g[k])
            h -= e.second * (next.x[z(e.first)] - cur.x[z(e.first)]);
        // For h = x*x, cur 1 and next 2, this gives 4 - 2*1 = 2, so the new linearisation 2 + 2*(x
        // - 1) yields the true 4 at next.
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

// Tries the midpoint of cur and trial. rho and next change only when it is accepted, so on false
// the caller's values still hold.
bool Loop::half_step(const Point &cur, const Gradients &g, const std::vector<double> &trial,
                     double phi, double &rho, Point &next)
{
    std::vector<double> x(cur.x);
    for (size_t j = 0; j < x.size(); ++j)
        x[j] += 0.5 * (trial[j] - cur.x[j]);
    const double predicted = phi - model_merit(cur, g, x, true);
    // Written negated so that a NaN fails too; a tiny predicted gain would make the ratio below
    // meaningless.
    if (!(predicted > 1e-12 * std::max(1.0, std::fabs(phi))))
        return false;
    Point half;
    try {
        half = nlp_.evaluate(x, s_.cascade, cascade_events());
    }
    catch (const Error &) {
        return false;  // (the rejection stands)
    }
    // With phi 10, a model value of 6 and a true merit of 8, the ratio is 2 / 4 = 0.5.
    const double r = (phi - merit(half)) / predicted;
    if (!(r >= 1e-4))
        return false;
    rho = r;
    next = std::move(half);
    return true;
}

// Stretches an accepted step for as long as the merit strictly falls. next is always the best
// point so far, and the result tells whether it was replaced.
bool Loop::extend_step(const Point &cur, Point &next)
{
    const SolveInput &b = nlp_.base();
    const double length = step_length(cur.x, next.x);
    if (!(length > 0))
        return false;
    bool moved = false;
    double t = 1.0, best = merit(next);
    for (int k = 0; k < kMaxExtensions; ++k) {
        // With length 1 and delta_ 3, t goes 1, 2, 3; the next candidate is 3 again and the test
        // below ends the loop.
        const double to = std::min(2.0 * t, delta_ / length);
        if (!(to > t * (1.0 + 1e-9)))
            break;
        std::vector<double> x(cur.x);
        for (size_t j = 0; j < x.size(); ++j) {
            // next already holds t times the first step, so dividing by t recovers that step
            // before scaling it by to.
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

// The merit the subproblem expects at x: rows linearised at cur, violations priced at nu_, and the
// curvature term only if curved.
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
    // A quadratic objective kept in the subproblem counts exactly; otherwise it is linearised at
    // cur, as the subproblem saw it. For x*x, cur 3 and x 4, that is 9 + 6 = 15, not 16.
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

// Weighted sum of the elastic pairs, which follow the model columns in the order of nlp_.rows().
// 'N' rows have no pair, so k must not advance for them.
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
    // Computed afresh each time, so nu_ can fall as well as rise. With merit_floor_ 0, mu_ 100, a
    // dual of -6 and weight 2, need becomes 2*6/2 = 6.
    double need = std::min(std::max(1.0, merit_floor_), mu_);
    for (const NlRow &row : nlp_.rows()) {
        const double w = nlp_.weight(row.row);
        if (w > 0)
            need = std::max(need, 2.0 * std::fabs(lp.dual[z(row.row)]) / w);
    }
    nu_ = std::min(mu_, need);
}

// radius_ must still hold the bounds this step was taken under. With radius 1, moves of 1, 1, -1
// and 0.3 give 1, 2, -1 and 0.
void Loop::update_history(const std::vector<double> &from, const std::vector<double> &to)
{
    for (int j = 0; j < nlp_.ncols(); ++j) {
        const size_t js = z(j);
        const double move = to[js] - from[js], d = radius_[js];
        int &h = history_[js];
        // The small tolerance counts a step that stops just short of its bound through rounding; a
        // column without a finite radius never builds a history.
        if (!(d < KRVN_INFINITY) || std::fabs(move) < (1.0 - 1e-6) * d)
            h = 0;
        else if (move > 0)
            h = h > 0 ? h + 1 : 1;
        else
            h = h < 0 ? h - 1 : -1;
    }
}

}  // namespace slp
}  // namespace krvn
