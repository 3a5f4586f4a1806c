/*
 * Tests a candidate answer against the bounds, costs and matrix of a backend model, without
 * changing either. The point test goes through the columns first and then the row activities; the
 * dual test recomputes the activities and checks row signs, then reduced costs. Both share the
 * helpers that widen a limit by a relative slack, and both stop at the first violation. The dual
 * test does not repeat the bound checks on the point.
 */
#include "solve/answer_check.h"

#include "base/infinity.h"
#include "interfaces/highs_c_api.h"

#include <algorithm>
#include <cmath>

namespace krvn {

namespace {

double slack_tol(double limit, double feastol)
{
    // The slack grows with the limit but has a floor: with feastol 1e-5, a limit of 5000 allows
    // 0.05, while 0.1 allows 1e-5.
    return feastol * std::max(1.0, std::fabs(limit));
}

bool within(double v, double lo, double up, double feastol)
{
    return (infinite(lo) || v >= lo - slack_tol(lo, feastol)) &&
           (infinite(up) || v <= up + slack_tol(up, feastol));
}

bool at_limit(double v, double limit, double feastol)
{
    // An infinite side is never reached, so a free column or row passes only with a dual within
    // tol of zero.
    return !infinite(limit) && std::fabs(v - limit) <= slack_tol(limit, feastol);
}

// The dual d of a column or row at value v with limits [lo, up], in the minimising sense:
// >= 0 allowed only at the lower limit, <= 0 only at the upper one.
bool sign_fits(double d, double v, double lo, double up, double feastol, double tol)
{
    const bool at_lo = at_limit(v, lo, feastol), at_up = at_limit(v, up, feastol);
    if (at_lo && at_up)
        return true;  // fixed: any sign
    if (d > tol)
        return at_lo;
    if (d < -tol)
        return at_up;
    return true;
}

}  // namespace

bool point_checks_out(const BackendModel &bm, const std::vector<double> &x, double feastol,
                      double inttol)
{
    const size_t n = bm.cost.size();
    if (x.size() < n)
        return false;
    for (size_t j = 0; j < n; ++j) {
        const double v = x[j];
        // Needed before the bound test, which a NaN in a column with two infinite sides would
        // pass.
        if (!std::isfinite(v))
            return false;
        const int kind = bm.integrality.empty() ? kHighsVarTypeContinuous : bm.integrality[j];
        const bool semi = kind == kHighsVarTypeSemiContinuous || kind == kHighsVarTypeSemiInteger;
        const bool integral = kind == kHighsVarTypeInteger || kind == kHighsVarTypeSemiInteger;
        if (semi && std::fabs(v) <= feastol)
            continue;  // the semi-continuous column's value 0
        if (!within(v, bm.lo[j], bm.up[j], feastol))
            return false;
        if (integral && std::fabs(v - std::round(v)) > inttol)
            return false;
    }
    const std::vector<double> a = backend_activities(bm, x);
    for (size_t i = 0; i < a.size(); ++i)
        if (!within(a[i], bm.rlo[i], bm.rup[i], feastol))
            return false;
    return true;
}

bool duals_check_out(const BackendModel &bm, int sense, const std::vector<double> &x,
                     const std::vector<double> &colduals, const std::vector<double> &rowduals,
                     double feastol, double tol)
{
    const size_t n = bm.cost.size(), m = bm.rlo.size();
    if (x.size() < n || colduals.size() < n || rowduals.size() < m)
        return false;
    const std::vector<double> a = backend_activities(bm, x);
    for (size_t i = 0; i < m; ++i)
        if (!std::isfinite(rowduals[i]) ||
            !sign_fits(sense * rowduals[i], a[i], bm.rlo[i], bm.rup[i], feastol,
                       tol * std::max(1.0, std::fabs(rowduals[i]))))
            return false;
    for (size_t j = 0; j < n; ++j) {
        double ay = 0.0, size = std::max(1.0, std::fabs(bm.cost[j]));
        for (int p = bm.start[j]; p < bm.start[j + 1]; ++p) {
            ay += bm.mat_value[p] * rowduals[bm.mat_index[p]];
            // The largest term sets the scale, since cancellation leaves an error of that order:
            // terms of 1e6 and -1e6 with tol 1e-6 allow a residual of 1.
            size = std::max(size, std::fabs(bm.mat_value[p] * rowduals[bm.mat_index[p]]));
        }
        const double d = colduals[j];
        // The residual is compared in the model's own sense; only the sign test is flipped for
        // maximisation.
        if (!std::isfinite(d) || std::fabs(bm.cost[j] - ay - d) > tol * size ||
            !sign_fits(sense * d, x[j], bm.lo[j], bm.up[j], feastol, tol * size))
            return false;
    }
    return true;
}

}  // namespace krvn
