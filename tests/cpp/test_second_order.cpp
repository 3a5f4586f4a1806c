// Second derivatives of formulas (nonlinear/second_order.h) against central differences of the
// reverse-mode gradient the derivatives already use, on a table of formulas; their structural
// patterns; and the diagonal shift to positive definiteness (slp/convexify.h) against a dense
// Cholesky factorisation.
#include "core/problem.h"
#include "nonlinear/evaluate.h"
#include "nonlinear/formula.h"
#include "nonlinear/second_order.h"
#include "slp/convexify.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace krvn;

namespace {

using Dense = std::vector<std::vector<double>>;

// Columns a, b, c, d (0..3).
nl::Formula parse(const std::string &text)
{
    nl::FormulaContext ctx;
    ctx.ncols = 4;
    ctx.find_column = [](const std::string &name) {
        return name.size() == 1 && name[0] >= 'a' && name[0] <= 'd' ? name[0] - 'a' : -1;
    };
    ctx.find_userfunc = [](const std::string &) { return 0; };
    return nl::parse_text(text, ctx);
}

// Gradient of f(x) * x_mult (mult < 0: f(x)) by the library's reverse mode.
std::vector<double> gradient(const Problem &p, const nl::Formula &f, int mult,
                             const std::vector<double> &x)
{
    std::vector<std::pair<int, double>> g;
    const double v = nl::evaluate_with_gradient(p, f, x, {}, "test", g, 1e-6);
    std::vector<double> out(x.size(), 0.0);
    const double m = mult >= 0 ? x[size_t(mult)] : 1.0;
    for (const auto &e : g)
        out[size_t(e.first)] += m * e.second;
    if (mult >= 0)
        out[size_t(mult)] += v;
    return out;
}

// Hessian by central differences of the gradient, symmetrised.
Dense difference_hessian(const Problem &p, const nl::Formula &f, int mult,
                         const std::vector<double> &x)
{
    const size_t n = x.size();
    Dense h(n, std::vector<double>(n, 0.0));
    for (size_t j = 0; j < n; ++j) {
        const double step = 1e-6 * std::max(1.0, std::fabs(x[j]));
        std::vector<double> up = x, down = x;
        up[j] += step;
        down[j] -= step;
        const std::vector<double> gu = gradient(p, f, mult, up), gd = gradient(p, f, mult, down);
        for (size_t i = 0; i < n; ++i)
            h[i][j] += 0.5 * (gu[i] - gd[i]) / (2 * step);
        for (size_t i = 0; i < n; ++i)
            h[j][i] += 0.5 * (gu[i] - gd[i]) / (2 * step);
    }
    return h;
}

// Columns x0 .. x<n-1> by name.
nl::FormulaContext numbered_columns(int n)
{
    nl::FormulaContext ctx;
    ctx.ncols = n;
    ctx.find_column = [](const std::string &name) {
        return name.size() > 1 && name[0] == 'x' ? std::stoi(name.substr(1)) : -1;
    };
    ctx.find_userfunc = [](const std::string &) { return 0; };
    return ctx;
}

// "x0 + x1 + ... + x<n-1>"
std::string sum_of_columns(int n)
{
    std::string sum = "x0";
    for (int j = 1; j < n; ++j)
        sum += " + x" + std::to_string(j);
    return sum;
}

Dense dense_of(const std::vector<nl::HessianEntry> &entries, size_t n)
{
    Dense h(n, std::vector<double>(n, 0.0));
    for (const nl::HessianEntry &e : entries) {
        EXPECT_GE(e.row, e.col);
        h[size_t(e.row)][size_t(e.col)] += e.value;
        if (e.row != e.col)
            h[size_t(e.col)][size_t(e.row)] += e.value;
    }
    return h;
}

struct Case {
    const char *text;
    int mult;  // the column the formula multiplies (a coefficient formula), -1 none
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.text << " (times column " << c.mult << ")";
}

class FormulaHessian : public testing::TestWithParam<Case> {};

TEST_P(FormulaHessian, MatchesDifferencesOfTheGradientWithinItsPattern)
{
    const Case c = GetParam();
    const nl::Formula f = parse(c.text);
    Problem p;
    for (const std::vector<double> &x :
         {std::vector<double>{0.7, 1.3, 0.4, 2.1}, std::vector<double>{-0.45, 0.8, 1.7, -1.2}}) {
        std::vector<nl::HessianEntry> exact, pattern;
        const double weight = -2.5;
        ASSERT_TRUE(nl::add_hessian(f, c.mult, weight, x, exact)) << c.text;
        ASSERT_TRUE(nl::hessian_pattern(f, c.mult, pattern)) << c.text;
        const Dense h = dense_of(exact, 4), fd = difference_hessian(p, f, c.mult, x);
        std::map<std::pair<int, int>, int> in_pattern;
        for (const nl::HessianEntry &e : pattern)
            in_pattern[{e.row, e.col}] = 1;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j <= i; ++j) {
                const double want = weight * fd[size_t(i)][size_t(j)];
                EXPECT_NEAR(h[size_t(i)][size_t(j)], want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << c.text << " at (" << i << ", " << j << "), x[0] = " << x[0];
                if (std::fabs(want) > 1e-6) {
                    EXPECT_TRUE(in_pattern.count({i, j}))
                        << c.text << ": (" << i << ", " << j << ") is not in the pattern";
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, FormulaHessian,
    testing::Values(Case{"a * b", -1}, Case{"a * b * c * d", -1}, Case{"a / b", -1},
                    Case{"(a + c) / (b * d)", -1}, Case{"a ^ 3 + b ^ 2", -1},
                    Case{"(a - 3) ^ 3", -1}, Case{"b ^ a", -1}, Case{"b ^ (a * c)", -1},
                    Case{"exp(a * b)", -1}, Case{"log(b + a ^ 2)", -1},
                    Case{"log10(1 + a ^ 2 * b ^ 2)", -1}, Case{"sin(a) * cos(b)", -1},
                    Case{"sqrt(b * d ^ 2 + c)", -1}, Case{"tan(a) + atan(b * c)", -1},
                    Case{"asin(a / 2) + acos(b / 3)", -1}, Case{"erf(a * b) + erfc(c)", -1},
                    Case{"prod(a, b, c)", -1}, Case{"sum(a * b, c ^ 2, d)", -1},
                    Case{"exp(sin(a * b) / (1 + c ^ 2)) - d", -1},
                    Case{"a * a * a + a / b - (-a) * d", -1}, Case{"abs(c) * d + sign(a) * b", -1},
                    Case{"min(a * b, 5) + max(c, d ^ 2 + 3)", -1},
                    Case{"pwl(a, 0, 0, 1, 2, 3, 1) * b", -1}, Case{"b ^ 2 * c", 0},
                    Case{"exp(b * c)", 3}, Case{"a", 1}, Case{"3", 2}));

// The pattern of formulas whose Hessians are known: exactly those entries.
TEST(FormulaHessianPattern, HoldsTheStructuralEntriesOnly)
{
    const std::vector<std::pair<const char *, std::vector<std::pair<int, int>>>> table = {
        {"a * b + c ^ 2 + d", {{1, 0}, {2, 2}}},
        {"a * 3 + b / 2 + c ^ 1", {}},
        {"exp(a) + sin(b * c)", {{0, 0}, {1, 1}, {2, 1}, {2, 2}}},
        {"abs(a) + sign(b) + min(c, d) + sum(a, b)", {}},
        {"a / b", {{1, 0}, {1, 1}}},
    };
    for (const auto &row : table) {
        std::vector<nl::HessianEntry> pattern;
        ASSERT_TRUE(nl::hessian_pattern(parse(row.first), -1, pattern));
        std::map<std::pair<int, int>, int> got;
        for (const nl::HessianEntry &e : pattern)
            got[{e.row, e.col}] = 1;
        std::map<std::pair<int, int>, int> want;
        for (const auto &e : row.second)
            want[e] = 1;
        EXPECT_EQ(got, want) << row.first;
    }
}

// A pwl whose breakpoints read columns has no second derivatives here.
TEST(FormulaHessianPattern, RefusesAPwlWithColumnBreakpoints)
{
    std::vector<nl::HessianEntry> out;
    EXPECT_FALSE(nl::hessian_pattern(parse("pwl(a, 0, 0, b, 2)"), -1, out));
    EXPECT_FALSE(nl::add_hessian(parse("pwl(a, 0, 0, b, 2)"), -1, 1.0, {1, 2, 3, 4}, out));
    EXPECT_TRUE(out.empty());
}

// Formulas over many columns, one after the other: a square of a long sum (every pair of its
// columns interacts), then small ones. By hand: (x0 + ... + x59)^2 has 2 at every entry, the
// product 3 x0 x59 adds 3 at (59, 0), and x3 * x4 * 1.5 weighted by 2 has 3 at (4, 3) only.
TEST(FormulaHessian, LongSumsAndFormulasInTurn)
{
    const int n = 60;
    const nl::FormulaContext ctx = numbered_columns(n);
    const std::string sum = sum_of_columns(n);
    const std::vector<double> x(size_t(n), 0.5);
    for (int round = 0; round < 2; ++round) {
        std::vector<nl::HessianEntry> out;
        ASSERT_TRUE(nl::add_hessian(nl::parse_text("(" + sum + ") ^ 2 + 3 * x0 * x59", ctx), -1,
                                    1.0, x, out));
        const Dense h = dense_of(out, size_t(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double want = (i == 59 && j == 0) || (i == 0 && j == 59) ? 5.0 : 2.0;
                EXPECT_NEAR(h[size_t(i)][size_t(j)], want, 1e-12) << i << ", " << j;
            }
        out.clear();
        ASSERT_TRUE(nl::add_hessian(nl::parse_text("x3 * x4 * 1.5", ctx), -1, 2.0, x, out));
        const Dense g = dense_of(out, size_t(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double want = (i == 4 && j == 3) || (i == 3 && j == 4) ? 3.0 : 0.0;
                EXPECT_EQ(g[size_t(i)][size_t(j)], want) << i << ", " << j;
            }
    }
}

// Formulas of 8 and 9 columns (a sweep over the formula's columns takes up to 8, pushing the
// weights takes more): 2 * (1/2 (x0 + ... + x_n-1)^2 + x0 x1 x_n-1) at x = 0.5 has 2 at every
// entry and 2 * 0.5 more at the pairs of the product (its second partials are the third
// factor).
TEST(FormulaHessian, FewAndManyColumnsAlike)
{
    for (const int n : {8, 9}) {
        const nl::FormulaContext ctx = numbered_columns(n);
        const std::string sum = sum_of_columns(n);
        const std::string last = "x" + std::to_string(n - 1);
        const nl::Formula f = nl::parse_text("0.5 * (" + sum + ") ^ 2 + x0 * x1 * " + last, ctx);
        std::vector<nl::HessianEntry> out;
        ASSERT_TRUE(nl::add_hessian(f, -1, 2.0, std::vector<double>(size_t(n), 0.5), out));
        const Dense h = dense_of(out, size_t(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const bool pair =
                    i != j && (i == 0 || i == 1 || i == n - 1) && (j == 0 || j == 1 || j == n - 1);
                EXPECT_NEAR(h[size_t(i)][size_t(j)], pair ? 3.0 : 2.0, 1e-12)
                    << n << " columns at " << i << ", " << j;
            }
    }
}

// ---- diagonal shift to positive definiteness ----

LowerTriangle lower_of(const Dense &a)
{
    const int n = int(a.size());
    LowerTriangle m;
    m.start.push_back(0);
    for (int c = 0; c < n; ++c) {
        for (int r = c; r < n; ++r)
            if (a[size_t(r)][size_t(c)] != 0.0 || r == c) {
                m.index.push_back(r);
                m.value.push_back(a[size_t(r)][size_t(c)]);
            }
        m.start.push_back(int(m.index.size()));
    }
    return m;
}

Dense dense_of(const LowerTriangle &m, size_t n)
{
    Dense a(n, std::vector<double>(n, 0.0));
    for (size_t c = 0; c < n; ++c)
        for (int e = m.start[c]; e < m.start[c + 1]; ++e) {
            a[size_t(m.index[size_t(e)])][c] = m.value[size_t(e)];
            a[c][size_t(m.index[size_t(e)])] = m.value[size_t(e)];
        }
    return a;
}

// Smallest pivot of a dense Cholesky factorisation (negative: not positive definite).
double smallest_pivot(Dense a)
{
    const size_t n = a.size();
    double least = INFINITY;
    for (size_t k = 0; k < n; ++k) {
        least = std::min(least, a[k][k]);
        if (a[k][k] <= 0)
            return a[k][k];
        for (size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (size_t j = k + 1; j < n; ++j)
                a[i][j] -= f * a[k][j];
        }
    }
    return least;
}

// Tridiagonal, arrow-shaped and scattered matrices (the order puts them in other sequences).
Dense tridiagonal(size_t n, double diag, double off)
{
    Dense a(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) {
        a[i][i] = diag + 0.1 * double(i % 3);
        if (i + 1 < n)
            a[i][i + 1] = a[i + 1][i] = off;
    }
    return a;
}

Dense arrow(size_t n, double diag, double off)
{
    Dense a(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) {
        a[i][i] = i == 0 ? diag * double(n) : diag;
        if (i > 0)
            a[0][i] = a[i][0] = off;
    }
    return a;
}

Dense scattered(size_t n, double diag)
{
    Dense a(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) {
        a[i][i] = diag;
        const size_t j = (i * 7 + 3) % n;
        if (j != i)
            a[i][j] = a[j][i] = 1.0 + 0.25 * double(i % 4);
    }
    return a;
}

TEST(Convexifier, LeavesPositiveDefiniteMatricesAlone)
{
    for (const Dense &a : {tridiagonal(12, 4.0, 1.0), arrow(9, 2.0, 1.0), scattered(15, 6.0)}) {
        ASSERT_GT(smallest_pivot(a), 0.0);
        LowerTriangle m = lower_of(a);
        const std::vector<double> before = m.value;
        EXPECT_EQ(slp::Convexifier(m).apply(m), 0.0);
        EXPECT_EQ(m.value, before);
    }
}

TEST(Convexifier, ShiftsTheDiagonalOnlyUntilPositiveDefinite)
{
    const std::vector<Dense> table = {
        tridiagonal(12, 1.0, 1.0), tridiagonal(30, -2.0, 0.5),    arrow(9, 1.0, 2.0),
        scattered(15, 0.0),        Dense{{0.0, 0.0}, {0.0, 0.0}}, Dense{{1, 2}, {2, 1}}};
    for (const Dense &a : table) {
        ASSERT_LE(smallest_pivot(a), 0.0);
        LowerTriangle m = lower_of(a);
        const double shift = slp::Convexifier(m).apply(m);
        const Dense b = dense_of(m, a.size());
        EXPECT_GT(shift, 0.0);
        EXPECT_GT(smallest_pivot(b), 0.0);
        double largest = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = 0; j < a.size(); ++j) {
                if (i != j)
                    EXPECT_EQ(b[i][j], a[i][j]);
                else
                    EXPECT_GE(b[i][i], a[i][i]);
                if (i == j)
                    largest = std::max(largest, b[i][i] - a[i][i]);
            }
        EXPECT_DOUBLE_EQ(largest, shift);
    }
}

// The plain test of definiteness agrees with a dense Cholesky factorisation, including
// definite matrices of a wide range (which the modified factorisation would still shift),
// singular semidefinite ones and a column whose entries are all 0 (no part of the matrix).
TEST(Convexifier, TellsPositiveDefiniteMatrices)
{
    Dense wide = tridiagonal(10, 1.0, 0.3);
    for (size_t i = 0; i < wide.size(); i += 2)
        wide[i][i] = 1e6;
    Dense singular(4, std::vector<double>(4, 0.0));  // diag(1/x) - 11'/sum(x), x = (1,2,3,4)
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            singular[i][j] = (i == j ? 1.0 / double(i + 1) : 0.0) - 0.1;
    Dense hollow = tridiagonal(5, 3.0, 1.0);
    hollow[2][2] = hollow[1][2] = hollow[2][1] = hollow[2][3] = hollow[3][2] = 0.0;
    const std::vector<std::pair<Dense, bool>> table = {{tridiagonal(12, 4.0, 1.0), true},
                                                       {arrow(9, 2.0, 1.0), true},
                                                       {scattered(15, 6.0), true},
                                                       {wide, true},
                                                       {hollow, true},
                                                       {singular, false},
                                                       {tridiagonal(12, 1.0, 1.0), false},
                                                       {Dense{{0.0, 1.0}, {1.0, 0.0}}, false},
                                                       {scattered(15, 0.0), false}};
    for (size_t t = 0; t < table.size(); ++t) {
        const Dense &a = table[t].first;
        const LowerTriangle m = lower_of(a);  // (the hollow column: its diagonal 0 alone)
        EXPECT_EQ(slp::Convexifier(m).definite(m), table[t].second) << "case " << t;
        // the dense factorisation agrees where rounding cannot blur it
        if (t != 4 && t != 5) {
            EXPECT_EQ(smallest_pivot(a) > 0.0, table[t].second) << "case " << t;
        }
    }
}

// Columns without entries stay outside the factorisation and keep their (empty) places.
TEST(Convexifier, SkipsEmptyColumns)
{
    LowerTriangle m;
    m.start = {0, 0, 2, 2, 3};  // columns 1 and 3 only: [[-1, 2], [2, 1]] at (1, 3)
    m.index = {1, 3, 3};
    m.value = {-1.0, 2.0, 1.0};
    const double shift = slp::Convexifier(m).apply(m);
    EXPECT_GT(shift, 0.0);
    const Dense b = {{m.value[0], m.value[1]}, {m.value[1], m.value[2]}};
    EXPECT_GT(smallest_pivot(b), 0.0);
    EXPECT_EQ(m.value[1], 2.0);
}

}  // namespace
