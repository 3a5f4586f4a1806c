// The split of SLP subproblems into independent parts (slp/split_parts.h): on block QPs, the
// parts found against the blocks built, and the answer put together from the parts against a
// solve of the whole problem by the backend (a re-solve as the truth).
#include "slp/split_parts.h"
#include "solve/backend.h"
#include "solve/status.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <vector>

using namespace krvn;
using namespace krvn::slp;

namespace {

constexpr double kInf = 1e20;

// A fixed pseudo-random sequence (the tests see the same numbers every run).
struct Lcg {
    uint64_t s;
    double next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return double((s >> 33) % 1000) / 1000.0;
    }
};

struct Case {
    int blocks;
    int width;  // columns per block
    int pack;
    int sense;
    bool carrier;  // a free column carried by a row over every block (the objective's)
    bool link;     // a row over the first column of every block (no split)
};

// Block QP: per block a strictly convex quadratic, bounds, an 'L' and an 'E' row over its
// columns; with `carrier` a last column t (free, cost sense * 1) and the row
// t - sum_j g_j x_j = 0 over all blocks.
SolveInput block_qp(const Case &c, uint64_t seed)
{
    Lcg rng{seed};
    SolveInput in;
    const int n = c.blocks * c.width;
    in.sense = c.sense;
    std::vector<std::vector<std::pair<int, double>>> cols(size_t(n + (c.carrier ? 1 : 0)));
    int row = 0;
    for (int b = 0; b < c.blocks; ++b) {
        const int first = b * c.width;
        for (int k = 0; k < c.width; ++k) {
            const int j = first + k;
            in.obj.push_back(c.sense * (rng.next() * 4.0 - 2.0));
            in.lb.push_back(-1.0 - rng.next());
            in.ub.push_back(1.0 + rng.next());
            // Diagonal 2 + ..., off-diagonal entries within the block below 1 / width.
            in.qcol1.push_back(j), in.qcol2.push_back(j);
            in.qval.push_back(c.sense * (2.0 + rng.next()));
            if (k > 0) {
                in.qcol1.push_back(j), in.qcol2.push_back(j - 1);
                in.qval.push_back(c.sense * (rng.next() - 0.5) / c.width);
            }
            cols[size_t(j)].push_back({row, 1.0 + rng.next()});
            cols[size_t(j)].push_back({row + 1, rng.next() - 0.5});
        }
        in.rowtype.push_back('L'), in.rhs.push_back(0.2 * rng.next());
        in.rowtype.push_back('E'), in.rhs.push_back(0.1 * rng.next());
        row += 2;
    }
    if (c.carrier) {
        for (int j = 0; j < n; ++j)
            cols[size_t(j)].push_back({row, -(rng.next() - 0.5)});
        cols[size_t(n)].push_back({row, 2.0});
        in.obj.push_back(c.sense * 1.0);
        in.lb.push_back(-kInf), in.ub.push_back(kInf);
        in.rowtype.push_back('E'), in.rhs.push_back(0.3);
        ++row;
    }
    if (c.link) {
        for (int b = 0; b < c.blocks; ++b)
            cols[size_t(b * c.width)].push_back({row, 1.0});
        in.rowtype.push_back('L'), in.rhs.push_back(100.0);
        ++row;
    }
    in.ncols = int(cols.size());
    in.nrows = row;
    in.colstart.push_back(0);
    for (const auto &col : cols) {
        for (const auto &e : col)
            in.rowind.push_back(e.first), in.val.push_back(e.second);
        in.colstart.push_back(int64_t(in.rowind.size()));
    }
    return in;
}

class SplitParts : public ::testing::TestWithParam<Case> {};

TEST_P(SplitParts, PartsAreTheBlocksAndTheAnswerIsTheWholeOnes)
{
    const Case c = GetParam();
    for (uint64_t seed : {3u, 11u, 29u}) {
        const SolveInput in = block_qp(c, seed);
        const Split split = independent_parts(in, c.pack);
        if (c.link) {
            EXPECT_TRUE(split.parts.empty());
            continue;
        }
        // Every column in one part (the carrier in none), every block within one part, parts
        // no larger than the pack (blocks are narrower).
        std::vector<int> part_of(size_t(in.ncols), -1);
        for (size_t p = 0; p < split.parts.size(); ++p) {
            EXPECT_LE(int(split.parts[p].size()), std::max(c.pack, c.width));
            for (int j : split.parts[p]) {
                ASSERT_EQ(part_of[size_t(j)], -1);
                part_of[size_t(j)] = int(p);
            }
        }
        const int n = c.blocks * c.width;
        for (int j = 0; j < n; ++j) {
            ASSERT_GE(part_of[size_t(j)], 0);
            EXPECT_EQ(part_of[size_t(j)], part_of[size_t(j - j % c.width)]);
        }
        const size_t expected_parts =
            size_t((c.blocks + c.pack / c.width - 1) / std::max(1, c.pack / c.width));
        EXPECT_EQ(split.parts.size(), expected_parts);
        if (c.carrier) {
            ASSERT_EQ(split.carried.size(), 1u);
            EXPECT_EQ(split.carried[0].first, in.nrows - 1);
            EXPECT_EQ(split.carried[0].second, n);
            EXPECT_EQ(part_of[size_t(n)], -1);
        }
        else {
            EXPECT_TRUE(split.carried.empty());
        }

        SolveOptions opt;
        opt.output = false;
        const SolveOutput whole = solve(in, opt);
        ASSERT_EQ(whole.sol_status, kSolOptimal);
        int solves = 0;
        const SolveOutput parts = solve_parts(in, split, [&](const SolveInput &part) {
            ++solves;
            EXPECT_EQ(check_input(part), "");
            return solve(part, opt);
        });
        EXPECT_EQ(solves, int(split.parts.size()));
        ASSERT_EQ(parts.error, 0);
        ASSERT_EQ(parts.sol_status, kSolOptimal);
        ASSERT_TRUE(parts.has_x && parts.has_duals);
        EXPECT_NEAR(parts.objval, whole.objval, 1e-6 * (1.0 + std::fabs(whole.objval)));
        for (int j = 0; j < in.ncols; ++j)
            EXPECT_NEAR(parts.x[size_t(j)], whole.x[size_t(j)], 1e-5);
        for (int r = 0; r < in.nrows; ++r) {
            EXPECT_NEAR(parts.activity[size_t(r)], whole.activity[size_t(r)], 1e-5);
            EXPECT_NEAR(parts.dual[size_t(r)], whole.dual[size_t(r)], 1e-5) << "row " << r;
        }
        if (c.carrier) {
            EXPECT_NEAR(parts.dual[size_t(in.nrows - 1)], c.sense * 0.5, 1e-12);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, SplitParts,
    ::testing::Values(Case{6, 4, 8, 1, false, false}, Case{6, 4, 8, 1, true, false},
                      Case{6, 4, 8, -1, true, false}, Case{10, 3, 3, 1, true, false},
                      Case{9, 5, 20, -1, false, false}, Case{6, 4, 8, 1, true, true}));

TEST(SplitPartsLimits, NoSplitOfIntegerColumnsOrOneLargeComponent)
{
    SolveInput in = block_qp(Case{6, 4, 8, 1, false, false}, 5);
    EXPECT_FALSE(independent_parts(in, 8).parts.empty());
    SolveInput integral = in;
    integral.coltype.assign(size_t(in.ncols), 'C');
    integral.coltype[3] = 'I';
    EXPECT_TRUE(independent_parts(integral, 8).parts.empty());
    // A quadratic term joining blocks 0..3 (16 of 24 columns): most columns in one component.
    SolveInput joined = in;
    for (int b = 1; b < 4; ++b) {
        joined.qcol1.push_back(0), joined.qcol2.push_back(4 * b), joined.qval.push_back(0.01);
    }
    EXPECT_TRUE(independent_parts(joined, 8).parts.empty());
    // A matrix index out of range: no split (the whole solve reports it).
    SolveInput bad = in;
    bad.rowind[0] = in.nrows;
    EXPECT_TRUE(independent_parts(bad, 8).parts.empty());
}

}  // namespace
