// The rows of the relaxation the backend holds (the input's, then the cuts loaded after them):
// read row-wise for the root's separators, cuts added to them in one call.
#pragma once

#include "solve/branching.h"

#include <cstddef>
#include <vector>

namespace krvn {
namespace mip {

// Rows written row-wise: lo <= sum value * x[index] <= up (infinite bounds: no side).
struct RowList {
    std::vector<double> lo, up;
    std::vector<int> start{0}, index;
    std::vector<double> value;
    int size() const { return int(lo.size()); }
};

// The rows of the relaxation backend `h` holds; empty when it has none or cannot give them.
RowList backend_rows(void *h);

// Adds cuts[from..] as rows of backend `h` in one call.
void add_cut_rows(void *h, const std::vector<LocalCut> &cuts, size_t from = 0);

}  // namespace mip
}  // namespace krvn
