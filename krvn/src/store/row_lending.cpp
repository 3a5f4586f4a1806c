// Lending the arena of the row matrix to a holder of an exact copy (RowMatrix::lend).
#include "base/error.h"
#include "store/row_matrix.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace krvn {

namespace {

uint64_t mix(uint64_t h, uint64_t v)
{
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h * 0xff51afd7ed558ccdULL;
}

// Fingerprint of a row's entries: their number, columns and the bits of their values.
uint64_t row_print(uint64_t h, int n, const int *cols, const double *vals)
{
    h = mix(h, static_cast<uint64_t>(n));
    for (int k = 0; k < n; ++k) {
        uint64_t bits;
        std::memcpy(&bits, vals + k, sizeof bits);
        h = mix(mix(h, static_cast<uint64_t>(cols[k])), bits);
    }
    return h;
}

}  // namespace

bool RowMatrix::lend(double exact_above)
{
    if (lent_ || nnz_ >= INT_MAX)
        return false;
    uint64_t h = 0;
    for (size_t r = 0; r < start_.size(); ++r) {
        const double *v = val_.data() + start_[r];
        for (int k = 0; k < len_[r]; ++k)
            if (!(std::fabs(v[k]) > exact_above))
                return false;
        h = row_print(h, len_[r], col_.data() + start_[r], v);
    }
    fingerprint_ = h;
    lent_rows_ = static_cast<int>(start_.size());
    std::vector<int64_t>().swap(start_);
    std::vector<int>().swap(len_);
    std::vector<int>().swap(col_);
    std::vector<double>().swap(val_);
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
    std::vector<int> col(static_cast<size_t>(nnz_));
    std::vector<double> val(static_cast<size_t>(nnz_));
    fill(start.data(), col.data(), val.data());
    // The lengths are part of the fingerprint, so rows cut elsewhere do not match.
    bool same = start[0] == 0 && start[n] == nnz_;
    uint64_t h = 0;
    for (size_t r = 0; r < n && same; ++r) {
        same = start[r] <= start[r + 1] && start[r + 1] <= nnz_;
        if (same)
            h = row_print(h, start[r + 1] - start[r], col.data() + start[r], val.data() + start[r]);
    }
    if (!same || h != fingerprint_)
        fail(kInternal, "the matrix handed back by the backend differs from the one it was given");
    std::vector<int64_t> starts(n);
    std::vector<int> lens(n);
    for (size_t r = 0; r < n; ++r) {
        starts[r] = start[r];
        lens[r] = start[r + 1] - start[r];
    }
    start_.swap(starts);
    len_.swap(lens);
    col_.swap(col);
    val_.swap(val);
    lent_ = false;
    lent_rows_ = 0;
    fingerprint_ = 0;
}

}  // namespace krvn
