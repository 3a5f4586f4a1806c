#include "solve/quadratic.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace krvn {

LowerTriangle lower_triangle(int n, const std::vector<int> &col1, const std::vector<int> &col2,
                             const std::vector<double> &val)
{
    // Counted into columns (the smaller index of each entry), then each column's rows
    // sorted and their repeats summed: O(entries log entries), no node per entry.
    LowerTriangle q;
    q.start.assign(n + 1, 0);
    std::vector<int> count(size_t(n) + 1, 0);
    for (size_t k = 0; k < val.size(); ++k)
        ++count[size_t(std::min(col1[k], col2[k])) + 1];
    for (int j = 0; j < n; ++j)
        count[size_t(j) + 1] += count[size_t(j)];
    std::vector<std::pair<int, double>> rows(val.size());
    std::vector<int> next(count.begin(), count.end() - 1);
    for (size_t k = 0; k < val.size(); ++k) {
        const int i = col1[k], j = col2[k];
        rows[size_t(next[size_t(std::min(i, j))]++)] = {std::max(i, j), val[k]};
    }
    for (int j = 0; j < n; ++j) {
        const auto first = rows.begin() + count[size_t(j)],
                   last = rows.begin() + count[size_t(j) + 1];
        std::stable_sort(first, last,
                         [](const std::pair<int, double> &a, const std::pair<int, double> &b) {
                             return a.first < b.first;
                         });
        for (auto it = first; it != last;) {
            const int row = it->first;
            double sum = 0.0;
            for (; it != last && it->first == row; ++it)
                sum += it->second;
            if (sum == 0.0)
                continue;
            q.index.push_back(row);
            q.value.push_back(sum);
        }
        q.start[size_t(j) + 1] = int(q.index.size());
    }
    return q;
}

namespace {

// Columns larger than this are not tested densely.
constexpr int kMaxDenseTest = 2000;

// Positive semidefiniteness of the dense symmetric matrix a (k x k, row-major) by Cholesky
// factorisation with diagonal pivoting: a pivot below the tolerance ends the factorisation,
// and the remaining Schur complement must then vanish.
bool dense_psd(std::vector<double> a, int k)
{
    double scale = 0.0;
    for (double v : a)
        scale = std::max(scale, std::fabs(v));
    if (scale == 0.0)
        return true;
    const double tol = 1e-9 * scale * std::max(1, k);
    std::vector<int> perm(k);
    for (int i = 0; i < k; ++i)
        perm[i] = i;
    auto at = [&](int i, int j) -> double & { return a[size_t(perm[i]) * k + perm[j]]; };
    for (int s = 0; s < k; ++s) {
        int best = s;
        for (int i = s + 1; i < k; ++i)
            if (at(i, i) > at(best, best))
                best = i;
        std::swap(perm[s], perm[best]);
        double d = at(s, s);
        if (d <= tol) {
            for (int i = s; i < k; ++i)
                for (int j = s; j < k; ++j)
                    if (std::fabs(at(i, j)) > tol)
                        return false;
            return true;
        }
        for (int i = s + 1; i < k; ++i) {
            double f = at(i, s) / d;
            if (f == 0.0)
                continue;
            for (int j = s + 1; j < k; ++j)
                at(i, j) -= f * at(s, j);
        }
    }
    return true;
}

}  // namespace

Definiteness definiteness(int n, const LowerTriangle &q)
{
    std::vector<int> local(n, -1);
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int p = q.start[j]; p < q.start[j + 1]; ++p) {
            if (local[j] < 0)
                local[j] = k++;
            if (local[q.index[p]] < 0)
                local[q.index[p]] = k++;
        }
    if (k == 0)
        return Definiteness::Positive;
    // Diagonally dominant with diagonal entries of one sign (a diagonal matrix among them):
    // semidefinite by Gershgorin's theorem, told in time linear in the entries.
    std::vector<double> diag(size_t(n), 0.0), off(size_t(n), 0.0);
    for (int j = 0; j < n; ++j)
        for (int p = q.start[j]; p < q.start[j + 1]; ++p) {
            const int i = q.index[p];
            if (i == j) {
                diag[size_t(j)] += q.value[p];
            }
            else {
                off[size_t(i)] += std::fabs(q.value[p]);
                off[size_t(j)] += std::fabs(q.value[p]);
            }
        }
    bool pos = true, neg = true;
    for (int j = 0; j < n && (pos || neg); ++j) {
        pos = pos && diag[size_t(j)] >= off[size_t(j)];
        neg = neg && -diag[size_t(j)] >= off[size_t(j)];
    }
    if (pos)
        return Definiteness::Positive;
    if (neg)
        return Definiteness::Negative;
    if (k > kMaxDenseTest)
        return Definiteness::Unknown;
    std::vector<double> a(size_t(k) * k, 0.0);
    for (int j = 0; j < n; ++j)
        for (int p = q.start[j]; p < q.start[j + 1]; ++p) {
            int r = local[q.index[p]], c = local[j];
            a[size_t(r) * k + c] = q.value[p];
            a[size_t(c) * k + r] = q.value[p];
        }
    if (dense_psd(a, k))
        return Definiteness::Positive;
    for (double &v : a)
        v = -v;
    if (dense_psd(std::move(a), k))
        return Definiteness::Negative;
    return Definiteness::Indefinite;
}

}  // namespace krvn
