// Bound tightening over the rows with the objective row at a cutoff, on generated pure integer
// models whose integer points are enumerated: every feasible point better than the cutoff stays
// within the tightened bounds, a node shown empty holds no such point, and the row tightens
// where a hand count says it must.
#include "mip_models.h"
#include "solve/mip/propagation.h"

#include <gtest/gtest.h>
#include <vector>

using namespace krvn;
using mipmodels::Dense;

namespace {

// The cutoffs tried: around the enumerated optimum and the worst feasible value (minimisation
// form, sense * value).
std::vector<double> limits(const Dense &d)
{
    double best = INFINITY, worst = -INFINITY;
    d.each_point([&](const std::vector<double> &x) {
        if (d.feasible(x)) {
            best = std::min(best, d.sense * d.value(x));
            worst = std::max(worst, d.sense * d.value(x));
        }
    });
    std::vector<double> out;
    for (const double t : {-0.5, 0.0, 0.25, 0.5, 0.75, 1.0, 1.5})
        out.push_back(best + t * (worst - best) + (t == 0.0 ? 0.5 : 0.0));
    out.push_back(best);  // no point better than the optimum
    return out;
}

class CutoffPropagation : public ::testing::TestWithParam<mipmodels::NamedModel> {};

TEST_P(CutoffPropagation, KeepsEveryPointBetterThanTheCutoff)
{
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    mip::Propagator prop;
    prop.setup(in);
    for (const double limit : limits(d)) {
        std::vector<double> lb = in.lb, ub = in.ub;
        const bool open = prop.run(lb, ub, 1e-9, limit);
        int better = 0, outside = 0;
        d.each_point([&](const std::vector<double> &x) {
            if (!d.feasible(x) || !(d.sense * d.value(x) < limit - 1e-9))
                return;
            ++better;
            for (size_t j = 0; j < x.size(); ++j)
                if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9)
                    ++outside;
        });
        EXPECT_EQ(outside, 0) << limit;
        if (!open) {
            EXPECT_EQ(better, 0) << limit;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, CutoffPropagation,
                         ::testing::Values(
                             mipmodels::NamedModel{"knapsack_12x2", mipmodels::knapsack(3, 12, 2, 1.0)},
                             mipmodels::NamedModel{"knapsack_int_6x2",
                                                   mipmodels::knapsack(5, 6, 2, 3.0)},
                             mipmodels::NamedModel{"covering_12x8", mipmodels::covering(7, 12, 8, 2.0)},
                             mipmodels::NamedModel{"mixed_12x2", mipmodels::mixed(9, 12, 2, 4.0)}),
                         [](const auto &info) { return std::string(info.param.name); });

// max x0 + x1 + 2 x2 over binaries with x0 + x1 + x2 <= 2: a point better than 2.5 (in the
// maximisation, above) needs x2 = 1 and one of x0, x1; better than 3.5 there is none.
TEST(CutoffPropagation, HandCountedTightenings)
{
    Dense d;
    d.sense = -1;
    d.obj = {1.0, 1.0, 2.0};
    d.ub = {1.0, 1.0, 1.0};
    d.a = {{1.0, 1.0, 1.0}};
    d.type = {'L'};
    d.b = {2.0};
    const SolveInput in = d.input();
    mip::Propagator prop;
    prop.setup(in);
    std::vector<double> lb = in.lb, ub = in.ub;
    ASSERT_TRUE(prop.run(lb, ub, 1e-9, -2.5));
    EXPECT_EQ(lb[2], 1.0);
    EXPECT_EQ(lb[0] + lb[1], 0.0);  // either may be the one
    lb = in.lb;
    ub = in.ub;
    EXPECT_FALSE(prop.run(lb, ub, 1e-9, -3.5));
    // Without a cutoff only the rows count: nothing to tighten.
    lb = in.lb;
    ub = in.ub;
    ASSERT_TRUE(prop.run(lb, ub, 1e-9));
    EXPECT_EQ(lb, in.lb);
    EXPECT_EQ(ub, in.ub);
}

}  // namespace
