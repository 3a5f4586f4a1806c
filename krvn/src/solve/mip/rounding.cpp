/*
 * Two independent ways to integral points that share only the view's integrality flags and lock
 * counts: round_point tests its result against the model, while bound_points leaves that to its
 * caller.
 */
#include "solve/mip/rounding.h"

#include "solve/mip/point_check.h"

#include <algorithm>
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
            // Down is tried first, so 2.5 in a column without locks becomes 2; a value within
            // int_tol of an integer skips the locks.
            if (view.down_locks[j] == 0)
                r = std::floor(v);
            else if (view.up_locks[j] == 0)
                r = std::ceil(v);
        }
        // Rounding may leave the box: with lb 2.3, a value of 2.4 rounds to 2 and is raised to 3.
        // The tolerance keeps a bound of 3.0000001 from becoming 4.
        r = std::max(r, std::ceil(lb[j] - int_tol));
        r = std::min(r, std::floor(ub[j] + int_tol));
        out[j] = r;
    }
    // out is already overwritten here, even when the result is false.
    return point_feasible(in, out, feas_tol, int_tol);
}

std::vector<std::vector<double>> bound_points(const SolveInput &in, const ModelView &view)
{
    enum Rule { Zero, Lower, Upper, Locks };
    std::vector<std::vector<double>> points;
    for (Rule rule : {Zero, Lower, Upper, Locks}) {
        std::vector<double> p(view.ncols);
        bool finite = true;
        for (int j = 0; j < view.ncols && finite; ++j) {
            double l = in.lb[j], u = in.ub[j];
            if (view.integral[j]) {
                l = std::ceil(l - 1e-9);
                u = std::floor(u + 1e-9);
            }
            double v = 0.0;
            switch (rule) {
            // Bounds [2, 5] give 2, [-4, -1] give -1.
            case Zero: v = std::min(std::max(0.0, l), u); break;
            case Lower: v = l; break;
            case Upper: v = u; break;
            case Locks: v = view.up_locks[j] == 0 ? u : l; break;
            }
            // A magnitude of 1e20 or more counts as infinite and ends the loop, leaving p
            // incomplete.
            finite = std::fabs(v) < 1e20;
            p[j] = v;
        }
        if (finite && std::find(points.begin(), points.end(), p) == points.end())
            points.push_back(std::move(p));
    }
    return points;
}

}  // namespace mip
}  // namespace krvn
