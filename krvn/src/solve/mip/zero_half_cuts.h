// Zero-half cuts: half the sum of a set of rows with integer data, its odd coefficients made
// even with column bounds, rounded down. For rows a_i.x <= b_i over integer columns (a >= row
// written as <=, an equality either way), the sum over a set S is A.x <= B; a column of odd
// coefficient A_j gets its bound added (x_j <= u_j) or subtracted (x_j >= l_j); when the
// resulting right-hand side B' is odd, (A'/2).x <= floor(B'/2) holds for every integer point
// of the rows and bounds. At the relaxation's point x it is violated by (1 - s)/2, s being the
// rows' slacks plus the distances of the odd columns from the bounds used: sets of small s are
// looked for over GF(2) (the parities of the rows), by Gaussian elimination of the columns
// whose distance from both bounds is not negligible (those at a bound cost nothing: they only
// change the parity of B). On the degree rows of a tour these are the blossom inequalities.
#pragma once

#include "solve/backend.h"
#include "solve/branching.h"
#include "solve/mip/backend_rows.h"

#include <vector>

namespace krvn {
namespace mip {

struct ZeroHalfSettings {
    int max_cuts = 100;           // the most efficacious ones
    int max_columns = 100;        // denser cuts are left out: they slow every relaxation after
    double min_violation = 0.05;  // (1 - s) / 2 at least: s below 1 - 2 * min_violation
    double min_efficacy = 1e-4;   // violation over the cut's norm
    int max_work = 20000000;      // bit-row operations of the elimination at most
};

// The zero-half cuts of `rows` at point x, over columns with bounds lb, ub (integral[j]:
// column j takes integer values; a row with another column, a fractional coefficient or
// right-hand side is not used). Cuts of type 'L', most efficacious first.
std::vector<LocalCut> zero_half_cuts(const RowList &rows, const std::vector<char> &integral,
                                     const std::vector<double> &lb, const std::vector<double> &ub,
                                     const std::vector<double> &x, const ZeroHalfSettings &set);

}  // namespace mip
}  // namespace krvn
