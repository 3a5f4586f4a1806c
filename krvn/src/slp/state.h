// What the SLP keeps on a problem between calls: the augmented problem's state (attribute
// 12062), the last SLP solution in the model's own sizes, the current point of the explicit
// augmented-problem functions, and the evaluation-error counts of the last evaluations.
#pragma once

#include <map>
#include <utility>
#include <vector>

namespace krvn {

struct Problem;

namespace slp {

// Bits of attribute 12062.
constexpr int kStateConstructed = 1;
constexpr int kStatePresolved = 0x20000000;

struct State {
    int status_bits = 0;  // attribute 12062
    // The augmented problem (valid while kStateConstructed is set): the linearisation point,
    // the penalty error columns' values per nonlinear row (e+ - e-), whether they are fixed.
    std::vector<double> point;
    std::vector<int> penalty_rows;       // rows carrying penalty error columns
    std::vector<double> penalty_values;  // e+ + e- of each, at the last linearisation
    bool penalties_fixed = false;
    int linearizations = 0;
    // The last SLP solution in the model's sizes (has_solution false before the first solve).
    bool has_solution = false;
    std::vector<double> x, slack, dual, redcost;
    // The basis statuses of the model's columns and rows in the last subproblem (empty when
    // it left no basis): what the KKT validation's respectbasis judges active constraints by.
    std::vector<int> colstat, rowstat;
    // Evaluation errors per (row, column), column -1 for a row formula.
    std::map<std::pair<int, int>, long> eval_errors;
    // Columns held at a value by slpdrcol (column -> value).
    std::map<int, double> drcol_fixed;
    // Per column at the end of the last SLP solve: the step history (signed count of the
    // last consecutive steps that reached the column's step bound in one direction) and
    // whether its last step met its convergence test (empty before the first solve).
    std::vector<int> history, converged;
};

// The state of `p`, created on first use (pair lock held).
State &state_of(Problem &p);
// The state of `p` when it has one (nullptr otherwise).
const State *find_state(const Problem &p);

}  // namespace slp
}  // namespace krvn
