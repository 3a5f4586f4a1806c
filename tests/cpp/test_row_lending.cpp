// The row store stepping aside while another holder keeps an exact copy of its compressed
// rows (RowMatrix::lend / take_back): the rows come back from that copy as they were, stay
// editable afterwards, and a copy that differs from what was lent is refused.
#include "base/error.h"
#include "dense_rows.h"
#include "store/model.h"
#include "store/row_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace krvn;

namespace {

using fixtures::append;
using fixtures::Dense;

// The holder's copy: the compressed rows, as the backend is given them.
struct Copy {
    std::vector<int> start, cols;
    std::vector<double> vals;
};

Copy copy_of(const RowMatrix &m)
{
    Copy c;
    std::vector<int> own_cols;
    std::vector<double> own_vals;
    const int *cols = nullptr;
    const double *vals = nullptr;
    m.compressed(c.start, cols, vals, own_cols, own_vals);
    c.cols.assign(cols, cols + c.start.back());
    c.vals.assign(vals, vals + c.start.back());
    return c;
}

RowMatrix::RowsFill fill_from(const Copy &c)
{
    return [&c](int *start, int *cols, double *vals) {
        std::memcpy(start, c.start.data(), c.start.size() * sizeof(int));
        std::memcpy(cols, c.cols.data(), c.cols.size() * sizeof(int));
        std::memcpy(vals, c.vals.data(), c.vals.size() * sizeof(double));
    };
}

void expect_rows(const RowMatrix &m, const Dense &d, const char *when)
{
    ASSERT_EQ(m.size(), int(d.size())) << when;
    for (int r = 0; r < m.size(); ++r)
        for (int c = 0; c < int(d[0].size()); ++c)
            ASSERT_EQ(m.get(r, c), d[r][c]) << when << ": row " << r << " col " << c;
}

Dense random_rows(std::mt19937 &rng, int nrows, int ncols)
{
    Dense d(size_t(nrows), std::vector<double>(size_t(ncols), 0.0));
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    for (auto &row : d)
        for (double &x : row)
            x = rng() % 3 == 0 ? value(rng) : 0.0;
    return d;
}

// A store built in two batches and edited so that rows moved and left gaps (or not), lent and
// taken back; then edited further. Each seed against a dense mirror.
class RowLending : public ::testing::TestWithParam<unsigned> {};

TEST_P(RowLending, RowsComeBackAndStayEditable)
{
    std::mt19937 rng(GetParam());
    const int ncols = 9;
    Dense d = random_rows(rng, 12, ncols);
    RowMatrix m;
    append(m, Dense(d.begin(), d.begin() + 7));
    append(m, Dense(d.begin() + 7, d.end()));
    const int edits = int(GetParam() % 3) * 6;  // none, some, more: in place or with gaps
    for (int k = 0; k < edits; ++k) {
        const int r = int(rng() % d.size()), c = int(rng() % ncols);
        const double v = rng() % 3 == 0 ? 0.0 : double(int(rng() % 7) + 1);
        m.set(r, c, v);
        d[r][c] = v;
    }
    const int64_t nnz = m.nnz();
    const Copy held = copy_of(m);
    ASSERT_TRUE(m.lend(1e-9));
    EXPECT_TRUE(m.lent());
    EXPECT_EQ(m.nnz(), nnz);
    EXPECT_EQ(m.size(), int(d.size()));
    EXPECT_FALSE(m.lend(1e-9)) << "lent twice";
    m.take_back(fill_from(held));
    EXPECT_FALSE(m.lent());
    expect_rows(m, d, "taken back");
    EXPECT_EQ(m.nnz(), nnz);

    // Edits after the return: moved rows, grown rows, new rows, deleted rows and columns.
    m.set(0, ncols - 1, 4.25);
    d[0][ncols - 1] = 4.25;
    m.set(3, 2, 0.0);
    d[3][2] = 0.0;
    Dense more = random_rows(rng, 2, ncols);
    more[0][0] = 1.5;
    append(m, more);
    d.insert(d.end(), more.begin(), more.end());
    m.keep_rows(Renumbering::deleting(int(d.size()), {1, 5}));
    d.erase(d.begin() + 5);
    d.erase(d.begin() + 1);
    expect_rows(m, d, "edited after");
    EXPECT_EQ(copy_of(m).start.back(), m.nnz());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RowLending, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// Values the holder would drop (at or below its limit in magnitude) keep the rows at home.
TEST(RowLendingRefused, ValueAtTheHoldersLimit)
{
    for (double small : {1e-9, -1e-9, 5e-10}) {
        RowMatrix m;
        append(m, {{1.0, 0.0, small}, {0.0, 2.0, 3.0}});
        EXPECT_FALSE(m.lend(1e-9)) << small;
        EXPECT_FALSE(m.lent());
        EXPECT_EQ(m.get(0, 2), small);
        EXPECT_EQ(m.get(1, 1), 2.0);
    }
    RowMatrix m;
    append(m, {{1.0, 0.0, 1.1e-9}});
    EXPECT_TRUE(m.lend(1e-9));
}

// A copy that is not what was lent (a value off by one bit, a column moved, an entry moved to
// the next row, no rows at all) is refused, and the matrix stays lent until the right copy
// comes.
struct Damage {
    const char *name;
    void (*apply)(Copy &c);
};

class RowLendingDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(RowLendingDamaged, IsRefused)
{
    const Dense d = {{1.0, 0.0, 2.0}, {0.0, 0.0, 0.0}, {0.0, 3.0, 4.0}, {5.0, 6.0, 0.0}};
    RowMatrix m;
    append(m, d);
    const Copy held = copy_of(m);
    Copy bad = held;
    GetParam().apply(bad);
    ASSERT_TRUE(m.lend(1e-9));
    try {
        m.take_back(fill_from(bad));
        FAIL() << "a damaged copy was taken back";
    }
    catch (const Error &e) {
        EXPECT_EQ(e.code, kInternal);
    }
    EXPECT_TRUE(m.lent());
    m.take_back(fill_from(held));
    expect_rows(m, d, "after the right copy");
}

INSTANTIATE_TEST_SUITE_P(
    Damages, RowLendingDamaged,
    ::testing::Values(Damage{"value_bit",
                             [](Copy &c) { c.vals[2] = std::nextafter(c.vals[2], 9.0); }},
                      Damage{"column", [](Copy &c) { c.cols[1] = 1; }},
                      Damage{"row_boundary", [](Copy &c) { c.start[3] += 1; }},
                      Damage{"nothing_written",
                             [](Copy &c) {
                                 std::fill(c.start.begin(), c.start.end(), 0);
                                 std::fill(c.cols.begin(), c.cols.end(), 0);
                                 std::fill(c.vals.begin(), c.vals.end(), 0.0);
                             }}),
    [](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

}  // namespace
