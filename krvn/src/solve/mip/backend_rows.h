// The rows of the relaxation the backend holds (the input's, then the cuts loaded after them),
// read row-wise for the root's separators.
#pragma once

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

}  // namespace mip
}  // namespace krvn
