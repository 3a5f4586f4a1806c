// The simplex tableau of a basis: basic values, the change of the basic variables along an
// entering variable, the ratio test and pivots. Built on LpSession's solves with B and B^T.
//
// Variables are numbered as in the simplex numbering of the C API: row i is i, column j is
// nrows + j. Internally a row is represented by its activity r_i = a_i.x (equations
// A x - r = 0), so its bounds are those of the row (rhs, range); the basis matrix of the C API
// holds the unit column e_i of the slack s_i = rhs_i - r_i for a basic row instead of -e_i.
#pragma once

#include "solve/lp_session.h"

#include <memory>
#include <string>
#include <vector>

namespace krvn {

class Tableau {
public:
    // Null with `error` set when the basis cannot be factorised.
    static std::unique_ptr<Tableau> open(const SolveInput &in, const std::vector<int> &colstat,
                                         const std::vector<int> &rowstat, std::string &error);

    int nrows() const { return m_; }
    int nvars() const { return m_ + n_; }
    // Basic variable of each basis position (simplex numbering).
    const std::vector<int> &order() const { return order_; }
    // Basis position of variable k, -1 when nonbasic.
    int position(int k) const { return pos_[k]; }
    int status(int k) const { return k < m_ ? rowstat_[k] : colstat_[k - m_]; }

    // Column `pos` of the C API's basis matrix B (dense, nrows entries).
    std::vector<double> basis_column(int pos) const;

    // vec := B^-1 vec and vec := B^-T vec with the C API's basis matrix (nrows entries).
    bool ftran(std::vector<double> &vec) const;
    bool btran(std::vector<double> &vec) const;

    // Values of all variables (rows: activities): nonbasic ones at the bound of their status,
    // basic ones solved from the basis.
    std::vector<double> values() const;
    // Change of each basic variable (by position) when nonbasic variable q grows by one.
    std::vector<double> direction(int q) const;
    // +1 when a nonbasic variable moves up on entering (at its lower bound, or free), -1 at
    // its upper bound.
    int entering_sign(int q) const;

    // Ratio test for entering variable q: the step length (1e20 when unbounded) and the
    // variables reaching a bound first (ties of the minimum ratio; q itself for a bound flip).
    double ratio_test(int q, std::vector<int> &leaving) const;

    // Statuses after q enters and basic variable `leave` leaves at the bound it reaches.
    // False when `leave` does not move along q (the new basis would be singular).
    bool pivot(int q, int leave, std::vector<int> &colstat, std::vector<int> &rowstat) const;

private:
    Tableau() = default;
    std::unique_ptr<LpSession> session_;
    const SolveInput *in_ = nullptr;
    int m_ = 0, n_ = 0;
    std::vector<int> colstat_, rowstat_, order_, pos_;
    std::vector<double> lo_, up_;
    // Column of variable k in [A -I] (dense, nrows entries).
    std::vector<double> column(int k) const;
    // Solves B_act v = rhs for the activity-space basis (rows: -e_i).
    bool solve(std::vector<double> &rhs) const;
};

}  // namespace krvn
