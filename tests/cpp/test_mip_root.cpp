// The root harvest (HiGHS's MIP solver run on the root model for its cuts and solutions) on
// generated pure integer models whose integer points are enumerated: every solution it hands
// over is feasible, never better than the enumerated optimum, and the cuts it keeps hold for
// every feasible point (or, when HiGHS's incumbent may be trusted, for every point better
// than that incumbent and for an optimal point).
#include "mip_models.h"
#include "solve/mip/root_harvest.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace krvn;
using mipmodels::Dense;

namespace {

using Case = mipmodels::NamedModel;

std::vector<Case> cases()
{
    return {
        {"knapsack_16x3", mipmodels::knapsack(3, 16, 3, 1.0)},
        {"knapsack_15x2", mipmodels::knapsack(11, 15, 2, 1.0)},
        {"knapsack_int_7x2", mipmodels::knapsack(5, 7, 2, 3.0)},
        {"covering_16x12", mipmodels::covering(7, 16, 12, 2.0)},
        {"covering_14x20", mipmodels::covering(2, 14, 20, 1.0)},
        {"knapsack_18x5", mipmodels::knapsack(21, 18, 5, 1.0)},
        {"knapsack_18x4", mipmodels::knapsack(8, 18, 4, 1.0)},
        {"knapsack_int_8x3", mipmodels::knapsack(9, 8, 3, 3.0)},
        {"covering_18x30", mipmodels::covering(4, 18, 30, 2.0)},
    };
}

// Better than `v` in the model's sense, by more than a rounding error.
bool better(const Dense &d, double a, double v)
{
    return d.sense * (a - v) < -1e-7;
}

class RootHarvestTest : public ::testing::TestWithParam<Case> {};

TEST_P(RootHarvestTest, SolutionsAreFeasibleAndNoBetterThanOptimum)
{
    const Dense &d = GetParam().model;
    const double opt = d.optimum();
    for (const bool presolve : {false, true}) {
        mip::RootHarvestSettings set;
        set.presolve = presolve;
        const mip::RootHarvest h = mip::harvest_root(d.input(), set);
        ASSERT_TRUE(h.ran) << presolve;
        for (size_t k = 0; k < h.solutions.size(); ++k) {
            EXPECT_TRUE(d.feasible(h.solutions[k])) << presolve;
            const double value = d.value(h.solutions[k]);
            EXPECT_FALSE(better(d, value, opt)) << presolve;
            if (k > 0) {  // best first
                EXPECT_FALSE(better(d, value, d.value(h.solutions[k - 1])));
            }
        }
        // With presolve HiGHS's pool is over its presolved columns: no cuts come from it.
        if (presolve) {
            EXPECT_TRUE(h.cuts.empty());
        }
    }
}

TEST_P(RootHarvestTest, CutsHoldForEveryPointBetterThanHighsIncumbent)
{
    const Dense &d = GetParam().model;
    const double opt = d.optimum();
    const mip::RootHarvest h = mip::harvest_root(d.input(), {});
    ASSERT_TRUE(h.ran);
    RecordProperty("cuts", int(h.cuts.size()));
    RecordProperty("offered", h.cuts_offered);
    // Without an incumbent before the pool the cuts hold for every feasible point.
    const double limit = h.pool_incumbent;
    bool optimum_kept = false;
    int violated = 0;
    d.each_point([&](const std::vector<double> &x) {
        if (!d.feasible(x))
            return;
        double worst = 0.0;
        for (const LocalCut &c : h.cuts)
            worst = std::max(worst, mip::cut_violation(c, x));
        if (std::fabs(d.value(x) - opt) < 1e-7 && worst <= 1e-6)
            optimum_kept = true;
        if (better(d, d.value(x), limit) && worst > 1e-6)
            ++violated;
    });
    EXPECT_EQ(violated, 0);
    // The optimum satisfies every cut or is a solution the harvest found.
    EXPECT_TRUE(optimum_kept ||
                (!h.solutions.empty() && std::fabs(d.value(h.solutions[0]) - opt) < 1e-7));
}

// The objective cut from HiGHS's bound (no gap tolerance): with the optimum as the incumbent it
// keeps every optimal point; without an incumbent it is offered only from a run without one,
// and then holds for every feasible point. With presolve or without: both runs give bounds.
void objective_cut_keeps_the_optimum(const Dense &d, const mip::RootHarvest &h)
{
    const double opt = d.optimum();
    const SolveInput in = d.input();
    ASSERT_TRUE(h.ran);
    for (const bool has : {true, false}) {
        LocalCut cut;
        double bound = 0.0;
        if (!mip::objective_cut(in, h, has, opt, 1e-9, cut, bound))
            continue;
        EXPECT_FALSE(better(d, opt, bound)) << has;  // a bound: never better than the optimum
        int violated = 0;
        d.each_point([&](const std::vector<double> &x) {
            if (d.feasible(x) && (!has || std::fabs(d.value(x) - opt) < 1e-9) &&
                mip::cut_violation(cut, x) > 1e-6)
                ++violated;
        });
        EXPECT_EQ(violated, 0) << has;
    }
}

TEST_P(RootHarvestTest, ObjectiveCutKeepsTheOptimum)
{
    const Dense &d = GetParam().model;
    for (const bool presolve : {false, true}) {
        mip::RootHarvestSettings set;
        set.rel_gap = 0.0;
        set.abs_gap = 1e-9;
        set.presolve = presolve;
        objective_cut_keeps_the_optimum(d, mip::harvest_root(d.input(), set));
    }
}

// A run left to prove the optimum: its bound record holds HiGHS's incumbent (the enumerated
// optimum) beside its bound, so that the bound is used only by a search holding a point as good.
TEST_P(RootHarvestTest, BoundRecordsHighsIncumbent)
{
    const Dense &d = GetParam().model;
    const double opt = d.optimum();
    for (const bool presolve : {false, true}) {
        mip::RootHarvestSettings set;
        set.node_limit = 1000000;
        set.rel_gap = 0.0;
        set.abs_gap = 1e-9;
        set.presolve = presolve;
        const mip::RootHarvest h = mip::harvest_root(d.input(), set);
        ASSERT_TRUE(h.ran) << presolve;
        ASSERT_FALSE(h.bounds.empty()) << presolve;
        for (const mip::RootHarvest::Bound &b : h.bounds) {
            EXPECT_NEAR(b.primal, opt, 1e-6) << presolve;
            EXPECT_FALSE(better(d, opt, b.dual)) << presolve;
        }
    }
}

// A bound record's level without HiGHS's incumbent, by hand: HiGHS's bound where the gap is at
// most half a step of the objective's values (no value lies between the nodes HiGHS drops and
// its incumbent), else the incumbent less twice the gap and the integrality tolerance, where
// that lies below the bound. Incumbent 100 (-100 maximising), bound 99.99999, tolerance 1e-6
// (1e-4 at that incumbent); a record without an incumbent is its bound.
TEST(RootHarvest, UnconditionalBoundByHand)
{
    struct Row {
        const char *what;
        int sense;
        std::vector<double> obj;
        std::vector<char> types;
        double rel, abs;
        double primal, expected;  // as a minimisation
    };
    const Row rows[] = {
        {"cents, half a cent", 1, {0.25, 1.37}, {'B', 'I'}, 0.0, 0.005, 100, 99.99999},
        {"cents, a cent", 1, {0.25, 1.37}, {'B', 'I'}, 0.0, 0.01, 100, 99.9799},
        {"cents on a continuous column", 1, {0.25, 1.37}, {'B', 'C'}, 0.0, 0.005, 100, 99.9899},
        {"whole costs, relative 0.004", 1, {2.0, 3.0}, {'B', 'I'}, 0.004, 0.0, 100, 99.99999},
        {"whole costs, relative 0.01", 1, {2.0, 3.0}, {'B', 'I'}, 0.01, 0.0, 100, 97.9999},
        {"whole costs, half a step", 1, {2.0, 3.0}, {'B', 'I'}, 0.0, 0.5, 100, 99.99999},
        {"whole costs, two steps", 1, {2.0, 3.0}, {'B', 'I'}, 0.0, 2.0, 100, 95.9999},
        {"thirds, no steps found", 1, {1.0 / 3.0, 1.0}, {'B', 'B'}, 0.0, 1e-6, 100, 99.999898},
        {"thirds, a tenth", 1, {1.0 / 3.0, 1.0}, {'B', 'B'}, 0.0, 0.1, 100, 99.7999},
        {"no incumbent", 1, {1.0 / 3.0, 1.0}, {'B', 'B'}, 0.0, 0.1, INFINITY, 99.99999},
        {"maximising, cents", -1, {0.25, 1.37}, {'B', 'I'}, 0.0, 0.005, 100, 99.99999},
        {"maximising, two steps", -1, {2.0, 3.0}, {'B', 'I'}, 0.0, 2.0, 100, 95.9999},
    };
    for (const Row &r : rows) {
        SolveInput in;
        in.ncols = int(r.obj.size());
        in.obj = r.obj;
        in.coltype = r.types;
        in.sense = r.sense;
        mip::RootHarvestSettings set;
        set.rel_gap = r.rel;
        set.abs_gap = r.abs;
        set.int_tol = 1e-6;
        const double got =
            mip::unconditional_bound(in, set, r.sense * 99.99999, r.sense * r.primal);
        EXPECT_NEAR(r.sense * got, r.expected, 1e-9) << r.what;
    }
}

// cuts_usable: cuts shaped by HiGHS's incumbent need an accepted incumbent as good as it.
TEST(RootHarvest, CutsUsableOnlyWithAnIncumbentAsGood)
{
    struct Row {
        int sense;
        double pool;
        bool has;
        double incumbent;
        bool usable;
    };
    const Row rows[] = {
        {1, INFINITY, false, 0.0, true}, {-1, -INFINITY, false, 0.0, true},
        {1, 10.0, false, 0.0, false},    {1, 10.0, true, 10.0, true},
        {1, 10.0, true, 9.0, true},      {1, 10.0, true, 11.0, false},
        {-1, 10.0, true, 10.0, true},    {-1, 10.0, true, 12.0, true},
        {-1, 10.0, true, 9.0, false},    {-1, 10.0, false, 0.0, false},
    };
    for (const Row &r : rows) {
        mip::RootHarvest h;
        h.pool_incumbent = r.pool;
        EXPECT_EQ(mip::cuts_usable(h, r.sense, r.has, r.incumbent), r.usable)
            << r.sense << " " << r.pool << " " << r.has << " " << r.incumbent;
    }
}

TEST_P(RootHarvestTest, CutsCuttingOffAKnownPointAreDropped)
{
    const Dense &d = GetParam().model;
    // The box's far corner breaks every knapsack row; given as a known point it makes every
    // cut it violates be dropped.
    mip::RootHarvestSettings set;
    const mip::RootHarvest all = mip::harvest_root(d.input(), set);
    std::vector<double> corner = d.sense < 0 ? d.ub : std::vector<double>(d.ub.size(), 0.0);
    set.known_points.push_back(corner);
    const mip::RootHarvest h = mip::harvest_root(d.input(), set);
    for (const LocalCut &c : h.cuts)
        EXPECT_LE(mip::cut_violation(c, corner), 1e-6);
    EXPECT_EQ(all.cuts_offered, h.cuts_offered);  // the same deterministic run
    // Only the cuts the corner violates are dropped.
    size_t kept = 0;
    for (const LocalCut &c : all.cuts)
        kept += mip::cut_violation(c, corner) <= 1e-6;
    EXPECT_EQ(h.cuts.size(), kept);
}

INSTANTIATE_TEST_SUITE_P(Models, RootHarvestTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

TEST(RootHarvest, SkipsModelsItCannotMapColumnForColumn)
{
    Dense d = mipmodels::knapsack(1, 4, 1, 1.0);
    SolveInput in = d.input();
    in.coltype[0] = 'S';  // semi-continuous
    in.limit.assign(in.ncols, 0.0);
    in.limit[0] = 0.5;
    EXPECT_FALSE(mip::harvest_applies(in));
    EXPECT_FALSE(mip::harvest_root(in, {}).ran);
    SolveInput q = d.input();
    q.qcol1 = {0};
    q.qcol2 = {0};
    q.qval = {1.0};
    EXPECT_FALSE(mip::harvest_root(q, {}).ran);
    SolveInput lp = d.input();
    lp.coltype.assign(lp.ncols, 'C');
    EXPECT_FALSE(mip::harvest_root(lp, {}).ran);
}

TEST(RootHarvest, StopRequestEndsTheRunWithoutAHarvest)
{
    std::atomic<int> stop{1};
    mip::RootHarvestSettings set;
    set.stop = &stop;
    EXPECT_FALSE(mip::harvest_root(mipmodels::knapsack(3, 16, 3, 1.0).input(), set).ran);
}

}  // namespace
