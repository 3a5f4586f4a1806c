// The quadratic helpers of the solve engine (the lower triangle of Q, its definiteness) and
// the warm start of the SLP's QP subproblems at the origin of the step, each checked against
// an independent truth: dense sums, matrices of known definiteness, cold re-solves.
#include "slp/qp_start.h"
#include "solve/backend.h"
#include "solve/quadratic.h"
#include "solve/status.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

using namespace krvn;

namespace {

constexpr double kInf = 1e20;

// A fixed pseudo-random sequence (the tests see the same numbers every run).
struct Lcg {
    uint64_t s;
    unsigned next(unsigned n)
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return unsigned((s >> 33) % n);
    }
};

TEST(LowerTriangle, MatchesDenseSumsOfTriplets)
{
    for (uint64_t seed : {1u, 7u, 42u, 1234u}) {
        Lcg rng{seed};
        const int n = 7;
        std::vector<int> c1, c2;
        std::vector<double> v;
        std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
        for (int k = 0; k < 40; ++k) {
            const int i = int(rng.next(n)), j = int(rng.next(n));
            const double x = double(int(rng.next(9)) - 4);
            c1.push_back(i);
            c2.push_back(j);
            v.push_back(x);
            dense[std::max(i, j)][std::min(i, j)] += x;  // (row, column) of the lower triangle
        }
        // An entry that cancels out is dropped.
        c1.push_back(2), c2.push_back(5), v.push_back(-dense[5][2] - 1.0);
        c1.push_back(5), c2.push_back(2), v.push_back(1.0);
        dense[5][2] = 0.0;
        const LowerTriangle q = lower_triangle(n, c1, c2, v);
        ASSERT_EQ(q.start.size(), size_t(n + 1));
        std::vector<std::vector<double>> got(n, std::vector<double>(n, 0.0));
        for (int j = 0; j < n; ++j)
            for (int p = q.start[j]; p < q.start[j + 1]; ++p) {
                ASSERT_GE(q.index[p], j);
                if (p > q.start[j]) {
                    ASSERT_LT(q.index[p - 1], q.index[p]);  // ascending
                }
                ASSERT_NE(q.value[p], 0.0);
                got[q.index[p]][j] = q.value[p];
            }
        EXPECT_EQ(got, dense) << "seed " << seed;
    }
}

struct DefCase {
    const char *name;
    std::vector<std::vector<double>> m;  // symmetric, dense
    Definiteness expected;
};

TEST(Definiteness, KnownMatrices)
{
    const std::vector<DefCase> cases = {
        {"zero", {{0, 0}, {0, 0}}, Definiteness::Positive},
        {"positive diagonal", {{2, 0, 0}, {0, 0, 0}, {0, 0, 5}}, Definiteness::Positive},
        {"negative diagonal", {{-1, 0}, {0, -3}}, Definiteness::Negative},
        {"mixed diagonal", {{1, 0}, {0, -1}}, Definiteness::Indefinite},
        {"second differences", {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}, Definiteness::Positive},
        {"negated second differences",
         {{-2, 1, 0}, {1, -2, 1}, {0, 1, -2}},
         Definiteness::Negative},
        {"rank one, not dominant", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, Definiteness::Positive},
        {"saddle", {{1, 2}, {2, 1}}, Definiteness::Indefinite},
        {"positive diagonal, indefinite",
         {{1, 3, 0}, {3, 1, 0}, {0, 0, 1}},
         Definiteness::Indefinite},
    };
    for (const DefCase &c : cases) {
        const int n = int(c.m.size());
        std::vector<int> c1, c2;
        std::vector<double> v;
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j)
                if (c.m[i][j] != 0.0)
                    c1.push_back(i), c2.push_back(j), v.push_back(c.m[i][j]);
        EXPECT_EQ(int(definiteness(n, lower_triangle(n, c1, c2, v))), int(c.expected)) << c.name;
    }
}

// A subproblem in the SLP's form over a step d: min g'd + 1/2 d'Hd + mu * sum(e+ + e-),
// rows a_r.d + e+_r - e-_r {type} b_r (rows with error columns), plain rows without them,
// |d_j| <= box.
struct SubCase {
    const char *name;
    std::vector<double> g, hdiag;
    std::vector<std::vector<double>> rows;
    std::vector<char> types;
    std::vector<double> rhs;
    std::vector<bool> elastic;
    double box;
};

SolveInput build(const SubCase &c)
{
    const int n = int(c.g.size()), m = int(c.rows.size());
    SolveInput in;
    in.nrows = m;
    in.rowtype = c.types;
    in.rhs = c.rhs;
    in.range.assign(size_t(m), 0.0);
    in.colstart.push_back(0);
    for (int j = 0; j < n; ++j) {
        in.obj.push_back(c.g[size_t(j)]);
        in.lb.push_back(-c.box);
        in.ub.push_back(c.box);
        for (int i = 0; i < m; ++i)
            if (c.rows[size_t(i)][size_t(j)] != 0.0) {
                in.rowind.push_back(i);
                in.val.push_back(c.rows[size_t(i)][size_t(j)]);
            }
        in.colstart.push_back(int64_t(in.rowind.size()));
        if (c.hdiag[size_t(j)] != 0.0) {
            in.qcol1.push_back(j);
            in.qcol2.push_back(j);
            in.qval.push_back(c.hdiag[size_t(j)]);
        }
    }
    for (int i = 0; i < m; ++i) {
        if (!c.elastic[size_t(i)])
            continue;
        for (double sign : {1.0, -1.0}) {
            in.obj.push_back(100.0);
            in.lb.push_back(0.0);
            in.ub.push_back(kInf);
            in.rowind.push_back(i);
            in.val.push_back(sign);
            in.colstart.push_back(int64_t(in.rowind.size()));
        }
    }
    in.ncols = int(in.obj.size());
    return in;
}

TEST(OriginStart, FeasibleStartAndSameAnswerAsColdSolve)
{
    const std::vector<SubCase> cases = {
        // Rows violated at 0 (the linearised rows of a point off them), one of each type.
        {"violated rows",
         {1, -2, 0.5},
         {2, 1, 3},
         {{1, 1, 0}, {0, 1, -1}, {1, 0, 1}},
         {'E', 'G', 'L'},
         {0.7, 0.4, -0.3},
         {true, true, true},
         1.0},
        // Rows tight at 0 (a point on them), a plain row among them.
        {"tight rows",
         {-1, 1, 2, 0},
         {1, 1, 1, 4},
         {{1, -1, 0, 0}, {0, 1, 1, 1}, {1, 1, 1, 1}},
         {'E', 'E', 'L'},
         {0, 0, 0},
         {true, false, false},
         0.5},
        // A row that holds with room at 0 and a small box that binds.
        {"slack rows, binding box",
         {-3, -3},
         {1, 1},
         {{1, 1}, {1, -1}},
         {'L', 'G'},
         {5, -2},
         {true, false},
         0.25},
    };
    for (const SubCase &c : cases) {
        SolveInput cold = build(c), warm = build(c);
        ASSERT_TRUE(slp::set_origin_start(warm)) << c.name;
        // The start meets every bound and row (computed here from the data).
        ASSERT_EQ(warm.qp_start.size(), size_t(warm.ncols));
        std::vector<double> act(size_t(warm.nrows), 0.0);
        for (int j = 0; j < warm.ncols; ++j) {
            const double x = warm.qp_start[size_t(j)];
            EXPECT_GE(x, warm.lb[size_t(j)]) << c.name;
            EXPECT_LE(x, warm.ub[size_t(j)]) << c.name;
            for (int64_t p = warm.colstart[size_t(j)]; p < warm.colstart[size_t(j) + 1]; ++p)
                act[size_t(warm.rowind[size_t(p)])] += warm.val[size_t(p)] * x;
        }
        int basic_cols = 0, active_rows = 0;
        for (int i = 0; i < warm.nrows; ++i) {
            const char t = warm.rowtype[size_t(i)];
            const double b = warm.rhs[size_t(i)];
            if (t != 'L') {
                EXPECT_GE(act[size_t(i)], b - 1e-12) << c.name << " row " << i;
            }
            if (t != 'G') {
                EXPECT_LE(act[size_t(i)], b + 1e-12) << c.name << " row " << i;
            }
            active_rows += warm.rowstat[size_t(i)] != kBasisBasic;
        }
        for (int s : warm.colstat)
            basic_cols += s == kBasisBasic;
        EXPECT_EQ(basic_cols, active_rows) << c.name;  // one stand-in per active row
        SolveOptions opt;
        opt.output = false;
        const SolveOutput a = solve(cold, opt), b = solve(warm, opt);
        ASSERT_EQ(a.error, 0) << c.name;
        ASSERT_EQ(b.error, 0) << c.name << ": " << b.error_text;
        ASSERT_EQ(a.sol_status, kSolOptimal) << c.name;
        ASSERT_EQ(b.sol_status, kSolOptimal) << c.name;
        EXPECT_NEAR(a.objval, b.objval, 1e-7 * std::max(1.0, std::fabs(a.objval))) << c.name;
        for (size_t j = 0; j < c.g.size(); ++j)
            EXPECT_NEAR(a.x[j], b.x[j], 1e-5) << c.name;
    }
}

TEST(OriginStart, RefusedWhenTheOriginCannotBeMadeFeasible)
{
    // A plain row violated at 0, and a column whose bounds exclude 0.
    SubCase row{"plain row violated", {1, 1}, {1, 1}, {{1, 1}}, {'G'}, {1}, {false}, 2.0};
    SolveInput a = build(row);
    EXPECT_FALSE(slp::set_origin_start(a));
    EXPECT_TRUE(a.qp_start.empty() && a.colstat.empty() && a.rowstat.empty());
    SubCase col{"bounds exclude 0", {1, 1}, {1, 1}, {{1, 1}}, {'L'}, {1}, {true}, 2.0};
    SolveInput b = build(col);
    b.lb[0] = 0.5;
    EXPECT_FALSE(slp::set_origin_start(b));
    EXPECT_TRUE(b.qp_start.empty());
}

// A start point with a value that is not finite is refused by the solve, which changes nothing.
TEST(OriginStart, StartsThatAreNotFiniteAreRefused)
{
    SubCase c{"violated rows", {1, -2}, {2, 1}, {{1, 1}}, {'E'}, {0.7}, {true}, 1.0};
    for (double bad : {INFINITY, -INFINITY, NAN}) {
        SolveInput in = build(c);
        ASSERT_TRUE(slp::set_origin_start(in));
        in.qp_start[0] = bad;
        SolveOptions opt;
        opt.output = false;
        const SolveOutput o = solve(in, opt);
        EXPECT_NE(o.error, 0) << bad;
        EXPECT_FALSE(o.has_x) << bad;
    }
}

}  // namespace
