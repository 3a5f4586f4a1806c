// The linearised subproblem of an SLP iteration (rows, elastic columns, trust region and
// curvature term), written over the step, and the start point on the linear rows.
#include "slp/sqp_loop.h"

#include <algorithm>

namespace krvn {
namespace slp {

void Loop::limit_to_diagonal_steps(SolveInput &in, const Point &pt, const Gradients &g) const
{
    const std::vector<double> grad = lagrangian_gradient(pt.x, g);
    const std::vector<double> diag = curv_.diagonal();
    const SolveInput &b = nlp_.base();
    for (size_t a = 0; a < curv_.cols().size(); ++a) {
        const int j = curv_.cols()[a];
        const size_t js = z(j);
        const double d = diag[js], gj = grad[a] + sense_ * b.obj[js];
        if (!(d > 0) || !std::isfinite(gj) || (nlp_.step_penalty(j) >= 0 && !own_steps_waived_) ||
            (!b.coltype.empty() && b.coltype[js] != 'C'))
            continue;
        const double step = std::fabs(gj) / d, at = shifted_ ? 0.0 : pt.x[js];
        in.lb[js] = std::min(std::max(in.lb[js], at - step), in.ub[js]);
        in.ub[js] = std::max(std::min(in.ub[js], at + step), in.lb[js]);
    }
}

// The linearised subproblem at pt: original columns, then e+ / e- per nonlinear row.
SolveInput Loop::subproblem(const Point &pt, const Gradients &g, bool keep_q, bool curvature,
                            double box, bool uniform) const
{
    // The columns' own step settings apply unless waived; a uniform box also leaves out the
    // step histories' shares.
    const bool own_steps = !uniform && !own_steps_waived_;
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
        if (nlp_.nonlinear_column(j) && nlp_.step_penalty(j) >= 0 && own_steps)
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
        const double own = own_steps ? nlp_.init_stepbound(j) : 0.0;
        const double r = std::isinf(own)          ? KRVN_INFINITY
                         : own > 0 && delta0_ > 0 ? radius * own / delta0_
                                                  : radius;
        const double share = uniform ? 1.0 : history_scale(history_[js]);
        const double d = (integral ? std::max(r, 1.0) : r) * share;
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

}  // namespace slp
}  // namespace krvn
