// The nonlinear problem an SLP solve works on: a copy of the model's linear part, its nonlinear
// rows (quadratic parts and formula pieces) and the quadratic objective, with evaluation of row
// activities, gradients and the merit function at a point.
#pragma once

#include "core/problem.h"
#include "nonlinear/formula.h"
#include "nonlinear/userfunc.h"
#include "solve/backend.h"
#include "solve/branching.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krvn {
namespace slp {

// Thrown by an evaluation when the stop request is set: no user function is called after it.
struct Stopped {};

// Thrown when a user function failed: the operation ends and calls no user function again.
struct UserFunctionFailure {
    std::string text;
};

// A formula piece of a row: factor * F(x) (col < 0) or factor * F(x) * x_col.
struct Piece {
    int col = -1;
    double factor = 1.0;
    nl::Formula formula;
    std::vector<int> vars;  // distinct columns F reads
};

// A row with a nonlinear part h(x): quadratic terms (value a: a x_i^2 or 2a x_i x_j) and pieces.
struct NlRow {
    int row = -1;
    std::vector<QTerm> q;
    std::vector<Piece> pieces;
    std::vector<int> vars;  // distinct columns h depends on
};

// A column recomputed from one row after each step (the row is linear in it).
struct Determined {
    int col;
    int row;
    double coef;  // linear coefficient of col in row
    int limit;    // Newton steps allowed (0: not cascaded)
    int seqnum;   // the caller's cascade order (0: none)
    // Coefficient pieces of col in row (indices into the NlRow's pieces): the coefficient of col
    // is coef + their values; their formulas do not read col. detcol: the first column they
    // read (the determining column), -1 none.
    std::vector<size_t> pieces;
    int detcol = -1;
    bool nonlinear = false;  // col occurs nonlinearly in other rows
};

// Observer of a cascading step (the SLP events): start() false skips it; column() after each
// column (failed: its row could not be met within the column's bounds) returns false to end
// it; end() after the last.
struct CascadeEvents {
    virtual ~CascadeEvents() = default;
    virtual bool start() = 0;
    virtual bool column(int col, bool failed) = 0;
    virtual void end() = 0;
    // The column's coefficient in its row is below atol (its determining column is small):
    // > 0 holds the column at *value and leaves it out of cascading, < 0 lets a held column be
    // cascaded again, 0 nothing.
    virtual int small_coefficient(int col, int detcol, double detval, double *value, double lb,
                                  double ub)
    {
        (void)col, (void)detcol, (void)detval, (void)value, (void)lb, (void)ub;
        return 0;
    }
};

// Gradient of each nonlinear row's nonlinear part: (column, value) pairs.
using Gradients = std::vector<std::vector<std::pair<int, double>>>;

// A point with everything the merit function needs.
struct Point {
    std::vector<double> x;
    std::vector<double> h;         // nonlinear part per NlRow
    std::vector<double> activity;  // full activity per row
    double objective = 0.0;        // objective 0 at x (problem's own sense, constant included)
    double infeasibility = 0.0;    // weighted sum of row violations
    double max_violation = 0.0;    // largest violation relative to max(1, |rhs|)
};

class NlProblem {
public:
    // Copies what the solve needs from the model (call under the pair lock).
    explicit NlProblem(const Problem &p);

    const SolveInput &base() const { return base_; }
    const std::vector<NlRow> &rows() const { return rows_; }
    int ncols() const { return base_.ncols; }
    int nrows() const { return base_.nrows; }
    bool nonlinear_column(int j) const { return nlcol_[static_cast<size_t>(j)] != 0; }
    bool nonlinear_row(int r) const { return nlrow_of_[static_cast<size_t>(r)] >= 0; }
    double weight(int r) const { return weight_[static_cast<size_t>(r)]; }
    // The model is recognised as convex: quadratic content only (no formulas, no integrality),
    // a convex objective and convex quadratic rows on the right side. A local solution of it
    // is a global one, and a point of least infeasibility proves it infeasible.
    bool convex() const { return convex_; }
    // The same test with integrality, semi-continuity, sets and indicators relaxed: every node
    // of a branch-and-bound over the entities is then a convex problem, solved globally.
    bool convex_relaxation() const { return convex_relaxation_; }
    // Start point: initial values, else 0, moved into the bounds.
    const std::vector<double> &start() const { return start_; }

    // Makes this copy the continuous problem of a branch-and-bound node: bounds lb/ub, every
    // column continuous, no sets, each indicator row imposed where the node's bounds fix its
    // binary to the enforcing value and free otherwise, the start point `start` moved into
    // the bounds.
    void restrict_to(const std::vector<double> &lb, const std::vector<double> &ub,
                     const std::vector<double> &start);

    // Replaces the column bounds (the columns keep their types).
    void set_bounds(const std::vector<double> &lb, const std::vector<double> &ub)
    {
        base_.lb = lb;
        base_.ub = ub;
    }
    // Appends linear rows (a node's cuts) after the problem's rows.
    void add_rows(const std::vector<LocalCut> &rows);

    // Evaluation (runs user functions: call without the pair lock, on the solving thread).
    // Throws Stopped when the stop request is set, UserFunctionFailure, and krvn::Error for
    // other evaluation failures (code 6: numerical, e.g. the log of a negative number).
    // With `cascade`, the determined columns of x are recomputed first.
    Point evaluate(std::vector<double> x, bool cascade, CascadeEvents *events = nullptr) const;
    // The determined columns in cascade order (the caller's sequence numbers first, then each
    // column after the determined columns its row reads). Fails with code 1 on a cycle.
    const std::vector<Determined> &determined() const { return determined_; }
    // Starting step bound of column j set by the caller (0: none; infinite: no step bound).
    double init_stepbound(int j) const { return init_sb_[static_cast<size_t>(j)]; }
    // Tolerance set of column j (nullptr: none).
    const TolSet *tolset(int j) const;
    // Per-column SLP items: the cost of a step beyond the column's step bound (< 0: the bound
    // is hard), the share of each step the column takes (damping, 1: none), whether it is
    // held as converged, and the step history it starts with.
    double step_penalty(int j) const { return cols_[static_cast<size_t>(j)].penalty; }
    double damp(int j) const { return cols_[static_cast<size_t>(j)].damp; }
    bool held_converged(int j) const { return cols_[static_cast<size_t>(j)].converged != 0; }
    int start_history(int j) const
    {
        const SlpColumn &c = cols_[static_cast<size_t>(j)];
        return c.has_history ? c.history : 0;
    }
    // The row where the last evaluation error happened (-1 none) and its column (-1: formula).
    int error_row() const { return err_row_; }
    int error_col() const { return err_col_; }
    // Gradient of each NlRow's nonlinear part at x: (column, value) pairs.
    Gradients gradients(const std::vector<double> &x) const;

    // Violation of row r at activity a (0 when satisfied).
    double violation(int r, double a) const;
    // Objective 0's quadratic part at x and its gradient (objective Q convention).
    double quadratic_objective(const std::vector<double> &x) const;
    std::vector<double> quadratic_gradient(const std::vector<double> &x) const;
    // d = grad f - J'y at x (g: the NlRows' gradients there, y: a multiplier per row), term by
    // term, with the size of the largest term per column in `size`.
    void lagrangian_gradient(const std::vector<double> &x, const Gradients &g,
                             const std::vector<double> &y, std::vector<double> &d,
                             std::vector<double> &size) const;

    // Activity of the linear part of every row at x.
    std::vector<double> linear_activity(const std::vector<double> &x) const;

private:
    bool convex_model(const Model &m, bool relaxed) const;
    template <class Eval>
    double guarded(int row, Eval &&eval) const;
    double formula_value(const nl::Formula &f, const std::vector<double> &x, int row) const;
    double formula_gradient(const nl::Formula &f, const std::vector<double> &x, int row,
                            std::vector<std::pair<int, double>> &grad) const;

    const Problem &problem_;
    SolveInput base_;
    std::vector<NlRow> rows_;
    std::vector<int> nlrow_of_;
    std::vector<char> nlcol_;
    std::vector<double> weight_;
    std::vector<Determined> determined_;
    std::vector<double> init_sb_;
    std::vector<SlpColumn> cols_;  // the columns' SLP records
    std::vector<int> tolset_of_;
    std::vector<TolSet> tolsets_;
    std::vector<std::vector<std::pair<int, double>>> dfs_;  // per NlRow: (column, factor)
    mutable int err_row_ = -1, err_col_ = -1;
    double atol_ = 1e-6;
    // Finite-difference step of each column (delta types): type (0 the default) and value.
    std::vector<std::pair<int, double>> delta_types_;
    mutable std::vector<double> steps_;   // absolute steps at the point of the last gradients
    mutable std::map<int, double> held_;  // columns held by the small-coefficient answer
    // The nonlinear part of every row and the linear activities at x.
    void row_values(const std::vector<double> &x, std::vector<double> &h,
                    std::vector<double> &lin) const;
    void order_determined();
    std::vector<double> start_;
    bool convex_ = false;
    bool convex_relaxation_ = false;
    std::vector<nl::UserFunction> funcs_;
    double delta_ = 1e-6;  // user functions' finite-difference step, relative to max(1, |x|)
};

}  // namespace slp
}  // namespace krvn
