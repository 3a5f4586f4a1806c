// The compressed-row view of the row store (RowMatrix::compressed): read in place while the rows
// lie one after another as appended, copied once an edit left gaps; either way the same rows as
// a dense mirror kept beside the store.
#include "store/row_matrix.h"

#include <gtest/gtest.h>
#include <vector>

using namespace krvn;

namespace {

using Dense = std::vector<std::vector<double>>;

// Rows of `dense` appended to `m` in one call (zeros left out).
void append(RowMatrix &m, const Dense &dense)
{
    std::vector<int64_t> start;
    std::vector<int> col;
    std::vector<double> val;
    for (const auto &row : dense) {
        start.push_back(int64_t(col.size()));
        for (int j = 0; j < int(row.size()); ++j)
            if (row[j] != 0.0) {
                col.push_back(j);
                val.push_back(row[j]);
            }
    }
    m.append_rows(int(dense.size()), int64_t(col.size()), start.data(), col.data(), val.data(),
                  int(dense[0].size()));
}

struct View {
    std::vector<int> start, own_cols;
    std::vector<double> own_vals;
    const int *cols = nullptr;
    const double *vals = nullptr;
};

View view(const RowMatrix &m)
{
    View v;
    m.compressed(v.start, v.cols, v.vals, v.own_cols, v.own_vals);
    return v;
}

// The view read back as dense rows of `ncols` columns; columns must ascend within a row.
Dense expand(const View &v, int ncols)
{
    Dense d(v.start.size() - 1, std::vector<double>(size_t(ncols), 0.0));
    for (size_t r = 0; r + 1 < v.start.size(); ++r)
        for (int p = v.start[r]; p < v.start[r + 1]; ++p) {
            EXPECT_TRUE(p == v.start[r] || v.cols[p - 1] < v.cols[p]) << "row " << r;
            EXPECT_NE(v.vals[p], 0.0);
            d[r][size_t(v.cols[p])] = v.vals[p];
        }
    return d;
}

const Dense kRows = {{1, 0, 2, 0}, {0, 0, 0, 0}, {0, 3, 0, 4}, {5, 6, 0, 0}};

TEST(RowMatrixCompressed, RowsAsAppendedAreReadInPlace)
{
    RowMatrix m;
    append(m, kRows);
    append(m, {{0, 0, 0, 7}});
    View v = view(m);
    EXPECT_TRUE(v.own_cols.empty() && v.own_vals.empty());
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
    EXPECT_EQ(v.start.back(), m.nnz());
    EXPECT_EQ(expand(v, 4), d);
}

INSTANTIATE_TEST_SUITE_P(Edits, RowMatrixEdited,
                         ::testing::Values(Edit{"first_row_moved",
                                                [](RowMatrix &m, Dense &d) {
                                                    m.set(0, 1, 9);
                                                    d[0][1] = 9;
                                                }},
                                           Edit{"middle_row_shortened",
                                                [](RowMatrix &m, Dense &d) {
                                                    m.set(2, 1, 0);
                                                    d[2][1] = 0;
                                                }},
                                           Edit{"last_row_grown_in_place",
                                                [](RowMatrix &m, Dense &d) {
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

}  // namespace
