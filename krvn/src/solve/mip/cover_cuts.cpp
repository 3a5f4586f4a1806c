#include "solve/mip/cover_cuts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace krvn {
namespace mip {

namespace {

bool binary_column(const SolveInput &in, const ModelView &view, int j)
{
    return view.integral[j] && in.lb[j] >= 0.0 && in.ub[j] <= 1.0;
}

// The cover cut of the row side sum a_j x_j <= b (over binary columns `cols`), or false.
bool separate(const std::vector<int> &cols, const std::vector<double> &a, double b,
              const std::vector<double> &x, double min_violation, LocalCut &cut)
{
    const size_t n = cols.size();
    // Complemented form: a'_j = |a_j|, x'_j = x_j or 1 - x_j, b' = b - sum of negative a_j.
    std::vector<double> w(n), y(n);
    double cap = b;
    for (size_t k = 0; k < n; ++k) {
        w[k] = std::fabs(a[k]);
        y[k] = a[k] > 0 ? x[cols[k]] : 1.0 - x[cols[k]];
        if (a[k] < 0)
            cap -= a[k];
    }
    if (cap < 0)
        return false;  // the row alone is infeasible for binaries: not this separator's case
    double total = std::accumulate(w.begin(), w.end(), 0.0);
    if (total <= cap + 1e-9)
        return false;  // no cover
    // Greedy: columns closest to 1 per unit of weight first, until the weight exceeds cap.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](size_t p, size_t q) { return (1.0 - y[p]) * w[q] < (1.0 - y[q]) * w[p]; });
    std::vector<char> in_cover(n, 0);
    double weight = 0.0, wmax = 0.0;
    size_t size = 0;
    for (size_t k : order) {
        if (weight > cap + 1e-9)
            break;
        if (w[k] <= 0)
            continue;
        in_cover[k] = 1;
        weight += w[k];
        wmax = std::max(wmax, w[k]);
        ++size;
    }
    if (weight <= cap + 1e-9 || size < 2)
        return false;
    // Extended cover: every column at least as heavy as the heaviest of the cover.
    double lhs = 0.0;
    cut = LocalCut();
    cut.type = 'L';
    double rhs = double(size) - 1.0;
    for (size_t k = 0; k < n; ++k) {
        if (!in_cover[k] && w[k] < wmax)
            continue;
        lhs += y[k];
        // x'_j = x_j, or 1 - x_j: its constant moves to the right-hand side.
        cut.cols.push_back(cols[k]);
        cut.vals.push_back(a[k] > 0 ? 1.0 : -1.0);
        if (a[k] < 0)
            rhs -= 1.0;
    }
    cut.rhs = rhs;
    return lhs - (double(size) - 1.0) > min_violation;
}

}  // namespace

std::vector<LocalCut> cover_cuts(const SolveInput &in, const ModelView &view,
                                 const std::vector<double> &x, double min_violation)
{
    std::vector<LocalCut> cuts;
    if (x.size() != size_t(view.ncols))
        return cuts;
    std::vector<int> cols;
    std::vector<double> a;
    for (int i = 0; i < view.nrows; ++i) {
        cols.clear();
        a.clear();
        bool binary = true;
        for (int p = view.rstart[i]; p < view.rstart[i + 1] && binary; ++p) {
            binary = binary_column(in, view, view.rcol[p]);
            cols.push_back(view.rcol[p]);
            a.push_back(view.rval[p]);
        }
        if (!binary || cols.size() < 2)
            continue;
        LocalCut cut;
        if (view.rup[i] < 1e20 && separate(cols, a, view.rup[i], x, min_violation, cut))
            cuts.push_back(cut);
        if (view.rlo[i] > -1e20) {
            // a.x >= lo is -a.x <= -lo.
            std::vector<double> neg(a.size());
            for (size_t k = 0; k < a.size(); ++k)
                neg[k] = -a[k];
            if (separate(cols, neg, -view.rlo[i], x, min_violation, cut))
                cuts.push_back(cut);
        }
    }
    return cuts;
}

}  // namespace mip
}  // namespace krvn
