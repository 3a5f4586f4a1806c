// Lending the arena of the row matrix to a holder of an exact copy (RowMatrix::lend).
#include "base/error.h"
#include "store/row_matrix.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace krvn {

namespace {

uint64_t scramble(uint64_t x)
{
    x ^= x >> 31;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 29;
    return x;
}

uint64_t entry_print(double value, int col, uint64_t place)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return scramble(bits ^ (uint64_t(uint32_t(col)) << 32 | (place & 0xffffffffULL)) *
                               0xc2b2ae3d27d4eb4fULL);
}

uint64_t row_print(size_t r, uint64_t place)
{
    return scramble((uint64_t(r) << 32 ^ place) * 0x9e3779b97f4a7c15ULL);
}

// Fingerprint of rows laid out one after another: a sum of terms, each of one row start or one
// entry at its place, so that the terms do not wait on one another. `exact` turns false when a
// value is not above `exact_above` in magnitude (the same pass reads every value once).
uint64_t rows_print(size_t nrows, const int64_t *start, const int *len, const int *cols,
                    const double *vals, double exact_above, bool &exact)
{
    uint64_t h = 0, place = 0;
    bool all_above = true;
    for (size_t r = 0; r < nrows; ++r) {
        h += row_print(r, place);
        const int *c = cols + start[r];
        const double *v = vals + start[r];
        for (int k = 0; k < len[r]; ++k, ++place) {
            all_above &= std::fabs(v[k]) > exact_above;
            h += entry_print(v[k], c[k], place);
        }
    }
    exact = all_above;
    return h;
}

// The same fingerprint of packed rows given by their offsets (start: nrows+1 of them, already
// checked not to decrease), their starts and lengths written out for the store meanwhile.
uint64_t packed_rows_print(size_t nrows, const int *start, const int *cols, const double *vals,
                           int64_t *starts, int *lens)
{
    uint64_t h = 0;
    for (size_t r = 0; r < nrows; ++r) {
        const int b = start[r], e = start[r + 1];
        starts[r] = b;
        lens[r] = e - b;
        h += row_print(r, uint64_t(b));
        for (int k = b; k < e; ++k)
            h += entry_print(vals[k], cols[k], uint64_t(k));
    }
    return h;
}

}  // namespace

bool RowMatrix::lend(double exact_above)
{
    if (lent_ || nnz_ >= INT_MAX)
        return false;
    bool exact = false;
    const uint64_t h = rows_print(start_.size(), start_.data(), len_.data(), col_.data(),
                                  val_.data(), exact_above, exact);
    if (!exact)
        return false;
    fingerprint_ = h;
    lent_rows_ = static_cast<int>(start_.size());
    std::vector<int64_t>().swap(start_);
    std::vector<int>().swap(len_);
    col_.release();
    val_.release();
    room_.reset();
    abandoned_ = 0;
    lent_ = true;
    return true;
}

void RowMatrix::take_back(const RowsFill &fill)
{
    if (!lent_)
        return;
    const size_t n = static_cast<size_t>(lent_rows_);
    std::vector<int> start(n + 1, 0);
    PodArray<int> col;
    PodArray<double> val;
    col.resize_for_overwrite(static_cast<size_t>(nnz_));  // the backend writes every entry
    val.resize_for_overwrite(static_cast<size_t>(nnz_));
    fill(start.data(), col.data(), val.data());
    static const char *const differs =
        "the matrix handed back by the backend differs from the one it was given";
    // The row starts are part of the fingerprint, so rows cut elsewhere do not match.
    bool same = start[0] == 0 && start[n] == nnz_;
    for (size_t r = 0; r < n && same; ++r)
        same = start[r] <= start[r + 1];
    if (!same)
        fail(kInternal, differs);
    std::vector<int64_t> starts(n);
    std::vector<int> lens(n);
    if (packed_rows_print(n, start.data(), col.data(), val.data(), starts.data(), lens.data()) !=
        fingerprint_)
        fail(kInternal, differs);
    start_.swap(starts);
    len_.swap(lens);
    col_.swap(col);
    val_.swap(val);
    lent_ = false;
    lent_rows_ = 0;
    fingerprint_ = 0;
}

}  // namespace krvn
