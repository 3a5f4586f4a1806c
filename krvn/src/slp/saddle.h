// Directions of negative curvature of a quadratic objective: the way off a saddle point, where
// the first-order conditions hold while the objective falls along a feasible direction (such
// as the origin of -x*y over the nonnegative quadrant).
#pragma once

#include <vector>

namespace krvn {
namespace slp {

// The Hessian H of (1/2) x'Hx over n columns: entries (col1[k], col2[k], val[k]) name either
// triangle (an off-diagonal entry stands for both of its places), times `sign`. `side`: per
// column -1 at its lower bound, +1 at its upper bound, 0 between. Returns a direction d with
// d'Hd < 0 that keeps the columns at a bound inside (d_j >= 0 at a lower bound, d_j <= 0 at an
// upper one), scaled to a largest entry of 1; empty when none was found (no negative curvature
// along such directions, or more than kMaxSaddleColumns columns in H).
std::vector<double> negative_curvature(int n, const std::vector<int> &col1,
                                       const std::vector<int> &col2,
                                       const std::vector<double> &val, double sign,
                                       const std::vector<int> &side);

constexpr int kMaxSaddleColumns = 300;

}  // namespace slp
}  // namespace krvn
