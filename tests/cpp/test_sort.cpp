// Tests of the key-payload sort: every instantiation against std::stable_sort over a table of
// input shapes and sizes, with a global allocation counter proving that no sort touches the heap.

#include "sort/key_orders.h"
#include "sort/key_payload_sort.h"
#include "sort/sort.h"
#include "sort/sort_vars.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <vector>

// ---- allocation counter ----------------------------------------------------------------------

namespace {
// While this is false the replaced operators still allocate but count nothing, so vectors and test
// framework code outside a measured scope leave the total alone. Both globals are plain variables
// without synchronisation, so counting assumes a single thread.
bool g_count_allocations = false;
long g_allocations = 0;

// The call is counted before malloc runs, so a request that then fails is counted too. A size of 0
// becomes 1 because malloc(0) may return null, which would be taken for exhaustion here and thrown
// as std::bad_alloc.
void *counted_alloc(std::size_t n)
{
    if (g_count_allocations) {
        ++g_allocations;
    }
    if (void *p = std::malloc(n ? n : 1)) {
        return p;
    }
    throw std::bad_alloc();
}

/// Counts the allocations made while it lives.
struct AllocationCount {
    // Starting from zero makes count() relative to this object. Only one may live at a time: a
    // nested one would reset the running total, and its destructor would switch counting off for
    // the outer one as well.
    AllocationCount()
    {
        g_allocations = 0;
        g_count_allocations = true;
    }
    ~AllocationCount() { g_count_allocations = false; }
    long count() const { return g_allocations; }
};
}  // namespace

void *operator new(std::size_t n)
{
    return counted_alloc(n);
}
void *operator new[](std::size_t n)
{
    return counted_alloc(n);
}
// The non-throwing forms too (std::stable_sort's buffer), so that every block is freed by the
// allocator that made it.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept
{
    // The counting is repeated here instead of going through counted_alloc, because that function
    // throws on failure and this form must report failure by returning null.
    if (g_count_allocations) {
        ++g_allocations;
    }
    return std::malloc(n ? n : 1);
}
// Forwarding to the scalar form counts the request exactly once; incrementing here too would count
// it twice.
void *operator new[](std::size_t n, const std::nothrow_t &tag) noexcept
{
    return operator new(n, tag);
}
// All the replaced forms of new obtain their memory from malloc, so each delete must end in free.
// Null needs no test, since free accepts it.
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
// The sized forms ignore the size because free does not need it. They must be replaced along with
// the unsized ones, as the compiler may choose either for a delete.
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

// ---- the six instantiations behind one interface --------------------------------------------

namespace {

/// Stand-in for the variable record: only the two fields that var_order reads.
struct TestVar {
    // The order compares id_high first and index second: a record {2, 1} sorts after {7, 0}, as
    // the repeated-variable test below expects.
    std::uint32_t index;
    std::uint16_t id_high;
};

/// Every test key is a pair of 32-bit ranks; each instantiation maps a rank monotonically onto
/// its key type (the whole signed range for columns, both unsigned fields for variables).
struct Input {
    std::vector<std::uint32_t> r1, r2;
    std::size_t size() const { return r1.size(); }
};

// Flipping the top bit turns unsigned order into signed order: rank 0 becomes the smallest int32,
// 0x80000000 becomes 0 and 0xFFFFFFFF becomes the largest int32.
std::int32_t column_of(std::uint32_t r)
{
    return static_cast<std::int32_t>(r ^ 0x80000000u);
}
// The upper half of the rank goes to id_high, the more significant field, and the lower half is
// repeated in both halves of index. Rank 0x00010002 gives index 0x00020002 and id_high 1. The
// largest product, 0xFFFF * 65537, is 0xFFFFFFFF, so nothing overflows and the order of ranks is
// kept.
TestVar var_of(std::uint32_t r)
{
    return {(r & 0xFFFFu) * 65537u, static_cast<std::uint16_t>(r >> 16)};
}

/// Result of one sort: for each output position, the input position its payload came from,
/// and whether every key arrived with its payload.
struct Outcome {
    std::vector<std::size_t> order;
    bool keys_follow_payload = true;
    long allocations = 0;
};

struct ColsWithDoubles {
    // Tells reference_order whether r2 takes part in the comparison; it must agree with the number
    // of key arrays that run() hands to the sort.
    static constexpr bool kPairs = false;
    static Outcome run(const Input &in)
    {
        const std::size_t n = in.size();
        std::vector<std::int32_t> cols(n);
        std::vector<double> coefs(n);
        for (std::size_t i = 0; i < n; ++i) {
            cols[i] = column_of(in.r1[i]);
            // The payload is the element's input position, which a double of this size holds
            // exactly, so casting it back after the sort recovers the position without rounding.
            coefs[i] = static_cast<double>(i);
        }
        Outcome out;
        {
            // The arrays are allocated before this scope and out.order grows after it, so the
            // count covers the sort call alone.
            AllocationCount allocs;
            korvex::sort_cols_with_doubles(cols.data(), coefs.data(), n);
            out.allocations = allocs.count();
        }
        for (std::size_t i = 0; i < n; ++i) {
            out.order.push_back(static_cast<std::size_t>(coefs[i]));
            // The position just read from the payload selects the input rank, which is mapped
            // again and compared with the key now in this slot. A key that moved without its
            // payload shows up unless the two keys are equal.
            out.keys_follow_payload &= cols[i] == column_of(in.r1[out.order.back()]);
        }
        return out;
    }
};

struct ColPairsWithDoubles {
    static constexpr bool kPairs = true;
    static Outcome run(const Input &in)
    {
        const std::size_t n = in.size();
        std::vector<std::int32_t> cols1(n), cols2(n);
        std::vector<double> coefs(n);
        for (std::size_t i = 0; i < n; ++i) {
            cols1[i] = column_of(in.r1[i]);
            cols2[i] = column_of(in.r2[i]);
            coefs[i] = static_cast<double>(i);
        }
        Outcome out;
        {
            AllocationCount allocs;
            korvex::sort_col_pairs_with_doubles(cols1.data(), cols2.data(), coefs.data(), n);
            out.allocations = allocs.count();
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t from = static_cast<std::size_t>(coefs[i]);
            out.order.push_back(from);
            // Both key columns must match the same input position, so a sort that moved one column
            // and left the other behind is detected.
            out.keys_follow_payload &=
                cols1[i] == column_of(in.r1[from]) && cols2[i] == column_of(in.r2[from]);
        }
        return out;
    }
};

/// Variable instantiations: one distinct record per element, so a record's address tells which
/// input element its key came from.  Payload is a double or an object pointer.
template <bool Pairs, bool ObjectPayload>
struct VarSort {
    static constexpr bool kPairs = Pairs;
    static Outcome run(const Input &in)
    {
        const std::size_t n = in.size();
        // The pools are sized once and never grow, so the record addresses taken below stay valid.
        // The sort receives arrays of pointers to these records.
        std::vector<TestVar> pool1(n), pool2(n);
        std::vector<TestVar *> vars1(n), vars2(n);
        std::vector<double> coefs(n);
        std::vector<std::size_t> ids(n);
        std::vector<std::size_t *> objs(n);
        for (std::size_t i = 0; i < n; ++i) {
            pool1[i] = var_of(in.r1[i]);
            pool2[i] = var_of(in.r2[i]);
            vars1[i] = &pool1[i];
            vars2[i] = &pool2[i];
            coefs[i] = static_cast<double>(i);
            ids[i] = i;
            // An object payload is the address of the element's entry in ids, so dereferencing it
            // after the sort gives the input position.
            objs[i] = &ids[i];
        }
        Outcome out;
        {
            AllocationCount allocs;
            // Both template flags are compile-time constants, so each VarSort type compiles
            // exactly one of the four calls. Arrays that the chosen call does not take stay in
            // input order.
            if constexpr (Pairs && ObjectPayload) {
                korvex::sort_var_pairs_with_objects(vars1.data(), vars2.data(), objs.data(), n);
            }
            else if constexpr (Pairs) {
                korvex::sort_var_pairs_with_doubles(vars1.data(), vars2.data(), coefs.data(), n);
            }
            else if constexpr (ObjectPayload) {
                korvex::sort_vars_with_objects(vars1.data(), objs.data(), n);
            }
            else {
                korvex::sort_vars_with_doubles(vars1.data(), coefs.data(), n);
            }
            out.allocations = allocs.count();
        }
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t from = ObjectPayload ? *objs[i] : static_cast<std::size_t>(coefs[i]);
            out.order.push_back(from);
            // Records are compared by address and not by value, so swapping two records with equal
            // fields but different payloads is caught as well.
            out.keys_follow_payload &= vars1[i] == &pool1[from];
            // Without pairs, vars2 is not passed to the sort and keeps its input order, so
            // comparing it with the sorted positions would fail.
            if (Pairs) {
                out.keys_follow_payload &= vars2[i] == &pool2[from];
            }
        }
        return out;
    }
};

/// The stable order that the sort must reproduce.
template <class Harness>
std::vector<std::size_t> reference_order(const Input &in)
{
    std::vector<std::size_t> order(in.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Positions are sorted instead of keys, and equal keys keep ascending positions. Comparing raw
    // ranks is enough because column_of and var_of preserve their order. For ranks (5,1) and (5,0)
    // a pair type expects the order 1, 0, while a single-key type ignores r2 and expects 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (in.r1[a] != in.r1[b] || !Harness::kPairs) {
            return in.r1[a] < in.r1[b];
        }
        return in.r2[a] < in.r2[b];
    });
    return order;
}

// ---- input shapes ----------------------------------------------------------------------------

using Shape = std::function<void(std::size_t i, std::size_t n, std::mt19937 &rng, std::uint32_t &r1,
                                 std::uint32_t &r2)>;

struct ShapeCase {
    const char *name;
    Shape make;
};

/// Few distinct first keys spread over the whole key range (many duplicates; both variable
/// fields vary), few distinct second keys.
std::uint32_t few(std::mt19937 &rng, std::uint32_t k)
{
    // For k up to 8 the products stay within 32 bits and keep the order of the factors. Factor 3
    // gives 0x60000003, whose upper half 0x6000 and lower half 3 both differ from those of other
    // factors, so id_high and index both vary.
    return (rng() % k) * 0x20000001u;
}

// Shapes set b to 0 where the first key alone should matter, which leaves ties to be settled by
// input position. Where both ranks are random, the comma operator draws a before b, so a given
// seed produces the same input each time.
const ShapeCase kShapes[] = {
    {"random_wide", [](auto, auto, auto &rng, auto &a, auto &b) { a = rng(), b = rng(); }},
    {"random_duplicates",
     [](auto, auto, auto &rng, auto &a, auto &b) { a = few(rng, 8), b = few(rng, 3); }},
    {"two_keys", [](auto, auto, auto &rng, auto &a, auto &b) { a = few(rng, 2), b = 0; }},
    {"ascending", [](auto i, auto, auto &, auto &a, auto &b) { a = i * 7, b = 0; }},
    {"ascending_with_repeats", [](auto i, auto, auto &, auto &a, auto &b) { a = i / 3, b = 0; }},
    {"descending", [](auto i, auto n, auto &, auto &a, auto &b) { a = (n - i) * 5, b = 0; }},
    {"descending_one_tie",
     [](auto i, auto n, auto &, auto &a, auto &b) {
         // For n = 10, element 5 gets 25 - 5 = 20, the same as element 6, which gets 4 * 5 = 20.
         // Reversing the whole array would swap these two and break stability, so the input cannot
         // be treated as a strictly descending run.
         a = (n - i) * 5 - (i == n / 2 ? 5 : 0);  // elements n/2 - 1 and n/2 are equal
         b = 0;
     }},
    {"descending_ragged_end",
     [](auto i, auto n, auto &, auto &a, auto &b) { a = i + 3 < n ? (n - i) * 5 : i, b = 0; }},
    {"descending_twice",  // the last two elements start a second descending run
     [](auto i, auto n, auto &, auto &a, auto &b) {
         // For n = 100, element 97 is 15, then elements 98 and 99 are 1000009 and 1000004. Even at
         // the largest test size the first element is only 500015, so the last two belong in front
         // of nothing and must end up, reversed, at the end.
         a = (n - i) * 5 + (i + 2 >= n) * 999999;
         b = 0;
     }},
    {"descending_plateaus",
     [](auto i, auto n, auto &, auto &a, auto &b) { a = (n - i) / 2, b = 0; }},
    {"all_equal", [](auto, auto, auto &, auto &a, auto &b) { a = 12345, b = 7; }},
    {"sawtooth", [](auto i, auto, auto &, auto &a, auto &b) { a = i % 37, b = i % 5; }},
    {"organ_pipe",
     [](auto i, auto n, auto &, auto &a, auto &b) { a = i < n / 2 ? i : n - i, b = 0; }},
    {"sorted_then_random",
     [](auto i, auto n, auto &rng, auto &a, auto &b) { a = i < n * 3 / 4 ? i : rng() % n, b = 0; }},
    {"second_key_decides",
     [](auto i, auto n, auto &rng, auto &a, auto &b) { a = few(rng, 2), b = n - i; }},
};

// The result depends only on shape, size and seed. One generator serves the whole input and
// elements are filled in index order, so changing how many numbers a shape draws changes all later
// elements too.
Input make_input(const ShapeCase &shape, std::size_t n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Input in;
    in.r1.resize(n);
    in.r2.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        shape.make(i, n, rng, in.r1[i], in.r2[i]);
    }
    return in;
}

/// Every size up to 200, sizes around each block and buffer boundary of the algorithm (groups of
/// 8, blocks of 32/128/512, runs of 1024 and the 1536 buffered-merge limit, doubling rotation
/// runs), and a few large ones.
std::vector<std::size_t> test_sizes()
{
    // These are the sizes 0 to 200, so the empty and the single-element array are covered.
    std::vector<std::size_t> sizes(201);
    std::iota(sizes.begin(), sizes.end(), std::size_t{0});
    for (std::size_t b :
         {256, 384, 511, 512, 640, 1023, 1024, 1280, 1536, 2048, 3072, 4096, 6144, 8192, 16384}) {
        // For b = 512 this gives 503, 510, 511, 512, 513, 514, 519 and 545. The smallest b is 256,
        // so b - 9 cannot wrap below zero. Neighbouring values of b produce some sizes twice,
        // which only repeats a test.
        for (std::size_t d : {b - 9, b - 2, b - 1, b, b + 1, b + 2, b + 7, b + 33}) {
            sizes.push_back(d);
        }
    }
    for (std::size_t n : {20000, 65537, 100003}) {
        sizes.push_back(n);
    }
    return sizes;
}

// ---- the table-driven behaviour tests --------------------------------------------------------

template <class Harness>
class KeyPayloadSortTest : public ::testing::Test {
};

using Instantiations =
    ::testing::Types<ColsWithDoubles, ColPairsWithDoubles, VarSort<false, false>,
                     VarSort<true, false>, VarSort<false, true>, VarSort<true, true>>;
TYPED_TEST_SUITE(KeyPayloadSortTest, Instantiations);

TYPED_TEST(KeyPayloadSortTest, MatchesStableSortWithoutHeap)
{
    const std::vector<std::size_t> sizes = test_sizes();
    for (const ShapeCase &shape : kShapes) {
        for (std::size_t n : sizes) {
            // The seed is derived from n alone, so all the instantiations see the same ranks for a
            // given shape and size, and a failure can be reproduced from the text in where.
            const Input in = make_input(shape, n, static_cast<std::uint32_t>(n * 31 + 7));
            const Outcome got = TypeParam::run(in);
            const std::string where = std::string(shape.name) + " n=" + std::to_string(n);
            // A failed ASSERT leaves the test body, so the first bad shape and size ends the run
            // for this type. Key and payload agreement is checked before the order, because the
            // order is read from the payloads alone.
            ASSERT_EQ(got.allocations, 0) << where;
            ASSERT_TRUE(got.keys_follow_payload) << where;
            ASSERT_EQ(got.order, reference_order<TypeParam>(in)) << where;
        }
    }
}

// ---- single behaviours -----------------------------------------------------------------------

TEST(KeyPayloadSort, SignedColumnPairs)
{
    std::vector<std::int32_t> c1 = {2, 1, 1, -3, 1, 2};
    std::vector<std::int32_t> c2 = {-7, 5, 0, 0, -1, -7};
    std::vector<double> coef = {0, 1, 2, 3, 4, 5};
    // The key -3 at position 3 comes first, which an unsigned comparison would put last. The three
    // 1s at positions 1, 2 and 4 have second keys 5, 0 and -1, so they come out as 4, 2, 1. The
    // two (2, -7) pairs tie and stay as 0, 5.
    korvex::sort_col_pairs_with_doubles(c1.data(), c2.data(), coef.data(), c1.size());
    EXPECT_EQ(c1, (std::vector<std::int32_t>{-3, 1, 1, 1, 2, 2}));
    EXPECT_EQ(c2, (std::vector<std::int32_t>{0, -1, 0, 5, -7, -7}));
    EXPECT_EQ(coef, (std::vector<double>{3, 4, 2, 1, 0, 5}));
}

TEST(KeyPayloadSort, PayloadBitsTravelUnchanged)
{
    const double nan_with_bits = [] {
        const std::uint64_t bits = 0x7FF8DEADBEEF0001ull;
        double d;
        // Copying the bytes sets the exact bit pattern, with no numeric conversion that could
        // alter it.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }();
    std::vector<std::int32_t> cols = {4, 3, 2, 1, 0};
    const std::vector<double> payload = {nan_with_bits, -0.0,
                                         std::numeric_limits<double>::infinity(), 1e-310, -1.5};
    std::vector<double> coefs = payload;
    korvex::sort_cols_with_doubles(cols.data(), coefs.data(), cols.size());
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // The keys descend from 4 to 0, so output i must hold payload 4 - i. Bytes are compared
        // because == would reject the NaN against itself and would accept 0.0 in place of -0.0.
        EXPECT_EQ(std::memcmp(&coefs[i], &payload[4 - i], sizeof(double)), 0) << i;
    }
}

TEST(KeyPayloadSort, SameVariableRepeatedKeepsInputOrder)
{
    // x and y are different records with equal fields, so they tie. The tied elements at positions
    // 1, 3, 4 and 5 must stay x, x, y, x; ordering or grouping by address could move y. z has the
    // smallest index but the largest id_high, so it goes last.
    TestVar x{5, 0}, y{5, 0}, z{2, 1}, w{7, 0};
    std::vector<TestVar *> vars = {&z, &x, &w, &x, &y, &x};
    std::vector<double> coefs = {0, 1, 2, 3, 4, 5};
    korvex::sort_vars_with_doubles(vars.data(), coefs.data(), vars.size());
    EXPECT_EQ(vars, (std::vector<TestVar *>{&x, &x, &y, &x, &w, &z}));
    EXPECT_EQ(coefs, (std::vector<double>{1, 3, 4, 5, 2, 0}));
}

// The merge and rotation steps against their standard-library counterparts, on shapes that the
// whole-array tests reach only rarely.
using IntSort = korvex::detail::KeyPayloadSort<korvex::ColumnOrder, 1, double>;

struct Arrays {
    std::vector<std::int32_t> keys;
    std::vector<double> pay;
    explicit Arrays(std::size_t n) : keys(n), pay(n) {}
    // The returned Ptr refers to the vectors' own storage, so it is valid only while this object
    // lives and neither vector is resized.
    IntSort::Ptr begin() { return IntSort::Ptr{{keys.data()}, pay.data()}; }
};

struct RotateCase {
    std::size_t left, right;
};

class RotateRanges : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotateRanges, MatchesStdRotate)
{
    const auto [left, right] = GetParam();
    Arrays a(left + right), buf(IntSort::kBufferSize);
    std::iota(a.keys.begin(), a.keys.end(), 0);
    std::iota(a.pay.begin(), a.pay.end(), 0.0);
    std::vector<std::int32_t> want = a.keys;
    std::rotate(want.begin(), want.begin() + left, want.end());
    // The arguments are the total length and then the length of the left part. With left 1 and
    // right 1000, key 0 moves to the end and keys 1 to 1000 each shift down by one.
    IntSort::rotate_ranges(a.begin(), buf.begin(), left + right, left);
    EXPECT_EQ(a.keys, want);
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
        // Each payload started equal to its key, so equality here shows that the two arrays were
        // rotated in step.
        ASSERT_EQ(a.pay[i], a.keys[i]);
    }
}

// Most cases come in mirrored pairs so that either side can be the shorter one. The rest cover
// equal sides and sides that differ by a few elements.
INSTANTIATE_TEST_SUITE_P(Sides, RotateRanges,
                         ::testing::Values(RotateCase{300, 900}, RotateCase{900, 300},
                                           RotateCase{600, 700}, RotateCase{700, 600},
                                           RotateCase{700, 702}, RotateCase{702, 700},
                                           RotateCase{600, 1200}, RotateCase{1200, 600},
                                           RotateCase{700, 700}, RotateCase{1, 1000},
                                           RotateCase{1000, 1}, RotateCase{513, 517}));

struct MergeCase {
    const char *name;
    std::size_t left, right;
    // Each function receives the position within its own run, starting at 0, and must never
    // decrease, because the merge steps are given runs that are already sorted.
    int (*left_key)(std::size_t i), (*right_key)(std::size_t i);
};

int evens(std::size_t i)
{
    return static_cast<int>(2 * i);
}
int odds(std::size_t i)
{
    return static_cast<int>(2 * i + 1);
}
// Paired with high, this makes runs that do not overlap as long as the low run has at most 1000
// elements; the longest one used here has 700.
int low(std::size_t i)
{
    return static_cast<int>(i);
}
int high(std::size_t i)
{
    return static_cast<int>(1000 + i);
}
int same(std::size_t)
{
    return 3;
}
// Yields 0, 0, 0, 1, 1, 1 and so on. Used for both runs it creates ties inside each run and across
// the boundary between them.
int thirds(std::size_t i)
{
    return static_cast<int>(i / 3);
}

class MergeSteps : public ::testing::TestWithParam<MergeCase> {
protected:
    /// Two sorted runs side by side, payload = input position.
    Arrays runs() const
    {
        const MergeCase &c = GetParam();
        Arrays a(c.left + c.right);
        for (std::size_t i = 0; i < c.left; ++i) {
            a.keys[i] = c.left_key(i);
        }
        for (std::size_t i = 0; i < c.right; ++i) {
            a.keys[c.left + i] = c.right_key(i);
        }
        // Numbering continues from the left run into the right, so among equal keys the left run
        // has the smaller payloads and a wrong tie order becomes visible.
        std::iota(a.pay.begin(), a.pay.end(), 0.0);
        return a;
    }
    /// The stable merge: equal keys keep the left run first.
    static std::vector<double> expected(const Arrays &a)
    {
        std::vector<std::size_t> order(a.keys.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        // Left positions precede right positions in the initial order, so a stable sort by key
        // gives exactly the stable merge of the two runs.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t x, std::size_t y) { return a.keys[x] < a.keys[y]; });
        return std::vector<double>(order.begin(), order.end());
    }
};

TEST_P(MergeSteps, MergeIntoSeparateDestination)
{
    Arrays src = runs();
    Arrays dst(src.keys.size());
    IntSort::merge_into(dst.begin(), src.begin(), GetParam().left, GetParam().right);
    // The expected order is computed from src after the merge, so this check relies on merge_into
    // leaving the source keys as they were.
    EXPECT_EQ(dst.pay, expected(src));
}

TEST_P(MergeSteps, MergeInPlaceThroughBuffer)
{
    const MergeCase &c = GetParam();
    for (std::size_t capacity : {std::size_t{32}, IntSort::kBufferSize}) {
        // The backward merge is run only when the right run fits the stated capacity; a right run
        // of 33 is skipped for 32. The buffer itself has kBufferSize elements in both rounds, and
        // only the limit passed in changes.
        if (c.right > capacity) {
            continue;
        }
        Arrays a = runs();
        Arrays buf(IntSort::kBufferSize);
        // The expected order must be taken before the merge, which rearranges the keys in place.
        // Each variant also builds fresh runs, since the previous one left its array merged.
        const std::vector<double> want = expected(a);
        IntSort::merge_backward_partial(a.begin(), buf.begin(), capacity, c.left + c.right, c.left);
        EXPECT_EQ(a.pay, want) << "backward, capacity " << capacity;
    }
    // Here it is the left run that has to fit the buffer, the mirror of the condition for the
    // backward merge.
    if (c.left <= IntSort::kBufferSize) {
        Arrays a = runs();
        Arrays buf(IntSort::kBufferSize);
        const std::vector<double> want = expected(a);
        IntSort::merge_forward_partial(a.begin(), buf.begin(), c.left + c.right, c.left);
        EXPECT_EQ(a.pay, want) << "forward";
    }
    // Rotation is called only with at least two elements on the left, which excludes the one_one
    // case and no other in the table.
    if (c.left >= 2) {
        Arrays a = runs();
        Arrays buf(IntSort::kBufferSize);
        const std::vector<double> want = expected(a);
        IntSort::merge_by_rotation(a.begin(), buf.begin(), c.left, c.right);
        EXPECT_EQ(a.pay, want) << "rotation";
    }
}

// The small sizes lie on both sides of 32, the lower capacity used above. In right_small_600_500
// the left keys are 1000 to 1599 and the right keys 0 to 499, so the expected payloads are 600 to
// 1099 followed by 0 to 599. The names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, MergeSteps,
    ::testing::Values(MergeCase{"one_one", 1, 1, odds, evens},
                      MergeCase{"nine_nine", 9, 9, evens, odds},
                      MergeCase{"interleaved_31_32", 31, 32, evens, odds},
                      MergeCase{"interleaved_32_33", 32, 33, odds, evens},
                      MergeCase{"interleaved_33_32", 33, 32, evens, odds},
                      MergeCase{"left_first_32_32", 32, 32, low, high},
                      MergeCase{"right_first_40_40", 40, 40, high, low},
                      MergeCase{"all_equal_50_50", 50, 50, same, same},
                      MergeCase{"ties_100_63", 100, 63, thirds, thirds},
                      MergeCase{"ties_100_64", 100, 64, thirds, thirds},
                      MergeCase{"right_small_600_500", 600, 500, high, low},
                      MergeCase{"right_none_smaller_700_300", 700, 300, low, high},
                      MergeCase{"ties_1500_1400", 1500, 1400, thirds, thirds},
                      MergeCase{"interleaved_2000_2100", 2000, 2100, odds, evens}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

}  // namespace
