#include "solve/mip/rounding.h"

#include "solve/mip/point_check.h"

#include <cmath>

namespace krvn {
namespace mip {

bool round_point(const SolveInput &in, const ModelView &view, const std::vector<double> &x,
                 const std::vector<double> &lb, const std::vector<double> &ub, double int_tol,
                 double feas_tol, std::vector<double> &out)
{
    if (x.size() != size_t(view.ncols))
        return false;
    out = x;
    for (int j = 0; j < view.ncols; ++j) {
        if (!view.integral[j])
            continue;
        const double v = x[j];
        double r = std::round(v);
        if (std::fabs(v - r) > int_tol) {
            if (view.down_locks[j] == 0)
                r = std::floor(v);
            else if (view.up_locks[j] == 0)
                r = std::ceil(v);
        }
        r = std::max(r, std::ceil(lb[j] - int_tol));
        r = std::min(r, std::floor(ub[j] + int_tol));
        out[j] = r;
    }
    return point_feasible(in, out, feas_tol, int_tol);
}

}  // namespace mip
}  // namespace krvn
