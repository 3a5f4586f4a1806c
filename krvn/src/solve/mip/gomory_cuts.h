// Gomory mixed-integer cuts from the optimal basis of a relaxation the backend holds. For a
// basic integer column x_b of fractional value, its row of the tableau expresses x_b through
// the nonbasic columns and row activities; written over their distances t >= 0 from the
// bounds they sit at (x_b + sum a_v t_v = b), the rounding of that row gives
// sum_v g_v t_v >= 1 with, for f0 = frac(b) and f_v = frac(a_v),
//   g_v = f_v / f0 or (1 - f_v) / (1 - f0)  (integer t_v: the smaller),
//   g_v = a_v / f0 or -a_v / (1 - f0)       (continuous t_v: by the sign of a_v),
// which every point of the relaxation's rows and bounds with integral integer columns
// satisfies, and the relaxation's point (t = 0) violates. The cut is taken back to the
// columns (a row activity is its row's sum). It holds wherever the rows and the bounds of the
// relaxation do: at the root, for the whole search.
#pragma once

#include "solve/backend.h"
#include "solve/branching.h"
#include "solve/mip/backend_rows.h"

#include <vector>

namespace krvn {
namespace mip {

struct GomorySettings {
    int max_cuts = 100;          // the most efficacious ones
    double int_tol = 1e-6;       // integrality of a column's value
    double min_frac = 0.01;      // rows of basic values closer to an integer are left out
    double min_efficacy = 1e-4;  // violation over the cut's norm
};

// Cuts of the optimal basis backend `h` holds for the relaxation whose columns are the
// input's (with bounds lb, ub), point x; rows beyond the input's (cuts) count as rows of the
// relaxation too. Most efficacious first.
// Rows flagged in `derived` (the backend's row indices; earlier Gomory cuts) are not used: a
// tableau row that needs one of them gives no cut. `rows`: the backend's rows when the caller
// has read them already (backend_rows), else read here.
std::vector<LocalCut> gomory_cuts(void *h, const SolveInput &in, const std::vector<double> &x,
                                  const std::vector<double> &lb, const std::vector<double> &ub,
                                  const std::vector<char> &derived, const GomorySettings &set,
                                  const RowList *rows = nullptr);

}  // namespace mip
}  // namespace krvn
