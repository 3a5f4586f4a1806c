// The open nodes of one search: under random pushes, takes, pops, erases and raised bounds,
// OpenNodes holds the nodes of a plain vector treated alike, picks the node a pass over that
// vector picks (starting at the last node, moving to each node strictly before the one held:
// lowest bound, the deeper on a tie; lowest estimate, the lower bound on a tie), and its lowest
// bound is the vector's minimum.
#include "solve/mip/open_nodes.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using krvn::mip::Node;
using krvn::mip::OpenNodes;

namespace {

size_t pass(const std::vector<Node> &v, bool bound)
{
    size_t k = v.size() - 1;
    for (size_t i = 0; i < v.size(); ++i) {
        const Node &a = v[i], &b = v[k];
        const bool better =
            bound ? a.bound < b.bound || (a.bound == b.bound && a.depth > b.depth)
                  : a.estimate < b.estimate || (a.estimate == b.estimate && a.bound < b.bound);
        if (better)
            k = i;
    }
    return k;
}

void expect_same(const OpenNodes &open, const std::vector<Node> &v)
{
    ASSERT_EQ(open.size(), v.size());
    double low = INFINITY;
    for (size_t i = 0; i < v.size(); ++i) {
        ASSERT_EQ(open[i].id, v[i].id);
        low = std::min(low, v[i].bound);
    }
    ASSERT_EQ(open.low(), low);
    if (!v.empty()) {
        ASSERT_EQ(open.best_by_bound(), pass(v, true));
        ASSERT_EQ(open.best_by_estimate(), pass(v, false));
    }
}

}  // namespace

TEST(OpenNodes, PicksWhatAPassPicks)
{
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        // Few distinct values, so that ties are common; some infinite bounds.
        std::uniform_int_distribution<int> value(0, 5), depth(0, 3), op(0, 19);
        OpenNodes open;
        std::vector<Node> v;
        int64_t next_id = 1;
        for (int step = 0; step < 500; ++step) {
            const int o = op(rng);
            if (o < 10 || v.empty()) {
                Node n;
                n.id = next_id++;
                n.bound = value(rng) == 0 ? -INFINITY : double(value(rng));
                n.estimate = n.bound + double(value(rng));
                n.depth = depth(rng);
                v.push_back(n);
                open.push_back(std::move(n));
            }
            else if (o < 15) {  // the pick of either order taken out, the last in its place
                const size_t k = pass(v, o < 13);
                const Node got = open.take(k);
                ASSERT_EQ(got.id, v[k].id) << "seed " << seed << " step " << step;
                v[k] = v.back();
                v.pop_back();
            }
            else if (o < 17) {
                open.pop_back();
                v.pop_back();
            }
            else if (o < 18) {  // a run of nodes erased, moved out first
                const size_t a = size_t(rng() % v.size()), b = a + size_t(rng() % (v.size() - a));
                for (size_t i = a; i < b; ++i)
                    Node moved = std::move(open[i]);
                open.erase(open.begin() + std::ptrdiff_t(a), open.begin() + std::ptrdiff_t(b));
                v.erase(v.begin() + std::ptrdiff_t(a), v.begin() + std::ptrdiff_t(b));
            }
            else {
                const double floor = double(value(rng));
                open.raise_bounds(floor);
                for (Node &n : v)
                    n.bound = std::max(n.bound, floor);
                for (size_t i = 0; i < v.size(); ++i)
                    ASSERT_EQ(open[i].bound, v[i].bound);
            }
            expect_same(open, v);
        }
        open.clear();
        EXPECT_TRUE(open.empty());
        EXPECT_EQ(open.low(), INFINITY);
    }
}
