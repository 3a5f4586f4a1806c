// The compressed-row view of the row store (RowMatrix::compressed): read in place while the rows
// lie one after another as appended, copied once an edit left gaps; either way the same rows as
// a dense mirror kept beside the store.
#include "dense_rows.h"
#include "store/model.h"
#include "store/row_matrix.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace krvn;

namespace {

using fixtures::append;
using fixtures::Dense;

// One call's result from `compressed`. `cols` and `vals` may point into the store itself or into
// `own_cols` and `own_vals` here, so read a view before the store is edited again, and don't copy
// one: the copy's pointers would still aim at the first view's buffers.
struct View {
    std::vector<int> start, own_cols;
    std::vector<double> own_vals;
    const int *cols = nullptr;
    const double *vals = nullptr;
};

// Returning the view by value keeps its pointers good, since a moved vector hands over its buffer
// without relocating the elements.
View view(const RowMatrix &m)
{
    View v;
    m.compressed(v.start, v.cols, v.vals, v.own_cols, v.own_vals);
    return v;
}

// The view read back as dense rows of `ncols` columns; columns must ascend within a row.
Dense expand(const View &v, int ncols)
{
    // `start` holds one more element than there are rows, so it must not be empty here: its size
    // minus one would wrap around.
    Dense d(v.start.size() - 1, std::vector<double>(size_t(ncols), 0.0));
    for (size_t r = 0; r + 1 < v.start.size(); ++r)
        for (int p = v.start[r]; p < v.start[r + 1]; ++p) {
            // The first test keeps a row's first entry from being compared with the entry before
            // it, which belongs to another row. The checks are EXPECT because GoogleTest's ASSERT
            // macros need a function returning void.
            EXPECT_TRUE(p == v.start[r] || v.cols[p - 1] < v.cols[p]) << "row " << r;
            // A stored zero would look the same as a missing entry in the dense result, so it has
            // to be caught here.
            EXPECT_NE(v.vals[p], 0.0);
            d[r][size_t(v.cols[p])] = v.vals[p];
        }
    return d;
}

// Six entries in four rows. The empty second row makes two successive starts equal.
const Dense kRows = {{1, 0, 2, 0}, {0, 0, 0, 0}, {0, 3, 0, 4}, {5, 6, 0, 0}};

TEST(RowMatrixCompressed, RowsAsAppendedAreReadInPlace)
{
    RowMatrix m;
    append(m, kRows);
    append(m, {{0, 0, 0, 7}});
    View v = view(m);
    // Empty buffers show that nothing was copied, even though the rows came in two batches.
    EXPECT_TRUE(v.own_cols.empty() && v.own_vals.empty());
    // Row lengths 2, 0, 2, 2 and 1 add up to these starts; the last one is the entry count, 7.
    EXPECT_EQ(v.start, (std::vector<int>{0, 2, 2, 4, 6, 7}));
    EXPECT_EQ(v.start.back(), m.nnz());
    Dense want = kRows;
    want.push_back({0, 0, 0, 7});
    EXPECT_EQ(expand(v, 4), want);
}

TEST(RowMatrixCompressed, EmptyRowsOnly)
{
    RowMatrix m;
    append(m, {{0, 0}, {0, 0}});
    View v = view(m);
    EXPECT_EQ(v.start, (std::vector<int>{0, 0, 0}));
}

// `apply` must make the same change to the store and to the mirror. `name` becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct Edit {
    const char *name;
    void (*apply)(RowMatrix &m, Dense &d);
};

class RowMatrixEdited : public ::testing::TestWithParam<Edit> {};

TEST_P(RowMatrixEdited, GapsAreCopiedOverInRowOrder)
{
    RowMatrix m;
    append(m, kRows);
    Dense d = kRows;
    GetParam().apply(m, d);
    View v = view(m);
    // The last start counts live entries only; room left behind by a moved or shortened row must
    // not be included.
    EXPECT_EQ(v.start.back(), m.nnz());
    EXPECT_EQ(expand(v, 4), d);
}

INSTANTIATE_TEST_SUITE_P(Edits, RowMatrixEdited,
                         ::testing::Values(Edit{"first_row_moved",
                                                [](RowMatrix &m, Dense &d) {
                                                    // Row 0 grows from two entries to three, with the
                                                    // new column falling between the two it has.
                                                    m.set(0, 1, 9);
                                                    d[0][1] = 9;
                                                }},
                                           Edit{"middle_row_shortened",
                                                [](RowMatrix &m, Dense &d) {
                                                    // Setting zero removes the entry, leaving row 2 with
                                                    // just the 4 in column 3.
                                                    m.set(2, 1, 0);
                                                    d[2][1] = 0;
                                                }},
                                           Edit{"last_row_grown_in_place",
                                                [](RowMatrix &m, Dense &d) {
                                                    // Column 3 lies beyond row 3's last column, 1, so
                                                    // appending keeps the columns ascending.
                                                    m.push_back(3, 3, 8);
                                                    d[3][3] = 8;
                                                }},
                                           Edit{"empty_row_filled",
                                                [](RowMatrix &m, Dense &d) {
                                                    m.set(1, 2, -1);
                                                    d[1][2] = -1;
                                                }},
                                           Edit{"several",
                                                [](RowMatrix &m, Dense &d) {
                                                    // One row gains an entry, one loses its first and
                                                    // one has a value overwritten. The count ends at six
                                                    // as it began, so only the contents can reveal a
                                                    // mistake.
                                                    m.set(0, 3, 1.5);
                                                    d[0][3] = 1.5;
                                                    m.set(3, 0, 0);
                                                    d[3][0] = 0;
                                                    m.set(2, 3, 4.5);
                                                    d[2][3] = 4.5;
                                                }}),
                         [](const ::testing::TestParamInfo<Edit> &info) {
                             return std::string(info.param.name);
                         });

// Long runs of random edits (values set, entries removed, entries appended, rows and columns
// deleted, rows appended) keep the store equal to a dense mirror edited alike: the free room
// a row gains when it loses entries, grows in place or moves, and loses when packed or
// deleted, never shows in what is read.
void delete_some(std::mt19937 &rng, int count, std::vector<int> &deleted)
{
    // The indices come out ascending, which the callers' backward erasing relies on. The list may
    // be empty or name every index.
    deleted.clear();
    for (int k = 0; k < count; ++k)
        if (rng() % 5 == 0)
            deleted.push_back(k);
}

class RowMatrixRandomEdits : public ::testing::TestWithParam<unsigned> {};

TEST_P(RowMatrixRandomEdits, MatchDenseMirror)
{
    std::mt19937 rng(GetParam());
    int ncols = 8;
    Dense d(6, std::vector<double>(size_t(ncols), 0.0));
    for (auto &row : d)
        for (double &x : row)
            x = rng() % 3 == 0 ? double(int(rng() % 9) + 1) : 0.0;
    RowMatrix m;
    append(m, d);
    std::vector<int> deleted;
    for (int step = 0; step < 400; ++step) {
        const int nrows = int(d.size());
        const int what = int(rng() % 20);
        // The test for no rows comes first because a deletion can remove them all, and the later
        // branches take a remainder by `nrows`.
        if (nrows == 0 || what == 0) {  // rows appended
            Dense more(1 + rng() % 3, std::vector<double>(size_t(ncols), 0.0));
            for (auto &row : more)
                for (double &x : row)
                    x = rng() % 2 ? double(int(rng() % 9) - 4) : 0.0;
            append(m, more);
            d.insert(d.end(), more.begin(), more.end());
        }
        else if (what == 1 && nrows > 2) {  // rows deleted
            delete_some(rng, nrows, deleted);
            m.keep_rows(Renumbering::deleting(nrows, deleted));
            // Erasing from the highest index down keeps the remaining indices valid: with 1 and 3
            // deleted, erasing 1 first would shift row 3 to 2.
            for (auto it = deleted.rbegin(); it != deleted.rend(); ++it)
                d.erase(d.begin() + *it);
        }
        else if (what == 2 && ncols > 3) {  // columns deleted
            delete_some(rng, ncols, deleted);
            m.renumber_columns(Renumbering::deleting(ncols, deleted));
            ncols -= int(deleted.size());
            for (auto &row : d)
                for (auto it = deleted.rbegin(); it != deleted.rend(); ++it)
                    row.erase(row.begin() + *it);
        }
        else if (what < 6) {  // an entry appended beyond the row's last column
            const int r = int(rng() % nrows);
            int last = -1;
            for (int j = 0; j < ncols; ++j)
                if (d[r][j] != 0.0)
                    last = j;
            if (last + 1 < ncols) {
                // Picks a column from `last + 1` to `ncols - 1`: with 8 columns and `last` 5,
                // either 6 or 7. An empty row has `last` -1, so any column can come up; a row
                // already filled to its last column is left alone.
                const int c = last + 1 + int(rng() % (ncols - last - 1));
                m.push_back(r, c, 2.5);
                d[r][c] = 2.5;
            }
        }
        else {  // a value set, zero half of the time
            const int r = int(rng() % nrows), c = int(rng() % ncols);
            const double v = rng() % 2 ? 0.0 : double(int(rng() % 7) + 1);
            m.set(r, c, v);
            d[r][c] = v;
        }
        ASSERT_EQ(m.size(), int(d.size())) << "step " << step;
        for (int r = 0; r < m.size(); ++r)
            for (int c = 0; c < ncols; ++c)
                ASSERT_EQ(m.get(r, c), d[r][c]) << "step " << step << " row " << r << " col " << c;
        // The compressed view is compared on every 25th step only, while the entry-by-entry check
        // above runs on each step.
        if (step % 25 == 0 && !d.empty()) {
            ASSERT_EQ(expand(view(m), ncols), d) << "step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RowMatrixRandomEdits, ::testing::Values(1u, 2u, 3u, 4u, 5u));

}  // namespace
