// A primal-dual interior-point method for convex continuous QPs (linear rows with ranges,
// column bounds, some infinite): Mehrotra's predictor-corrector over the regularized
// quasi-definite system [-(Q + D + rho I)  A'; A  E + delta I], factorized by SparseLdl
// (columns with a single entry in A, no curvature and a bound, such as the elastic columns of
// rows, eliminated into their rows' diagonal first). The order and pattern of the factor are
// kept from one solve to the next while the pattern of the problem stays the same.
#pragma once

#include "solve/backend.h"
#include "solve/sparse_ldl.h"
#include "solve/triangle_layout.h"

#include <utility>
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
        expected_made_ = false;
    }

    // With `on`, a problem with the same columns fixed and rows kept as the last one solved
    // (its values changed) starts from that one's answer, shifted inside its bounds (a curved
    // problem not from a linear one's: a vertex); a start that does not lead to an answer, or
    // takes a short step, is followed by the usual one.
    void warm_start(bool on)
    {
        warm_ = on;
        last_.x.clear();
    }

    // The coming problems' first origin.size() columns are measured from `origin` (the
    // caller's change of variables x = origin + column): a warm start moves the last answer's
    // columns by the change. Empty: none.
    void set_origin(std::vector<double> origin) { origin_ = std::move(origin); }

    // Analyses made (a new pattern) and reused, over the life of this object.
    int analyses() const { return analyses_; }
    int reuses() const { return reuses_; }

private:
    SparseLdl ldl_;
    TriangleLayout hessian_;              // the Hessian's lower triangle, its layout kept
    std::vector<int> key_row_, key_col_;  // the pattern ldl_ factorizes now
    size_t analysed_entries_ = 0;         // entries of the pattern it was analysed for
    std::vector<int> expect_col1_, expect_col2_;
    // The expected entries over the reduced columns of the last problem, its columns and the
    // columns they keep in the system.
    std::vector<std::pair<int, int>> expected_;
    std::vector<int> expected_col_of_;
    std::vector<char> keep_;
    bool expected_made_ = false;
    // The layout of the system (each variable's place in it) and the patterns of A and Q
    // (reduced) that key_row_, key_col_ were made from.
    struct Shape {
        std::vector<int> slot, astart, aindex, qstart, qindex;
    };
    Shape shape_;
    int analyses_ = 0;
    int reuses_ = 0;
    // The last answer's iterate over the variables it was solved in (x empty: none).
    struct Answer {
        std::vector<int> col_of, row_of;
        std::vector<double> origin, x, y, zl, zu;
        bool curved = false;  // the problem had a Hessian
    };
    bool warm_ = false;
    std::vector<double> origin_;
    double cold_mu_ = 1.0;  // the mean product s z at the last usual start
    Answer last_;
};

}  // namespace krvn
