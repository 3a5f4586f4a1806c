// Sparse LDL' factorization of a symmetric quasi-definite matrix (each pivot's sign known in
// advance, so no pivoting): a fill-reducing order and the factor's pattern are computed once
// for a pattern, then any number of factorizations of values on that pattern reuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krvn {

class SparseLdl {
public:
    // The pattern: n x n, entries (row[k], col[k]) naming either triangle (an entry and its
    // mirror are one entry; repeats are summed). Every diagonal entry must be present.
    void analyse(int n, const std::vector<int> &row, const std::vector<int> &col);

    // Takes a pattern of the same size whose entries all lie in the analysed one (an entry
    // of it left out, such as a coefficient that came out 0 this time, factorizes as 0), keeping
    // the order and the factor's pattern; false (nothing changed) when an entry lies outside.
    bool reslot(int n, const std::vector<int> &row, const std::vector<int> &col);

    // Factorizes the matrix with value[k] at entry k of the analysed pattern. sign[i] (+1 or
    // -1) is the expected sign of pivot i; a pivot of the wrong sign or smaller in size than
    // `tiny` is replaced by sign[i] * `tiny` (counted in perturbed()).
    void factor(const std::vector<double> &value, const std::vector<signed char> &sign,
                double tiny);

    // Solves L D L' x = b in place.
    void solve(std::vector<double> &b) const;

    // The same in the factor's own order: b[k] is the right-hand side's entry at position(i)
    // = k of original index i, and so is the solution's (no permutation on the way in or out).
    void solve_in_order(std::vector<double> &b) const;
    int position(int i) const { return pinv_[std::size_t(i)]; }

    int size() const { return n_; }
    int64_t factor_entries() const { return int64_t(li_.size()); }
    int perturbed() const { return perturbed_; }

private:
    int n_ = 0;
    std::vector<int> perm_;  // perm_[k]: the original index at position k
    std::vector<int> pinv_;  // its inverse
    // The upper triangle of the permuted matrix, compressed by column; slot_[k] is where
    // entry k of the pattern adds its value.
    std::vector<int> ustart_, urow_, slot_;
    std::vector<double> uval_;
    // Elimination tree and the factor L (unit diagonal, compressed by column) with D.
    std::vector<int> parent_, lstart_, li_;
    // The columns of each row of L in the order factor() takes them (rowstart_: n + 1).
    std::vector<int> rowstart_, rowcol_;
    std::vector<double> lx_, d_;
    int perturbed_ = 0;
    // The count of each column of L (filled by factor() as it goes), and work arrays of
    // factor() and solve().
    std::vector<int> lcount_;
    std::vector<double> y_;
    mutable std::vector<double> x_;
};

}  // namespace krvn
