/*
 * Lays out a Hessian's lower triangle and remembers where each input entry went. While the size
 * and both index lists stay equal to the stored ones, make() only clears the values and adds the
 * new ones in; otherwise it first rebuilds the pattern and the places.
 */
#include "solve/triangle_layout.h"

#include <algorithm>
#include <cstddef>

namespace krvn {

const LowerTriangle &TriangleLayout::make(int n, const std::vector<int> &col1,
                                          const std::vector<int> &col2,
                                          const std::vector<double> &val)
{
    if (n != n_ || col1 != col1_ || col2 != col2_) {
        // The pattern: every entry counted with a value of 1, so that none sums to 0.
        q_ = lower_triangle(n, col1, col2, std::vector<double>(val.size(), 1.0));
        place_.resize(val.size());
        for (size_t k = 0; k < val.size(); ++k) {
            const int row = std::max(col1[k], col2[k]), col = std::min(col1[k], col2[k]);
            const auto first = q_.index.begin() + q_.start[size_t(col)],
                       last = q_.index.begin() + q_.start[size_t(col) + 1];
            // An entry and its mirror get the same place: (0, 1) with value 2 and (1, 0) with
            // value 3 both go to row 1 of column 0, giving 5.
            place_[k] = int(std::lower_bound(first, last, row) - q_.index.begin());
        }
        n_ = n;
        col1_ = col1;
        col2_ = col2;
    }
    // Also needed after a rebuild, when the values still hold the counts of ones.
    std::fill(q_.value.begin(), q_.value.end(), 0.0);
    for (size_t k = 0; k < val.size(); ++k)
        q_.value[size_t(place_[k])] += val[k];
    // The reference is to the member, so the next call overwrites what the caller sees.
    return q_;
}

}  // namespace krvn
