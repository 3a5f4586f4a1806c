// Zero-half cuts on generated pure integer models whose integer points are enumerated: every
// cut holds for every feasible integer point and cuts off the point it was derived from (the
// relaxation's optimum and random points of the box); on the degree rows of a graph the
// blossom of a fractional 2-matching is found.
#include "interfaces/highs_c_api.h"
#include "mip_models.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"
#include "solve/mip/zero_half_cuts.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace krvn;
using mipmodels::Dense;

namespace {

using Case = mipmodels::NamedModel;

// Degree rows sum(x_e, e at v) = 2 (as a <= and a >= row; with `at_most`, the <= rows alone)
// over the edges of the complete graph on n vertices, edges 0/1; the edges listed as pairs.
Dense two_matching(int n, std::vector<std::pair<int, int>> &edges, bool at_most = false)
{
    Dense d;
    d.sense = 1;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            edges.push_back({i, j});
            d.obj.push_back(1.0);
            d.ub.push_back(1.0);
        }
    for (int v = 0; v < n; ++v)
        for (char t : {'L', 'G'}) {
            if (at_most && t == 'G')
                continue;
            std::vector<double> a(edges.size(), 0.0);
            for (size_t e = 0; e < edges.size(); ++e)
                if (edges[e].first == v || edges[e].second == v)
                    a[e] = 1.0;
            d.a.push_back(a);
            d.type.push_back(t);
            d.b.push_back(2.0);
        }
    return d;
}

Dense k6(bool at_most = false)
{
    std::vector<std::pair<int, int>> edges;
    return two_matching(6, edges, at_most);
}

std::vector<Case> cases()
{
    return {
        {"knapsack_16x3", mipmodels::knapsack(3, 16, 3, 1.0)},
        {"knapsack_int_7x2", mipmodels::knapsack(5, 7, 2, 3.0)},
        {"covering_16x12", mipmodels::covering(7, 16, 12, 2.0)},
        {"mixed_15x3", mipmodels::mixed(12, 15, 3, 6.0)},
        {"two_matching_k6", k6()},
        {"degree_at_most_k6", k6(true)},
    };
}

mip::RowList rows_of(const Dense &d)
{
    mip::RowList r;
    r.start = {0};
    for (size_t i = 0; i < d.a.size(); ++i) {
        r.lo.push_back(d.type[i] == 'G' ? d.b[i] : -INFINITY);
        r.up.push_back(d.type[i] == 'L' ? d.b[i] : INFINITY);
        for (size_t j = 0; j < d.a[i].size(); ++j)
            if (d.a[i][j] != 0.0) {
                r.index.push_back(int(j));
                r.value.push_back(d.a[i][j]);
            }
        r.start.push_back(int(r.index.size()));
    }
    return r;
}

// The relaxation's optimum, then random points of the box.
std::vector<std::vector<double>> points(const Dense &d)
{
    std::vector<std::vector<double>> out;
    const SolveInput in = d.input();
    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    BackendModel bm = translate(in, true);
    if (pass(h, in, bm, false) == kHighsStatusError) {
        ADD_FAILURE() << "the relaxation could not be passed to the backend";
    }
    else {
        inst.run(0);
        if (Highs_getModelStatus(h) == kHighsModelStatusOptimal) {
            std::vector<double> x(in.ncols), cd(in.ncols), rv(in.nrows), rd(in.nrows);
            Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
            out.push_back(x);
        }
        else {
            ADD_FAILURE() << "the relaxation was not solved to optimality";
        }
    }
    mipmodels::Lcg r{11};
    for (int k = 0; k < 30; ++k) {
        std::vector<double> x;
        for (double u : d.ub)
            x.push_back(r() < 0.3 ? std::floor(r() * (u + 1)) : r() * u);
        out.push_back(x);
    }
    return out;
}

class ZeroHalfCutsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ZeroHalfCutsTest, CutsHoldForEveryFeasiblePointAndCutOffTheirPoint)
{
    const Dense &d = GetParam().model;
    const mip::RowList rows = rows_of(d);
    const std::vector<char> integral(d.obj.size(), 1);
    const std::vector<double> lb(d.obj.size(), 0.0);
    std::vector<LocalCut> all;
    for (const std::vector<double> &x : points(d)) {
        const std::vector<LocalCut> cuts =
            mip::zero_half_cuts(rows, integral, lb, d.ub, x, mip::ZeroHalfSettings());
        for (const LocalCut &c : cuts) {
            ASSERT_EQ(c.type, 'L');
            EXPECT_GT(mipmodels::cut_lhs(c, x), c.rhs + 1e-6);
            all.push_back(c);
        }
    }
    RecordProperty("cuts", int(all.size()));
    EXPECT_FALSE(all.empty());  // every model here has points the rows leave room to cut
    int violated = 0;
    d.each_point([&](const std::vector<double> &p) {
        if (!d.feasible(p))
            return;
        for (const LocalCut &c : all)
            if (mipmodels::cut_lhs(c, p) > c.rhs + 1e-9)
                ++violated;
    });
    EXPECT_EQ(violated, 0);
}

// A column limit leaves out exactly the denser cuts: the cuts under a limit are those found
// without one that have at most that many columns, in the same order.
TEST_P(ZeroHalfCutsTest, ColumnLimitDropsExactlyTheDenserCuts)
{
    const Dense &d = GetParam().model;
    const mip::RowList rows = rows_of(d);
    const std::vector<char> integral(d.obj.size(), 1);
    const std::vector<double> lb(d.obj.size(), 0.0);
    // Every set found is built (no cap on the number of cuts), so that both lists come from
    // the same sets.
    mip::ZeroHalfSettings wide;
    wide.max_cuts = 1 << 20;
    wide.max_columns = 1 << 20;
    int dropped = 0;
    for (const std::vector<double> &x : points(d)) {
        const std::vector<LocalCut> all = mip::zero_half_cuts(rows, integral, lb, d.ub, x, wide);
        for (int limit : {1, 2, 3, 4, 6, 9}) {
            mip::ZeroHalfSettings set = wide;
            set.max_columns = limit;
            std::vector<LocalCut> expected;
            for (const LocalCut &c : all)
                if (int(c.cols.size()) <= limit)
                    expected.push_back(c);
            const std::vector<LocalCut> got = mip::zero_half_cuts(rows, integral, lb, d.ub, x, set);
            ASSERT_EQ(got.size(), expected.size()) << "limit " << limit;
            for (size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].cols, expected[k].cols);
                EXPECT_EQ(got[k].vals, expected[k].vals);
                EXPECT_EQ(got[k].rhs, expected[k].rhs);
            }
            dropped += int(all.size() - expected.size());
        }
    }
    RecordProperty("dropped", dropped);
    EXPECT_GT(dropped, 0) << "no limit left out a cut: the limits were not tested";
}

INSTANTIATE_TEST_SUITE_P(Models, ZeroHalfCutsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// Two triangles of edges at 1/2 joined by three edges at 1: the handle {0, 1, 2} and its three
// teeth give x(E(H)) + x(T) <= 4, violated by 1/2.
TEST(ZeroHalfCuts, FindsTheBlossomOfTwoHalfTriangles)
{
    std::vector<std::pair<int, int>> edges;
    const Dense d = two_matching(6, edges);
    std::vector<double> x(edges.size(), 0.0);
    for (size_t e = 0; e < edges.size(); ++e) {
        const auto [i, j] = edges[e];
        if ((i < 3 && j < 3) || (i >= 3 && j >= 3))
            x[e] = 0.5;
        else if (j == i + 3)
            x[e] = 1.0;
    }
    const std::vector<LocalCut> cuts = mip::zero_half_cuts(
        rows_of(d), std::vector<char>(edges.size(), 1), std::vector<double>(edges.size(), 0.0),
        d.ub, x, mip::ZeroHalfSettings());
    ASSERT_FALSE(cuts.empty());
    double best = 0.0;
    for (const LocalCut &c : cuts)
        best = std::max(best, mipmodels::cut_lhs(c, x) - c.rhs);
    EXPECT_NEAR(best, 0.5, 1e-9);
}

}  // namespace
