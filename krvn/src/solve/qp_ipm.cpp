#include "solve/qp_ipm.h"

#include "krvn.h"
#include "solve/backend_model.h"
#include "solve/quadratic.h"
#include "solve/status.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace krvn {

namespace {

constexpr int kMaxIterations = 200;
constexpr double kTolerance = 1e-9;  // relative primal and dual residuals, relative gap
constexpr double kPrimalReg = 1e-9;  // rho and delta of the factorized system
constexpr double kDualReg = 1e-9;
constexpr double kTinyPivot = 1e-14;
constexpr double kStartMargin = 0.1;  // the start's distance inside a bound (<= half the range)
constexpr int kRefinements = 1;
constexpr double kRowCheck = 1e-7;  // the answer's rows hold to this (relative)
constexpr int kPolishSteps = 15;    // steps after convergence towards a sharp active set
constexpr int kDenseCount = 1000;   // a column, or a row of Q, with more entries: not taken
constexpr int kDenseRows = 4;       // rows of A with more entries: at most this many
constexpr double kActive = 1e-7;    // a bound this close (relative) is active in the statuses
// A start from the last answer: its products s z raised to this share of the usual start's
// mean product (the last answer's are near 0, its active set sharp; much higher, the
// iterations start far from it), given up at the first step shorter than kWarmStep.
constexpr double kWarmProducts = 1e-6;
constexpr double kWarmStep = 0.5;

bool finite(double v)
{
    return std::fabs(v) < KRVN_INFINITY;
}

// The problem the iterations see: fixed columns moved into the rows and the objective, free
// rows dropped, minimisation. Variables 0..n-1 are the columns left, n..n+m-1 the activities
// w of the rows kept (an equality row has none: its row is A x = b).
struct Reduced {
    int n = 0, m = 0;
    double sense = 1.0;
    std::vector<int> col_of;  // original column -> variable, -1 fixed
    std::vector<int> row_of;  // original row -> reduced row, -1 dropped
    std::vector<double> fixed_value;
    std::vector<double> c;
    double objconst = 0.0;            // the objective's constant, fixed columns' terms included
    std::vector<double> lo, up;       // bounds of the n + m variables (rows: activity limits)
    std::vector<char> equality;       // per reduced row
    std::vector<int> astart, aindex;  // A by column over the n variables (reduced rows)
    std::vector<double> aval;
    LowerTriangle q;                        // over the n variables
    bool curved = false;                    // a value of q is not zero (its pattern may hold zeros)
    const LowerTriangle *full_q = nullptr;  // over the original columns
    // The factorized system: columns with one entry in A, none in Q and a finite bound (the
    // elastic columns of rows, slacks) are eliminated into their row's diagonal before the
    // factorization and recovered after each solve; slot[v] is variable v's place in the
    // system (columns first, then rows), -1 for such a column.
    std::vector<int> slot;
    int system = 0;         // size of the factorized system
    std::vector<int> lone;  // the eliminated columns, in order
};

// Lays out the factorized system of r; columns with keep[j] set stay in it whatever their
// shape (keep may be empty).
void plan_system(Reduced &r, const std::vector<char> &keep)
{
    const size_t n = size_t(r.n), nv = n + size_t(r.m);
    std::vector<char> in_q(n, 0);
    for (size_t j = 0; j < n; ++j)
        for (int p = r.q.start[j]; p < r.q.start[j + 1]; ++p)
            in_q[j] = in_q[size_t(r.q.index[size_t(p)])] = 1;
    r.slot.assign(nv, -1);
    r.lone.clear();
    r.system = 0;
    for (size_t j = 0; j < n; ++j) {
        const bool single = r.astart[j + 1] - r.astart[j] == 1 && r.aval[size_t(r.astart[j])] != 0;
        const bool bounded = finite(r.lo[j]) || finite(r.up[j]);
        if (single && bounded && !in_q[j] && !(j < keep.size() && keep[j]))
            r.lone.push_back(int(j));
        else
            r.slot[j] = r.system++;
    }
    for (size_t v = n; v < nv; ++v)
        r.slot[v] = r.system++;
}

Reduced reduce(const SolveInput &in, TriangleLayout &hessian)
{
    Reduced r;
    r.sense = in.sense == -1 ? -1.0 : 1.0;
    const size_t nc = size_t(in.ncols), nr = size_t(in.nrows);
    r.col_of.assign(nc, -1);
    r.fixed_value.assign(nc, 0.0);
    for (size_t j = 0; j < nc; ++j) {
        if (in.lb[j] == in.ub[j])
            r.fixed_value[j] = in.lb[j];
        else
            r.col_of[j] = r.n++;
    }
    std::vector<double> shift(nr, 0.0);
    for (size_t j = 0; j < nc; ++j)
        if (r.col_of[j] < 0 && r.fixed_value[j] != 0.0)
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p)
                shift[size_t(in.rowind[size_t(p)])] += in.val[size_t(p)] * r.fixed_value[j];
    r.row_of.assign(nr, -1);
    std::vector<double> rlo, rup;
    rlo.reserve(nr);
    rup.reserve(nr);
    r.equality.reserve(nr);
    for (size_t i = 0; i < nr; ++i) {
        double lo, up;
        row_limits(in, int(i), lo, up);
        if (!finite(lo) && !finite(up))
            continue;
        r.row_of[i] = r.m++;
        rlo.push_back(finite(lo) ? lo - shift[i] : -KRVN_INFINITY);
        rup.push_back(finite(up) ? up - shift[i] : KRVN_INFINITY);
        r.equality.push_back(lo == up);
    }
    r.c.assign(size_t(r.n), 0.0);
    r.objconst = r.sense * in.objconst;
    for (size_t j = 0; j < nc; ++j)
        if (r.col_of[j] < 0)
            r.objconst += r.sense * in.obj[j] * r.fixed_value[j];
    r.lo.resize(size_t(r.n));
    r.up.resize(size_t(r.n));
    r.astart.reserve(size_t(r.n) + 1);
    r.astart.assign(1, 0);
    r.aindex.reserve(in.rowind.size());
    r.aval.reserve(in.rowind.size());
    for (size_t j = 0; j < nc; ++j) {
        const int v = r.col_of[j];
        if (v < 0)
            continue;
        r.c[size_t(v)] = r.sense * in.obj[j];
        r.lo[size_t(v)] = in.lb[j] > -KRVN_INFINITY ? in.lb[j] : -KRVN_INFINITY;
        r.up[size_t(v)] = in.ub[j] < KRVN_INFINITY ? in.ub[j] : KRVN_INFINITY;
        for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p) {
            const int i = r.row_of[size_t(in.rowind[size_t(p)])];
            if (i >= 0) {
                r.aindex.push_back(i);
                r.aval.push_back(in.val[size_t(p)]);
            }
        }
        r.astart.push_back(int(r.aindex.size()));
    }
    r.lo.insert(r.lo.end(), rlo.begin(), rlo.end());
    r.up.insert(r.up.end(), rup.begin(), rup.end());

    // The Hessian over the variables left; entries with a fixed column become linear terms.
    r.full_q = &hessian.make(in.ncols, in.qcol1, in.qcol2, in.qval);
    const LowerTriangle &full = *r.full_q;
    r.q.start.reserve(size_t(r.n) + 1);
    r.q.start.assign(1, 0);
    r.q.index.reserve(full.index.size());
    r.q.value.reserve(full.index.size());
    for (size_t j = 0; j < nc; ++j) {
        const int vj = r.col_of[j];
        for (int p = full.start[j]; p < full.start[j + 1]; ++p) {
            const size_t i = size_t(full.index[size_t(p)]);
            const double qv = r.sense * full.value[size_t(p)];
            const int vi = r.col_of[i];
            if (vj >= 0 && vi >= 0) {
                r.q.index.push_back(vi);
                r.q.value.push_back(qv);
                r.curved = r.curved || qv != 0.0;
            }
            else if (vj >= 0)
                r.c[size_t(vj)] += qv * r.fixed_value[i];
            else if (vi >= 0)
                r.c[size_t(vi)] += qv * r.fixed_value[j];
            else
                r.objconst += (i == j ? 0.5 : 1.0) * qv * r.fixed_value[i] * r.fixed_value[j];
        }
        if (vj >= 0)
            r.q.start.push_back(int(r.q.index.size()));
    }
    return r;
}

// y += Q x over the lower triangle.
void add_qx(const LowerTriangle &q, const std::vector<double> &x, std::vector<double> &y)
{
    for (size_t j = 0; j + 1 < q.start.size(); ++j)
        for (int p = q.start[j]; p < q.start[j + 1]; ++p) {
            const size_t i = size_t(q.index[size_t(p)]);
            y[i] += q.value[size_t(p)] * x[j];
            if (i != j)
                y[j] += q.value[size_t(p)] * x[i];
        }
}

// Largest magnitude of v (NaN entries skipped). Four running maxima: with one, each
// comparison waits for the one before.
double max_abs(const std::vector<double> &v)
{
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    const size_t size = v.size(), whole = size - size % 4;
    for (size_t i = 0; i < whole; i += 4)
        for (size_t k = 0; k < 4; ++k)
            m[k] = std::max(m[k], std::fabs(v[i + k]));
    for (size_t i = whole; i < size; ++i)
        m[0] = std::max(m[0], std::fabs(v[i]));
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

// The iterate and its residuals.
class Iterations {
public:
    Iterations(const Reduced &r, SparseLdl &ldl) : r_(r), ldl_(ldl) {}

    // Pattern of the system: diagonal of the variables, Q below it, A, diagonal of the rows.
    static void pattern(const Reduced &r, std::vector<int> &row, std::vector<int> &col)
    {
        row.clear();
        col.clear();
        const auto &at = r.slot;
        for (size_t j = 0; j < size_t(r.n); ++j)
            if (at[j] >= 0)
                row.push_back(at[j]), col.push_back(at[j]);
        for (size_t j = 0; j < size_t(r.n); ++j)
            for (int p = r.q.start[j]; p < r.q.start[j + 1]; ++p)
                if (size_t(r.q.index[size_t(p)]) != j)
                    row.push_back(at[size_t(r.q.index[size_t(p)])]), col.push_back(at[j]);
        for (size_t j = 0; j < size_t(r.n); ++j)
            if (at[j] >= 0)
                for (int p = r.astart[j]; p < r.astart[j + 1]; ++p)
                    row.push_back(at[size_t(r.n + r.aindex[size_t(p)])]), col.push_back(at[j]);
        for (size_t i = 0; i < size_t(r.m); ++i)
            row.push_back(at[size_t(r.n) + i]), col.push_back(at[size_t(r.n) + i]);
    }

    void start();
    // The mean product s z of the iterate.
    double start_mu() const
    {
        double sum = 0.0;
        for (size_t v = 0; v < x.size(); ++v) {
            if (has_lo(v))
                sum += (x[v] - r_.lo[v]) * zl[v];
            if (has_up(v))
                sum += (r_.up[v] - x[v]) * zu[v];
        }
        return bounded > 0 ? sum / bounded : 0.0;
    }
    // A start from an earlier iterate (over the same variables) for a problem with other
    // values: the columns moved inside their new bounds, the rows' activities taken anew
    // there; each bound's slack and multiplier kept where their product is at least mu0,
    // else the smaller of the two raised until it is (the slack by moving the variable off
    // the bound, by at most half its range).
    void warm(std::vector<double> x0, std::vector<double> y0, const std::vector<double> &zl0,
              const std::vector<double> &zu0, double mu0);
    // Every finite bound is either active (its slack within kActive, relative) or carries a
    // negligible multiplier.
    bool sharp() const
    {
        const double zero = 1e-9 * dscale;
        for (size_t v = 0; v < x.size(); ++v) {
            if (has_lo(v) && x[v] - r_.lo[v] > kActive * std::max(1.0, std::fabs(r_.lo[v])) &&
                zl[v] > zero)
                return false;
            if (has_up(v) && r_.up[v] - x[v] > kActive * std::max(1.0, std::fabs(r_.up[v])) &&
                zu[v] > zero)
                return false;
        }
        return true;
    }
    // One predictor-corrector step; false when the system could not be solved.
    bool step();
    void residuals();

    std::vector<double> x, y, zl, zu;  // x over the n + m variables (w after the columns)
    std::vector<double> rd, rp;        // dual residual (n + m), primal residual (m)
    double mu = 0.0, pinf = 0.0, dinf = 0.0, gap = 0.0, pobj = 0.0;
    int bounded = 0;                      // finite bounds
    double last_ap = 0.0, last_ad = 0.0;  // the last step's lengths (primal, dual)
    double pscale = 1.0, dscale = 1.0;

private:
    const Reduced &r_;
    SparseLdl &ldl_;
    void flag_bounds();
    void prepare();  // scales and the work vectors of the factorizations
    bool has_lo(size_t v) const { return lo_[v] != 0; }
    bool has_up(size_t v) const { return up_[v] != 0; }
    bool row_equality(size_t v) const { return v >= size_t(r_.n) && r_.equality[v - size_t(r_.n)]; }
    void factor();
    // The direction into dx_, dy_, dzl_, dzu_, and the longest steps in [0, 1] along it that
    // keep the slacks (ap) and the bound duals (ad) positive; false when it is not finite.
    bool direction(const std::vector<double> &rcl, const std::vector<double> &rcu, double &ap,
                   double &ad);
    void kkt_multiply(const std::vector<double> &v, std::vector<double> &out) const;
    // x = the regularized system's inverse times b (over the n + m variables; x may be b).
    void solve_system(const std::vector<double> &b, std::vector<double> &x);

    // Whether variable v has a finite lower (upper) bound that is not an equality row's.
    std::vector<char> lo_, up_;
    double residual_ = 0.0;     // the largest primal or dual residual (unscaled)
    std::vector<double> diag_;  // D over the n + m variables
    // 1 / the slacks of the lower and upper bounds (0 without one), 1 / D of the rows (0 for an
    // equality row), set with D at each factorization.
    std::vector<double> il_, iu_, row_inv_;
    // Work vectors of the iterations, kept from one to the next: of this size, fresh ones
    // would come from the system and be zeroed page by page every time.
    std::vector<double> rcl_, rcu_, xi_, qdiag_;
    mutable std::vector<double> qv_;
    std::vector<double> value_;
    std::vector<signed char> sign_;
    std::vector<double> dx_, dy_, dzl_, dzu_, rhs_, sol_, res_;
    std::vector<double> inv_lone_;  // 1 / (D + rho) of the eliminated columns
    std::vector<double> packed_;    // the right-hand side in the factor's order
    std::vector<int> order_;        // each variable's place there (-1: eliminated)
    // The solve's error over the right-hand side's size at the first check of a direction by
    // this factorization (-1: none yet).
    double error_ratio_ = -1.0;
};

void Iterations::flag_bounds()
{
    const size_t nv = size_t(r_.n + r_.m);
    lo_.assign(nv, 0);
    up_.assign(nv, 0);
    bounded = 0;
    for (size_t v = 0; v < nv; ++v) {
        lo_[v] = finite(r_.lo[v]) && !row_equality(v);
        up_[v] = finite(r_.up[v]) && !row_equality(v);
        bounded += lo_[v] + up_[v];
    }
}

void Iterations::start()
{
    const size_t nv = size_t(r_.n + r_.m);
    flag_bounds();
    x.assign(nv, 0.0);
    // Columns: 0 moved inside its bounds; rows: their activity there, moved likewise.
    // (Further inside, the products s z start larger and take more iterations to come
    // down; much closer, the start is too near the boundary to tell an infeasible
    // problem by its diverging duals.)
    auto inside = [&](size_t v, double t) {
        const double lo = r_.lo[v], up = r_.up[v];
        if (finite(lo) && finite(up)) {
            const double margin = std::min(kStartMargin, 0.5 * (up - lo));
            return std::min(std::max(t, lo + margin), up - margin);
        }
        if (finite(lo))
            return std::max(t, lo + kStartMargin);
        if (finite(up))
            return std::min(t, up - kStartMargin);
        return t;
    };
    const size_t n = size_t(r_.n);
    for (size_t j = 0; j < n; ++j)
        x[j] = inside(j, 0.0);
    for (size_t j = 0; j < n; ++j)
        for (int p = r_.astart[j]; p < r_.astart[j + 1]; ++p)
            x[n + size_t(r_.aindex[size_t(p)])] += r_.aval[size_t(p)] * x[j];
    for (size_t v = n; v < nv; ++v)
        x[v] = row_equality(v) ? 0.0 : inside(v, x[v]);
    y.assign(size_t(r_.m), 0.0);
    zl.assign(nv, 0.0);
    zu.assign(nv, 0.0);
    // Bound duals that take up the gradient at the start (y = 0), then shifted by one amount
    // so that the products s z are of one size (Mehrotra's balancing of the start).
    std::vector<double> g(r_.c);
    g.resize(nv, 0.0);
    add_qx(r_.q, x, g);
    double sz = 0.0, ssum = 0.0;
    for (size_t v = 0; v < nv; ++v) {
        if (has_lo(v)) {
            zl[v] = std::max(g[v], 0.0);
            sz += zl[v] * (x[v] - r_.lo[v]);
            ssum += x[v] - r_.lo[v];
        }
        if (has_up(v)) {
            zu[v] = std::max(-g[v], 0.0);
            sz += zu[v] * (r_.up[v] - x[v]);
            ssum += r_.up[v] - x[v];
        }
    }
    const double shift = bounded > 0 ? std::max(1.0, 0.5 * sz / std::max(ssum, 1e-12)) : 0.0;
    for (size_t v = 0; v < nv; ++v) {
        if (has_lo(v))
            zl[v] += shift;
        if (has_up(v))
            zu[v] += shift;
    }
    prepare();
}

void Iterations::warm(std::vector<double> x0, std::vector<double> y0,
                      const std::vector<double> &zl0, const std::vector<double> &zu0, double mu0)
{
    const size_t nv = size_t(r_.n + r_.m);
    flag_bounds();
    const size_t n = size_t(r_.n);
    x = std::move(x0);
    y = std::move(y0);
    zl.assign(nv, 0.0);
    zu.assign(nv, 0.0);
    auto shift = [&](size_t v) {
        const double lo = r_.lo[v], up = r_.up[v];
        const bool l = has_lo(v), u = has_up(v);
        if (!l && !u)
            return;
        // The room each side wants: its old slack, or mu0 over its multiplier if more.
        const double half = l && u ? 0.5 * (up - lo) : KRVN_INFINITY;
        const double cap = std::min(half, kStartMargin * std::max(1.0, std::fabs(x[v])));
        const double want_l = l ? std::min(cap, mu0 / std::max(zl0[v], 1e-300)) : 0.0;
        const double want_u = u ? std::min(cap, mu0 / std::max(zu0[v], 1e-300)) : 0.0;
        double t = x[v];
        if (l)
            t = std::max(t, lo + want_l);
        if (u)
            t = std::min(t, up - want_u);
        x[v] = t;
        if (l)
            zl[v] = std::max(zl0[v], mu0 / (t - lo));
        if (u)
            zu[v] = std::max(zu0[v], mu0 / (up - t));
    };
    for (size_t j = 0; j < n; ++j)
        shift(j);
    // The rows' activities at the columns (the rows changed), then moved likewise (an
    // equality row has none: 0, as in start()).
    std::fill(x.begin() + long(n), x.end(), 0.0);
    for (size_t j = 0; j < n; ++j)
        for (int p = r_.astart[j]; p < r_.astart[j + 1]; ++p)
            x[n + size_t(r_.aindex[size_t(p)])] += r_.aval[size_t(p)] * x[j];
    for (size_t v = n; v < nv; ++v) {
        if (row_equality(v))
            x[v] = 0.0;
        shift(v);
    }
    prepare();
}

void Iterations::prepare()
{
    const size_t nv = size_t(r_.n + r_.m);
    double b = 0.0;
    for (size_t v = size_t(r_.n); v < nv; ++v)
        for (double d : {r_.lo[v], r_.up[v]})
            if (finite(d))
                b = std::max(b, std::fabs(d));
    pscale = 1.0 + b;
    dscale = 1.0 + max_abs(r_.c);
    diag_.assign(nv, 0.0);
    qdiag_.assign(size_t(r_.n), 0.0);  // Q's diagonal, for every factorization
    for (size_t j = 0; j < size_t(r_.n); ++j)
        for (int p = r_.q.start[j]; p < r_.q.start[j + 1]; ++p)
            if (size_t(r_.q.index[size_t(p)]) == j)
                qdiag_[j] += r_.q.value[size_t(p)];
    il_.assign(nv, 0.0);
    iu_.assign(nv, 0.0);
    row_inv_.assign(size_t(r_.m), 0.0);
    sign_.assign(size_t(r_.system), 1);
    for (size_t j = 0; j < size_t(r_.n); ++j)
        if (r_.slot[j] >= 0)
            sign_[size_t(r_.slot[j])] = -1;
    order_.resize(r_.slot.size());
    for (size_t v = 0; v < r_.slot.size(); ++v)
        order_[v] = r_.slot[v] >= 0 ? ldl_.position(r_.slot[v]) : -1;
    // The system's values in the order of pattern(): the diagonals (set by each factor()),
    // then -Q below the diagonal and A.
    const size_t n = size_t(r_.n);
    value_.clear();
    value_.reserve(size_t(r_.system) + r_.q.index.size() + r_.aindex.size());
    for (size_t j = 0; j < n; ++j)
        if (r_.slot[j] >= 0)
            value_.push_back(0.0);
    for (size_t j = 0; j < n; ++j)
        for (int p = r_.q.start[j]; p < r_.q.start[j + 1]; ++p)
            if (size_t(r_.q.index[size_t(p)]) != j)
                value_.push_back(-r_.q.value[size_t(p)]);
    for (size_t j = 0; j < n; ++j)
        if (r_.slot[j] >= 0)
            value_.insert(value_.end(), r_.aval.begin() + r_.astart[j],
                          r_.aval.begin() + r_.astart[j + 1]);
    value_.resize(value_.size() + size_t(r_.m), 0.0);
}

void Iterations::residuals()
{
    const size_t n = size_t(r_.n), nv = size_t(r_.n + r_.m);
    rd.resize(nv);
    rp.assign(size_t(r_.m), 0.0);
    std::vector<double> &qx = qv_;
    qx.assign(n, 0.0);
    add_qx(r_.q, x, qx);
    pobj = 0.0;
    for (size_t j = 0; j < n; ++j) {
        const double xj = x[j];
        double d = r_.c[j] + qx[j];
        pobj += (r_.c[j] + 0.5 * qx[j]) * xj;
        for (int p = r_.astart[j]; p < r_.astart[j + 1]; ++p) {
            const size_t i = size_t(r_.aindex[size_t(p)]);
            d -= r_.aval[size_t(p)] * y[i];
            rp[i] -= r_.aval[size_t(p)] * xj;
        }
        rd[j] = d;
    }
    for (size_t i = 0; i < size_t(r_.m); ++i) {
        const size_t v = n + i;
        rp[i] += r_.equality[i] ? r_.lo[v] : x[v];
        rd[v] = r_.equality[i] ? 0.0 : y[i];
    }
    double comp = 0.0;
    for (size_t v = 0; v < nv; ++v) {
        rd[v] += zu[v] - zl[v];
        if (has_lo(v))
            comp += (x[v] - r_.lo[v]) * zl[v];
        if (has_up(v))
            comp += (r_.up[v] - x[v]) * zu[v];
    }
    mu = bounded > 0 ? comp / bounded : 0.0;
    pinf = max_abs(rp) / pscale;
    dinf = max_abs(rd) / dscale;
    residual_ = std::max(pinf * pscale, dinf * dscale);
    // Relative to the objective's value, its constant included (the value a caller sees).
    gap = comp / (1.0 + std::fabs(pobj + r_.objconst));
}

void Iterations::factor()
{
    const size_t n = size_t(r_.n), nv = size_t(r_.n + r_.m);
    error_ratio_ = -1.0;
    for (size_t v = 0; v < nv; ++v) {
        il_[v] = has_lo(v) ? 1.0 / (x[v] - r_.lo[v]) : 0.0;
        iu_[v] = has_up(v) ? 1.0 / (r_.up[v] - x[v]) : 0.0;
        diag_[v] = zl[v] * il_[v] + zu[v] * iu_[v];
    }
    for (size_t i = 0; i < size_t(r_.m); ++i)
        row_inv_[i] = r_.equality[i] ? 0.0 : 1.0 / diag_[n + i];
    // (Q's and A's entries, between the diagonals, stay as prepare() put them.)
    const std::vector<double> &qdiag = qdiag_;
    size_t t = 0;
    for (size_t j = 0; j < n; ++j)
        if (r_.slot[j] >= 0)
            value_[t++] = -(qdiag[j] + diag_[j] + kPrimalReg);
    const size_t rows_at = value_.size() - size_t(r_.m);
    for (size_t i = 0; i < size_t(r_.m); ++i)
        value_[rows_at + i] = row_inv_[i] + kDualReg;
    // An eliminated column j of row i: -(D_j + rho) x_j + a y_i = b_j, so x_j = (a y_i - b_j)
    // / (D_j + rho), and a^2 / (D_j + rho) joins row i's diagonal.
    inv_lone_.resize(r_.lone.size());
    for (size_t k = 0; k < r_.lone.size(); ++k) {
        const size_t j = size_t(r_.lone[k]);
        const int p = r_.astart[j];
        const double a = r_.aval[size_t(p)], e = 1.0 / (diag_[j] + kPrimalReg);
        inv_lone_[k] = e;
        value_[rows_at + size_t(r_.aindex[size_t(p)])] += a * a * e;
    }
    ldl_.factor(value_, sign_, kTinyPivot);
}

// out = K v with the unregularized K = [-(Q + D) A'; A E].
void Iterations::kkt_multiply(const std::vector<double> &v, std::vector<double> &out) const
{
    const size_t n = size_t(r_.n), m = size_t(r_.m);
    out.resize(n + m);
    for (size_t i = 0; i < m; ++i)  // (row_inv_ is 0 for an equality row)
        out[n + i] = v[n + i] * row_inv_[i];
    std::vector<double> &qv = qv_;
    qv.assign(n, 0.0);
    add_qx(r_.q, v, qv);
    for (size_t j = 0; j < n; ++j) {
        const double vj = v[j];
        double o = -qv[j] - diag_[j] * vj;
        for (int p = r_.astart[j]; p < r_.astart[j + 1]; ++p) {
            const size_t i = size_t(r_.aindex[size_t(p)]);
            o += r_.aval[size_t(p)] * v[n + i];
            out[n + i] += r_.aval[size_t(p)] * vj;
        }
        out[j] = o;
    }
}

void Iterations::solve_system(const std::vector<double> &b, std::vector<double> &x)
{
    const size_t n = size_t(r_.n), nv = b.size();
    packed_.resize(size_t(r_.system));
    for (size_t v = 0; v < nv; ++v)
        if (order_[v] >= 0)
            packed_[size_t(order_[v])] = b[v];
    for (size_t k = 0; k < r_.lone.size(); ++k) {
        const size_t j = size_t(r_.lone[k]);
        const int p = r_.astart[j];
        const size_t row = size_t(order_[n + size_t(r_.aindex[size_t(p)])]);
        packed_[row] += r_.aval[size_t(p)] * inv_lone_[k] * b[j];
    }
    ldl_.solve_in_order(packed_);
    x.resize(nv);  // (x may be b: b[j] of an eliminated column is read before x[j] is set)
    for (size_t v = 0; v < nv; ++v)
        if (order_[v] >= 0)
            x[v] = packed_[size_t(order_[v])];
    for (size_t k = 0; k < r_.lone.size(); ++k) {
        const size_t j = size_t(r_.lone[k]);
        const int p = r_.astart[j];
        x[j] = inv_lone_[k] * (r_.aval[size_t(p)] * x[n + size_t(r_.aindex[size_t(p)])] - b[j]);
    }
}

// The Newton direction for complementarity targets rcl, rcu (s z + ds z + s dz = s z + rc).
bool Iterations::direction(const std::vector<double> &rcl, const std::vector<double> &rcu,
                           double &ap, double &ad)
{
    const size_t n = size_t(r_.n), m = size_t(r_.m), nv = n + m;
    // (Vectors filled whole are resized, not cleared first: every pass over them counts once
    // they outgrow the caches.)
    // xi = -rd + rcl / s_l - rcu / s_u: the columns' right-hand side is -xi, the rows' takes
    // theirs (kept for the rows' steps) over D.
    std::vector<double> &xi = xi_;
    xi.resize(m);
    rhs_.resize(nv);
    for (size_t j = 0; j < n; ++j)
        rhs_[j] = rd[j] - rcl[j] * il_[j] + rcu[j] * iu_[j];
    for (size_t i = 0; i < m; ++i) {
        const size_t v = n + i;
        xi[i] = -rd[v] + rcl[v] * il_[v] - rcu[v] * iu_[v];
        rhs_[v] = rp[i] + xi[i] * row_inv_[i];
    }
    solve_system(rhs_, sol_);
    // The solve's error moves the next iterate's residuals by as much: small beside the
    // residuals the step is to remove, it is left (an inexact Newton step). Its size is
    // checked unless the first check of this factorization, scaled to this right-hand side,
    // put it a thousand times below that (the corrector after the predictor).
    const double size = max_abs(rhs_);
    const double allowed = std::max(1e-10 * (1.0 + size), 1e-3 * residual_);
    const bool checked = error_ratio_ >= 0 && error_ratio_ * size <= 1e-3 * allowed;
    for (int k = 0; k < kRefinements && !checked; ++k) {
        kkt_multiply(sol_, res_);
        for (size_t t = 0; t < nv; ++t)
            res_[t] = rhs_[t] - res_[t];
        const double error = max_abs(res_);
        if (error_ratio_ < 0)
            error_ratio_ = error / std::max(size, 1e-300);
        if (error <= allowed)
            break;
        solve_system(res_, res_);
        for (size_t t = 0; t < nv; ++t)
            sol_[t] += res_[t];
    }
    dy_.assign(sol_.begin() + long(n), sol_.end());
    std::swap(dx_, sol_);  // the columns' steps in place; the rows' set from their duals'
    for (size_t i = 0; i < m; ++i)
        dx_[n + i] = (xi[i] - dy_[i]) * row_inv_[i];
    dzl_.resize(nv);
    dzu_.resize(nv);
    // The longest steps in [0, 1] that keep the slacks (ap) and the bound duals (ad)
    // positive, in the same pass.
    ap = ad = 1.0;
    bool finite = true;
    for (size_t v = 0; v < nv; ++v) {
        const double d = dx_[v];
        dzl_[v] = (rcl[v] - zl[v] * d) * il_[v];
        dzu_[v] = (rcu[v] + zu[v] * d) * iu_[v];
        finite = finite && std::isfinite(d);
        if (has_lo(v)) {
            if (d < 0)
                ap = std::min(ap, -(x[v] - r_.lo[v]) / d);
            if (dzl_[v] < 0)
                ad = std::min(ad, -zl[v] / dzl_[v]);
        }
        if (has_up(v)) {
            if (d > 0)
                ap = std::min(ap, (r_.up[v] - x[v]) / d);
            if (dzu_[v] < 0)
                ad = std::min(ad, -zu[v] / dzu_[v]);
        }
    }
    for (double d : dy_)
        finite = finite && std::isfinite(d);
    return finite;
}

bool Iterations::step()
{
    const size_t nv = x.size();
    factor();
    std::vector<double> &rcl = rcl_, &rcu = rcu_;
    rcl.resize(nv);
    rcu.resize(nv);
    for (size_t v = 0; v < nv; ++v) {
        rcl[v] = has_lo(v) ? -(x[v] - r_.lo[v]) * zl[v] : 0.0;
        rcu[v] = has_up(v) ? -(r_.up[v] - x[v]) * zu[v] : 0.0;
    }
    const bool curved = r_.curved;
    double ap, ad;
    bool finite = direction(rcl, rcu, ap, ad);
    if (curved)
        ap = ad = std::min(ap, ad);
    double mu_aff = 0.0;
    for (size_t v = 0; v < nv; ++v) {
        if (has_lo(v))
            mu_aff += (x[v] - r_.lo[v] + ap * dx_[v]) * (zl[v] + ad * dzl_[v]);
        if (has_up(v))
            mu_aff += (r_.up[v] - x[v] - ap * dx_[v]) * (zu[v] + ad * dzu_[v]);
    }
    if (bounded > 0) {
        mu_aff /= bounded;
        const double sigma = mu > 0 ? std::min(1.0, std::pow(mu_aff / mu, 3.0)) : 0.0;
        for (size_t v = 0; v < nv; ++v) {
            if (has_lo(v))
                rcl[v] += sigma * mu - dx_[v] * dzl_[v];
            if (has_up(v))
                rcu[v] += sigma * mu + dx_[v] * dzu_[v];
        }
        finite = direction(rcl, rcu, ap, ad);
    }
    if (!finite)
        return false;
    // The fraction of the way to the boundary: 0.995, closer to 1 as the relative gap
    // closes (a fixed fraction would cut every residual by at most 200 per iteration).
    const double tau = std::max(0.995, 1.0 - gap);
    if (curved)
        ap = ad = std::min(ap, ad);
    ap = std::min(1.0, tau * ap);
    ad = std::min(1.0, tau * ad);
    last_ap = ap, last_ad = ad;
    for (size_t v = 0; v < nv; ++v) {
        x[v] += ap * dx_[v];
        zl[v] += ad * dzl_[v];
        zu[v] += ad * dzu_[v];
    }
    for (size_t i = 0; i < y.size(); ++i)
        y[i] += ad * dy_[i];
    return true;
}

// Output vectors over the original problem from the reduced iterate.
void fill_output(const SolveInput &in, const Reduced &r, const Iterations &it, SolveOutput &out)
{
    const size_t nc = size_t(in.ncols), nr = size_t(in.nrows);
    out.x.assign(nc, 0.0);
    for (size_t j = 0; j < nc; ++j)
        out.x[j] = r.col_of[j] >= 0 ? it.x[size_t(r.col_of[j])] : r.fixed_value[j];
    out.dual.assign(nr, 0.0);
    for (size_t i = 0; i < nr; ++i)
        if (r.row_of[i] >= 0)
            out.dual[i] = r.sense * it.y[size_t(r.row_of[i])];
    const LowerTriangle &q = *r.full_q;
    // Reduced costs, activities and objective at out.x.
    double obj = 0.0;
    auto at_x = [&] {
        out.redcost.assign(in.obj.begin(), in.obj.end());
        add_qx(q, out.x, out.redcost);
        out.activity.assign(nr, 0.0);
        obj = in.objconst;
        for (size_t j = 0; j < nc; ++j) {
            const double xj = out.x[j];
            double rc = out.redcost[j];
            obj += 0.5 * (in.obj[j] + rc) * xj;
            for (int64_t p = in.colstart[j]; p < in.colstart[j + 1]; ++p) {
                const size_t i = size_t(in.rowind[size_t(p)]);
                out.activity[i] += in.val[size_t(p)] * xj;
                rc -= in.val[size_t(p)] * out.dual[i];
            }
            out.redcost[j] = rc;
        }
    };
    at_x();

    // The active set at the answer as statuses: a side within kActive (relative) is active,
    // a value between its sides basic; with both sides active (a fixed column, an equality
    // row) the multiplier's sign names the side. A column at an active side is put on it
    // exactly, as a vertex method leaves it.
    auto status = [&](double v, double lo, double up, double multiplier) {
        const bool at_lo = finite(lo) && v - lo <= kActive * std::max(1.0, std::fabs(lo));
        const bool at_up = finite(up) && up - v <= kActive * std::max(1.0, std::fabs(up));
        if (at_lo && at_up)
            return multiplier < 0 ? int(kBasisUpper) : int(kBasisLower);
        return at_lo ? int(kBasisLower) : at_up ? int(kBasisUpper) : int(kBasisBasic);
    };
    // The moves add up in a row of many such columns; when they leave a row violated, the
    // columns stay where the iterations put them (their statuses still name the side).
    const std::vector<double> interior = out.x;
    out.colstat.resize(nc);
    bool moved = false;
    for (size_t j = 0; j < nc; ++j) {
        out.colstat[j] = status(out.x[j], in.lb[j], in.ub[j], r.sense * out.redcost[j]);
        const double side = out.colstat[j] == kBasisLower   ? in.lb[j]
                            : out.colstat[j] == kBasisUpper ? in.ub[j]
                                                            : out.x[j];
        moved = moved || side != out.x[j];
        out.x[j] = side;
    }
    if (moved) {
        at_x();
        for (size_t i = 0; i < nr; ++i)
            if (row_violated(in, int(i), out.activity[i], kRowCheck)) {
                out.x = interior;
                at_x();
                break;
            }
    }
    out.rowstat.resize(nr);
    out.slack.resize(nr);
    for (size_t i = 0; i < nr; ++i) {
        double lo, up;
        row_limits(in, int(i), lo, up);
        out.rowstat[i] = status(out.activity[i], lo, up, r.sense * out.dual[i]);
        out.slack[i] = row_rhs(in, int(i)) - out.activity[i];
    }
    out.objval = out.lp_objval = out.best_bound = obj;
    out.has_x = out.has_duals = out.has_basis = true;
}

// How a run of iterations ended.
struct Run {
    int status = -1;  // kLpOptimal, kLpInfeas, or -1 stopped
    int stop = kStopIterLimit;
    int iterations = 0;
};

// Iterates from it's start until it converges, a verdict or a limit, or until a step
// shorter than `shortest` (then stopped, kStopNone).
template <class Clock>
Run iterate(Iterations &it, double time_limit, const Clock &elapsed, double shortest = 0.0)
{
    Run run;
    int polish = 0;
    for (int k = 0;; ++k) {
        it.residuals();
        if (!std::isfinite(it.pinf) || !std::isfinite(it.dinf) || !std::isfinite(it.gap)) {
            run.stop = kStopNone;
            break;
        }
        // Converged; then a few more steps while a bound is left neither active nor free of
        // its multiplier (a small multiplier keeps its slack at mu / z, far from the bound a
        // vertex method would put the column on).
        const bool converged =
            it.pinf <= kTolerance && it.dinf <= kTolerance && it.gap <= kTolerance;
        if (converged && (polish >= kPolishSteps || it.sharp())) {
            run.status = kLpOptimal;
            break;
        }
        if (converged)
            ++polish;
        // Duals growing without bound while the rows stay violated: no feasible point.
        if (k >= 10 && it.pinf > 1e-6 &&
            std::max({max_abs(it.y), max_abs(it.zl), max_abs(it.zu)}) > 1e10 * it.dscale) {
            run.status = kLpInfeas;
            break;
        }
        // Columns growing without bound while their costs stay met: no finite minimum (or
        // one too far away to report).
        if (max_abs(it.x) > 1e15) {
            run.stop = kStopNone;
            break;
        }
        if (converged && (k >= kMaxIterations || (time_limit > 0 && elapsed() >= time_limit))) {
            run.status = kLpOptimal;
            break;
        }
        if (k >= kMaxIterations)
            break;
        if (time_limit > 0 && elapsed() >= time_limit) {
            run.stop = kStopTimeLimit;
            break;
        }
        run.iterations = k + 1;
        if (!it.step()) {  // (the iterate is left as it was)
            if (converged)
                run.status = kLpOptimal;
            run.stop = kStopNone;
            break;
        }
        if (std::min(it.last_ap, it.last_ad) < shortest) {
            run.stop = kStopNone;
            break;
        }
    }
    return run;
}

}  // namespace

bool QpIpm::accepts(const SolveInput &in)
{
    if (!in.sos.empty() || !in.indicators.empty() || in.ncols == 0)
        return false;
    if (!in.coltype.empty())
        for (char t : in.coltype)
            if (t != 'C')
                return false;
    if (in.colstart.size() != size_t(in.ncols) + 1)
        return false;  // matrix left with its source
    for (int j = 0; j < in.ncols; ++j) {
        if (!(in.lb[size_t(j)] <= in.ub[size_t(j)]) || in.lb[size_t(j)] >= KRVN_INFINITY ||
            in.ub[size_t(j)] <= -KRVN_INFINITY)
            return false;
        if (in.colstart[size_t(j) + 1] - in.colstart[size_t(j)] > kDenseCount)
            return false;
    }
    // A few dense rows (an objective moved into a row) keep the factor sparse; more do not.
    std::vector<int> count(size_t(in.nrows), 0);
    int dense_rows = 0;
    for (int i : in.rowind)
        if (++count[size_t(i)] == kDenseCount + 1 && ++dense_rows > kDenseRows)
            return false;
    for (int i = 0; i < in.nrows; ++i) {
        double lo, up;
        row_limits(in, i, lo, up);
        if (lo > up)
            return false;
    }
    std::vector<int> qcount(size_t(in.ncols), 0);
    for (size_t k = 0; k < in.qval.size(); ++k)
        for (int j : {in.qcol1[k], in.qcol2[k]})
            if (++qcount[size_t(j)] > kDenseCount)
                return false;
    return true;
}

SolveOutput QpIpm::solve(const SolveInput &in, double time_limit)
{
    const auto began = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    };
    SolveOutput out;
    out.optimize_type = kOptimizeLp;
    out.mip_status = kMipNotLoaded;
    Reduced r = reduce(in, hessian_);
    // The expected Hessian entries over the reduced columns (-1: a column fixed or unknown),
    // made again when the columns fixed change.
    if (!expected_made_ || expected_col_of_ != r.col_of) {
        auto var = [&](int c) { return c >= 0 && c < in.ncols ? r.col_of[size_t(c)] : -1; };
        expected_.clear();
        for (size_t k = 0; k < expect_col1_.size() && k < expect_col2_.size(); ++k)
            expected_.emplace_back(var(expect_col1_[k]), var(expect_col2_[k]));
        // Their columns stay in the system, so that the linear and the curved problems share
        // its layout.
        keep_.clear();
        for (const auto &[va, vb] : expected_)
            for (const int v : {va, vb})
                if (v >= 0) {
                    keep_.resize(size_t(r.n), 0);
                    keep_[size_t(v)] = 1;
                }
        expected_col_of_ = r.col_of;
        expected_made_ = true;
    }
    const std::vector<std::pair<int, int>> &expected = expected_;
    plan_system(r, keep_);
    // The system's pattern follows from its layout and the patterns of A and Q: the same as
    // the last problem's, the factor's pattern stays as it is.
    if (analyses_ > 0 && ldl_.size() == r.system && shape_.slot == r.slot &&
        shape_.astart == r.astart && shape_.aindex == r.aindex && shape_.qstart == r.q.start &&
        shape_.qindex == r.q.index)
        ++reuses_;
    else {
        std::vector<int> row, col;
        Iterations::pattern(r, row, col);
        if (row == key_row_ && col == key_col_ && ldl_.size() == r.system)
            ++reuses_;
        else if (analyses_ > 0 && 10 * row.size() >= 9 * analysed_entries_ &&
                 ldl_.reslot(r.system, row, col)) {
            // Within the analysed pattern and nearly all of it (a coefficient that came out 0
            // this time); a much smaller pattern is analysed anew, for its own smaller factor.
            key_row_ = std::move(row);
            key_col_ = std::move(col);
            ++reuses_;
        }
        else {
            // A linear problem's analysis covers the Hessian entries expected later (its own
            // entries then take their places in it).
            std::vector<int> arow = row, acol = col;
            if (r.q.index.empty())
                for (const auto &[va, vb] : expected)
                    if (va >= 0 && vb >= 0 && va != vb) {
                        const int sa = r.slot[size_t(va)], sb = r.slot[size_t(vb)];
                        arow.push_back(std::max(sa, sb)), acol.push_back(std::min(sa, sb));
                    }
            ldl_.analyse(r.system, arow, acol);
            if (arow.size() != row.size())
                ldl_.reslot(r.system, row, col);
            analysed_entries_ = arow.size();
            key_row_ = std::move(row);
            key_col_ = std::move(col);
            ++analyses_;
        }
        shape_.slot = r.slot;
        shape_.astart = r.astart;
        shape_.aindex = r.aindex;
        shape_.qstart = r.q.start;
        shape_.qindex = r.q.index;
    }
    Iterations it(r, ldl_);
    // (A linear problem's answer, a vertex, is no start for a curved one: its minimum lies
    // off the vertices, and the iterations would first have to leave the vertex's faces.)
    const bool curved = r.curved;
    const bool warm = warm_ && !last_.x.empty() && last_.col_of == r.col_of &&
                      last_.row_of == r.row_of && (last_.curved || !curved);
    if (warm) {
        // The last answer's columns measured from the new origin (an origin's missing
        // entries are 0).
        std::vector<double> x0 = std::move(last_.x);
        auto at = [](const std::vector<double> &v, size_t j) { return j < v.size() ? v[j] : 0.0; };
        for (size_t j = 0; j < r.col_of.size(); ++j)
            if (r.col_of[j] >= 0)
                x0[size_t(r.col_of[j])] += at(last_.origin, j) - at(origin_, j);
        it.warm(std::move(x0), std::move(last_.y), last_.zl, last_.zu, kWarmProducts * cold_mu_);
    }
    else {
        it.start();
        cold_mu_ = it.start_mu();
    }
    // (A run from the last answer gives up at its first short step.)
    Run run = iterate(it, time_limit, elapsed, warm ? kWarmStep : 0.0);
    int status = run.status, stop = run.stop, it_count = run.iterations;
    auto check = [&] {
        if (status != kLpOptimal)
            return;
        fill_output(in, r, it, out);
        // The answer as the original rows see it (fixed columns put back, free rows too).
        for (int i = 0; i < in.nrows && status == kLpOptimal; ++i)
            if (row_violated(in, i, out.activity[size_t(i)], kRowCheck))
                status = -1;
    };
    check();
    if (warm && status != kLpOptimal && stop != kStopTimeLimit) {
        // Not solved from the last answer: solved from the usual start.
        it.start();
        run = iterate(it, time_limit, elapsed);
        status = run.status, stop = run.stop, it_count += run.iterations;
        check();
    }
    if (status == kLpOptimal && warm_) {
        last_.col_of = r.col_of;
        last_.row_of = r.row_of;
        last_.origin = origin_;
        last_.curved = curved;
        // (The iterate is not read again.)
        std::swap(last_.x, it.x);
        std::swap(last_.y, it.y);
        std::swap(last_.zl, it.zl);
        std::swap(last_.zu, it.zu);
    }
    else
        last_.x.clear();
    out.solve_time = elapsed();
    out.barrier_iterations = it_count;
    if (status == kLpOptimal) {
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolOptimal;
        out.lp_status = kLpOptimal;
    }
    else if (status == kLpInfeas) {
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolInfeasible;
        out.lp_status = kLpInfeas;
    }
    else {
        out = SolveOutput();
        out.optimize_type = kOptimizeLp;
        out.barrier_iterations = it_count;
        out.solve_time = elapsed();
        // Numerical trouble is a failure; a limit a stop.
        out.solve_status = stop == kStopNone ? kSolveFailed : kSolveStopped;
        out.stop_reason = stop;
        out.lp_status = kLpUnfinished;
    }
    return out;
}

}  // namespace krvn
