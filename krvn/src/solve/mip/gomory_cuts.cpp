/*
 * Builds cutting planes from the simplex basis held by the backend. The basis, row bounds and
 * activities are read once, and a failure there returns an empty list. Each basic integer column
 * with a fractional value then gives one tableau row, which is rounded over the nonbasic
 * distances, rewritten in the columns alone, cleaned of tiny terms and scored. A tableau row that
 * fails a check is skipped without affecting the others. The point x must be the solution
 * belonging to that basis, because it fixes the sign of the row terms and stands in for the
 * nonbasic columns' bounds.
 */
#include "solve/mip/gomory_cuts.h"

#include "interfaces/highs_c_api.h"
#include "solve/columns.h"

#include <algorithm>
#include <cmath>

namespace krvn {
namespace mip {

namespace {

// Lies in [0, 1) for negative values too: frac(-0.3) is 0.7, as the rounding needs.
double frac(double v)
{
    return v - std::floor(v);
}

bool integer_column(const SolveInput &in, int j)
{
    const char t = col_type(in, j);
    return t == 'B' || t == 'I';
}

// The activities of the relaxation's rows at the backend's solution.
bool row_activities(void *h, int n, int m, std::vector<double> &activity)
{
    std::vector<double> col(n), col_dual(n), row_dual(m);
    activity.resize(m);
    return Highs_getSolution(h, col.data(), col_dual.data(), activity.data(), row_dual.data()) !=
           kHighsStatusError;
}

}  // namespace

std::vector<LocalCut> gomory_cuts(void *h, const SolveInput &in, const std::vector<double> &x,
                                  const std::vector<double> &lb, const std::vector<double> &ub,
                                  const std::vector<char> &derived, const GomorySettings &set,
                                  const RowList *rows_read)
{
    std::vector<LocalCut> out;
    const int n = in.ncols;
    const HighsInt m = Highs_getNumRow(h);
    if (n <= 0 || m <= 0 || int(x.size()) != n)
        return out;
    std::vector<HighsInt> basic(m), colstat(n), rowstat(m);
    if (Highs_getBasicVariables(h, basic.data()) == kHighsStatusError ||
        Highs_getBasis(h, colstat.data(), rowstat.data()) == kHighsStatusError)
        return out;
    RowList own;
    if (!rows_read)
        own = backend_rows(h);
    const RowList &rows = rows_read ? *rows_read : own;
    std::vector<double> activity;
    // The rows must match the backend's present count, since the basis indices below address their
    // bounds and entries directly.
    if (rows.size() != m || !row_activities(h, n, m, activity))
        return out;
    std::vector<double> red(n), inv(m), coef(n);
    std::vector<HighsInt> red_idx(n), inv_idx(m);
    struct Scored {
        double efficacy;
        LocalCut cut;
    };
    std::vector<Scored> found;
    for (HighsInt i = 0; i < m; ++i) {
        const int b = basic[i];
        // A negative entry stands for a basic row, which has no integer column to round.
        if (b < 0 || !integer_column(in, b))
            continue;
        const double f0 = frac(x[b]);
        // Keeps the divisions by f0 and 1 - f0 bounded: at min_frac 0.01 they scale a coefficient
        // by at most 100.
        if (f0 < set.min_frac || f0 > 1.0 - set.min_frac)
            continue;
        HighsInt red_nz = 0, inv_nz = 0;
        if (Highs_getReducedRow(h, i, red.data(), &red_nz, red_idx.data()) == kHighsStatusError ||
            Highs_getBasisInverseRow(h, i, inv.data(), &inv_nz, inv_idx.data()) ==
                kHighsStatusError)
            continue;
        // The tableau row: sum_j red_j x_j + sum_k s inv_k activity_k = 0 over every column
        // and row, for the sign s of the backend's row variables: the one the point satisfies.
        double with_plus = 0.0, with_minus = 0.0, size = std::fabs(x[b]);
        for (HighsInt k = 0; k < red_nz; ++k) {
            const int j = red_idx[k];
            with_plus += red[j] * x[j];
            size = std::max(size, std::fabs(red[j] * x[j]));
        }
        with_minus = with_plus;
        for (HighsInt k = 0; k < inv_nz; ++k) {
            const int r = inv_idx[k];
            with_plus += inv[r] * activity[r];
            with_minus -= inv[r] * activity[r];
            size = std::max(size, std::fabs(inv[r] * activity[r]));
        }
        // The tolerance follows the largest term, as cancellation error does: terms up to 5000
        // allow a residual of 5e-4.
        const double tol = 1e-7 * std::max(1.0, size);
        double sign = 0.0;
        if (std::fabs(with_plus) <= tol)
            sign = 1.0;
        else if (std::fabs(with_minus) <= tol)
            sign = -1.0;
        else
            continue;
        // sum_v g_v t_v >= 1 over the nonbasic columns and rows, taken to the columns:
        // t_v = v - value (at the lower bound) or value - v (at the upper bound).
        std::fill(coef.begin(), coef.end(), 0.0);
        double rhs = 1.0;
        bool ok = true;
        // The multiplier g of one distance, never negative. With f0 = 0.5 and a = 0.8, an integral
        // distance gets 0.2 / 0.5 = 0.4, a continuous one 0.8 / 0.5 = 1.6.
        auto gain = [&](double a, bool integral) {
            if (integral) {
                const double f = frac(a);
                return f <= f0 ? f / f0 : (1.0 - f) / (1.0 - f0);
            }
            return a >= 0 ? a / f0 : -a / (1.0 - f0);
        };
        for (HighsInt k = 0; k < red_nz && ok; ++k) {
            const int j = red_idx[k];
            const double a = red[j];
            if (j == b || colstat[j] == kHighsBasisStatusBasic || std::fabs(a) < 1e-12)
                continue;
            const bool lower = colstat[j] == kHighsBasisStatusLower;
            if (!lower && colstat[j] != kHighsBasisStatusUpper) {
                ok = false;  // a free nonbasic column: no bound to measure from
                break;
            }
            // The distance is integral only if the bound is too; an integer column resting at 2.5
            // has to take the continuous multiplier.
            const bool integral =
                integer_column(in, j) && std::fabs(x[j] - std::round(x[j])) <= 1e-9;
            // At an upper bound v = value - t, so the coefficient of t is -a.
            const double g = gain(lower ? a : -a, integral);
            coef[j] += lower ? g : -g;
            // Moves the constant of g * t to the right: g = 0.5 at lower bound 2 adds 0.5 to the
            // coefficient and 1 to rhs.
            rhs += lower ? g * x[j] : -g * x[j];
        }
        for (HighsInt k = 0; k < inv_nz && ok; ++k) {
            const int r = inv_idx[k];
            const double a = sign * inv[r];
            if (rowstat[r] == kHighsBasisStatusBasic || std::fabs(a) < 1e-12)
                continue;
            const bool lower = rowstat[r] == kHighsBasisStatusLower;
            const double bound = lower ? rows.lo[r] : rows.up[r];
            // One unusable row gives up the whole cut, because leaving out its term would break
            // the inequality. Rows past the end of derived count as not derived.
            if ((!lower && rowstat[r] != kHighsBasisStatusUpper) || !std::isfinite(bound) ||
                std::fabs(bound) >= 1e20 || (r < HighsInt(derived.size()) && derived[r])) {
                ok = false;
                break;
            }
            const double g = gain(lower ? a : -a, false);
            const double s = lower ? g : -g;
            // Replaces the activity by the row's own sum, which can also put weight on basic
            // columns.
            for (HighsInt e = rows.start[r]; e < rows.start[r + 1]; ++e)
                coef[rows.index[e]] += s * rows.value[e];
            rhs += s * bound;
        }
        if (!ok)
            continue;
        // Tiny coefficients leave, the rhs loosened by what their term can reach.
        LocalCut cut;
        cut.type = 'G';
        double biggest = 0.0, smallest = INFINITY, norm = 0.0, lhs = 0.0;
        for (int j = 0; j < n && ok; ++j) {
            const double c = coef[j];
            if (c == 0.0)
                continue;
            if (std::fabs(c) < 1e-9) {
                // The cut reads coef * x >= rhs, so the dropped term is replaced by its maximum:
                // at ub for positive c, at lb for negative. With c = 1e-10 and ub = 1000, rhs
                // falls by 1e-7. Without a finite maximum the cut is given up.
                const double reach = c > 0 ? c * ub[j] : c * lb[j];
                if (!std::isfinite(reach) || std::fabs(reach) >= 1e20)
                    ok = false;
                else
                    rhs -= reach;
                continue;
            }
            cut.cols.push_back(j);
            cut.vals.push_back(c);
            biggest = std::max(biggest, std::fabs(c));
            smallest = std::min(smallest, std::fabs(c));
            norm += c * c;
            lhs += c * x[j];
        }
        // A wide spread of coefficients would make the cut numerically fragile in the relaxation.
        if (!ok || cut.cols.empty() || biggest > 1e6 * smallest)
            continue;
        cut.rhs = rhs;
        // The distance from x to the cut's hyperplane: a violation of 1 with squared norm 16
        // scores 0.25.
        const double efficacy = (rhs - lhs) / std::sqrt(norm);
        if (efficacy < set.min_efficacy)
            continue;
        found.push_back({efficacy, std::move(cut)});
    }
    std::sort(found.begin(), found.end(),
              [](const Scored &p, const Scored &q) { return p.efficacy > q.efficacy; });
    for (Scored &s : found) {
        // Tested before adding, so a max_cuts of zero yields none.
        if (int(out.size()) >= set.max_cuts)
            break;
        out.push_back(std::move(s.cut));
    }
    return out;
}

}  // namespace mip
}  // namespace krvn
