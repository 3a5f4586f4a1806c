#include "solve/sparse_ldl.h"

#include "solve/min_degree.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace krvn {

void SparseLdl::analyse(int n, const std::vector<int> &row, const std::vector<int> &col)
{
    n_ = n;
    const size_t un = size_t(n);
    std::vector<std::vector<int>> adj(un);
    {
        std::vector<int> degree(un, 0);
        for (size_t k = 0; k < row.size(); ++k)
            if (row[k] != col[k])
                ++degree[size_t(row[k])], ++degree[size_t(col[k])];
        for (size_t v = 0; v < un; ++v)
            adj[v].reserve(size_t(degree[v]));
    }
    for (size_t k = 0; k < row.size(); ++k)
        if (row[k] != col[k]) {
            adj[size_t(row[k])].push_back(col[k]);
            adj[size_t(col[k])].push_back(row[k]);
        }
    perm_ = min_degree_order(n, std::move(adj));
    pinv_.assign(un, 0);
    for (int k = 0; k < n; ++k)
        pinv_[size_t(perm_[size_t(k)])] = k;

    // The permuted upper triangle: entry k lands in column max(i', j') at row min(i', j');
    // repeats of one position share a slot. The entries are counted into their columns,
    // each column's (row, entry) pairs then sorted.
    std::vector<int> first(un + 1, 0);
    for (size_t k = 0; k < row.size(); ++k) {
        const int i = pinv_[size_t(row[k])], j = pinv_[size_t(col[k])];
        ++first[size_t(std::max(i, j)) + 1];
    }
    for (size_t j = 0; j < un; ++j)
        first[j + 1] += first[j];
    std::vector<std::pair<int, int>> cols(row.size());  // (row, entry) by column
    std::vector<int> next(first.begin(), first.end() - 1);
    for (size_t k = 0; k < row.size(); ++k) {
        const int i = pinv_[size_t(row[k])], j = pinv_[size_t(col[k])];
        cols[size_t(next[size_t(std::max(i, j))]++)] = {std::min(i, j), int(k)};
    }
    ustart_.assign(un + 1, 0);
    urow_.clear();
    urow_.reserve(row.size());
    slot_.assign(row.size(), 0);
    for (size_t j = 0; j < un; ++j) {
        const auto c0 = cols.begin() + first[j], c1 = cols.begin() + first[j + 1];
        std::sort(c0, c1);
        for (auto c = c0; c != c1; ++c) {
            if (c == c0 || c->first != (c - 1)->first)
                urow_.push_back(c->first);
            slot_[size_t(c->second)] = int(urow_.size()) - 1;
        }
        ustart_[j + 1] = int(urow_.size());
    }
    uval_.assign(urow_.size(), 0.0);

    // Elimination tree, the count of each column of L, and the pattern of each row of L in
    // the order the factorization visits it: row k of L is the set of nodes met walking up
    // the tree from the entries of column k of the upper triangle (each path reversed). The
    // same for every factorization of the pattern, so found once here.
    parent_.assign(un, -1);
    lcount_.assign(un, 0);
    rowstart_.assign(un + 1, 0);
    rowcol_.clear();
    std::vector<int> flag(un, -1), stack(un);
    for (int k = 0; k < n; ++k) {
        int top = n;
        flag[size_t(k)] = k;
        for (int p = ustart_[size_t(k)]; p < ustart_[size_t(k) + 1]; ++p) {
            int len = 0;
            for (int i = urow_[size_t(p)]; flag[size_t(i)] != k; i = parent_[size_t(i)]) {
                if (parent_[size_t(i)] == -1)
                    parent_[size_t(i)] = k;
                ++lcount_[size_t(i)];
                stack[size_t(len++)] = i;
                flag[size_t(i)] = k;
            }
            while (len > 0)
                stack[size_t(--top)] = stack[size_t(--len)];
        }
        rowcol_.insert(rowcol_.end(), stack.begin() + top, stack.end());
        rowstart_[size_t(k) + 1] = int(rowcol_.size());
    }
    lstart_.assign(un + 1, 0);
    for (size_t k = 0; k < un; ++k)
        lstart_[k + 1] = lstart_[k] + lcount_[k];
    li_.assign(size_t(lstart_[un]), 0);
    lx_.assign(li_.size(), 0.0);
    d_.assign(un, 0.0);
    y_.assign(un, 0.0);
    x_.assign(un, 0.0);
}

bool SparseLdl::reslot(int n, const std::vector<int> &row, const std::vector<int> &col)
{
    if (n != n_ || row.size() != col.size())
        return false;
    std::vector<int> slot(row.size());
    for (size_t k = 0; k < row.size(); ++k) {
        const int i = pinv_[size_t(row[k])], j = pinv_[size_t(col[k])];
        const size_t c = size_t(std::max(i, j));
        const auto first = urow_.begin() + ustart_[c], last = urow_.begin() + ustart_[c + 1];
        const auto at = std::lower_bound(first, last, std::min(i, j));
        if (at == last || *at != std::min(i, j))
            return false;
        slot[k] = int(at - urow_.begin());
    }
    slot_ = std::move(slot);
    return true;
}

void SparseLdl::factor(const std::vector<double> &value, const std::vector<signed char> &sign,
                       double tiny)
{
    std::fill(uval_.begin(), uval_.end(), 0.0);
    for (size_t k = 0; k < value.size(); ++k)
        uval_[size_t(slot_[k])] += value[k];
    perturbed_ = 0;
    std::fill(lcount_.begin(), lcount_.end(), 0);
    // Row k of L by a sparse triangular solve with the rows above it (up-looking), over the
    // row's pattern found by the analysis.
    for (int k = 0; k < n_; ++k) {
        y_[size_t(k)] = 0.0;
        for (int p = ustart_[size_t(k)]; p < ustart_[size_t(k) + 1]; ++p)
            y_[size_t(urow_[size_t(p)])] += uval_[size_t(p)];
        double dk = y_[size_t(k)];
        y_[size_t(k)] = 0.0;
        for (int t = rowstart_[size_t(k)]; t < rowstart_[size_t(k) + 1]; ++t) {
            const int i = rowcol_[size_t(t)];
            const double yi = y_[size_t(i)];
            y_[size_t(i)] = 0.0;
            const int p0 = lstart_[size_t(i)], p1 = p0 + lcount_[size_t(i)];
            for (int p = p0; p < p1; ++p)
                y_[size_t(li_[size_t(p)])] -= lx_[size_t(p)] * yi;
            const double lki = yi / d_[size_t(i)];
            dk -= lki * yi;
            li_[size_t(p1)] = k;
            lx_[size_t(p1)] = lki;
            ++lcount_[size_t(i)];
        }
        const int s = sign[size_t(perm_[size_t(k)])];
        if (!(s * dk >= tiny)) {
            dk = s * tiny;
            ++perturbed_;
        }
        d_[size_t(k)] = dk;
    }
}

void SparseLdl::solve(std::vector<double> &b) const
{
    const size_t un = size_t(n_);
    for (size_t k = 0; k < un; ++k)
        x_[k] = b[size_t(perm_[k])];
    solve_in_order(x_);
    for (size_t k = 0; k < un; ++k)
        b[size_t(perm_[k])] = x_[k];
}

void SparseLdl::solve_in_order(std::vector<double> &x) const
{
    const size_t un = size_t(n_);
    for (size_t j = 0; j < un; ++j) {
        const double xj = x[j];
        if (xj != 0.0)
            for (int p = lstart_[j]; p < lstart_[j + 1]; ++p)
                x[size_t(li_[size_t(p)])] -= lx_[size_t(p)] * xj;
    }
    for (size_t j = 0; j < un; ++j)
        x[j] /= d_[j];
    for (size_t j = un; j-- > 0;) {
        double xj = x[j];
        for (int p = lstart_[j]; p < lstart_[j + 1]; ++p)
            xj -= lx_[size_t(p)] * x[size_t(li_[size_t(p)])];
        x[j] = xj;
    }
}

}  // namespace krvn
