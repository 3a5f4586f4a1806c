// The store's growable array of plain values against std::vector run beside it: random
// sequences of appends, resizes, reservations, copies, moves, swaps and releases, and growth
// through blocks large enough for the C library to map them on their own.
#include "store/pod_array.h"
#include "store/room.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace krvn;

namespace {

// Sizes are compared first because a failed ASSERT returns from this helper, so the loop never
// reads past the end of a shorter array. The pointer distance is checked separately from size().
template <class T>
void expect_same(const PodArray<T> &a, const std::vector<T> &v)
{
    ASSERT_EQ(a.size(), v.size());
    ASSERT_GE(a.capacity(), a.size());
    for (size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(a[i], v[i]) << "at " << i;
    ASSERT_EQ(a.end() - a.begin(), static_cast<std::ptrdiff_t>(v.size()));
}

TEST(PodArray, RandomSequencesMatchVector)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        // Two pairs run side by side: v mirrors a and w mirrors other. Each step must change both
        // halves of a pair alike, since both pairs are compared after every step.
        PodArray<double> a, other;
        std::vector<double> v, w;
        for (int step = 0; step < 300; ++step) {
            const int op = static_cast<int>(rng() % 9);
            const double x = static_cast<double>(rng() % 1000) - 500.0;
            switch (op) {
            case 0:
                a.push_back(x);
                v.push_back(x);
                break;
            case 1: {
                // The length can be 0, so appending an empty range is covered too. The entries
                // rise by one from x, which makes a misplaced element show up.
                std::vector<double> src(rng() % 40, x);
                for (size_t k = 0; k < src.size(); ++k)
                    src[k] += static_cast<double>(k);
                a.append(src.data(), src.data() + src.size());
                v.insert(v.end(), src.begin(), src.end());
                break;
            }
            case 2: {
                // When n exceeds the current size, std::vector fills the new entries with 0.0, so
                // the array has to do the same to match.
                const size_t n = rng() % 120;
                a.resize(n);
                v.resize(n);
                break;
            }
            // There is no counterpart for v: reserving may change the capacity but must leave size
            // and values as they were.
            case 3: make_room(a, rng() % 100); break;
            case 4:
                other = a;  // a copy, then changed apart from the original
                w = v;
                other.push_back(x);
                w.push_back(x);
                break;
            case 5:
                a.swap(other);
                v.swap(w);
                break;
            case 6: {
                // Three moves exchange the two arrays, so a plain swap mirrors them. Both
                // assignments write into an array that has just been moved from.
                PodArray<double> moved(std::move(a));
                a = std::move(other);
                other = std::move(moved);
                v.swap(w);
                break;
            }
            case 7:
                if (rng() % 4 == 0) {
                    a.release();
                    v.clear();
                }
                else {
                    a.clear();
                    v.clear();
                }
                break;
            default:
                if (!v.empty()) {
                    const size_t i = rng() % v.size();
                    a[i] = x;
                    v[i] = x;
                }
            }
            expect_same(a, v);
            expect_same(other, w);
        }
        const PodArray<double> copy(a);
        expect_same(copy, v);
    }
}

TEST(PodArray, LargeBlocksKeepTheirValuesThroughGrowth)
{
    // Batches of a few million entries, as a model's rows arrive: the block grows by moving.
    PodArray<int> a;
    std::vector<int> chunk(3'000'000);
    size_t total = 0;
    for (int batch = 0; batch < 5; ++batch) {
        // Each value depends on its position in the whole array, so the check can recompute it.
        // The marker pushed after a batch takes a position too: the second batch starts at
        // 3,000,001.
        for (size_t k = 0; k < chunk.size(); ++k)
            chunk[k] = static_cast<int>((total + k) * 2654435761u);
        make_room(a, chunk.size());
        a.append(chunk.data(), chunk.data() + chunk.size());
        total += chunk.size();
        a.push_back(-batch);
        ++total;
    }
    ASSERT_EQ(a.size(), total);
    size_t at = 0;
    for (int batch = 0; batch < 5; ++batch) {
        for (size_t k = 0; k < chunk.size(); ++k, ++at)
            ASSERT_EQ(a[at], static_cast<int>(at * 2654435761u)) << at;
        // The inner loop leaves at on the marker, and the increment steps past it to the next
        // batch.
        ASSERT_EQ(a[at++], -batch);
    }
}

}  // namespace
