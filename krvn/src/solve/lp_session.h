// Basis services on an LP held open: the basic variable list, solves with the basis matrix
// and its transpose, and ranging.
//
// Simplex numbering: row i is i, column j is nrows + j. The basis matrix B holds, in pivot
// order, the column a_j of each basic column and the unit column e_i of each basic row (the
// slack s_i of a.x + s = rhs).
#pragma once

#include "solve/backend.h"

#include <memory>
#include <string>
#include <vector>

namespace krvn {

class HighsInstance;

struct Ranging {
    // Per column: objective coefficient range keeping the basis optimal; ranges of the lower
    // and of the upper bound keeping it feasible and optimal.
    std::vector<double> cost_lo, cost_up, lb_lo, lb_up, ub_lo, ub_up;
    // Per row: rhs range keeping the basis feasible ('R' rows: the rhs moves with its range).
    std::vector<double> rhs_lo, rhs_up;
};

// Re-solves the continuous relaxation of `in` (linear objective only) from the basis
// colstat/rowstat (empty: from scratch; an optimal basis takes no iterations) and ranges the
// optimal basis. Infinite ends are reported as +-1e20. Returns "" or the reason it could not
// (no optimal basis, quadratic objective).
std::string compute_ranging(const SolveInput &in, const std::vector<int> &colstat,
                            const std::vector<int> &rowstat, Ranging &out);

class LpSession {
public:
    // Loads the continuous relaxation of `in` with the basis colstat/rowstat (codes of
    // BasisStatusCode) and factorises it without iterating. Returns null with `error` set
    // when that basis cannot be factorised.
    static std::unique_ptr<LpSession> open(const SolveInput &in, const std::vector<int> &colstat,
                                           const std::vector<int> &rowstat, std::string &error);
    ~LpSession();

    int nrows() const { return nrows_; }
    int ncols() const { return ncols_; }

    // Basic variables in pivot order, in simplex numbering (nrows entries).
    std::vector<int> basic_variables() const;

    // vec := B^-1 vec and vec := B^-T vec (nrows entries each).
    bool ftran(std::vector<double> &vec) const;
    bool btran(std::vector<double> &vec) const;

private:
    LpSession() = default;
    std::unique_ptr<HighsInstance> inst_;
    int nrows_ = 0;
    int ncols_ = 0;
};

}  // namespace krvn
