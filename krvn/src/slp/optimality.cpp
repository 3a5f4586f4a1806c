// The SLP loop's optimality tests (the first-order conditions with the subproblem's
// multipliers; stationarity in a small box), the waiver of the columns' own step settings, and
// the moves off degenerate points and saddles.
#include "slp/sqp_loop.h"

#include "slp/saddle.h"

#include <algorithm>

namespace krvn {
namespace slp {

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
    std::vector<double> d, size;
    nlp_.lagrangian_gradient(pt.x, g, mult, d, size);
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
        // Tight or violated: the row's violation would change by a small move.
        const double a = pt.activity[i], tight = s_.feastol * std::max(1.0, std::fabs(b.rhs[i]));
        const bool violated = nlp_.violation(r, a) > tight;
        const bool tight_or_violated = nlp_.violation(r, a) > 0 ||
                                       nlp_.violation(r, a + tight) > 0 ||
                                       nlp_.violation(r, a - tight) > 0;
        if (!tight_or_violated)
            continue;
        // At the start, a row violated there is also moved off in the columns its
        // linearisation cannot use (x*y >= z*z at x = y = 0, z >= 3 leaves only z, which
        // cannot repair it).
        if (y ? type == 'E' || (*y)[i] == 0.0 : (!g[k].empty() || linear[i]) && !violated)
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
            for (int64_t q = b.colstart[js]; q < b.colstart[js + 1] && flat; ++q)
                flat = b.rowind[z(q)] != r || b.val[z(q)] == 0.0;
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

bool Loop::first_order_stationary(const Point &pt, const Gradients &g, double phi,
                                  SolveOutput &chk)
{
    double xmax = 1.0;
    for (double v : pt.x)
        xmax = std::max(xmax, std::fabs(v));
    const double box = 1e-4 * xmax;
    chk = solve_sub(subproblem(pt, g, keep_q_, false, box, true));
    if (chk.error != 0 || !chk.has_x || chk.sol_status != kSolOptimal)
        return false;
    const double e = elastic_total(chk);
    const double chi = phi - (sense_ * chk.objval - mu_ * e + nu_ * e);
    return chi <= 1e-3 * box * std::max(1.0, std::fabs(phi));
}

bool Loop::first_order_stationary(const Point &pt)
{
    Gradients g;
    try {
        g = nlp_.gradients(pt.x);
    }
    catch (const Error &) {
        return false;
    }
    SolveOutput chk;
    return first_order_stationary(pt, g, merit(pt), chk);
}

bool Loop::waive_own_steps()
{
    if (own_steps_waived_)
        return false;
    for (int j = 0; j < nlp_.ncols(); ++j)
        if (nlp_.nonlinear_column(j) && (nlp_.init_stepbound(j) != 0.0 ||
                                         nlp_.step_penalty(j) >= 0 || nlp_.damp(j) != 1.0))
            own_steps_waived_ = true;
    if (!own_steps_waived_)
        return false;
    delta_ = std::max(delta_, delta0_);
    return true;
}

bool Loop::leave_saddle_point(const Point &pt, Point &moved) const
{
    const SolveInput &b = nlp_.base();
    // (A relaxation moves integer columns freely too.)
    if ((!continuous_ && opt_.kind != SolveKind::Relaxation) || b.qval.empty() || nlp_.convex())
        return false;
    const int n = b.ncols;
    std::vector<int> side(z(n), 0);
    double xmax = 1.0;
    for (int j = 0; j < n; ++j) {
        const size_t js = z(j);
        const double tol = s_.feastol * std::max(1.0, std::fabs(pt.x[js]));
        side[js] = pt.x[js] <= b.lb[js] + tol ? -1 : pt.x[js] >= b.ub[js] - tol ? 1 : 0;
        xmax = std::max(xmax, std::fabs(pt.x[js]));
    }
    const std::vector<double> d =
        negative_curvature(n, b.qcol1, b.qcol2, b.qval, double(sense_), side);
    if (d.empty())
        return false;
    // The longest step before a column leaves its bounds, at most 1e3 times the size of the
    // point.
    double t = 1e3 * xmax;
    for (int j = 0; j < n; ++j) {
        const size_t js = z(j);
        if (d[js] > 0 && b.ub[js] < KRVN_INFINITY)
            t = std::min(t, (b.ub[js] - pt.x[js]) / d[js]);
        else if (d[js] < 0 && b.lb[js] > -KRVN_INFINITY)
            t = std::min(t, (b.lb[js] - pt.x[js]) / d[js]);
    }
    const double f = sense_ * pt.objective;
    for (int k = 0; k < kSaddleHalvings && t > 0; ++k, t *= 0.5) {
        std::vector<double> x(pt.x);
        for (int j = 0; j < n; ++j) {
            const size_t js = z(j);
            x[js] = std::min(std::max(x[js] + t * d[js], b.lb[js]), b.ub[js]);
        }
        Point p;
        try {
            p = nlp_.evaluate(x, s_.cascade);
        }
        catch (const Error &) {
            continue;
        }
        // No row violated more than at pt (a step along the rows' tolerance gains nothing real).
        if (p.max_violation <= std::max(pt.max_violation, 1e-9) &&
            sense_ * p.objective < f - 1e-6 * std::max(1.0, std::fabs(f))) {
            moved = std::move(p);
            return true;
        }
    }
    return false;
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
            else
                leave_saddle_point(cur, moved);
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
    restart_from(std::move(moved), "degenerate solution left");
    return false;
}

bool Loop::left_infeasible_degenerate_point(const Point &pt, const Gradients &g)
{
    if (restarts_ >= kMaxRestarts)
        return false;
    std::vector<double> x = pt.x;
    Point moved;
    try {
        if (!leave_degenerate_point(x, pt, g))
            return false;
        moved = nlp_.evaluate(x, s_.cascade);
    }
    catch (const Error &) {
        return false;  // a moved point that cannot be evaluated: the verdict stands
    }
    merit_floor_ = std::min(mu_, std::max(kMeritFloor, 10.0 * merit_floor_));
    restart_from(std::move(moved), "degenerate point left");
    return true;
}

void Loop::restart_from(Point moved, const char *what)
{
    ++restarts_;
    curved_prediction_ = -1.0;
    out_.point = std::move(moved);
    log_iteration(what, out_.point);
    curv_.reset();
    pending_ = false;
    have_y_ = false;
    delta_ = delta0_;
}

}  // namespace slp
}  // namespace krvn
