// Curvature term of the SLP subproblems: a damped BFGS approximation B of the Hessian of the
// Lagrangian over the columns that occur nonlinearly. Adding 1/2 d'Bd (d = x - x_k) to the
// subproblem objective turns the linear steps into quasi-Newton steps, which follow curved
// valleys and reach solutions that are not vertices of the linearisation in a few iterations
// instead of by trust-region shrinking alone. B stays positive definite (Powell damping), so
// the subproblem stays a convex QP; until the first update B is 0 (a plain LP step).
#pragma once

#include <algorithm>
#include <vector>

#include "solve/backend.h"

namespace krvn {
namespace slp {

class Curvature {
public:
    // Columns the approximation covers; none (or too many for a dense matrix): inactive.
    explicit Curvature(std::vector<int> cols);

    bool active() const { return !cols_.empty(); }
    bool started() const { return started_; }
    const std::vector<int> &cols() const { return cols_; }

    // Adds sense * 1/2 (x - xk)'B(x - xk) to the objective of `in` (objective in the problem's
    // own sense: a maximisation gets -B).
    void add_to(SolveInput &in, const std::vector<double> &xk, int sense) const;

    // 1/2 (x - xk)'B(x - xk) over cols() (x and xk over all columns).
    double value(const std::vector<double> &x, const std::vector<double> &xk) const;

    // BFGS update with the step s and the change y of the Lagrangian gradient (both over
    // cols(), minimisation form). Steps without curvature information are skipped.
    void update(const std::vector<double> &s, const std::vector<double> &y);

    // Back to no curvature (e.g. when the backend does not take the matrix as convex).
    void reset() {
        std::fill(b_.begin(), b_.end(), 0.0);
        started_ = false;
    }
    // No curvature for the rest of the solve.
    void disable() {
        reset();
        cols_.clear();
    }

private:
    std::vector<int> cols_;
    std::vector<double> b_;  // dense, row-major, cols_.size()^2
    bool started_ = false;
};

}  // namespace slp
}  // namespace krvn
