// The primal heuristics of the MIP search (rounding, diving, RINS) on generated pure integer
// models whose integer points are enumerated: every point they return is feasible and
// integral, its reported objective is its own, and it is never better than the enumerated
// optimum; RINS only returns points better than the incumbent it starts from.
#include "mip_models.h"
#include "solve/backend_model.h"
#include "solve/mip/cover_cuts.h"
#include "solve/mip/diving.h"
#include "solve/mip/model_view.h"
#include "solve/mip/rins.h"
#include "solve/mip/rounding.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace krvn;
using mipmodels::Dense;

namespace {

struct Case {
    const char *name;
    Dense model;
    bool lock_free;  // every row is a packing or every row a covering row
};

std::vector<Case> cases()
{
    return {
        {"knapsack_16x3", mipmodels::knapsack(3, 16, 3, 1.0), true},
        {"knapsack_int_7x2", mipmodels::knapsack(5, 7, 2, 3.0), true},
        {"covering_16x12", mipmodels::covering(7, 16, 12, 2.0), true},
        {"mixed_14x2", mipmodels::mixed(4, 14, 2, 5.0), false},
        {"mixed_15x3", mipmodels::mixed(12, 15, 3, 6.0), false},
        {"mixed_16x2", mipmodels::mixed(30, 16, 2, 4.0), false},
    };
}

// The continuous relaxation's point, solved by the plain route.
std::vector<double> relaxation(const SolveInput &in)
{
    SolveOptions o;
    o.output = false;
    o.kind = SolveKind::Relaxation;
    SolveOutput out = solve(in, o);
    EXPECT_TRUE(out.has_x);
    return out.x;
}

bool better(const Dense &d, double a, double v)
{
    return d.sense * (a - v) < -1e-7;
}

void expect_sound(const Dense &d, const std::vector<double> &x, double value)
{
    ASSERT_EQ(x.size(), d.obj.size());
    for (size_t j = 0; j < x.size(); ++j) {
        EXPECT_NEAR(x[j], std::round(x[j]), 1e-9);
        EXPECT_GE(x[j], -1e-9);
        EXPECT_LE(x[j], d.ub[j] + 1e-9);
    }
    EXPECT_TRUE(d.feasible(x));
    EXPECT_NEAR(value, d.value(x), 1e-7);
    EXPECT_FALSE(better(d, value, d.optimum()));
}

class HeuristicsTest : public ::testing::TestWithParam<Case> {};

TEST_P(HeuristicsTest, RoundingGivesFeasiblePointsAndAlwaysOneWithoutLocks)
{
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    const std::vector<double> x = relaxation(in);
    std::vector<double> out;
    const bool found = mip::round_point(in, view, x, in.lb, in.ub, 1e-6, 1e-6, out);
    if (GetParam().lock_free) {
        EXPECT_TRUE(found);
    }
    if (found)
        expect_sound(d, out, d.value(out));
}

TEST_P(HeuristicsTest, DivingFindsOnlyFeasiblePoints)
{
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    const std::vector<double> x = relaxation(in);
    mip::DiveSettings set;
    const mip::DiveResult r = mip::dive(in, view, in.lb, in.ub, x, set);
    RecordProperty("found", r.found);
    RecordProperty("lps", r.lps);
    if (GetParam().lock_free) {
        EXPECT_TRUE(r.found);  // the relaxation's point rounds
    }
    if (r.found)
        expect_sound(d, r.x, r.value);
}

TEST_P(HeuristicsTest, GuidedDivingTowardsTheOptimumFindsOnlyFeasiblePoints)
{
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    std::vector<double> best;
    const double opt = d.optimum();
    d.each_point([&](const std::vector<double> &p) {
        if (best.empty() && d.feasible(p) && std::fabs(d.value(p) - opt) < 1e-9)
            best = p;
    });
    mip::DiveSettings set;
    set.guide = &best;
    const mip::DiveResult r = mip::dive(in, view, in.lb, in.ub, relaxation(in), set);
    RecordProperty("found", r.found);
    if (r.found)
        expect_sound(d, r.x, r.value);
}

TEST_P(HeuristicsTest, DivingStopsAtTheCutoff)
{
    // A cutoff at the relaxation's own value leaves no relaxation after the first change good
    // enough, so the dive ends unless the relaxation's point itself rounds.
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    const std::vector<double> x = relaxation(in);
    std::vector<double> rounded;
    if (mip::round_point(in, view, x, in.lb, in.ub, 1e-6, 1e-6, rounded))
        return;
    mip::DiveSettings set;
    set.cutoff = in.sense * objective_at(in, x) - 1e-9;
    const mip::DiveResult r = mip::dive(in, view, in.lb, in.ub, x, set);
    EXPECT_FALSE(r.found);
    EXPECT_LE(r.lps, 2);
}

TEST_P(HeuristicsTest, RinsImprovesOnAWorstFeasibleIncumbentOnly)
{
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    const std::vector<double> x = relaxation(in);
    // Incumbents: the worst feasible point, and an optimal one (nothing to improve on).
    std::vector<double> worst, best;
    double worst_v = 0.0;
    const double opt = d.optimum();
    d.each_point([&](const std::vector<double> &p) {
        if (!d.feasible(p))
            return;
        if (worst.empty() || better(d, worst_v, d.value(p))) {
            worst = p;
            worst_v = d.value(p);
        }
        if (best.empty() && std::fabs(d.value(p) - opt) < 1e-9)
            best = p;
    });
    mip::RinsSettings set;
    set.min_fixed_share = 0.0;
    const mip::RinsResult r = mip::rins(in, view, x, worst, worst_v, set);
    if (r.found) {
        expect_sound(d, r.x, r.value);
        EXPECT_TRUE(better(d, r.value, worst_v));
    }
    const mip::RinsResult none = mip::rins(in, view, x, best, opt, set);
    EXPECT_FALSE(none.found);
}

INSTANTIATE_TEST_SUITE_P(Models, HeuristicsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// RINS fixes the agreeing integer columns and runs only when their share is large enough and
// something is left free.
TEST(Rins, RunsOnlyOnAPartlyFixedModel)
{
    const Dense d = mipmodels::knapsack(3, 10, 2, 1.0);
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    std::vector<double> inc(10, 0.0);  // all zero: feasible for packing rows
    std::vector<double> relax(10, 0.0);
    for (int j = 0; j < 3; ++j)
        relax[j] = 0.5;  // 7 of 10 agree
    struct Row {
        double share;
        bool ran;
    };
    for (const Row &row : {Row{0.5, true}, Row{0.8, false}}) {
        mip::RinsSettings set;
        set.min_fixed_share = row.share;
        const mip::RinsResult r = mip::rins(in, view, relax, inc, 0.0, set);
        EXPECT_EQ(r.ran, row.ran) << row.share;
        if (r.ran) {
            EXPECT_EQ(r.fixed, 7);
            ASSERT_TRUE(r.found);  // any of the free columns alone fits the rows
            for (int j = 3; j < 10; ++j)
                EXPECT_EQ(r.x[j], 0.0);
            expect_sound(d, r.x, r.value);
        }
    }
    // All agree: nothing left to search.
    const mip::RinsResult all = mip::rins(in, view, inc, inc, 0.0, {});
    EXPECT_FALSE(all.ran);
}

// Locks by hand: x0 + 2 x1 <= 4 (L), x1 - x2 >= 1 (G), x0 + x2 = 2 (E).
TEST(ModelView, LocksAndBothMatrixViews)
{
    SolveInput in;
    in.ncols = 3;
    in.nrows = 3;
    in.obj = {1, 1, 1};
    in.lb = {0, 0, 0};
    in.ub = {5, 5, 5};
    in.coltype = {'I', 'C', 'B'};
    in.rowtype = {'L', 'G', 'E'};
    in.rhs = {4, 1, 2};
    in.colstart = {0, 2, 4, 6};
    in.rowind = {0, 2, 0, 1, 1, 2};
    in.val = {1, 1, 2, 1, -1, 1};
    const mip::ModelView v(in);
    EXPECT_EQ(v.down_locks, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(v.up_locks, (std::vector<int>{2, 1, 2}));
    EXPECT_EQ(v.rstart, (std::vector<int>{0, 2, 4, 6}));
    EXPECT_EQ(v.rcol, (std::vector<int>{0, 1, 1, 2, 0, 2}));
    EXPECT_EQ(v.rval, (std::vector<double>{1, 2, 1, -1, 1, 1}));
    EXPECT_EQ(v.integral, (std::vector<char>{1, 0, 1}));
}

}  // namespace

namespace {

// Knapsack covers: every cut holds for every feasible binary point (enumerated), and each is
// violated by the relaxation's point it was separated from.
class CoverCutsTest : public ::testing::TestWithParam<Case> {};

TEST_P(CoverCutsTest, CutsHoldForEveryFeasiblePointAndCutOffTheRelaxation)
{
    const Dense &d = GetParam().model;
    if (std::any_of(d.ub.begin(), d.ub.end(), [](double u) { return u != 1.0; }))
        GTEST_SKIP() << "general integers: no binary rows";
    const SolveInput in = d.input();
    const mip::ModelView view(in);
    const std::vector<double> x = relaxation(in);
    const std::vector<LocalCut> cuts = mip::cover_cuts(in, view, x);
    RecordProperty("cuts", int(cuts.size()));
    for (const LocalCut &c : cuts)
        EXPECT_GT(mipmodels::cut_lhs(c, x), c.rhs + 1e-4);
    int violated = 0;
    d.each_point([&](const std::vector<double> &p) {
        if (!d.feasible(p))
            return;
        for (const LocalCut &c : cuts)
            if (mipmodels::cut_lhs(c, p) > c.rhs + 1e-9)
                ++violated;
    });
    EXPECT_EQ(violated, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, CoverCutsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

// By hand: 3 x0 + 4 x1 - 2 x2 <= 3 at x = (0.5, 0.75, 0): with x2 complemented (y2 = 1 - x2)
// the weights are 3, 4, 2 over capacity 5 and the point's y = (0.5, 0.75, 1). Closest to 1 per
// unit of weight: y2 (0 / 2), then y1 (0.25 / 4): weight 6 > 5, the cover {x1, x2}:
// x1 + (1 - x2) <= 1, i.e. x1 - x2 <= 0 (nothing heavier than 4 extends it); the point has
// 0.75 - 0 > 0. (Indeed x1 = 1 needs x2 = 1: 4 - 0 > 3.)
TEST(CoverCuts, HandComputedCover)
{
    SolveInput in;
    in.ncols = 3;
    in.nrows = 1;
    in.obj = {0, 0, 0};
    in.lb = {0, 0, 0};
    in.ub = {1, 1, 1};
    in.coltype = {'B', 'B', 'B'};
    in.rowtype = {'L'};
    in.rhs = {3};
    in.colstart = {0, 1, 2, 3};
    in.rowind = {0, 0, 0};
    in.val = {3, 4, -2};
    const mip::ModelView view(in);
    const std::vector<LocalCut> cuts = mip::cover_cuts(in, view, {0.5, 0.75, 0.0});
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].type, 'L');
    EXPECT_EQ(cuts[0].cols, (std::vector<int>{1, 2}));
    EXPECT_EQ(cuts[0].vals, (std::vector<double>{1, -1}));
    EXPECT_EQ(cuts[0].rhs, 0.0);
}

}  // namespace
