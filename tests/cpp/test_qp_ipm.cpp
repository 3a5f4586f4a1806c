// The sparse LDL' factorization and the interior-point QP method of the solve engine: solves
// of quasi-definite systems checked by their residuals, QPs solved by hand, and random convex
// QPs checked by the optimality conditions (computed here from the data) and against the
// backend's QP solver.
#include "solve/backend.h"
#include "solve/min_degree.h"
#include "solve/qp_ipm.h"
#include "solve/sparse_ldl.h"
#include "solve/status.h"
#include "solve/triangle_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace krvn;

namespace {

constexpr double kInf = 1e20;

struct Lcg {
    uint64_t s;
    double uniform()  // in [0, 1)
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double(s >> 11) * (1.0 / 9007199254740992.0);
    }
    int below(int n) { return int(uniform() * n); }
};

TEST(SparseLdl, QuasiDefiniteSystemsSolvedToSmallResiduals)
{
    for (uint64_t seed : {3u, 11u, 29u}) {
        for (int refactor = 0; refactor < 2; ++refactor) {
            Lcg rng{seed + uint64_t(refactor)};
            const int n = 25, m = 15, size = n + m;
            // [-(P) A'; A E] with P, E positive diagonals plus a few couplings in P.
            std::vector<int> row, col;
            std::vector<double> val;
            std::vector<signed char> sign(size_t(size), 1);
            std::vector<std::vector<double>> dense(size_t(size), std::vector<double>(size, 0.0));
            auto add = [&](int i, int j, double v) {
                row.push_back(i), col.push_back(j), val.push_back(v);
                dense[size_t(i)][size_t(j)] += v;
                if (i != j)
                    dense[size_t(j)][size_t(i)] += v;
            };
            for (int j = 0; j < n; ++j) {
                add(j, j, -(1.0 + 3.0 * rng.uniform()));
                sign[size_t(j)] = -1;
            }
            for (int j = 0; j + 1 < n; j += 2)
                add(j + 1, j, 0.3 * rng.uniform());
            for (int k = 0; k < 60; ++k)
                add(n + rng.below(m), rng.below(n), 2.0 * rng.uniform() - 1.0);
            for (int i = 0; i < m; ++i)
                add(n + i, n + i, i % 3 == 0 ? 1e-3 : rng.uniform());
            SparseLdl ldl;
            ldl.analyse(size, row, col);
            ldl.factor(val, sign, 1e-14);
            EXPECT_EQ(ldl.perturbed(), 0);
            std::vector<double> b(static_cast<size_t>(size));
            for (double &v : b)
                v = 2.0 * rng.uniform() - 1.0;
            std::vector<double> x = b;
            ldl.solve(x);
            // Residuals against the size of the terms summed (a pivot near 1e-9 makes x
            // large).
            for (int i = 0; i < size; ++i) {
                double r = b[size_t(i)], terms = std::fabs(b[size_t(i)]);
                for (int j = 0; j < size; ++j) {
                    r -= dense[size_t(i)][size_t(j)] * x[size_t(j)];
                    terms += std::fabs(dense[size_t(i)][size_t(j)] * x[size_t(j)]);
                }
                EXPECT_NEAR(r, 0.0, 1e-12 * terms) << "seed " << seed << " row " << i;
            }
        }
    }
}

TEST(SparseLdl, OrderKeepsArrowAndChainFree)
{
    // An arrow (node 0 next to every other) eliminated in the given order fills the whole
    // lower triangle; eliminated last it leaves one entry per other node: n - 1. A chain of
    // n nodes in any order by least degree fills nothing beyond its n - 1 links. Both with
    // the arrow's node or the chain's shuffled labels.
    const int n = 60;
    for (int shift : {0, 17}) {
        auto label = [&](int v) { return (v + shift) % n; };
        std::vector<int> row, col;
        std::vector<double> val;
        for (int i = 0; i < n; ++i)
            row.push_back(label(i)), col.push_back(label(i)), val.push_back(i == 0 ? n : 2.0);
        for (int i = 1; i < n; ++i)
            row.push_back(label(i)), col.push_back(label(0)), val.push_back(1.0);
        SparseLdl arrow;
        arrow.analyse(n, row, col);
        EXPECT_EQ(arrow.factor_entries(), n - 1) << "shift " << shift;
        row.clear(), col.clear(), val.clear();
        for (int i = 0; i < n; ++i)
            row.push_back(label(i)), col.push_back(label(i)), val.push_back(4.0);
        for (int i = 0; i + 1 < n; ++i)
            row.push_back(label(i + 1)), col.push_back(label(i)), val.push_back(1.0);
        SparseLdl chain;
        chain.analyse(n, row, col);
        EXPECT_EQ(chain.factor_entries(), n - 1) << "shift " << shift;
        // And it solves: 4 x_i + x_i-1 + x_i+1 = b_i checked by hand-written sums.
        chain.factor(val, std::vector<signed char>(size_t(n), 1), 1e-14);
        std::vector<double> b(static_cast<size_t>(n)), x;
        for (int i = 0; i < n; ++i)
            b[size_t(label(i))] = double(i % 7) - 3.0;
        x = b;
        chain.solve(x);
        for (int i = 0; i < n; ++i) {
            double lhs = 4.0 * x[size_t(label(i))];
            if (i > 0)
                lhs += x[size_t(label(i - 1))];
            if (i + 1 < n)
                lhs += x[size_t(label(i + 1))];
            EXPECT_NEAR(lhs, b[size_t(label(i))], 1e-12) << "row " << i;
        }
    }
}

TEST(SparseLdl, OrderIsTheLeastDegreeOneByOne)
{
    // The order against one found the slow way: each step scans every node left for the
    // least (current degree, index) and joins its neighbours; nodes above the dense
    // threshold come last. On a grid, random sparse graphs and blocks under one dense row.
    auto reference = [](int n, const std::vector<std::vector<int>> &adj) {
        const size_t dense = std::max<size_t>(16, size_t(10.0 * std::sqrt(double(n))));
        std::vector<std::set<int>> g(static_cast<size_t>(n));
        std::vector<int> tail, order;
        std::vector<char> gone(size_t(n), 0);
        for (int v = 0; v < n; ++v)
            if (std::set<int>(adj[size_t(v)].begin(), adj[size_t(v)].end()).size() > dense) {
                tail.push_back(v);
                gone[size_t(v)] = 1;
            }
        for (int v = 0; v < n; ++v)
            for (int w : adj[size_t(v)])
                if (!gone[size_t(v)] && !gone[size_t(w)])
                    g[size_t(v)].insert(w);
        for (size_t left = size_t(n) - tail.size(); left > 0; --left) {
            int best = -1;
            for (int v = 0; v < n; ++v)
                if (!gone[size_t(v)] && (best < 0 || g[size_t(v)].size() < g[size_t(best)].size()))
                    best = v;
            order.push_back(best);
            gone[size_t(best)] = 1;
            for (int a : g[size_t(best)]) {
                g[size_t(a)].erase(best);
                for (int b : g[size_t(best)])
                    if (a != b)
                        g[size_t(a)].insert(b);
            }
            g[size_t(best)].clear();
        }
        order.insert(order.end(), tail.begin(), tail.end());
        return order;
    };
    for (int kind = 0; kind < 5; ++kind) {
        int n = 0;
        std::vector<std::vector<int>> adj;
        auto edge = [&](int a, int b) {
            if (a != b)
                adj[size_t(a)].push_back(b), adj[size_t(b)].push_back(a);
        };
        if (kind == 0) {  // a 12 x 12 grid
            n = 144;
            adj.assign(size_t(n), {});
            for (int i = 0; i < 12; ++i)
                for (int j = 0; j < 12; ++j) {
                    if (i + 1 < 12)
                        edge(12 * i + j, 12 * (i + 1) + j);
                    if (j + 1 < 12)
                        edge(12 * i + j, 12 * i + j + 1);
                }
        }
        else if (kind < 4) {  // random, some edges repeated
            Lcg rng{uint64_t(kind)};
            n = 150;
            adj.assign(size_t(n), {});
            for (int e = 0; e < 100 * kind; ++e)
                edge(rng.below(n), rng.below(n));
        }
        else {  // blocks of 4 columns and 2 rows, one row over every column
            const int blocks = 40, cols = 4 * blocks;
            n = cols + 2 * blocks + 1;
            adj.assign(size_t(n), {});
            for (int b = 0; b < blocks; ++b)
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < i; ++j)
                        edge(4 * b + i, 4 * b + j);
                    for (int r = 0; r < 2; ++r)
                        edge(cols + 2 * b + r, 4 * b + i);
                    edge(n - 1, 4 * b + i);
                }
        }
        EXPECT_EQ(min_degree_order(n, adj), reference(n, adj)) << "graph " << kind;
    }
}

TEST(SparseLdl, PatternWithinTheAnalysedOneReusesIt)
{
    // Analysed for a chain 4 x_i + x_i-1 + x_i+1, then given the chain without every third
    // link: its solves checked by hand-written sums; a link outside the chain is refused.
    const int n = 30;
    std::vector<int> row, col;
    for (int i = 0; i < n; ++i)
        row.push_back(i), col.push_back(i);
    for (int i = 0; i + 1 < n; ++i)
        row.push_back(i + 1), col.push_back(i);
    SparseLdl ldl;
    ldl.analyse(n, row, col);
    std::vector<int> subrow, subcol;
    std::vector<double> val;
    std::vector<char> link(size_t(n), 0);  // link[i]: (i + 1, i) present
    for (size_t k = 0; k < row.size(); ++k) {
        const bool off = row[k] != col[k];
        if (off && col[k] % 3 == 0)
            continue;
        if (off)
            link[size_t(col[k])] = 1;
        subrow.push_back(row[k]), subcol.push_back(col[k]), val.push_back(off ? 1.0 : 4.0);
    }
    EXPECT_FALSE(ldl.reslot(n, {0, 5}, {0, 0}));
    ASSERT_TRUE(ldl.reslot(n, subrow, subcol));
    ldl.factor(val, std::vector<signed char>(size_t(n), 1), 1e-14);
    std::vector<double> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        b[size_t(i)] = double(i % 5) - 2.0;
    std::vector<double> x = b;
    ldl.solve(x);
    for (int i = 0; i < n; ++i) {
        double lhs = 4.0 * x[size_t(i)];
        if (i > 0 && link[size_t(i - 1)])
            lhs += x[size_t(i - 1)];
        if (i + 1 < n && link[size_t(i)])
            lhs += x[size_t(i + 1)];
        EXPECT_NEAR(lhs, b[size_t(i)], 1e-12) << "row " << i;
    }
}

TEST(TriangleLayout, HessiansOfTheSameEntriesShareTheLayout)
{
    // Entries in either triangle with repeats, three value sets on the same entries (one
    // whose repeats cancel), then other entries: each triangle against the sums taken here
    // position by position, its rows ascending in each column.
    const int n = 9;
    Lcg rng{3};
    std::vector<int> c1, c2;
    for (int k = 0; k < 40; ++k)
        c1.push_back(rng.below(n)), c2.push_back(rng.below(n));
    c1.push_back(c1[0]), c2.push_back(c2[0]);  // a repeat, cancelled in the third value set
    TriangleLayout layout;
    for (int round = 0; round < 4; ++round) {
        if (round == 3)
            for (int &c : c2)
                c = (c + 1) % n;
        std::vector<double> val;
        for (size_t k = 0; k < c1.size(); ++k)
            val.push_back(round == 2 && k == 0 ? 0.5 : double(rng.below(9)) - 4.0);
        if (round == 2)
            val.back() = -0.5;
        std::map<std::pair<int, int>, double> sum;  // (column, row), the row >= the column
        for (size_t k = 0; k < c1.size(); ++k)
            sum[{std::min(c1[k], c2[k]), std::max(c1[k], c2[k])}] += val[k];
        const LowerTriangle &q = layout.make(n, c1, c2, val);
        ASSERT_EQ(q.start.size(), size_t(n) + 1) << "round " << round;
        size_t t = 0;
        for (const auto &[at, v] : sum) {
            ASSERT_LT(t, q.index.size()) << "round " << round;
            EXPECT_GE(int(t), q.start[size_t(at.first)]) << "round " << round;
            EXPECT_LT(int(t), q.start[size_t(at.first) + 1]) << "round " << round;
            EXPECT_EQ(q.index[t], at.second) << "round " << round;
            EXPECT_EQ(q.value[t], v) << "round " << round;
            ++t;
        }
        EXPECT_EQ(t, q.index.size()) << "round " << round;
    }
}

// A QP given densely: min c'x + 1/2 x'Qx (+ k), rows lo <= a.x <= up by type, bounds.
struct Qp {
    std::vector<double> c;
    std::vector<std::vector<double>> q;  // symmetric, may be empty
    std::vector<std::vector<double>> a;
    std::vector<char> type;
    std::vector<double> rhs, range;
    std::vector<double> lb, ub;
    int sense = 1;
    double k = 0.0;
};

SolveInput build(const Qp &p)
{
    SolveInput in;
    in.ncols = int(p.c.size());
    in.nrows = int(p.a.size());
    in.obj = p.c;
    in.objconst = p.k;
    in.lb = p.lb;
    in.ub = p.ub;
    in.rowtype = p.type;
    in.rhs = p.rhs;
    in.range = p.range.empty() ? std::vector<double>(p.a.size(), 0.0) : p.range;
    in.sense = p.sense;
    in.colstart.push_back(0);
    for (int j = 0; j < in.ncols; ++j) {
        for (int i = 0; i < in.nrows; ++i)
            if (p.a[size_t(i)][size_t(j)] != 0.0) {
                in.rowind.push_back(i);
                in.val.push_back(p.a[size_t(i)][size_t(j)]);
            }
        in.colstart.push_back(int64_t(in.rowind.size()));
    }
    for (size_t i = 0; i < p.q.size(); ++i)
        for (size_t j = i; j < p.q.size(); ++j)
            if (p.q[i][j] != 0.0) {
                in.qcol1.push_back(int(i));
                in.qcol2.push_back(int(j));
                in.qval.push_back(p.q[i][j]);
            }
    return in;
}

void row_bounds(const Qp &p, size_t i, double &lo, double &up)
{
    lo = -kInf, up = kInf;
    const double r = p.rhs[i];
    switch (p.type[i]) {
    case 'L': up = r; break;
    case 'G': lo = r; break;
    case 'E': lo = up = r; break;
    case 'R': lo = r - p.range[i], up = r; break;
    default: break;
    }
}

// Checks x, activities, duals and reduced costs of `o` against the optimality conditions of
// `p`, computed here from the dense data: bounds and rows met, c + Qx - A'y = redcost, and
// each multiplier of the sign its active side allows (in the sense of the objective).
void expect_kkt(const Qp &p, const SolveOutput &o, const std::string &name, double tol = 1e-6)
{
    const size_t n = p.c.size(), m = p.a.size();
    ASSERT_EQ(o.x.size(), n) << name;
    ASSERT_EQ(o.dual.size(), m) << name;
    for (size_t j = 0; j < n; ++j) {
        EXPECT_GE(o.x[j], p.lb[j] - tol) << name << " column " << j;
        EXPECT_LE(o.x[j], p.ub[j] + tol) << name << " column " << j;
    }
    std::vector<double> rc = p.c;
    for (size_t j = 0; j < n; ++j) {
        for (size_t t = 0; t < p.q.size(); ++t)
            rc[j] += p.q[j][t] * o.x[t];
        for (size_t i = 0; i < m; ++i)
            rc[j] -= p.a[i][j] * o.dual[i];
        const double scale = 1.0 + std::fabs(p.c[j]);
        EXPECT_NEAR(o.redcost[j], rc[j], tol * scale) << name << " column " << j;
        const double s = p.sense * rc[j];  // > 0 pushes the column to its lower bound
        if (s > tol * scale) {
            EXPECT_NEAR(o.x[j], p.lb[j], 1e-5) << name << " column " << j;
        }
        if (s < -tol * scale) {
            EXPECT_NEAR(o.x[j], p.ub[j], 1e-5) << name << " column " << j;
        }
    }
    for (size_t i = 0; i < m; ++i) {
        double act = 0.0, lo, up;
        for (size_t j = 0; j < n; ++j)
            act += p.a[i][j] * o.x[j];
        EXPECT_NEAR(o.activity[i], act, 1e-9 * (1.0 + std::fabs(act))) << name;
        row_bounds(p, i, lo, up);
        EXPECT_GE(act, lo - tol * std::max(1.0, std::fabs(lo))) << name << " row " << i;
        EXPECT_LE(act, up + tol * std::max(1.0, std::fabs(up))) << name << " row " << i;
        const double y = p.sense * o.dual[i];
        if (y > tol) {
            EXPECT_NEAR(act, lo, 1e-5 * std::max(1.0, std::fabs(lo))) << name << " row " << i;
        }
        if (y < -tol) {
            EXPECT_NEAR(act, up, 1e-5 * std::max(1.0, std::fabs(up))) << name << " row " << i;
        }
    }
    double f = p.k;
    for (size_t j = 0; j < n; ++j) {
        f += p.c[j] * o.x[j];
        for (size_t t = 0; t < p.q.size(); ++t)
            f += 0.5 * p.q[j][t] * o.x[j] * o.x[t];
    }
    EXPECT_NEAR(o.objval, f, 1e-8 * (1.0 + std::fabs(f))) << name;
}

// The method's answer to p (by `ipm`, which may have solved others before): optimal, at the
// backend's objective value and meeting the optimality conditions. Returns the backend's answer.
SolveOutput expect_agrees_with_backend(const Qp &p, const std::string &name, QpIpm &ipm)
{
    const SolveOutput h = krvn::solve(build(p), SolveOptions());
    EXPECT_EQ(h.sol_status, kSolOptimal) << name;
    const SolveOutput o = ipm.solve(build(p), 0.0);
    EXPECT_EQ(o.sol_status, kSolOptimal) << name;
    if (h.sol_status == kSolOptimal && o.sol_status == kSolOptimal) {
        EXPECT_NEAR(o.objval, h.objval, 1e-6 * (1.0 + std::fabs(h.objval))) << name;
        expect_kkt(p, o, name);
    }
    return h;
}

SolveOutput expect_agrees_with_backend(const Qp &p, const std::string &name)
{
    QpIpm ipm;
    return expect_agrees_with_backend(p, name, ipm);
}

// Appends column j: 1/2 (x_j - t)^2 over [0, 1], with the given (row, coefficient) entries.
void add_target_column(SolveInput &in, int j, double t,
                       std::initializer_list<std::pair<int, double>> entries)
{
    in.obj.push_back(-t);
    in.objconst += 0.5 * t * t;
    in.lb.push_back(0.0);
    in.ub.push_back(1.0);
    in.qcol1.push_back(j);
    in.qcol2.push_back(j);
    in.qval.push_back(1.0);
    for (const auto &[row, coef] : entries) {
        in.rowind.push_back(row);
        in.val.push_back(coef);
    }
    in.colstart.push_back(int64_t(in.rowind.size()));
}

struct HandCase {
    const char *name;
    Qp p;
    double objective;
    std::vector<double> x;     // empty: not unique
    std::vector<double> dual;  // empty: not unique
};

TEST(QpIpm, HandSolvedProblems)
{
    const std::vector<HandCase> cases = {
        // min 1/2 (x-1)^2 + 1/2 (y+2)^2 on x + y = 0, both free: x = 1.5, y = -1.5, the
        // multiplier x - 1 = 0.5.
        {"free columns, equality row",
         {{-1, 2},
          {{1, 0}, {0, 1}},
          {{1, 1}},
          {'E'},
          {0},
          {},
          {-kInf, -kInf},
          {kInf, kInf},
          1,
          2.5},
         0.25,
         {1.5, -1.5},
         {0.5}},
        // The same maximised as its negative: the dual changes sign with the objective.
        {"maximised",
         {{1, -2},
          {{-1, 0}, {0, -1}},
          {{1, 1}},
          {'E'},
          {0},
          {},
          {-kInf, -kInf},
          {kInf, kInf},
          -1,
          -2.5},
         -0.25,
         {1.5, -1.5},
         {-0.5}},
        // A degenerate LP: min x + y on x + y >= 1 with x, y >= 0 and a redundant row x + y
        // >= 0.5: every split of 1 is optimal.
        {"degenerate LP",
         {{1, 1}, {}, {{1, 1}, {1, 1}}, {'G', 'G'}, {1, 0.5}, {}, {0, 0}, {kInf, kInf}},
         1.0,
         {},
         {1, 0}},
        // A fixed column, a ranged row and a free row: min 1/2 x^2 + 1/2 y^2 - 3x - y with
        // z = 2 fixed, 1 <= x + y + z <= 3.5: the range's top binds, x + y = 1.5 with
        // x - 3 = y - 1 = -lambda: x = 1.75, y = -0.25, dual -1.25.
        {"fixed column, ranged and free rows",
         {{-3, -1, 0},
          {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
          {{1, 1, 1}, {1, -1, 0}},
          {'R', 'N'},
          {3.5, 0},
          {2.5, 0},
          {-10, -10, 2},
          {10, 10, 2}},
         0.5 * 1.75 * 1.75 + 0.5 * 0.0625 - 5.25 + 0.25,
         {1.75, -0.25, 2},
         {-1.25, 0}},
        // Upper bounds binding and a zero Hessian column: min -x - y + 1/2 x^2 with x <= 0.5,
        // y <= 2, x + y <= 10.
        {"upper bounds",
         {{-1, -1}, {{1, 0}, {0, 0}}, {{1, 1}}, {'L'}, {10}, {}, {-kInf, -5}, {0.5, 2}},
         -0.5 + 0.125 - 2,
         {0.5, 2},
         {0}},
        // The same with a large objective constant (the convergence test measures the gap
        // against the objective's value): the answer as sharp, the value shifted.
        {"upper bounds, large constant",
         {{-1, -1}, {{1, 0}, {0, 0}}, {{1, 1}}, {'L'}, {10}, {}, {-kInf, -5}, {0.5, 2}, 1, 1e6},
         1e6 - 0.5 + 0.125 - 2,
         {0.5, 2},
         {0}},
        // A fixed column with cost and curvature joins the constant: min 1/2 (x + z)^2 - 2x
        // + 3z with z = 4 fixed, x in [-10, 10]: x + 4 = 2, x = -2; 1/2 * 4 + 4 + 12.
        {"fixed column in the constant",
         {{-2, 3}, {{1, 1}, {1, 1}}, {}, {}, {}, {}, {-10, 4}, {10, 4}, 1, 0},
         2.0 + 4.0 + 12.0,
         {-2, 4},
         {}},
    };
    for (const HandCase &c : cases) {
        QpIpm ipm;
        const SolveInput in = build(c.p);
        ASSERT_TRUE(QpIpm::accepts(in)) << c.name;
        const SolveOutput o = ipm.solve(in, 0.0);
        ASSERT_EQ(o.sol_status, kSolOptimal) << c.name;
        EXPECT_EQ(o.solve_status, kSolveCompleted) << c.name;
        EXPECT_NEAR(o.objval, c.objective, 1e-7) << c.name;
        for (size_t j = 0; j < c.x.size(); ++j)
            EXPECT_NEAR(o.x[j], c.x[j], 1e-6) << c.name << " column " << j;
        for (size_t i = 0; i < c.dual.size(); ++i)
            EXPECT_NEAR(o.dual[i], c.dual[i], 1e-6) << c.name << " row " << i;
        expect_kkt(c.p, o, c.name);
    }
}

TEST(QpIpm, StatusesNameTheActiveSet)
{
    // min -x - y + 1/2 x^2 + 1/2 (z - 3)^2 with x <= 0.5, y in [-5, 2], z free, rows
    // x + z >= 5, x + y <= 10 and y - z = -2.5. With z = y + 2.5 the first row asks
    // x + y >= 2.5, which the upper bounds allow only at x = 0.5, y = 2: both bounds and the
    // first row are active, the second row is slack, and the equality's multiplier names its
    // side.
    const Qp p = {{-1, -1, -3},
                  {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
                  {{1, 0, 1}, {1, 1, 0}, {0, 1, -1}},
                  {'G', 'L', 'E'},
                  {5, 10, -2.5},
                  {},
                  {-kInf, -5, -kInf},
                  {0.5, 2, kInf},
                  1,
                  4.5};
    QpIpm ipm;
    const SolveOutput o = ipm.solve(build(p), 0.0);
    ASSERT_EQ(o.sol_status, kSolOptimal);
    ASSERT_TRUE(o.has_basis);
    expect_kkt(p, o, "statuses");
    EXPECT_EQ(o.x[0], 0.5);  // exactly on the active bounds
    EXPECT_EQ(o.x[1], 2.0);
    EXPECT_NEAR(o.x[2], 4.5, 1e-6);
    EXPECT_EQ(o.colstat[0], kBasisUpper);
    EXPECT_EQ(o.colstat[1], kBasisUpper);
    EXPECT_EQ(o.colstat[2], kBasisBasic);
    EXPECT_EQ(o.rowstat[0], kBasisLower);
    EXPECT_EQ(o.rowstat[1], kBasisBasic);
    // The equality row: the side its multiplier pushes from.
    EXPECT_EQ(o.rowstat[2], o.dual[2] < 0 ? kBasisUpper : kBasisLower);
}

TEST(QpIpm, WeaklyActiveBoundIsMetExactly)
{
    // min -1e-6 x + 1/2 (y - 0.3)^2 on x + y <= 5, x, y in [0, 1]: the bound x <= 1 binds with
    // a multiplier of 1e-6, which leaves an interior iterate about mu / 1e-6 below it; the
    // answer is x = 1 exactly, y = 0.3.
    const Qp p = {{-1e-6, -0.3}, {{0, 0}, {0, 1}}, {{1, 1}}, {'L'}, {5}, {},
                  {0, 0},        {1, 1},           1,        0.045};
    QpIpm ipm;
    const SolveOutput o = ipm.solve(build(p), 0.0);
    ASSERT_EQ(o.sol_status, kSolOptimal);
    EXPECT_EQ(o.x[0], 1.0);
    EXPECT_EQ(o.colstat[0], kBasisUpper);
    EXPECT_NEAR(o.x[1], 0.3, 1e-8);
    EXPECT_NEAR(o.redcost[0], -1e-6, 1e-9);
    expect_kkt(p, o, "weakly active");
}

TEST(QpIpm, ProblemsWithoutMinimumAreNotOptimal)
{
    const std::vector<std::pair<const char *, Qp>> cases = {
        {"rows in conflict",
         {{1, 1}, {{1, 0}, {0, 1}}, {{1, 1}, {1, 1}}, {'L', 'G'}, {1, 2}, {}, {0, 0}, {10, 10}}},
        {"row out of the box", {{1, 0}, {}, {{1, 1}}, {'G'}, {5}, {}, {0, 0}, {1, 1}}},
    };
    for (const auto &c : cases) {
        QpIpm ipm;
        const SolveOutput o = ipm.solve(build(c.second), 0.0);
        EXPECT_NE(o.sol_status, kSolOptimal) << c.first;
        EXPECT_EQ(o.sol_status, kSolInfeasible) << c.first;
        // The backend agrees that there is no feasible point.
        const SolveOutput h = krvn::solve(build(c.second), SolveOptions());
        EXPECT_EQ(h.lp_status, kLpInfeas) << c.first;
    }
    // min -x - y + 1/2 x^2 on x - y <= 3 with y >= 0 unbounded above: no minimum either.
    const Qp unbounded = {{-1, -1}, {{1, 0}, {0, 0}}, {{1, -1}},   {'L'}, {3},
                          {},       {-kInf, 0},       {kInf, kInf}};
    QpIpm ipm;
    const SolveOutput o = ipm.solve(build(unbounded), 0.0);
    EXPECT_NE(o.sol_status, kSolOptimal) << "unbounded";
    EXPECT_FALSE(o.has_x) << "unbounded";
}

// A random convex QP with a known feasible point: Q = B'B over part of the columns (a
// semidefinite, often singular Hessian), every kind of bound and row.
Qp random_qp(uint64_t seed, int n, int m, bool linear)
{
    Lcg rng{seed};
    Qp p;
    std::vector<double> x0(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        p.c.push_back(4.0 * rng.uniform() - 2.0);
        x0[size_t(j)] = 2.0 * rng.uniform() - 1.0;
        double lo = -kInf, up = kInf;
        switch (j % 5) {
        case 0: lo = x0[size_t(j)] - rng.uniform(), up = x0[size_t(j)] + rng.uniform(); break;
        case 1: lo = x0[size_t(j)] - rng.uniform(); break;
        case 2: up = x0[size_t(j)] + rng.uniform(); break;
        case 3: lo = up = x0[size_t(j)]; break;
        default: break;  // free
        }
        // A column the Hessian does not reach is kept bounded (no unbounded direction).
        const bool curved = !linear && j % 3 != 2;
        if (!curved) {
            if (lo <= -kInf)
                lo = x0[size_t(j)] - 1.0;
            if (up >= kInf)
                up = x0[size_t(j)] + 1.5;
        }
        p.lb.push_back(lo);
        p.ub.push_back(up);
    }
    if (!linear) {
        p.q.assign(size_t(n), std::vector<double>(size_t(n), 0.0));
        const int rank = n / 2 + 2;
        std::vector<std::vector<double>> b(size_t(rank), std::vector<double>(size_t(n), 0.0));
        for (int r = 0; r < rank; ++r)
            for (int j = 0; j < n; ++j)
                if (j % 3 != 2 && (rng.uniform() < 0.3 || (r + j) % rank == 0))
                    b[size_t(r)][size_t(j)] = 2.0 * rng.uniform() - 1.0;
        for (int r = 0; r < rank; ++r)
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    p.q[size_t(i)][size_t(j)] += b[size_t(r)][size_t(i)] * b[size_t(r)][size_t(j)];
        // Every curved column gets some curvature of its own (free columns need it).
        for (int j = 0; j < n; ++j)
            if (j % 3 != 2)
                p.q[size_t(j)][size_t(j)] += 0.1;
    }
    const char types[] = {'L', 'G', 'E', 'R', 'N'};
    for (int i = 0; i < m; ++i) {
        std::vector<double> a(size_t(n), 0.0);
        for (int t = 0; t < 4; ++t)
            a[size_t(rng.below(n))] = 2.0 * rng.uniform() - 1.0;
        double act = 0.0;
        for (int j = 0; j < n; ++j)
            act += a[size_t(j)] * x0[size_t(j)];
        const char type = types[i % 5];
        p.a.push_back(a);
        p.type.push_back(type);
        p.rhs.push_back(type == 'L' || type == 'R' ? act + 0.5 * rng.uniform()
                        : type == 'G'              ? act - 0.5 * rng.uniform()
                        : type == 'E'              ? act
                                                   : 0.0);
        p.range.push_back(type == 'R' ? p.rhs.back() - act + rng.uniform() : 0.0);
    }
    return p;
}

TEST(QpIpm, RandomConvexQpsAgreeWithTheBackend)
{
    int checked = 0;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        const bool linear = seed % 4 == 0;
        const int n = 20 + int(seed % 3) * 15, m = n / 2 + int(seed % 5);
        const Qp p = random_qp(seed, n, m, linear);
        const std::string name = "seed " + std::to_string(seed);
        const SolveOutput h = expect_agrees_with_backend(p, name);
        expect_kkt(p, h, name + " (backend)");
        ++checked;
    }
    EXPECT_EQ(checked, 12);
}

TEST(QpIpm, StrictlyConvexQpsHaveTheBackendsPoint)
{
    // With a curvature of its own on every column (Q positive definite) the minimiser is
    // unique: both methods must land on it.
    for (uint64_t seed = 21; seed <= 26; ++seed) {
        Qp p = random_qp(seed, 24, 14, false);
        for (size_t j = 0; j < p.c.size(); ++j)
            p.q[j][j] += 0.5;
        const std::string name = "seed " + std::to_string(seed);
        const SolveOutput h = krvn::solve(build(p), SolveOptions());
        ASSERT_EQ(h.sol_status, kSolOptimal) << name;
        QpIpm ipm;
        const SolveOutput o = ipm.solve(build(p), 0.0);
        ASSERT_EQ(o.sol_status, kSolOptimal) << name;
        for (size_t j = 0; j < p.c.size(); ++j)
            EXPECT_NEAR(o.x[j], h.x[j], 1e-5) << name << " column " << j;
        expect_kkt(p, o, name);
    }
}

// Columns with one entry in one row, no curvature and a bound (a row's elastic pair p - n
// with a penalty, the way a penalty method relaxes its rows).
TEST(QpIpm, ElasticColumnsOfRows)
{
    // min rho (p + n) + 1/2 (x - 3)^2 on x + p - n = 1, x in [0, 5], p, n >= 0. By hand: the
    // row's multiplier is y = x - 3; while |y| <= rho the row holds with p = n = 0 (x = 1,
    // y = -2); beyond, n takes up the rest at y = -rho: x = 3 - rho, n = 2 - rho.
    struct Case {
        double rho, x, n, objective;
    };
    for (const Case &c :
         {Case{10.0, 1.0, 0.0, 2.0}, Case{1.0, 2.0, 1.0, 1.5}, Case{0.5, 2.5, 1.5, 0.875}}) {
        const Qp p = {{-3.0, c.rho, c.rho},
                      {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                      {{1, 1, -1}},
                      {'E'},
                      {1.0},
                      {},
                      {0, 0, 0},
                      {5, kInf, kInf},
                      1,
                      4.5};
        const std::string name = "rho " + std::to_string(c.rho);
        QpIpm ipm;
        const SolveOutput o = ipm.solve(build(p), 0.0);
        ASSERT_EQ(o.sol_status, kSolOptimal) << name;
        EXPECT_NEAR(o.x[0], c.x, 1e-6) << name;
        EXPECT_NEAR(o.x[1], 0.0, 1e-6) << name;
        EXPECT_NEAR(o.x[2], c.n, 1e-6) << name;
        EXPECT_NEAR(o.objval, c.objective, 1e-6) << name;
        expect_kkt(p, o, name);
    }
    // Random QPs and LPs with an elastic pair on every row (and a second pair on some): the
    // backend's minimum.
    for (uint64_t seed = 31; seed <= 38; ++seed) {
        Qp p = random_qp(seed, 24, 16, seed % 3 == 0);
        const size_t n = p.c.size(), m = p.a.size();
        for (size_t i = 0; i < m; ++i)
            for (int pair = 0; pair < (i % 4 == 0 ? 2 : 1); ++pair)
                for (double sign : {1.0, -1.0}) {
                    for (size_t r = 0; r < m; ++r)
                        p.a[r].push_back(r == i ? sign * (1.0 + pair) : 0.0);
                    p.c.push_back(0.5 + double(i % 3));
                    p.lb.push_back(0.0);
                    p.ub.push_back(i % 5 == 0 ? 2.0 : kInf);
                }
        for (auto &row : p.q)
            row.resize(p.c.size(), 0.0);
        if (!p.q.empty())
            p.q.resize(p.c.size(), std::vector<double>(p.c.size(), 0.0));
        // Rows moved off the known feasible point, so that some pairs are needed.
        for (size_t i = 0; i < m; i += 2)
            p.rhs[i] += 0.75;
        ASSERT_GT(p.c.size(), n);
        expect_agrees_with_backend(p, "seed " + std::to_string(seed));
    }
}

TEST(QpIpm, DenseRowOverEveryColumn)
{
    // min sum 1/2 (x_j - t_j)^2 over 1,200 columns in [0, 1], with a budget row over all of
    // them (an objective moved into a row looks like this) and short rows over pairs that
    // never bind (x_j + x_j+1 <= 2.5). By hand: x_j = clamp(t_j - lambda, 0, 1) with lambda
    // the budget's multiplier, found here by bisection on the budget.
    const int n = 1200;
    const double budget = 0.25 * n;
    SolveInput in;
    in.ncols = n;
    in.nrows = 1 + n / 2;
    in.rowtype.assign(size_t(in.nrows), 'L');
    in.rhs.assign(size_t(in.nrows), 2.5);
    in.rhs[0] = budget;
    in.range.assign(size_t(in.nrows), 0.0);
    in.colstart.push_back(0);
    std::vector<double> t;
    for (int j = 0; j < n; ++j) {
        t.push_back(0.2 + 0.6 * double((j * 7) % 11) / 10.0);
        add_target_column(in, j, t.back(), {{0, 1.0}, {1 + j / 2, 1.0}});
    }
    auto at = [&](double lambda, size_t j) { return std::clamp(t[j] - lambda, 0.0, 1.0); };
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 100; ++k) {
        const double mid = 0.5 * (lo + hi);
        double sum = 0.0;
        for (size_t j = 0; j < t.size(); ++j)
            sum += at(mid, j);
        (sum > budget ? lo : hi) = mid;
    }
    const double lambda = 0.5 * (lo + hi);
    ASSERT_TRUE(QpIpm::accepts(in));
    QpIpm ipm;
    const SolveOutput o = ipm.solve(in, 0.0);
    ASSERT_EQ(o.sol_status, kSolOptimal);
    double f = 0.0;
    for (size_t j = 0; j < t.size(); ++j) {
        EXPECT_NEAR(o.x[j], at(lambda, j), 1e-6) << "column " << j;
        f += 0.5 * (at(lambda, j) - t[j]) * (at(lambda, j) - t[j]);
    }
    EXPECT_NEAR(o.objval, f, 1e-6 * (1.0 + f));
    // The budget's dual: d objective / d rhs = -lambda.
    EXPECT_NEAR(o.dual[0], -lambda, 1e-6);
    for (int i = 1; i < in.nrows; ++i)
        EXPECT_NEAR(o.dual[size_t(i)], 0.0, 1e-7);
}

TEST(QpIpm, ColumnsNearTheirBoundsKeepTheLongRowMet)
{
    // min sum 1/2 (x_j - 5e-8)^2 over 2,000 columns in [0, 1] and a free s with the row
    // sum 30 x_j - s = 0: by hand x_j = 5e-8 (a hair above its bound, within what the statuses
    // count as at it) and s = 30 * 2000 * 5e-8 = 3e-3. Putting every x_j on its bound would
    // leave the row 3e-3 off; the answer must meet it.
    const int n = 2000;
    const double t = 5e-8;
    SolveInput in;
    in.ncols = n + 1;
    in.nrows = 1;
    in.rowtype = {'E'};
    in.rhs = {0.0};
    in.range = {0.0};
    in.colstart.push_back(0);
    for (int j = 0; j < n; ++j)
        add_target_column(in, j, t, {{0, 30.0}});
    in.obj.push_back(0.0);
    in.lb.push_back(-kInf);
    in.ub.push_back(kInf);
    in.rowind.push_back(0);
    in.val.push_back(-1.0);
    in.colstart.push_back(int64_t(in.rowind.size()));
    ASSERT_TRUE(QpIpm::accepts(in));
    QpIpm ipm;
    const SolveOutput o = ipm.solve(in, 0.0);
    ASSERT_EQ(o.sol_status, kSolOptimal);
    double row = -o.x[size_t(n)];
    for (int j = 0; j < n; ++j) {
        // (an interior iterate stops about mu / z from the bound: a few 1e-8 here)
        EXPECT_NEAR(o.x[size_t(j)], t, 3e-8) << "column " << j;
        row += 30.0 * o.x[size_t(j)];
    }
    EXPECT_NEAR(o.x[size_t(n)], 30.0 * n * t, 30.0 * n * 3e-8);
    EXPECT_NEAR(row, 0.0, 1e-7);
    EXPECT_NEAR(o.objval, 0.0, 1e-10);
    EXPECT_NEAR(o.activity[0], row, 1e-9);
}

TEST(QpIpm, SamePatternReusesTheAnalysis)
{
    // Two QPs of one pattern with other values, then one of another pattern.
    Qp a = random_qp(5, 30, 16, false), b = a;
    for (double &v : b.c)
        v = -0.5 * v + 0.25;
    for (auto &r : b.q)
        for (double &v : r)
            v *= 2.0;
    for (double &v : b.rhs)
        v += 0.1;
    Qp c = random_qp(6, 30, 16, false);
    QpIpm ipm;
    for (const Qp *p : {&a, &b, &c}) {
        const SolveOutput o = ipm.solve(build(*p), 0.0);
        const SolveOutput h = krvn::solve(build(*p), SolveOptions());
        ASSERT_EQ(h.sol_status, kSolOptimal);
        ASSERT_EQ(o.sol_status, kSolOptimal);
        EXPECT_NEAR(o.objval, h.objval, 1e-6 * (1.0 + std::fabs(h.objval)));
        expect_kkt(*p, o, "reuse");
    }
    EXPECT_EQ(ipm.analyses(), 2);
    EXPECT_EQ(ipm.reuses(), 1);
}

TEST(QpIpm, LinearProblemAnalysedForTheExpectedHessian)
{
    // An LP, then QPs on its rows and bounds: told the Hessian's entries beforehand, the LP's
    // analysis serves the QPs; untold, the first QP is analysed anew. Fixed columns (every
    // fifth) leave the problems the method iterates on.
    const Qp lp = random_qp(7, 30, 16, true);
    Qp qp = lp, qp2 = lp;
    qp.q = random_qp(8, 30, 16, false).q;
    qp2.q = qp.q;
    for (auto &r : qp2.q)
        for (double &v : r)
            v *= 3.0;
    std::vector<int> col1, col2;
    for (size_t i = 0; i < qp.q.size(); ++i)
        for (size_t j = 0; j <= i; ++j)
            if (qp.q[i][j] != 0.0)
                col1.push_back(int(i)), col2.push_back(int(j));
    for (const bool told : {true, false}) {
        QpIpm ipm;
        if (told)
            ipm.expect_hessian(col1, col2);
        for (const Qp *p : {&lp, static_cast<const Qp *>(&qp), static_cast<const Qp *>(&qp2)}) {
            const std::string name =
                std::string(told ? "told" : "untold") + (p == &lp   ? " LP"
                                                         : p == &qp ? " QP"
                                                                    : " QP x3");
            expect_agrees_with_backend(*p, name, ipm);
        }
        EXPECT_EQ(ipm.analyses(), told ? 1 : 2);
        EXPECT_EQ(ipm.reuses(), told ? 2 : 1);
    }
}

// p over the columns d = x - o.
Qp shifted(const Qp &p, const std::vector<double> &o)
{
    Qp s = p;
    for (size_t j = 0; j < p.c.size(); ++j) {
        s.k += p.c[j] * o[j];
        if (p.lb[j] > -kInf)
            s.lb[j] -= o[j];
        if (p.ub[j] < kInf)
            s.ub[j] -= o[j];
        for (size_t t = 0; t < p.q.size(); ++t) {
            s.c[j] += p.q[j][t] * o[t];
            s.k += 0.5 * o[j] * p.q[j][t] * o[t];
        }
    }
    for (size_t i = 0; i < p.a.size(); ++i)
        for (size_t j = 0; j < p.c.size(); ++j)
            s.rhs[i] -= p.a[i][j] * o[j];
    return s;
}

TEST(QpIpm, StartsFromTheLastAnswer)
{
    // Problems of one shape in a row, the way a method of successive approximations makes
    // them: the same again, its values moved a little, then measured from its own answer, and
    // one far from the others. Each answer, from the last one or from the usual start, meets
    // the optimality conditions at the backend's objective value; the problems the last
    // answer nearly solves take fewer iterations from it than from the usual start.
    for (uint64_t seed = 41; seed <= 46; ++seed) {
        const Qp p = random_qp(seed, 30, 16, seed % 3 == 0);
        Qp near = p;
        Lcg rng{seed};
        for (double &v : near.c)
            v += 0.01 * (rng.uniform() - 0.5);
        for (double &v : near.rhs)
            v += 0.01 * (rng.uniform() - 0.5);
        Qp far = p;
        for (double &v : far.c)
            v = -v;
        QpIpm warm;
        warm.warm_start(true);
        std::vector<double> origin;
        auto solve = [&](QpIpm &ipm, const Qp &q, const std::string &name) {
            const SolveOutput h = krvn::solve(build(q), SolveOptions());
            ipm.set_origin(origin);
            const SolveOutput o = ipm.solve(build(q), 0.0);
            EXPECT_EQ(h.sol_status, kSolOptimal) << name;
            EXPECT_EQ(o.sol_status, kSolOptimal) << name;
            if (h.sol_status == kSolOptimal && o.sol_status == kSolOptimal) {
                EXPECT_NEAR(o.objval, h.objval, 1e-6 * (1.0 + std::fabs(h.objval))) << name;
                expect_kkt(q, o, name);
            }
            return o;
        };
        const std::string name = "seed " + std::to_string(seed);
        const int first = int(solve(warm, p, name).barrier_iterations);
        const int again = int(solve(warm, p, name + " again").barrier_iterations);
        EXPECT_LT(again, first) << name;
        const SolveOutput moved = solve(warm, near, name + " moved");
        ASSERT_EQ(moved.x.size(), p.c.size());
        // Measured from its answer: the answer is 0 (the method told of the new origin).
        origin = moved.x;
        const Qp centred = shifted(near, origin);
        const SolveOutput o = solve(warm, centred, name + " centred");
        for (size_t j = 0; j < o.x.size(); ++j)
            EXPECT_NEAR(o.x[j], 0.0, 1e-5) << name << " centred, column " << j;
        QpIpm cold;
        std::vector<double> none;
        std::swap(origin, none);
        const int usual =
            int(solve(cold, centred, name + " centred, usual start").barrier_iterations);
        std::swap(origin, none);
        EXPECT_LT(int(o.barrier_iterations), usual) << name;
        origin.clear();
        solve(warm, far, name + " far");
        solve(warm, p, name + " back");
    }
}

TEST(QpIpm, RefusesWhatItCannotSolve)
{
    Qp p = random_qp(2, 10, 4, false);
    SolveInput in = build(p);
    EXPECT_TRUE(QpIpm::accepts(in));
    in.coltype.assign(size_t(in.ncols), 'C');
    in.coltype[3] = 'I';
    EXPECT_FALSE(QpIpm::accepts(in));
    in = build(p);
    in.lb[1] = in.ub[1] + 1.0;
    EXPECT_FALSE(QpIpm::accepts(in));
}

}  // namespace
