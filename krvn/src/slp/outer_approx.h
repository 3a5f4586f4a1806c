// The node relaxations of a nonlinear branch-and-bound over a convex model with quadratic
// content only, solved as linear programs: the linear rows, the cuts of the convex quadratic
// rows gathered so far (tangents, and chords over integer columns) and an epigraph column for
// a quadratic objective. One HiGHS instance stays open for the whole search, so that a node
// changes column bounds and adds cuts, and the dual simplex starts from the last node's
// basis. See outer_approx.cpp.
#pragma once

#include "interfaces/highs_c_api.h"
#include "slp/loop.h"
#include "slp/nl_problem.h"
#include "solve/highs_instance.h"

#include <atomic>
#include <utility>
#include <vector>

namespace krvn {
namespace slp {

class OuterApprox {
public:
    // Whether the nodes of `nlp` can be solved this way: every node convex, quadratic rows
    // and objective only, columns continuous, integer or binary, no sets or indicators.
    static bool applies(const NlProblem &nlp);

    OuterApprox(const NlProblem &nlp, const Settings &s, const std::atomic<int> *stop);

    // Solves the relaxation of the node with column bounds lb/ub. True with `o` filled as an
    // SLP solve of the node fills it: infeasible; or a point with the node's value. A point
    // whose integer columns are all integral (within int_tol) meets the rows (feastol) and
    // carries its own objective value; any other point carries the relaxation's value, a
    // lower bound (minimisation form) of the node. False: no answer this way (unbounded,
    // numerical trouble, a stop request, or an integral point the cuts did not settle);
    // the caller solves the node by the SLP instead.
    bool solve(const std::vector<double> &lb, const std::vector<double> &ub, double int_tol,
               Outcome &o);

private:
    // Adds the cuts at x of the violated quadratic rows (or, with `all`, of every one) and of
    // the objective (`lp_t`: the epigraph column's value); returns how many.
    int add_cuts(const std::vector<double> &x, double lp_t, bool all);
    // Turns the tangents of `squares` (column, coefficient a of a x^2) at y into chords where
    // y is fractional: adds to grad, returns the change of the cut's constant.
    double secants(const std::vector<std::pair<int, double>> &squares,
                   const std::vector<double> &y, std::vector<double> &grad) const;
    // Writes the quadratic rows and objective that are sums of squares of bounded integer
    // columns exactly over the integers (bounds of the root: lb, ub), once the root's
    // continuous relaxation is solved; the cuts made until then are dropped.
    void add_exact_forms(const std::vector<double> &lb, const std::vector<double> &ub);
    bool exact_squares(const std::vector<std::pair<int, double>> &squares, size_t terms,
                       const std::vector<double> &lb, const std::vector<double> &ub) const;
    // Cut rounds with chords at the root after its relaxation is solved: their cuts serve the
    // nodes below (the LP's own counts go to `o`).
    void strengthen(Outcome &o);
    // Solves the LP once, its runs and simplex iterations counted in `o`.
    void run_lp(Outcome &o);
    // Drops cuts that have not bound the LP for a while (row duals of the last solve).
    void age_cuts(const std::vector<double> &row_dual);
    bool integral(const std::vector<double> &x, double tol) const;

    const NlProblem &nlp_;
    const SolveInput &b_;
    const Settings &s_;
    const std::atomic<int> *stop_;
    HighsInstance inst_;
    bool loaded_ = false;
    int n_ = 0;        // the model's columns; the epigraph column (when any) is n_
    int lp_cols_ = 0;  // columns of the LP (then the columns of the exact forms)
    bool epigraph_ = false;
    std::vector<double> cost_;  // the LP's costs (minimisation form)
    // The linear part of each quadratic row (by row; empty for the other rows).
    std::vector<std::vector<std::pair<int, double>>> linear_;
    // Squares of integer columns that meet no other column in their form: per NlRow, and of
    // the objective (minimisation form).
    std::vector<std::vector<std::pair<int, double>>> row_squares_;
    std::vector<std::pair<int, double>> objective_squares_;
    // Chords are used below the root: the root's relaxation is the continuous one.
    bool secants_ = false;
    std::vector<char> exact_row_;  // per NlRow: written exactly, no cuts needed
    bool exact_objective_ = false;
    int base_rows_ = 0;  // the LP's rows before the first cut
    // Per cut (the LP's rows after base_rows_): solves since it last bound the LP.
    std::vector<int> age_;
    // Cuts of one round, added to the LP together.
    struct Rows {
        std::vector<double> lo, up, value;
        std::vector<HighsInt> start, index;
    } batch_;
};

}  // namespace slp
}  // namespace krvn
