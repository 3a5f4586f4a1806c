// Curvature term of the SLP subproblems: a positive definite matrix B standing for the Hessian
// of the Lagrangian  sense * (f(x) - sum_r y_r h_r(x))  (minimisation form; f the objective,
// h_r the nonlinear part of row r, y_r its multiplier) over the columns that occur nonlinearly.
// Adding 1/2 d'Bd (d = x - x_k) to the subproblem objective turns the linear steps into SQP
// steps, which follow curved valleys and reach solutions that are not vertices of the
// linearisation in a few iterations instead of by trust-region shrinking alone.
//
// Over a few dozen columns or fewer B is the exact Hessian where it is positive definite, else
// a dense damped BFGS matrix (quasi_newton.h), which learns their curvature within about as
// many steps as a solve takes anyway and needs no shift (with user functions: that matrix
// alone). Beyond, B is the exact Hessian where second derivatives are available (quadratic
// parts, formulas of operators and built-in functions: see nonlinear/second_order.h), plus a
// quasi-Newton term (dense damped BFGS, or a diagonal of secants when large) over the columns
// of formulas that call user functions, which learns the part of the Lagrangian's change the exact
// part misses. It is made positive definite by a diagonal shift (convexify.h), so the subproblem
// stays a convex QP. Where the exact Hessian is indefinite on the whole space (it need only be
// definite on the subspace the active constraints leave) the shift distorts the steps: up to a few
// hundred columns a dense damped BFGS matrix of all of them is kept alongside and takes over
// then (its steps are quasi-Newton steps on that subspace). Distribution factors scale the
// linearisation only; the curvature is that of the rows themselves.
//
// The matrix is sparse: its pattern is fixed for the solve when the term is built (the
// structural second derivatives), the values change per iteration. Before the first
// multipliers (and, for the quasi-Newton part, the first update) there is no curvature: B = 0,
// a plain LP step.
#pragma once

#include "slp/convexify.h"
#include "slp/nl_problem.h"
#include "slp/quasi_newton.h"
#include "solve/backend.h"
#include "solve/quadratic.h"

#include <vector>

namespace krvn {
namespace slp {

class Curvature {
public:
    // The term over the columns that occur nonlinearly in `nlp` (none: inactive).
    explicit Curvature(const NlProblem &nlp);

    bool active() const { return !cols_.empty(); }
    // Whether B holds curvature (else the subproblems are linear).
    bool started() const;
    // The columns B covers, ascending.
    const std::vector<int> &cols() const { return cols_; }

    // The exact part at pt with the row multipliers y (problem's own sense, one per row of the
    // problem) and the rows' linearisation there (g: the gradients of their nonlinear parts).
    // Formulas are evaluated without user functions: no pair lock needed.
    void evaluate(const Point &pt, const Gradients &g, const std::vector<double> &y);

    // Quasi-Newton update with the step s and the change dg of the Lagrangian's gradient (both
    // over cols(), minimisation form, with the multipliers of the last evaluate()): the
    // columns of formulas without exact second derivatives learn dg less the exact part's
    // prediction. Steps without curvature information are skipped.
    void update(const std::vector<double> &s, const std::vector<double> &dg);

    // B, minimisation form: lower triangle over all columns of the problem, compressed by
    // column (start: ncols + 1 offsets, rows ascending within a column), as HiGHS's
    // Highs_passHessian takes it (format 1, triangular). Its pattern is the same throughout
    // the solve (values may be 0); meaningful while started().
    const LowerTriangle &matrix() const;

    // The entries the exact part may hold (values 0): the pattern of matrix() while that is
    // the exact part.
    const LowerTriangle &structure() const { return exact_pattern_; }

    // Whether matrix() is the exact part (else the BFGS matrix).
    bool exact_in_use() const
    {
        matrix();
        return using_exact_;
    }

    // The backend failed on a subproblem holding the exact matrix: true when the BFGS matrix
    // takes its place until the next evaluate() at another point (false: there is none).
    bool prefer_quasi_newton();

    // Adds sense * q(x) to the objective of `in` (objective in the problem's own sense: a
    // maximisation gets -B) as triplets (qcol1, qcol2, qval) and linear terms; q(x) is
    // The diagonal of B over all columns (0 outside cols(); meaningful while started()).
    std::vector<double> diagonal() const;

    // 1/2 (x - xk)'B(x - xk), plus rho/2 |c + J(x - xk)|^2 when the rows' term is in use.
    void add_to(SolveInput &in, const std::vector<double> &xk, int sense) const;

    // q(x) (x and xk over all columns; xk the point of the last evaluate() when the rows' term
    // is in use).
    double value(const std::vector<double> &x, const std::vector<double> &xk) const;

    // Back to no curvature: the quasi-Newton part starts again, the exact part waits until the
    // point moves (the same point would give the same matrix).
    void reset();
    // No curvature for the rest of the solve.
    void disable()
    {
        reset();
        cols_.clear();
    }

private:
    void add(int r, int c, double v);
    // An exact part indefinite on the whole space is often definite on the subspace the
    // linearised rows leave; there it equals H + rho J'J for rho large enough (the augmented
    // Lagrangian's Hessian), which is definite on the whole space. On the subproblem's rows
    // (c + J d = 0) the term rho/2 |c + J d|^2 vanishes: the step is the exact Hessian's.
    // How large rho must be grows as the rows' gradients weaken along some directions (long
    // chains of rows, as a discretised control problem's, whose steps move many columns a
    // little): rho runs from rho_scale_ by factors of 100 over kRhos values.
    // Where that is not enough (singular directions), the least diagonal shift delta of a
    // sequence makes it definite, as the factorisation tests (the sum H + rho J'J + delta I
    // needs no modification), refined within the last factor of 10 by kRefine bisections of
    // its logarithm (a factor of 1.08): the steps along directions of negative curvature are
    // inversely proportional to the excess of the shift over that curvature. True when some
    // (rho, delta) did: m holds the sum, rho_ and shift_ the choice.
    bool regularise(LowerTriangle &m, double scale) const;
    static constexpr int kRhos = 6;
    // delta from 10^-kFirstShift up to 10^(k - kFirstShift) times the largest entry,
    // k = kShifts (kShiftsRows with bound rows)
    static constexpr int kFirstShift = 8, kShifts = 9, kShiftsRows = 7;
    static constexpr int kRefine = 5;
    void set_rows(const Point &pt, const Gradients &g, const std::vector<double> &y);

    int n_ = 0;
    int sense_ = 1;
    const NlProblem *nlp_ = nullptr;
    std::vector<int> cols_;
    // The exact part: its pattern (values 0), and per NlRow and piece whether the formula has
    // exact second derivatives.
    LowerTriangle exact_pattern_;
    Convexifier convexifier_;
    std::vector<std::vector<char>> exact_piece_;
    bool has_exact_ = false;  // some exact curvature (quadratic parts, formulas)
    // A few dozen columns: the exact part only without user functions, and only while it is
    // positive definite (else the dense BFGS matrix, which learns so few columns quickly).
    bool few_ = false;
    std::vector<double> exact_;  // one value per exact_pattern_ entry
    bool exact_started_ = false;
    bool refused_ = false;  // the backend failed with it at this point
    std::vector<double> evaluated_at_, held_at_;
    // The rows of the rows' term: NlRow index (none: a linear row), row and its columns,
    // with the exact_pattern_ entry of each pair (a, b), b <= a, row-major.
    struct AugRow {
        size_t k = static_cast<size_t>(-1);
        int row = -1;
        std::vector<int> cols;
        std::vector<std::pair<int, double>> linear;  // (position in cols, coefficient)
        std::vector<int> entry;
    };
    std::vector<AugRow> aug_rows_;
    static constexpr size_t kAugWidth = 24;  // rows of more columns are left out
    // At the last evaluate(): J'J over the bound rows (per exact_pattern_ entry), the rows'
    // residuals c and gradients J (per aug row, over its cols; empty: not bound), the scale
    // of rho, and the rho in use in matrix() (0: none).
    std::vector<double> jtj_;
    std::vector<double> aug_c_;
    std::vector<std::vector<double>> aug_j_;
    double rho_scale_ = 0.0;
    mutable double rho_ = 0.0, shift_ = 0.0;
    // f(cols, J, c) for each bound row of the rows' term while rho is in use.
    template <class F>
    void each_bound_row(F &&f) const
    {
        if (rho_ <= 0)
            return;
        for (size_t i = 0; i < aug_rows_.size(); ++i)
            if (!aug_j_[i].empty() && aug_c_[i] != 0.0)
                f(aug_rows_[i].cols, aug_j_[i], aug_c_[i]);
    }
    std::vector<int> outside_diag_;  // exact_pattern_ diagonal entries of columns not in cols_

    // BFGS over the columns of user-function formulas, within the exact pattern.
    QuasiNewton qn_;
    std::vector<int> qn_entry_;  // exact_pattern_ entry of each (a, c), c <= a (or a = c)
    std::vector<int> qn_pos_;    // position in cols_ of each qn_ column
    // The dense BFGS alternative over cols_ (none beyond a few hundred columns).
    QuasiNewton full_;
    std::vector<int> full_entry_;  // matrix_ entry of each (a, c), c <= a
    std::vector<int> to_matrix_;   // matrix_ entry of each exact_pattern_ entry
    mutable LowerTriangle matrix_;
    mutable bool using_exact_ = false;
    mutable bool dirty_ = true;
};

}  // namespace slp
}  // namespace krvn
