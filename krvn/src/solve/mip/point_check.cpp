/*
 * Tests a point in two stages, first size, bounds and integrality column by column, then the row
 * activities, and rejects it at the first failure.
 */
#include "solve/mip/point_check.h"

#include "solve/backend_model.h"

#include <cmath>

namespace krvn {
namespace mip {

bool point_feasible(const SolveInput &in, const std::vector<double> &x, double feastol,
                    double inttol)
{
    if (x.size() != size_t(in.ncols))
        return false;
    for (int j = 0; j < in.ncols; ++j) {
        const double v = x[j];
        // NaN must be caught here: comparisons with it are false, so the tests below would let it
        // through.
        if (!std::isfinite(v))
            return false;
        const double lo = in.lb[j], up = in.ub[j];
        // The tolerance grows with the bound: with feastol 1e-6, a lower bound of 1000 admits
        // 999.999.
        if (lo > -1e20 && v < lo - feastol * std::max(1.0, std::fabs(lo)))
            return false;
        if (up < 1e20 && v > up + feastol * std::max(1.0, std::fabs(up)))
            return false;
        const char t = in.coltype.empty() ? 'C' : in.coltype[j];
        if ((t == 'B' || t == 'I') && std::fabs(v - std::round(v)) > inttol)
            return false;
    }
    const std::vector<double> a = matrix_activities(in, x);
    for (int i = 0; i < in.nrows; ++i)
        if (row_violated(in, i, a[i], feastol))
            return false;
    return true;
}

}  // namespace mip
}  // namespace krvn
