// The backend's form of a SolveInput: bounds instead of row types, integrality codes, a
// deduplicated column-wise matrix and the Hessian's lower triangle.
#pragma once

#include "base/infinity.h"
#include "solve/backend.h"
#include "solve/quadratic.h"

#include <cmath>
#include <vector>

namespace krvn {

/// A bound as the backend takes it: +-1e20 and beyond as +-inf, HiGHS's infinity.
inline double backend_bound(double v)
{
    return v >= kInfinity ? INFINITY : (v <= -kInfinity ? -INFINITY : v);
}

// A backend basis status as our BasisStatusCode, and back.
int to_basis_code(int s);
int from_basis_code(int s);

// Gives HiGHS instance h the basis colstat/rowstat (our codes, ncols/nrows entries); false when
// it refuses it.
bool put_basis(void *h, int ncols, int nrows, const int *colstat, const int *rowstat);

// Reads the basis of h, whose model has mcols columns and mrows rows, into out.colstat and
// out.rowstat (our codes) for the columns and rows of `in`, which come first in that model;
// false, with `out` left as it was, when the backend gives none.
bool take_basis(void *h, int mcols, int mrows, const SolveInput &in, SolveOutput &out);

// Activity limits of row i (+-1e20 for a missing side).
void row_limits(const SolveInput &in, int i, double &lo, double &up);

// Whether activity `a` of row i leaves its limits by more than feastol * max(1, |a|).
bool row_violated(const SolveInput &in, int i, double a, double feastol);

// The rhs a slack is measured from ('N' rows: 0).
double row_rhs(const SolveInput &in, int i);

struct BackendModel {
    std::vector<double> cost, lo, up, rlo, rup;
    std::vector<int> start, index, integrality;
    std::vector<double> value;
    // The matrix entries passed to the backend: index/value above, or the input's own arrays
    // when those already have the backend's form (no zeros, rows strictly ascending in each
    // column), so that a large matrix is not copied once more on its way to the backend.
    const int *mat_index = nullptr;
    const double *mat_value = nullptr;
    int nnz = 0;
    // The matrix is by row (start over the rows): the caller's own rows, from an input whose
    // matrix was left with its source. Otherwise by column.
    bool by_row = false;
    LowerTriangle q;
    bool integer = false;
};

// Backend bounds and integrality code of column j of `in` when its bounds are [lb, ub]:
// 'B' clipped to [0, 1]; 'S'/'R' as semi-continuous/semi-integer codes on {0} u [limit, ub],
// or plain bounds when that set is an interval; `relax` gives the continuous hull.
void column_domain(const SolveInput &in, int j, double lb, double ub, bool relax, double &lo,
                   double &up, int &kind);

// Columns keep their domains ('B' clipped to [0, 1], 'S'/'R' as the backend's
// semi-continuous/semi-integer codes); `relax` drops integrality. 'P' columns, sets and
// indicators must have been rewritten first unless relaxed. The result may refer to the
// matrix arrays of `in` (or of its source, by row, when the matrix was left there), which
// must outlive it.
BackendModel translate(const SolveInput &in, bool relax);

// The same, made in the arrays of `in` that a releasing solve lets go once the backend holds
// the problem: its objective, column bounds and right-hand sides move into the result (the
// right-hand sides becoming the rows' upper limits), which then makes only the row lower
// limits, integrality codes and row starts afresh. `in` is left without those three arrays'
// contents; its source fills them in again (refill, refill_sides).
BackendModel translate_taking(SolveInput &in, bool relax);

// True when some bound sits at the wrong infinity, so that nothing is feasible.
bool impossible_bounds(const BackendModel &bm);

// A x: the activity of every row of `in` at x, from its column-wise matrix, or from its source
// when solve_releasing() released that matrix (the same sums, added in column order).
std::vector<double> matrix_activities(const SolveInput &in, const std::vector<double> &x);

// A x over the column-wise matrix of `bm` (by_row false): one activity per row of bm.
std::vector<double> backend_activities(const BackendModel &bm, const std::vector<double> &x);

// Reduced costs c - A'y at row duals y (nrows entries), plus Qx when x is given (else NULL);
// `in` must hold its column-wise matrix.
std::vector<double> reduced_costs(const SolveInput &in, const double *y, const double *x);

// Fills out.activity and out.slack (rhs - activity) from out.x and the matrix of `in`.
void fill_rows(const SolveInput &in, SolveOutput &out);

// Objective of `in` at x, constant and quadratic part included.
double objective_at(const SolveInput &in, const std::vector<double> &x);

// The simplex pricing of both simplex methods (SolveOptions::edge_weights).
void set_edge_weights(void *h, int strategy);

// Passes the model to a HiGHS instance (zero objective: feasibility only); returns the
// backend's status.
int pass(void *h, const SolveInput &in, BackendModel &bm, bool zero_objective);

}  // namespace krvn
