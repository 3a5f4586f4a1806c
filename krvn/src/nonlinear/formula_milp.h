// Exact MILP models of the piecewise-linear and logical content of a model, so that it is
// solved as a MILP instead of by local (SLP) search:
//   * every sub-term max, min, abs or pwl of a formula whose arguments are affine in the
//     columns (the module writes and/or as min/max) becomes a new column defined by exact
//     linear constraints, innermost first;
//   * a formula that is affine after that joins its row's linear part (its constant moves to
//     the right-hand side), a constant coefficient formula becomes a matrix coefficient;
//   * the piecewise-linear and general constraints become the same constraints on their
//     resultant columns.
//
// Models, with t the defined column and a_i the affine arguments over ranges [L_i, U_i]:
//   max:  t >= a_i for every i, and (but see below) one binary z_i per
//         argument that can be the largest, sum z_i = 1 and z_i = 1 -> t <= a_i, as the
//         big-M row t - a_i <= (max_k U_k - L_i)(1 - z_i) when that is finite, else as an
//         indicator row (imposed by the engine's branch-and-bound). The ranges are the column
//         bounds tightened by the model's linear rows. min mirrors max; abs(u) is max(u, -u).
//   and/or over 0/1 arguments (binary columns, earlier and/or terms): t <= b_i,
//         t >= sum b_i - (k - 1) / t >= b_i, t <= sum b_i.
//   pwl:  u = sum l_k x_k - m_lo + m_hi, t = sum l_k y_k - s_lo m_lo + s_hi m_hi,
//         sum l_k = 1, l >= 0, SOS2 over (m_lo, l_0 .. l_K-1, m_hi) and SOS1 {l_k, l_k+1} at
//         every jump (x_k = x_k+1); m_lo, m_hi >= 0 run along the end segments (slopes s_lo,
//         s_hi; 0 for a vertical end) as far as u's range reaches. At a jump abscissa the
//         value is the right segment's: the left one ends a little short of the jump (the
//         weight of the jump's left point is bounded below 1; a jump at the first breakpoint
//         needs the ray m_lo >= gap l_0).
// Where decreasing t never makes a solution worse or infeasible (its rows, the objective and
// the terms using it all agree, see safe_moves in the source), a convex max/abs/pwl only
// needs the rows bounding t from below: t >= a_i, t >= each segment's line; likewise a
// concave min/pwl from above where increasing t is safe. An LP stays an LP with its duals.
//
// The rewritten model keeps every column and row of the model at its index; new columns
// and rows come after them.
#pragma once

#include "nonlinear/affine_ranges.h"
#include "store/model.h"

#include <cstdint>
#include <vector>

namespace krvn {

struct Problem;
struct SolveOutput;

// A defined column modelled from one side only (t >= f(args) where lowering t is always safe,
// or t <= f(args) where raising it is): a solution may leave it off its value, so after a
// solve it is set to f(args), the rows, objective columns and objective that use it
// following.
struct SettledColumn {
    enum Kind { Max, Min, Pwl } kind = Max;
    int col = -1;
    std::vector<Affine> args;  // Pwl: args[0] through (px, py)
    std::vector<double> px, py;
    double cost = 0.0;  // coefficient in the objective
    struct RowUse {
        int row;
        double coef;
        int objcol;          // >= 0: the 'E' row defines this objective column, which
        double objcol_coef;  // moves instead of the row's activity
        double objcol_cost;
    };
    std::vector<RowUse> rows;  // rows of the model itself
};

struct ExactRewrite {
    bool changed = false;                // false: the rewritten model equals the model
    int ncols = 0, nrows = 0;            // columns and rows of the model itself
    std::vector<double> row_shift;       // per row: constant of its formulas, now left out of it
                                         // (moved to the right-hand side unless the row is 'N')
    std::vector<double> slack_shift;     // per row: the same for 'N' rows, 0 for the others
    std::vector<SettledColumn> settled;  // in definition order (innermost first)
};

// True when the model holds content the rewriting may act on (formulas, piecewise-linear or
// general constraints).
bool has_exact_content(const Model &m);

// Rewrites `m` in place (a model with formula content that is not piecewise linear keeps it,
// with the defined columns in place of the terms they stand for). `jump_gap`: how far short
// of a pwl's jump its left segment ends, relative to the larger of 1, the jump's abscissa and
// the breakpoints' span (see jump_gap).
ExactRewrite rewrite_exact(Model &m, double jump_gap);

// The gap left of a jump for the solver's integrality and feasibility tolerances: set members
// within int_tol of 0 count as 0, and such weights on far breakpoints move u by up to about
// int_tol times the span, the rows by feas_tol; the gap stays above both, so that a point
// taking the left segment's value is left of the jump to every reader of the solution.
double jump_gap(double int_tol, double feas_tol);

// Restricts an output of the rewritten model to the model's own columns and rows (row
// activities with the formula constants again), after setting the one-sided defined columns to
// their values; a basis and rays of the larger model are dropped.
void restrict_output(const ExactRewrite &r, SolveOutput &out);

// For the lifetime of the object (one solve): the rewritten model in place of p.model when
// the rewriting changes anything. On destruction the model is put back, and a result stored
// meanwhile is restricted to its columns and rows.
class ExactSolveScope {
public:
    explicit ExactSolveScope(Problem &p);
    ~ExactSolveScope();
    ExactSolveScope(const ExactSolveScope &) = delete;
    ExactSolveScope &operator=(const ExactSolveScope &) = delete;

private:
    Problem &p_;
    Model own_;  // the problem's model while the rewritten one is in its place
    ExactRewrite rewrite_;
    uint64_t serial_ = 0;
};

}  // namespace krvn
