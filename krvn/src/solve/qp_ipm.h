// A primal-dual interior-point method for convex continuous QPs (linear rows with ranges,
// column bounds, some infinite): Mehrotra's predictor-corrector over the regularized
// quasi-definite system [-(Q + D + rho I)  A'; A  E + delta I], factorized by SparseLdl
// (columns with a single entry in A, no curvature and a bound, such as the elastic columns of
// rows, eliminated into their rows' diagonal first). The order and pattern of the factor are
// kept from one solve to the next while the pattern of the problem stays the same.
#pragma once

#include "solve/backend.h"
#include "solve/sparse_ldl.h"

#include <vector>

namespace krvn {

class QpIpm {
public:
    // Solves `in` (continuous columns, no SOS or indicators; Q positive semidefinite in the
    // sense of the objective). The output has x, activities, slacks, row duals and reduced
    // costs with the conventions of solve(), and as colstat/rowstat the active set at the
    // answer (not a vertex basis: every column and row between its bounds is basic, whatever
    // their number). Statuses: optimal only when the primal and dual residuals and the
    // complementarity gap are small; infeasible when the iterates diverge the way an
    // infeasible problem makes them; otherwise stopped (time or iteration limit) or failed
    // (numerical trouble, no finite minimum). time_limit <= 0: none.
    SolveOutput solve(const SolveInput &in, double time_limit);

    // Whether solve() takes `in` at all: continuous, no SOS, indicators or semi-continuous
    // parts, consistent bounds, no column or curvature row dense enough to make the factor
    // dense and no more than a few dense rows.
    static bool accepts(const SolveInput &in);

    // Entries (col1[k], col2[k]) that the Hessians of coming problems may hold (columns as
    // the problems number them; either triangle). A problem without a Hessian analysed anew
    // has them analysed with it, so that the curved problems after it reuse that analysis
    // instead of making their own. Empty: none.
    void expect_hessian(std::vector<int> col1, std::vector<int> col2)
    {
        expect_col1_ = std::move(col1);
        expect_col2_ = std::move(col2);
    }

    // Analyses made (a new pattern) and reused, over the life of this object.
    int analyses() const { return analyses_; }
    int reuses() const { return reuses_; }

private:
    SparseLdl ldl_;
    std::vector<int> key_row_, key_col_;  // the pattern ldl_ factorizes now
    size_t analysed_entries_ = 0;         // entries of the pattern it was analysed for
    std::vector<int> expect_col1_, expect_col2_;
    int analyses_ = 0;
    int reuses_ = 0;
};

}  // namespace krvn
