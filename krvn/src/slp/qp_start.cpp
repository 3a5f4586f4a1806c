// The origin as a warm start of the SLP's QP subproblems.
#include "slp/qp_start.h"

#include "krvn.h"
#include "solve/status.h"

#include <cmath>
#include <vector>

namespace krvn {
namespace slp {

namespace {
constexpr double kTol = 1e-9;     // a bound this close to 0 is at 0
constexpr double kRowTol = 5e-8;  // a row this close to its bound is tight (the QP method
                                  // takes a start within 1e-7 of its rows)
}  // namespace

bool set_origin_start(SolveInput &in)
{
    const size_t n = static_cast<size_t>(in.ncols), m = static_cast<size_t>(in.nrows);
    if (in.colstart.size() != n + 1 || in.lb.size() != n || in.ub.size() != n ||
        in.rowtype.size() != m || in.rhs.size() != m)
        return false;
    std::vector<double> x(n, 0.0);
    std::vector<int> colstat(n, kBasisSuperbasic), rowstat(m, kBasisBasic);
    // Error columns per row: one raising its activity, one lowering it.
    std::vector<int> raise(m, -1), lower(m, -1);
    for (size_t j = 0; j < n; ++j) {
        if (in.lb[j] > kTol || in.ub[j] < -kTol)
            return false;
        if (in.lb[j] >= -kTol)
            colstat[j] = kBasisLower;
        else if (in.ub[j] <= kTol)
            colstat[j] = kBasisUpper;
        const int64_t k = in.colstart[j];
        if (in.colstart[j + 1] - k != 1 || in.lb[j] != 0.0 || in.ub[j] < KRVN_INFINITY)
            continue;
        const size_t r = static_cast<size_t>(in.rowind[static_cast<size_t>(k)]);
        const double v = in.val[static_cast<size_t>(k)];
        if (r >= m || v == 0.0)
            continue;
        int &slot = v > 0 ? raise[r] : lower[r];
        if (slot < 0)
            slot = static_cast<int>(j);
    }
    // Tight rows at the start: 0 (lower end), 1 (upper end), -1 not tight.
    std::vector<int> tight(m, -1);
    for (size_t r = 0; r < m; ++r) {
        const char t = in.rowtype[r];
        if (t == 'N')
            continue;
        const double rhs = in.rhs[r];
        const double range = t == 'R' && r < in.range.size() ? in.range[r] : 0.0;
        const double lo = t == 'L' ? -KRVN_INFINITY : t == 'R' ? rhs - range : rhs;
        const double hi = t == 'G' ? KRVN_INFINITY : rhs;
        const bool below = lo > kRowTol * std::max(1.0, std::fabs(lo));
        const bool above = hi < -kRowTol * std::max(1.0, std::fabs(hi));
        if (!below && !above) {
            if (std::fabs(lo) <= kRowTol * std::max(1.0, std::fabs(lo)))
                tight[r] = 0;
            else if (std::fabs(hi) <= kRowTol * std::max(1.0, std::fabs(hi)))
                tight[r] = 1;
            continue;
        }
        const int j = below ? raise[r] : lower[r];
        if (j < 0)
            return false;
        const size_t js = static_cast<size_t>(j);
        x[js] = (below ? lo : hi) / in.val[static_cast<size_t>(in.colstart[js])];
        colstat[js] = kBasisBasic;
        rowstat[r] = below ? kBasisLower : kBasisUpper;
        (below ? raise : lower)[r] = -1;  // (used)
    }
    // Every tight row joins the working set with a free column of its own standing in for
    // it, so that the method starts with the free directions the rows leave (an active set
    // as large as it will likely end with) rather than adding the rows one by one. A choice
    // that makes the rows' matrix singular is mended by the backend, which then leaves the
    // row out again.
    for (size_t j = 0; j < n; ++j) {
        if (colstat[j] != kBasisSuperbasic)
            continue;
        for (int64_t k = in.colstart[j]; k < in.colstart[j + 1]; ++k) {
            const size_t r = static_cast<size_t>(in.rowind[static_cast<size_t>(k)]);
            if (r >= m || tight[r] < 0 || in.val[static_cast<size_t>(k)] == 0.0)
                continue;
            rowstat[r] = tight[r] == 0 ? kBasisLower : kBasisUpper;
            colstat[j] = kBasisBasic;
            tight[r] = -1;
            break;
        }
    }
    in.qp_start = std::move(x);
    in.colstat = std::move(colstat);
    in.rowstat = std::move(rowstat);
    return true;
}

}  // namespace slp
}  // namespace krvn
