// The node functions of the cut pool (KRVNaddcuts64, KRVNloadcuts, KRVNdelcuts, KRVNgetcutlist,
// KRVNgetcutmap, KRVNgetcutslack, node-local managed cuts) on a node lent through
// cuts::NodeScope, as the branch-and-bound lends its nodes to node callbacks; and the managed
// cuts the search asks for. Expected values are computed by hand at the point x = (3, 1, 0).
#include "core/registry.h"
#include "cuts/pool.h"
#include "krvn.h"
#include "solve/from_model.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace krvn;

namespace {

class NodeCutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(KRVNinit(nullptr), 0);
        ASSERT_EQ(KRVNcreateprob(&prob), 0);
        // Three columns in [0, 3], one row x0 + x1 <= 4.
        const double obj[3] = {-2, -1, 0}, lb[3] = {0, 0, 0}, ub[3] = {3, 3, 3};
        const int64_t cstart[3] = {0, 0, 0};
        ASSERT_EQ(KRVNaddcols64(prob, 3, 0, obj, cstart, nullptr, nullptr, lb, ub), 0);
        const int64_t rstart[1] = {0};
        const int rcols[2] = {0, 1};
        const double rvals[2] = {1, 1}, rhs[1] = {4};
        ASSERT_EQ(KRVNaddrows64(prob, 1, 2, "L", rhs, nullptr, rstart, rcols, rvals), 0);
        pair = registry::problem(prob);
        ASSERT_TRUE(pair);
        node.base_row = 1;
        node.x = &x;
    }
    void TearDown() override
    {
        pair.reset();
        KRVNdestroyprob(prob);
        KRVNfree();
    }

    // Stores cuts (type, letter, rhs, one coefficient per column listed) in the pool.
    std::vector<KRVNcut> store(const std::vector<int> &types, const char *letters,
                               const std::vector<double> &rhs,
                               const std::vector<std::vector<std::pair<int, double>>> &rows)
    {
        std::vector<int64_t> start{0};
        std::vector<int> cols;
        std::vector<double> vals;
        for (const auto &r : rows) {
            for (const auto &e : r) {
                cols.push_back(e.first);
                vals.push_back(e.second);
            }
            start.push_back(static_cast<int64_t>(cols.size()));
        }
        std::vector<KRVNcut> handles(types.size());
        EXPECT_EQ(
            KRVNstorecuts64(prob, static_cast<int>(types.size()), 0, types.data(), letters,
                            rhs.data(), start.data(), handles.data(), cols.data(), vals.data()),
            0);
        return handles;
    }

    std::vector<KRVNcut> node_list(int cuttype = 0, int interp = -1)
    {
        int n = -1;
        EXPECT_EQ(KRVNgetcutlist(prob, cuttype, interp, &n, 0, nullptr), 0);
        std::vector<KRVNcut> out(static_cast<size_t>(n));
        EXPECT_EQ(KRVNgetcutlist(prob, cuttype, interp, &n, n, out.data()), 0);
        return out;
    }

    std::string error()
    {
        char buf[512];
        KRVNgetlasterror(prob, buf);
        return buf;
    }

    KRVNprob prob = nullptr;
    std::shared_ptr<Problem> pair;
    std::vector<double> x{3, 1, 0};
    cuts::NodeCuts node;
};

TEST_F(NodeCutsTest, LoadListMapAndSlack)
{
    // x0 + x1 <= 3 (type 1), x0 >= 1 (type 2), x1 = 2 (type 3).
    auto h = store({1, 2, 3}, "LGE", {3, 1, 2}, {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}});
    cuts::NodeScope scope(*pair, node);
    EXPECT_TRUE(node_list().empty());
    // Only the types sharing a bit with 2: types 2 and 3.
    ASSERT_EQ(KRVNloadcuts(prob, 2, 2, -1, nullptr), 0);
    EXPECT_TRUE(node.changed);
    EXPECT_EQ(node_list(), (std::vector<KRVNcut>{h[1], h[2]}));
    // Loading a cut that is there already does not repeat it.
    ASSERT_EQ(KRVNloadcuts(prob, 0, -1, 2, h.data()), 0);
    EXPECT_EQ(node_list(), (std::vector<KRVNcut>{h[1], h[2], h[0]}));
    int map[3];
    ASSERT_EQ(KRVNgetcutmap(prob, 3, h.data(), map), 0);
    EXPECT_EQ(map[0], 3);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], 2);
    double slack = 0;
    ASSERT_EQ(KRVNgetcutslack(prob, h[0], &slack), 0);
    EXPECT_DOUBLE_EQ(slack, 3 - 4.0);
    EXPECT_EQ(node_list(3, 1), (std::vector<KRVNcut>{h[2]}));
}

TEST_F(NodeCutsTest, AddedCutsGetHandlesOfTheNodeOnly)
{
    const int types[2] = {5, 6};
    const double rhs[2] = {2, 0};
    const int64_t start[3] = {0, 1, 3};
    const int cols[3] = {2, 0, 1};
    const double vals[3] = {1, 1, -1};
    {
        cuts::NodeScope scope(*pair, node);
        ASSERT_EQ(KRVNaddcuts64(prob, 2, types, "LG", rhs, start, cols, vals), 0) << error();
        ASSERT_EQ(node.rows.size(), 2u);
        EXPECT_TRUE(node.changed);
        auto listed = node_list();
        ASSERT_EQ(listed.size(), 2u);
        double slack = 0;
        ASSERT_EQ(KRVNgetcutslack(prob, listed[1], &slack), 0);
        EXPECT_DOUBLE_EQ(slack, 0 - (3 - 1.0));
        EXPECT_EQ(node.rows[1].cols, (std::vector<int>{0, 1}));
        // Not pool cuts.
        int n = -1;
        ASSERT_EQ(KRVNgetcpcutlist(prob, 0, -1, -1e20, &n, 0, nullptr, nullptr), 0);
        EXPECT_EQ(n, 0);
        // A refused batch adds nothing.
        const int bad[3] = {2, 0, 9};
        ASSERT_NE(KRVNaddcuts64(prob, 2, types, "LG", rhs, start, bad, vals), 0);
        EXPECT_EQ(node.rows.size(), 2u);
    }
    // Outside the node the functions are refused.
    EXPECT_EQ(KRVNaddcuts64(prob, 2, types, "LG", rhs, start, cols, vals), 2);
    EXPECT_NE(error().find("only allowed in a node callback"), std::string::npos);
}

TEST_F(NodeCutsTest, DeleteBySlackAndBasis)
{
    // Slacks at x: 3 - 4 = -1, 10 - 3 = 7, 1 - 1 = 0 (tight).
    auto h = store({1, 1, 2}, "LLL", {3, 10, 1}, {{{0, 1}, {1, 1}}, {{0, 1}}, {{1, 1}}});
    cuts::NodeScope scope(*pair, node);
    ASSERT_EQ(KRVNloadcuts(prob, 0, -1, -1, nullptr), 0);
    // |slack| > 2: only the second.
    ASSERT_EQ(KRVNdelcuts(prob, 0, 0, -1, 2.0, -1, nullptr), 0);
    EXPECT_EQ(node_list(), (std::vector<KRVNcut>{h[0], h[2]}));
    // Basic slacks only (no basis lent: a row not tight at x): the first goes, the tight stays.
    ASSERT_EQ(KRVNdelcuts(prob, 1, 0, -1, -1e20, -1, nullptr), 0);
    EXPECT_EQ(node_list(), (std::vector<KRVNcut>{h[2]}));
    // With a basis lent, its statuses decide.
    std::vector<char> basic{1};
    node.basic_rows = &basic;
    ASSERT_EQ(KRVNdelcuts(prob, 1, 0, -1, -1e20, 1, &h[2]), 0);
    EXPECT_TRUE(node_list().empty());
    // The pool keeps all three.
    int n = -1;
    ASSERT_EQ(KRVNgetcpcutlist(prob, 0, -1, -1e20, &n, 0, nullptr, nullptr), 0);
    EXPECT_EQ(n, 3);
}

TEST_F(NodeCutsTest, DeadHandlesAreRefusedAtTheNode)
{
    auto h = store({1, 1}, "LL", {3, 10}, {{{0, 1}}, {{1, 1}}});
    ASSERT_EQ(KRVNdelcpcuts(prob, 0, -1, 1, &h[0]), 0);
    cuts::NodeScope scope(*pair, node);
    EXPECT_EQ(KRVNloadcuts(prob, 0, -1, 2, h.data()), 1);
    EXPECT_TRUE(node.rows.empty());
    int map[2];
    EXPECT_EQ(KRVNgetcutmap(prob, 2, h.data(), map), 1);
    EXPECT_EQ(KRVNdelcuts(prob, 0, 0, -1, -1e20, 1, &h[0]), 1);
}

TEST_F(NodeCutsTest, ManagedCuts)
{
    const int64_t start[3] = {0, 1, 2};
    const int cols[2] = {0, 1};
    const double vals[2] = {1, 1}, rhs[2] = {2, 5};
    // x0 <= 2 is violated by 1 at x, x1 <= 5 is not.
    ASSERT_EQ(KRVNaddmanagedcuts64_witharraysizes(prob, 1, 2, "LL", 2, rhs, 2, start, 3, cols, 2,
                                                  vals, 2),
              0);
    auto violated = cuts::violated_managed_cuts(*pair, x, 1e-6);
    ASSERT_EQ(violated.size(), 1u);
    EXPECT_EQ(violated[0].cols, (std::vector<int>{0}));
    EXPECT_DOUBLE_EQ(violated[0].violation(x), 1.0);
    EXPECT_EQ(cuts::managed_cuts(*pair).size(), 2u);
    // Subtree cuts go to the node lent.
    cuts::NodeScope scope(*pair, node);
    ASSERT_EQ(
        KRVNaddmanagedcuts64_witharraysizes(prob, 0, 1, "G", 1, rhs, 1, start, 2, cols, 1, vals, 1),
        0);
    ASSERT_EQ(node.managed_local.size(), 1u);
    EXPECT_EQ(node.managed_local[0].rowtype, 'G');
    EXPECT_EQ(cuts::managed_cuts(*pair).size(), 2u);
}

TEST_F(NodeCutsTest, ANodeIsLentToItsOwnThreadOnly)
{
    cuts::NodeScope scope(*pair, node);
    int code = -1;
    std::thread other([&] { code = KRVNloadcuts(prob, 0, -1, -1, nullptr); });
    other.join();
    EXPECT_EQ(code, 2);
    EXPECT_EQ(KRVNloadcuts(prob, 0, -1, -1, nullptr), 0);
}

TEST_F(NodeCutsTest, PoolCutLookupForTheSearch)
{
    auto h = store({4}, "E", {1.5}, {{{2, 2.0}}});
    cuts::CutRow row;
    ASSERT_TRUE(cuts::pool_cut(*pair, h[0], row));
    EXPECT_EQ(row.type, 4);
    EXPECT_EQ(row.rowtype, 'E');
    EXPECT_EQ(row.cols, (std::vector<int>{2}));
    EXPECT_DOUBLE_EQ(row.vals[0], 2.0);
    ASSERT_EQ(KRVNdelcpcuts(prob, 0, -1, -1, nullptr), 0);
    EXPECT_FALSE(cuts::pool_cut(*pair, h[0], row));
    EXPECT_FALSE(cuts::pool_cut(*pair, nullptr, row));
}

std::vector<std::pair<std::string, int>> g_notes;

void note(KRVNprob, void *, const char *name, int status)
{
    g_notes.emplace_back(name, status);
}

TEST_F(NodeCutsTest, UserSolutionsProcessedByTheSearch)
{
    const int cols[2] = {0, 1};
    ASSERT_EQ(KRVNchgcoltype(prob, 2, cols, "II"), 0);
    g_notes.clear();
    ASSERT_EQ(KRVNaddcbusersolnotify(prob, note, nullptr, 0), 0);
    const double a[2] = {3, 1}, b[2] = {3, 2}, c[1] = {1};
    ASSERT_EQ(KRVNaddmipsol(prob, 2, a, cols, "a"), 0);
    ASSERT_EQ(KRVNaddmipsol(prob, 2, b, cols, "b"), 0);      // 3 + 2 > 4
    ASSERT_EQ(KRVNaddmipsol(prob, 1, c, cols, nullptr), 0);  // x1 left to complete
    auto list = cuts::take_queued_user_solutions(*pair);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(pair->model.mipstarts.empty());
    const SolveInput in = to_solve_input(pair->model);
    SolveOptions opt;
    std::vector<std::vector<double>> offered;
    cuts::process_user_solutions(*pair, list, in, opt, [&](cuts::UserSolution &s) {
        offered.push_back(s.x);
        return offered.size() == 1;  // the first is accepted, the next refused
    });
    ASSERT_EQ(offered.size(), 2u);
    // Completed optimally for min -2 x0 - x1 with the given integers fixed.
    EXPECT_NEAR(offered[0][0], 3, 1e-9);
    EXPECT_NEAR(offered[0][1], 1, 1e-9);
    EXPECT_NEAR(offered[1][0], 1, 1e-9);
    EXPECT_NEAR(offered[1][1], 3, 1e-9);
    EXPECT_NEAR(list[2].objval, -2 * 1 - 3, 1e-9);
    EXPECT_EQ(g_notes,
              (std::vector<std::pair<std::string, int>>{{"a", cuts::kUserSolAccepted},
                                                        {"b", cuts::kUserSolInfeasible},
                                                        {"usersol3", cuts::kUserSolRejected}}));
}

}  // namespace
