// The basis a node starts from when its rows leave the backend and come back behind new
// global rows: on a two-column LP (max x + y, x + y <= 10) whose node rows and new global
// rows are replaced the way the search replaces them, the refitted basis has as many basic
// variables as rows, the backend takes it as it is, and the re-solve reaches the optimum
// computed by hand.
#include "interfaces/highs_c_api.h"
#include "solve/highs_instance.h"
#include "solve/mip/backend_rows.h"
#include "solve/mip/held_rows_basis.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace krvn;

namespace {

LocalCut row(double a, double b, double rhs)
{
    LocalCut c;
    c.type = 'L';
    c.rhs = rhs;
    c.cols = {0, 1};
    c.vals = {a, b};
    return c;
}

const LocalCut c1 = row(1, 2, 4), c2 = row(3, 1, 6), loose = row(1, 0, 100);

struct Case {
    std::string name;
    std::vector<LocalCut> before;  // node rows loaded with the held basis
    std::vector<LocalCut> fresh;   // global rows that join
    std::vector<LocalCut> after;   // the node's rows now
    double optimum;                // of max x + y, by hand
};

std::vector<Case> cases()
{
    return {
        // (1.6, 1.2) is cut off by x <= 1.5: (1.5, 1.25)
        {"global_row_joins", {c1, c2}, {row(1, 0, 1.5)}, {c1, c2}, 2.75},
        {"basic_node_row_leaves", {c1, c2, loose}, {row(1, 0, 1.5)}, {c1, c2}, 2.75},
        // (4, 0) with c1 alone; then y <= 1 and c2: (5/3, 1)
        {"node_row_joins_too", {c1}, {row(0, 1, 1)}, {c1, c2}, 8.0 / 3},
        // no global row: the loaded node rows stay, c2 is added: (1.6, 1.2)
        {"node_row_added_alone", {c1}, {}, {c1, c2}, 2.8},
    };
}

int basic_count(const std::vector<HighsInt> &cs, const std::vector<HighsInt> &rs)
{
    int k = 0;
    for (HighsInt s : cs)
        k += s == kHighsBasisStatusBasic;
    for (HighsInt s : rs)
        k += s == kHighsBasisStatusBasic;
    return k;
}

class HeldRowsBasisTest : public ::testing::TestWithParam<Case> {};

TEST_P(HeldRowsBasisTest, RefittedBasisIsABasisAndReachesTheOptimum)
{
    const Case &t = GetParam();
    HighsInstance inst;
    void *h = inst.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setStringOptionValue(h, "presolve", "off");
    const double inf = Highs_getInfinity(h);
    const double cost[2] = {-1, -1}, lo[2] = {0, 0}, up[2] = {inf, inf};
    ASSERT_NE(Highs_addCols(h, 2, cost, lo, up, 0, nullptr, nullptr, nullptr), kHighsStatusError);
    mip::add_cut_rows(h, {row(1, 1, 10)});
    mip::add_cut_rows(h, t.before);
    inst.run(0);
    ASSERT_EQ(Highs_getModelStatus(h), kHighsModelStatusOptimal);

    const int head = 1, l0 = int(t.before.size());
    std::vector<HighsInt> cs(2), held(head + l0);
    ASSERT_NE(Highs_getBasis(h, cs.data(), held.data()), kHighsStatusError);
    ASSERT_EQ(basic_count(cs, held), head + l0);
    // The rows the node had loaded in its order; they stay loaded when no global row joins.
    const int same = mip::loaded_prefix(t.before, t.after);
    const int keep = t.fresh.empty() ? same : 0;
    const std::vector<HighsInt> rs =
        mip::held_rows_basis(held, head, int(t.fresh.size()), same, int(t.after.size()));
    if (keep < l0)
        Highs_deleteRowsByRange(h, head + keep, head + l0 - 1);
    mip::add_cut_rows(h, t.fresh);
    mip::add_cut_rows(h, t.after, keep);
    const int rows = Highs_getNumRow(h);
    ASSERT_EQ(int(rs.size()), rows);
    EXPECT_EQ(basic_count(cs, rs), rows);
    ASSERT_EQ(Highs_setBasis(h, cs.data(), rs.data()), kHighsStatusOk);
    std::vector<HighsInt> cs2(2), rs2(rows);
    Highs_getBasis(h, cs2.data(), rs2.data());
    EXPECT_EQ(cs2, cs);
    EXPECT_EQ(rs2, rs);

    inst.run(0);
    ASSERT_EQ(Highs_getModelStatus(h), kHighsModelStatusOptimal);
    EXPECT_NEAR(-Highs_getObjectiveValue(h), t.optimum, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldRowsBasisTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

}  // namespace
