// Directions of negative curvature of a quadratic objective (slp/saddle.h): on hand-made
// Hessians whose feasible negative-curvature directions are known, the direction found has
// negative curvature by a dense product written here, points into the bounds the columns sit
// at, and lies along the known direction; where there is none, none is found.
#include "slp/saddle.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace krvn::slp;

namespace {

struct Case {
    const char *name;
    int n;
    std::vector<int> col1, col2;
    std::vector<double> val;
    double sign;
    std::vector<int> side;
    std::vector<double> expected;  // the direction up to a positive factor; empty: none
    bool either_way;               // -expected will do as well (no column at a bound)
};

// d'Hd with H filled densely from the triplets (an off-diagonal entry in both places).
double curvature(const Case &c, const std::vector<double> &d)
{
    std::vector<double> h(size_t(c.n * c.n), 0.0);
    for (size_t e = 0; e < c.val.size(); ++e) {
        h[size_t(c.col1[e] * c.n + c.col2[e])] += c.sign * c.val[e];
        if (c.col1[e] != c.col2[e])
            h[size_t(c.col2[e] * c.n + c.col1[e])] += c.sign * c.val[e];
    }
    double s = 0.0;
    for (int i = 0; i < c.n; ++i)
        for (int j = 0; j < c.n; ++j)
            s += d[size_t(i)] * h[size_t(i * c.n + j)] * d[size_t(j)];
    return s;
}

const std::vector<Case> kCases = {
    // -x*y at the origin with both columns at their lower bounds: along (1, 1).
    {"bilinear_at_corner", 2, {0}, {1}, {-1.0}, 1.0, {-1, -1}, {1, 1}, false},
    // x*y maximised is the same.
    {"bilinear_maximised", 2, {0}, {1}, {1.0}, -1.0, {-1, -1}, {1, 1}, false},
    // x*y minimised with both at their lower bounds: copositive there, no direction.
    {"bilinear_copositive", 2, {0}, {1}, {1.0}, 1.0, {-1, -1}, {}, false},
    // x*y minimised between the bounds: along (1, -1).
    {"bilinear_inside", 2, {0}, {1}, {1.0}, 1.0, {0, 0}, {1, -1}, true},
    // x^2 - 2 y^2: along y, inward when y is at its lower bound.
    {"diagonal_inside", 2, {0, 1}, {0, 1}, {1.0, -2.0}, 1.0, {0, 0}, {0, 1}, true},
    {"diagonal_at_lower", 2, {0, 1}, {0, 1}, {1.0, -2.0}, 1.0, {0, -1}, {0, 1}, false},
    {"diagonal_at_upper", 2, {0, 1}, {0, 1}, {1.0, -2.0}, 1.0, {0, 1}, {0, -1}, false},
    // x^2 - 2 y^2 + 3 z^2 with y at its upper bound and only columns 0..2 in H of 4.
    {"subset_of_columns", 4, {0, 1, 2}, {0, 1, 2}, {1.0, -2.0, 3.0}, 1.0, {0, 1, 0, -1},
     {0, -1, 0, 0}, false},
    // Positive definite: none.
    {"convex", 2, {0, 0, 1}, {0, 1, 1}, {2.0, 1.0, 2.0}, 1.0, {0, 0}, {}, false},
    // (x - y)^2 - z^2 with x, y at lower bounds: the most negative direction z, either way
    // (z between its bounds).
    {"mixed", 3, {0, 0, 1, 2}, {0, 1, 1, 2}, {2.0, -2.0, 2.0, -2.0}, 1.0, {-1, -1, 0},
     {0, 0, 1}, true},
};

class Saddle : public ::testing::TestWithParam<Case> {};

TEST_P(Saddle, FindsTheKnownDirection)
{
    const Case &c = GetParam();
    const std::vector<double> d = negative_curvature(c.n, c.col1, c.col2, c.val, c.sign, c.side);
    if (c.expected.empty()) {
        EXPECT_TRUE(d.empty());
        return;
    }
    ASSERT_EQ(d.size(), size_t(c.n));
    double big = 0.0;
    for (int j = 0; j < c.n; ++j) {
        big = std::max(big, std::fabs(d[size_t(j)]));
        if (c.side[size_t(j)] < 0)
            EXPECT_GE(d[size_t(j)], 0.0) << j;
        if (c.side[size_t(j)] > 0)
            EXPECT_LE(d[size_t(j)], 0.0) << j;
    }
    EXPECT_NEAR(big, 1.0, 1e-12);
    EXPECT_LT(curvature(c, d), -1e-6);
    // Along the expected direction: d = t * expected with t > 0 (or t < 0 when allowed).
    double emax = 0.0;
    for (double e : c.expected)
        emax = std::max(emax, std::fabs(e));
    double t = 0.0;
    for (int j = 0; j < c.n; ++j)
        if (std::fabs(c.expected[size_t(j)]) == emax) {
            t = d[size_t(j)] / c.expected[size_t(j)];
            break;
        }
    if (!c.either_way)
        EXPECT_GT(t, 0.0);
    EXPECT_NEAR(std::fabs(t), 1.0, 1e-6);
    for (int j = 0; j < c.n; ++j)
        EXPECT_NEAR(d[size_t(j)], t * c.expected[size_t(j)], 1e-6) << j;
}

INSTANTIATE_TEST_SUITE_P(Cases, Saddle, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

TEST(SaddleLimits, TooManyColumnsFindsNone)
{
    const int n = kMaxSaddleColumns + 1;
    std::vector<int> cols(size_t(n), 0);
    for (int j = 0; j < n; ++j)
        cols[size_t(j)] = j;
    const std::vector<double> val(size_t(n), -1.0);
    const std::vector<int> side(size_t(n), 0);
    EXPECT_TRUE(negative_curvature(n, cols, cols, val, 1.0, side).empty());
}

}  // namespace
