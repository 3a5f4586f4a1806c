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

// Fingerprint of rows laid out one after another: a sum of terms, each of one row start or one
// entry at its place, so that the terms do not wait on one another.
uint64_t rows_print(size_t nrows, const int64_t *start, const int *len, const int *cols,
                    const double *vals)
{
    uint64_t h = 0, place = 0;
    for (size_t r = 0; r < nrows; ++r) {
        h += scramble((uint64_t(r) << 32 ^ place) * 0x9e3779b97f4a7c15ULL);
        const int *c = cols + start[r];
        const double *v = vals + start[r];
        for (int k = 0; k < len[r]; ++k, ++place) {
            uint64_t bits;
            std::memcpy(&bits, v + k, sizeof bits);
            h += scramble(bits ^ (uint64_t(uint32_t(c[k])) << 32 | (place & 0xffffffffULL)) *
                                     0xc2b2ae3d27d4eb4fULL);
        }
    }
    return h;
}

}  // namespace

bool RowMatrix::lend(double exact_above)
{
    if (lent_ || nnz_ >= INT_MAX)
        return false;
    for (size_t r = 0; r < start_.size(); ++r) {
        const double *v = val_.data() + start_[r];
        for (int k = 0; k < len_[r]; ++k)
            if (!(std::fabs(v[k]) > exact_above))
                return false;
    }
    fingerprint_ = rows_print(start_.size(), start_.data(), len_.data(), col_.data(), val_.data());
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
    col.resize(static_cast<size_t>(nnz_));
    val.resize(static_cast<size_t>(nnz_));
    fill(start.data(), col.data(), val.data());
    // The row starts are part of the fingerprint, so rows cut elsewhere do not match.
    bool same = start[0] == 0 && start[n] == nnz_;
    std::vector<int64_t> starts(n);
    std::vector<int> lens(n);
    for (size_t r = 0; r < n && same; ++r) {
        same = start[r] <= start[r + 1];
        starts[r] = start[r];
        lens[r] = start[r + 1] - start[r];
    }
    const uint64_t h = same ? rows_print(n, starts.data(), lens.data(), col.data(), val.data()) : 0;
    if (!same || h != fingerprint_)
        fail(kInternal, "the matrix handed back by the backend differs from the one it was given");
    start_.swap(starts);
    len_.swap(lens);
    col_.swap(col);
    val_.swap(val);
    lent_ = false;
    lent_rows_ = 0;
    fingerprint_ = 0;
}

}  // namespace krvn
