// Node relaxations of a convex quadratic branch-and-bound as linear programs.
//
// The LP, in minimisation form (the model's objective times its sense), has the model's
// columns, its rows (a quadratic row stays as a free row: its linear part alone bounds
// nothing) and, when the objective has a quadratic part q, an epigraph column t with cost 1.
// A convex row g(x) = a.x + h(x) <= rhs (h convex; >= with h concave) holds its tangent at
// any point y everywhere: a.x + h(y) + h'(y)(x - y) <= rhs; likewise t >= q(y) + q'(y)(x - y).
// Every cut is valid for the whole search, so the LP's value is a lower bound of every node
// whose bounds it is solved with; a cut stays in the LP until it has not bound it for a
// while.
//
// Integer columns make stronger cuts valid. Over the integers a x^2 (a > 0) lies on or above
// every chord through consecutive integers k, k + 1, so where a square of an integer column
// meets no other column in its form, the chord around a fractional y replaces the tangent
// (below the root). A form that is a sum of such squares of bounded columns is written
// exactly once the root's relaxation is solved: a column z_j per square above all of its
// chords, the form's row or epigraph over the z_j. Both are valid for the integral points of
// every node, the only points the search must keep.
//
// A node is solved by rounds: solve the LP, add the tangents of the rows it violates (and of
// the objective where t lies below q), solve again. It ends when the point meets every row
// and t = q (within the tolerances): the LP point then solves the node's own relaxation. A
// fractional point may end the rounds earlier (the value is still a bound, branching goes
// on); an integral one that keeps violating after many rounds is handed back to the caller.
#include "slp/outer_approx.h"

#include "base/index.h"
#include "solve/backend_model.h"
#include "solve/columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace krvn {
namespace slp {

namespace {

// Cut rounds of a node: the first node (the root), later nodes while their point is
// fractional, and an integral point before the node goes to the SLP.
constexpr int kRootRounds = 60;
constexpr int kNodeRounds = 3;
constexpr int kIntegralRounds = 200;
// Relative change of the LP value below which the rounds at a fractional point stop.
constexpr double kTailing = 1e-5;
// Integer columns with at most this many values between their bounds have their squares
// written exactly (add_exact_forms).
constexpr double kMaxChords = 64;
// Cuts kept in the LP: those that bound it, and when more than a few per column, only those
// that bound it within the last solves.
constexpr int kCutsPerColumn = 4;
constexpr int kMaxAge = 16;

}  // namespace

bool OuterApprox::applies(const NlProblem &nlp)
{
    const SolveInput &b = nlp.base();
    if (!nlp.convex_relaxation() || !b.sos.empty() || !b.indicators.empty() ||
        !b.delayed_rows.empty() || b.ncols == 0)
        return false;
    for (int j = 0; j < b.ncols; ++j) {
        const char t = col_type(b, j);
        if (t != 'C' && t != 'I' && t != 'B')
            return false;
    }
    for (const NlRow &row : nlp.rows())
        if (!row.pieces.empty())
            return false;
    return !nlp.rows().empty() || !b.qval.empty();
}

OuterApprox::OuterApprox(const NlProblem &nlp, const Settings &s, const std::atomic<int> *stop)
    : nlp_(nlp), b_(nlp.base()), s_(s), stop_(stop), n_(nlp.base().ncols)
{
    epigraph_ = !b_.qval.empty();
    lp_cols_ = n_ + (epigraph_ ? 1 : 0);
    // The squares of integer columns that meet no other column in their quadratic form:
    // their chords are valid wherever the column is integral (see secants()).
    auto squares = [&](const std::vector<int> &c1, const std::vector<int> &c2,
                       const std::vector<double> &v, double scale) {
        std::vector<double> diag(z(n_), 0.0);
        std::vector<char> crossed(z(n_), 0);
        for (size_t k = 0; k < v.size(); ++k) {
            if (c1[k] == c2[k])
                diag[z(c1[k])] += scale * v[k];
            else if (v[k] != 0.0)
                crossed[z(c1[k])] = crossed[z(c2[k])] = 1;
        }
        std::vector<std::pair<int, double>> out;
        for (int j = 0; j < n_; ++j) {
            const char t = col_type(b_, j);
            if ((t == 'I' || t == 'B') && !crossed[z(j)] && diag[z(j)] != 0.0)
                out.emplace_back(j, diag[z(j)]);
        }
        return out;
    };
    for (const NlRow &row : nlp_.rows()) {
        std::vector<int> c1, c2;
        std::vector<double> v;
        for (const QTerm &t : row.q)
            c1.push_back(t.i), c2.push_back(t.j), v.push_back(t.value);
        row_squares_.push_back(squares(c1, c2, v, 1.0));
    }
    objective_squares_ = squares(b_.qcol1, b_.qcol2, b_.qval, 0.5 * b_.sense);
    exact_row_.assign(nlp_.rows().size(), 0);
    linear_.resize(z(b_.nrows));
    for (int j = 0; j < n_; ++j)
        for (int64_t k = b_.colstart[z(j)]; k < b_.colstart[z(j) + 1]; ++k)
            if (nlp_.nonlinear_row(b_.rowind[z(k)]))
                linear_[z(b_.rowind[z(k)])].emplace_back(j, b_.val[z(k)]);
}

double OuterApprox::secants(const std::vector<std::pair<int, double>> &squares,
                            const std::vector<double> &y, std::vector<double> &grad) const
{
    // a x^2 over integers lies on or above the chord through k and k + 1 (x^2 - (2k + 1) x +
    // k (k + 1) = (x - k)(x - k - 1) >= 0 at every integer x), so at a fractional y the chord
    // around y replaces the tangent: slope a (2k + 1), constant -a k (k + 1) instead of
    // 2 a y and -a y^2. Returns the change of the constant.
    if (!secants_)
        return 0.0;
    double change = 0.0;
    for (const auto &[j, a] : squares) {
        const double v = y[z(j)], k = std::floor(v);
        if (v - k < 1e-6 || k + 1.0 - v < 1e-6)
            continue;
        grad[z(j)] += a * (2.0 * k + 1.0) - 2.0 * a * v;
        change += a * v * v - a * k * (k + 1.0);
    }
    return change;
}

bool OuterApprox::integral(const std::vector<double> &x, double tol) const
{
    for (int j = 0; j < n_; ++j) {
        const char t = col_type(b_, j);
        if ((t == 'I' || t == 'B') && std::fabs(x[z(j)] - std::round(x[z(j)])) > tol)
            return false;
    }
    return true;
}

int OuterApprox::add_cuts(const std::vector<double> &x, double lp_t, bool all)
{
    int added = 0;
    std::vector<double> grad(z(n_), 0.0);
    std::vector<HighsInt> index;
    std::vector<double> value;
    // The linear part of row r plus the gradient in grad (cleared on the way).
    auto emit = [&](int r, double lo, double up) {
        index.clear(), value.clear();
        if (r >= 0)
            for (const auto &[j, a] : linear_[z(r)])
                grad[z(j)] += a;
        for (int j = 0; j < n_; ++j) {
            if (grad[z(j)] != 0.0) {
                index.push_back(j);
                value.push_back(grad[z(j)]);
            }
            grad[z(j)] = 0.0;
        }
        if (r < 0) {  // the objective's cut: t - q'(y) x >= q(y) - q'(y) y
            for (double &v : value)
                v = -v;
            index.push_back(n_);
            value.push_back(1.0);
        }
        batch_.lo.push_back(backend_bound(lo));
        batch_.up.push_back(backend_bound(up));
        batch_.start.push_back(static_cast<HighsInt>(batch_.index.size()));
        batch_.index.insert(batch_.index.end(), index.begin(), index.end());
        batch_.value.insert(batch_.value.end(), value.begin(), value.end());
        ++added;
    };
    const std::vector<double> lin = nlp_.linear_activity(x);
    for (size_t k = 0; k < nlp_.rows().size(); ++k) {
        const NlRow &row = nlp_.rows()[k];
        const int r = row.row;
        const char type = b_.rowtype[z(r)];
        if ((type != 'L' && type != 'G') || exact_row_[k])
            continue;
        double h = 0.0;
        for (const QTerm &t : row.q) {
            const double xi = x[z(t.i)], xj = x[z(t.j)];
            if (t.i == t.j) {
                h += t.value * xi * xi;
                grad[z(t.i)] += 2.0 * t.value * xi;
            }
            else {
                h += 2.0 * t.value * xi * xj;
                grad[z(t.i)] += 2.0 * t.value * xj;
                grad[z(t.j)] += 2.0 * t.value * xi;
            }
        }
        double c0 = h;  // the cut's constant: h(y) - h'(y) y, secants applied
        for (int j : row.vars)
            c0 -= grad[z(j)] * x[z(j)];
        c0 += secants(row_squares_[k], x, grad);
        double at_y = lin[z(r)] + c0;
        for (int j : row.vars)
            at_y += grad[z(j)] * x[z(j)];
        const double rhs = b_.rhs[z(r)];
        const double excess = type == 'L' ? at_y - rhs : rhs - at_y;
        if (!all && excess <= s_.feastol * std::max(1.0, std::fabs(rhs))) {
            std::fill(grad.begin(), grad.end(), 0.0);
            continue;
        }
        if (type == 'L')
            emit(r, -kInfinity, rhs - c0);
        else
            emit(r, rhs - c0, kInfinity);
    }
    if (epigraph_ && !exact_objective_) {
        const double q = b_.sense * nlp_.quadratic_objective(x);
        const std::vector<double> g = nlp_.quadratic_gradient(x);
        double c0 = q, at_y = 0.0;
        for (int j = 0; j < n_; ++j) {
            grad[z(j)] = b_.sense * g[z(j)];
            c0 -= grad[z(j)] * x[z(j)];
        }
        c0 += secants(objective_squares_, x, grad);
        for (int j = 0; j < n_; ++j)
            at_y += grad[z(j)] * x[z(j)];
        at_y += c0;
        if (all || at_y - lp_t > 1e-7 * std::max(1.0, std::fabs(at_y)))
            emit(-1, c0, kInfinity);
        else
            std::fill(grad.begin(), grad.end(), 0.0);
    }
    if (added > 0) {
        Highs_addRows(inst_.get(), added, batch_.lo.data(), batch_.up.data(),
                      static_cast<HighsInt>(batch_.index.size()), batch_.start.data(),
                      batch_.index.data(), batch_.value.data());
        age_.resize(age_.size() + z(added), 0);
    }
    batch_.lo.clear(), batch_.up.clear(), batch_.start.clear();
    batch_.index.clear(), batch_.value.clear();
    return added;
}

void OuterApprox::age_cuts(const std::vector<double> &row_dual)
{
    // A cut whose dual is zero ages; one that has not bound the LP for kMaxAge solves goes
    // once the LP holds more cuts than a few per column, when its slack is basic (so that
    // the basis stays valid without it).
    const int m = base_rows_, cuts = static_cast<int>(age_.size());
    int old = 0;
    for (int k = 0; k < cuts; ++k) {
        if (row_dual[z(m + k)] != 0.0)
            age_[z(k)] = 0;
        else if (++age_[z(k)] > kMaxAge)
            ++old;
    }
    if (cuts <= kCutsPerColumn * lp_cols_ + 10 || old == 0)
        return;
    std::vector<HighsInt> colstat(z(lp_cols_)), rowstat(z(m + cuts));
    if (Highs_getBasis(inst_.get(), colstat.data(), rowstat.data()) != kHighsStatusOk)
        return;
    std::vector<HighsInt> mask(z(m + cuts), 0);
    std::vector<int> kept;
    for (int k = 0; k < cuts; ++k) {
        if (age_[z(k)] > kMaxAge && rowstat[z(m + k)] == kHighsBasisStatusBasic)
            mask[z(m + k)] = 1;
        else
            kept.push_back(age_[z(k)]);
    }
    Highs_deleteRowsByMask(inst_.get(), mask.data());
    age_ = std::move(kept);
}

bool OuterApprox::exact_squares(const std::vector<std::pair<int, double>> &squares, size_t terms,
                                const std::vector<double> &lb, const std::vector<double> &ub) const
{
    if (squares.empty() || squares.size() != terms)
        return false;
    for (const auto &[j, a] : squares)
        if (infinite(lb[z(j)]) || infinite(ub[z(j)]) || ub[z(j)] - lb[z(j)] > kMaxChords)
            return false;
    return true;
}

void OuterApprox::add_exact_forms(const std::vector<double> &lb, const std::vector<double> &ub)
{
    // A quadratic part that is a sum of squares of bounded integer columns, a_j x_j^2, is
    // written exactly over the integers: a column z_j per square with z_j >= a_j (2k + 1) x_j
    // - a_j k (k + 1) for every k from lb_j to ub_j - 1 (<= for a_j < 0), the chords through
    // consecutive integers, whose maximum is a_j x_j^2 at every integer x_j.
    void *h = inst_.get();
    // The cuts made so far go first (those of the rows written exactly are outdone by that
    // form; the others come back as they are violated), so that the LP's own rows stay ahead
    // of its cuts.
    if (!age_.empty()) {
        Highs_deleteRowsByRange(h, base_rows_, Highs_getNumRow(h) - 1);
        age_.clear();
    }
    auto disaggregate = [&](const std::vector<std::pair<int, double>> &squares,
                            std::vector<HighsInt> &index, std::vector<double> &value) {
        for (const auto &[j, a] : squares) {
            const HighsInt zc = static_cast<HighsInt>(Highs_getNumCol(h));
            Highs_addCol(h, 0.0, -INFINITY, INFINITY, 0, nullptr, nullptr);
            // (the chord through lb and lb + 1 holds a fixed column's value too)
            for (double k = lb[z(j)]; k < std::max(ub[z(j)], lb[z(j)] + 1.0); k += 1.0) {
                const HighsInt idx[2] = {zc, j};
                const double val[2] = {1.0, -a * (2.0 * k + 1.0)};
                const double side = -a * k * (k + 1.0);
                Highs_addRow(h, a > 0 ? side : -INFINITY, a > 0 ? INFINITY : side, 2, idx, val);
            }
            index.push_back(zc);
            value.push_back(1.0);
        }
    };
    for (size_t k = 0; k < nlp_.rows().size(); ++k) {
        const NlRow &row = nlp_.rows()[k];
        const char type = b_.rowtype[z(row.row)];
        if ((type != 'L' && type != 'G') || !exact_squares(row_squares_[k], row.q.size(), lb, ub))
            continue;
        // lin.x + sum z_j within the row's side
        std::vector<HighsInt> index;
        std::vector<double> value;
        for (const auto &[j, a] : linear_[z(row.row)])
            index.push_back(j), value.push_back(a);
        disaggregate(row_squares_[k], index, value);
        const double rhs = b_.rhs[z(row.row)];
        Highs_addRow(h, type == 'L' ? -INFINITY : rhs, type == 'L' ? rhs : INFINITY,
                     static_cast<HighsInt>(index.size()), index.data(), value.data());
        exact_row_[k] = 1;
    }
    size_t diagonal = 0;  // the objective's entries on the diagonal
    for (size_t k = 0; k < b_.qval.size(); ++k)
        diagonal += b_.qcol1[k] == b_.qcol2[k] ? 1 : 0;
    if (epigraph_ && diagonal == b_.qval.size()) {
        std::vector<char> seen(z(n_), 0);
        size_t distinct = 0;  // diagonal columns, repeated entries counted once
        for (int c : b_.qcol1)
            if (!seen[z(c)]++)
                ++distinct;
        if (exact_squares(objective_squares_, distinct, lb, ub)) {
            // t - sum z_j >= 0
            std::vector<HighsInt> index{n_};
            std::vector<double> value{1.0};
            disaggregate(objective_squares_, index, value);
            for (size_t k = 1; k < value.size(); ++k)
                value[k] = -1.0;
            Highs_addRow(h, 0.0, INFINITY, static_cast<HighsInt>(index.size()), index.data(),
                         value.data());
            exact_objective_ = true;
        }
    }
    lp_cols_ = static_cast<int>(Highs_getNumCol(h));
    cost_.resize(z(lp_cols_), 0.0);
    base_rows_ = static_cast<int>(Highs_getNumRow(h));
}

void OuterApprox::run_lp(Outcome &o)
{
    inst_.run(1);
    ++o.iterations;
    HighsInt it = 0;
    Highs_getIntInfoValue(inst_.get(), "simplex_iteration_count", &it);
    o.simplex_iterations += std::max<HighsInt>(it, 0);
}

void OuterApprox::strengthen(Outcome &o)
{
    void *h = inst_.get();
    std::vector<double> x(z(lp_cols_));
    for (int round = 0; round < kRootRounds; ++round) {
        if (stop_ && stop_->load() != 0)
            return;
        run_lp(o);
        if (Highs_getModelStatus(h) != kHighsModelStatusOptimal)
            return;
        Highs_getSolution(h, x.data(), nullptr, nullptr, nullptr);
        const std::vector<double> point(x.begin(), x.begin() + n_);
        if (add_cuts(point, epigraph_ ? x[z(n_)] : 0.0, false) == 0)
            return;
    }
}

bool OuterApprox::solve(const std::vector<double> &lb, const std::vector<double> &ub,
                        double int_tol, Outcome &o)
{
    void *h = inst_.get();
    const bool first = !loaded_;
    if (!loaded_) {
        Highs_setBoolOptionValue(h, "output_flag", false);
        Highs_setStringOptionValue(h, "presolve", "off");
        Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance",
                                   std::min(1e-7, s_.feastol));
        const int m = b_.nrows;
        std::vector<double> &cost = cost_;
        cost.assign(z(lp_cols_), 0.0);
        std::vector<double> lo(z(lp_cols_), -INFINITY),
            up(z(lp_cols_), INFINITY), rlo(z(m)), rup(z(m));
        std::vector<HighsInt> start(z(lp_cols_) + 1, 0), index;
        std::vector<double> value;
        for (int j = 0; j < n_; ++j) {
            cost[z(j)] = b_.sense * (b_.obj.empty() ? 0.0 : b_.obj[z(j)]);
            for (int64_t k = b_.colstart[z(j)]; k < b_.colstart[z(j) + 1]; ++k) {
                index.push_back(b_.rowind[z(k)]);
                value.push_back(b_.val[z(k)]);
            }
            start[z(j) + 1] = static_cast<HighsInt>(index.size());
        }
        if (epigraph_) {
            cost[z(n_)] = 1.0;
            start[z(n_) + 1] = start[z(n_)];
        }
        for (int i = 0; i < m; ++i) {
            double l = -kInfinity, u = kInfinity;
            if (!nlp_.nonlinear_row(i))
                row_limits(b_, i, l, u);
            rlo[z(i)] = backend_bound(l), rup[z(i)] = backend_bound(u);
        }
        if (Highs_passLp(h, lp_cols_, m, static_cast<HighsInt>(index.size()),
                         kHighsMatrixFormatColwise, kHighsObjSenseMinimize,
                         b_.sense * b_.objconst, cost.data(), lo.data(), up.data(), rlo.data(),
                         rup.data(), start.data(), index.data(),
                         value.data()) == kHighsStatusError)
            return false;
        loaded_ = true;
        base_rows_ = m;
        // First tangents: at the start and at the middle of the box (where it is finite).
        std::vector<double> mid = nlp_.start();
        add_cuts(mid, -kInfinity, true);
        for (int j = 0; j < n_; ++j)
            if (!infinite(lb[z(j)]) && !infinite(ub[z(j)]))
                mid[z(j)] = 0.5 * (lb[z(j)] + ub[z(j)]);
        add_cuts(mid, -kInfinity, true);
    }
    std::vector<double> lo(z(n_)), up(z(n_));
    for (int j = 0; j < n_; ++j)
        lo[z(j)] = backend_bound(lb[z(j)]), up[z(j)] = backend_bound(ub[z(j)]);
    Highs_changeColsBoundsByRange(h, 0, n_ - 1, lo.data(), up.data());

    std::vector<double> x(z(lp_cols_)), cd(z(lp_cols_));
    std::vector<double> rv, rd;
    double last = -std::numeric_limits<double>::infinity();
    for (int round = 0;; ++round) {
        if (stop_ && stop_->load() != 0)
            return false;
        run_lp(o);
        const HighsInt status = Highs_getModelStatus(h);
        if (status == kHighsModelStatusInfeasible) {
            o.solve_status = kSolveCompleted;
            o.sol_status = kSolInfeasible;
            o.nlp_status = 4;
            o.have_point = false;
            return true;
        }
        if (status != kHighsModelStatusOptimal)
            return false;
        const int rows = static_cast<int>(Highs_getNumRow(h));
        rv.resize(z(rows)), rd.resize(z(rows));
        Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
        const std::vector<double> dual(rd.begin(), rd.begin() + b_.nrows);
        age_cuts(rd);
        // The LP's value in minimisation form (from the point: the backend's own figure is
        // not always kept up to date after rows are deleted).
        double value = b_.sense * b_.objconst;
        for (int j = 0; j < lp_cols_; ++j)
            value += cost_[z(j)] * x[z(j)];
        const double t = epigraph_ ? x[z(n_)] : 0.0;
        const bool whole = integral(x, int_tol);
        const std::vector<double> point(x.begin(), x.begin() + n_);
        const int added = add_cuts(point, t, false);
        // A fractional point stops at the round limit or, below the root (whose value is
        // the continuous relaxation's), once the cuts stop moving the value.
        const bool tailing = !first && round >= 2 &&
                             value - last <= kTailing * std::max(1.0, std::fabs(value));
        const bool bound_only =
            added > 0 && !whole && (round + 1 >= (first ? kRootRounds : kNodeRounds) || tailing);
        last = value;
        if (added > 0 && whole && round + 1 >= kIntegralRounds)
            return false;
        if (added > 0 && !bound_only)
            continue;
        if (first) {
            // The root's continuous relaxation is solved (as far as the rounds go): its
            // point and value are the root's. From here on the chords of integer squares
            // join the cuts, the first of them made at the root for every node below.
            secants_ = true;
            add_exact_forms(lb, ub);
            if (!whole)
                strengthen(o);
        }
        o.point = nlp_.evaluate(point, false);
        if (!whole)  // the LP's value bounds the node's integral points
            o.point.objective = b_.sense * value;
        o.have_point = true;
        o.solve_status = kSolveCompleted;
        o.sol_status = bound_only ? kSolFeasible : kSolOptimal;
        o.nlp_status = bound_only ? 1 : 2;
        o.have_lp = true;
        o.lp.has_duals = true;
        o.lp.dual = dual;
        o.lp.redcost.assign(cd.begin(), cd.begin() + n_);
        for (double &d : o.lp.dual)
            d *= b_.sense;
        for (double &d : o.lp.redcost)
            d *= b_.sense;
        o.lp.objval = b_.sense * value;
        return true;
    }
}

}  // namespace slp
}  // namespace krvn
