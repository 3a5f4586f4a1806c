// The waiting nodes of a parallel search: under random pushes and takes, each take returns the
// node a plain scan of the nodes held picks (lowest bound, the deeper on a tie, then the earlier
// arrival; lowest estimate, the lower bound on a tie, then the earlier arrival; the newest), and
// the lowest bound is the scan's minimum; raising the bounds below a floor keeps the orders right.
#include "solve/mip/node_pool.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using krvn::mip::Node;
using krvn::mip::NodePool;

namespace {

struct Held {
    Node node;
    uint64_t arrival;
};

// The index of the node a scan picks for an order (0 bound, 1 estimate, 2 newest).
size_t scan(const std::vector<Held> &held, int order)
{
    size_t k = 0;
    for (size_t i = 1; i < held.size(); ++i) {
        const Node &a = held[i].node, &b = held[k].node;
        bool better;
        if (order == 0)
            better = a.bound != b.bound   ? a.bound < b.bound
                     : a.depth != b.depth ? a.depth > b.depth
                                          : held[i].arrival < held[k].arrival;
        else if (order == 1)
            better = a.estimate != b.estimate ? a.estimate < b.estimate
                     : a.bound != b.bound     ? a.bound < b.bound
                                              : held[i].arrival < held[k].arrival;
        else
            better = held[i].arrival > held[k].arrival;
        if (better)
            k = i;
    }
    return k;
}

}  // namespace

TEST(NodePool, TakesWhatAScanPicks)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        // Few distinct values, so that ties are common; some infinite bounds.
        std::uniform_int_distribution<int> value(0, 6), depth(0, 3), op(0, 9);
        NodePool pool;
        std::vector<Held> held;
        uint64_t arrival = 0;
        int64_t next_id = 1;
        for (int step = 0; step < 400; ++step) {
            const int o = op(rng);
            if (o < 5 || held.empty()) {
                Node n;
                n.id = next_id++;
                n.bound = value(rng) == 0 ? -INFINITY : double(value(rng));
                n.estimate = n.bound + double(value(rng));
                n.depth = depth(rng);
                n.changes.push_back({int(n.id % 7), 0.0, 1.0});
                held.push_back({n, arrival++});
                pool.push(std::move(n));
            }
            else {
                const int order = o < 7 ? 0 : o < 9 ? 1 : 2;
                const size_t k = scan(held, order);
                const Node *first = order == 0   ? pool.best_bound()
                                    : order == 1 ? pool.best_estimate()
                                                 : nullptr;
                if (first) {
                    EXPECT_EQ(first->id, held[k].node.id);
                }
                const Node got = order == 0   ? pool.take_best_bound()
                                 : order == 1 ? pool.take_best_estimate()
                                              : pool.take_newest();
                ASSERT_EQ(got.id, held[k].node.id) << "seed " << seed << " step " << step;
                ASSERT_EQ(got.changes.size(), 1u);
                EXPECT_EQ(got.changes[0].col, int(got.id % 7));
                held.erase(held.begin() + std::ptrdiff_t(k));
            }
            ASSERT_EQ(pool.size(), held.size());
            ASSERT_EQ(pool.empty(), held.empty());
            double low = INFINITY;
            for (const Held &h : held)
                low = std::min(low, h.node.bound);
            ASSERT_EQ(pool.low(), low);
        }
    }
}

TEST(NodePool, RaisedBoundsKeepTheOrders)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> value(0, 9), depth(0, 3);
    NodePool pool;
    std::vector<Held> held;
    for (int k = 0; k < 60; ++k) {
        Node n;
        n.id = k + 1;
        n.bound = double(value(rng));
        n.estimate = n.bound + double(value(rng));
        n.depth = depth(rng);
        held.push_back({n, uint64_t(k)});
        pool.push(std::move(n));
    }
    const double floor = 4.5;
    pool.raise_bounds(floor);
    for (Held &h : held)
        h.node.bound = std::max(h.node.bound, floor);
    EXPECT_EQ(pool.low(), floor);
    for (int order : {0, 1, 0, 1, 1, 0}) {
        const size_t k = scan(held, order);
        const Node got = order == 0 ? pool.take_best_bound() : pool.take_best_estimate();
        ASSERT_EQ(got.id, held[k].node.id);
        EXPECT_EQ(got.bound, held[k].node.bound);
        held.erase(held.begin() + std::ptrdiff_t(k));
    }
    while (!held.empty()) {
        const size_t k = scan(held, 0);
        ASSERT_EQ(pool.take_best_bound().id, held[k].node.id);
        held.erase(held.begin() + std::ptrdiff_t(k));
    }
    EXPECT_TRUE(pool.empty());
}

TEST(NodePool, EmptyPool)
{
    NodePool pool;
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(pool.best_bound(), nullptr);
    EXPECT_EQ(pool.best_estimate(), nullptr);
    EXPECT_EQ(pool.low(), INFINITY);
}
