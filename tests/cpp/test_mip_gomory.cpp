// Gomory mixed-integer cuts of the MIP search's root on generated pure integer models whose
// integer points are enumerated: every cut holds for every feasible integer point, and each cuts
// off the relaxation's point it was derived from.
#include "interfaces/highs_c_api.h"
#include "mip_models.h"
#include "solve/backend_model.h"
#include "solve/highs_instance.h"
#include "solve/mip/gomory_cuts.h"

#include <gtest/gtest.h>
#include <vector>

using namespace krvn;
using mipmodels::Dense;

namespace {

using Case = mipmodels::NamedModel;

std::vector<Case> cases()
{
    // The test walks all integer points of each model, so the cost grows exponentially with the
    // column count; keep new cases this small.
    return {
        {"knapsack_16x3", mipmodels::knapsack(3, 16, 3, 1.0)},
        {"knapsack_int_7x2", mipmodels::knapsack(5, 7, 2, 3.0)},
        {"covering_16x12", mipmodels::covering(7, 16, 12, 2.0)},
        {"mixed_14x2", mipmodels::mixed(4, 14, 2, 5.0)},
        {"mixed_15x3", mipmodels::mixed(12, 15, 3, 6.0)},
        {"mixed_16x2", mipmodels::mixed(30, 16, 2, 4.0)},
    };
}

class GomoryCutsTest : public ::testing::TestWithParam<Case> {};

TEST_P(GomoryCutsTest, CutsHoldForEveryFeasiblePointAndCutOffTheRelaxation)
{
    const Dense &d = GetParam().model;
    const SolveInput in = d.input();
    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setStringOptionValue(h, "presolve", "off");
    BackendModel bm = translate(in, true);
    ASSERT_NE(pass(h, in, bm, false), kHighsStatusError);
    inst.run(0);
    ASSERT_EQ(Highs_getModelStatus(h), kHighsModelStatusOptimal);
    // HiGHS fills these caller-owned arrays without knowing their lengths: one entry per column
    // for x and cd, one per row for rv and rd.
    std::vector<double> x(in.ncols), cd(in.ncols), rv(in.nrows), rd(in.nrows);
    Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data());
    mip::GomorySettings set;
    // Called while h still holds the solved relaxation that x was read from. The bounds are the
    // model's own, so the cuts must hold for the whole model.
    const std::vector<LocalCut> cuts = mip::gomory_cuts(h, in, x, in.lb, in.ub, {}, set);
    RecordProperty("cuts", int(cuts.size()));
    bool fractional = false;
    for (double v : x)
        fractional = fractional || std::fabs(v - std::round(v)) > 0.01;
    // A cut is demanded only if some entry is over 0.01 from an integer: 2.4 counts, 2.995 does
    // not.
    if (fractional) {
        EXPECT_FALSE(cuts.empty());
    }
    for (const LocalCut &c : cuts) {
        // Both comparisons below read a cut as lhs >= rhs, so another type ends the test here.
        ASSERT_EQ(c.type, 'G');
        EXPECT_LT(mipmodels::cut_lhs(c, x), c.rhs - 1e-6);
    }
    int violated = 0;
    d.each_point([&](const std::vector<double> &p) {
        if (!d.feasible(p))
            return;
        // Counts pairs of cut and point, with 1e-7 allowed for rounding: at rhs 3, an lhs of
        // 2.99999995 passes and 2.999 counts.
        for (const LocalCut &c : cuts)
            if (mipmodels::cut_lhs(c, p) < c.rhs - 1e-7)
                ++violated;
    });
    EXPECT_EQ(violated, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, GomoryCutsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

}  // namespace
