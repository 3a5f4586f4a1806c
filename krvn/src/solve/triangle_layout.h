// The lower triangle of Hessians given entry by entry, as lower_triangle() lays it out, with
// the layout kept: the next Hessian with the same entries (the same columns in the same order,
// other values) is laid out by adding each value into its place, without sorting again.
#pragma once

#include "solve/quadratic.h"

#include <vector>

namespace krvn {

class TriangleLayout {
public:
    // The lower triangle of the n x n Hessian with entries (col1[k], col2[k], val[k]) (either
    // triangle; repeats summed in the order given). Unlike lower_triangle(), an entry whose
    // values sum to 0 stays in the pattern, with value 0.
    const LowerTriangle &make(int n, const std::vector<int> &col1, const std::vector<int> &col2,
                              const std::vector<double> &val);

private:
    int n_ = -1;
    std::vector<int> col1_, col2_;
    std::vector<int> place_;  // entry k's place in q_.index and q_.value
    LowerTriangle q_;
};

}  // namespace krvn
