// Second derivatives of formulas made of operators and built-in functions: the formula is
// recorded as a tree of its operations with their first and second local partials, and one
// reverse sweep pushes the second-order weights from the root down to the columns (edge
// pushing, Gower and Mello 2012), touching only pairs of operations that interact nonlinearly:
// a sum of n small terms costs O(n). A formula of a few columns is instead swept forward once,
// each operation carrying its gradient and dense Hessian over those columns. User functions
// have no second derivatives here.
#pragma once

#include "nonlinear/formula.h"

#include <vector>

namespace krvn {
namespace nl {

// An entry of a symmetric matrix over the columns, in its lower triangle (row >= col).
struct HessianEntry {
    int row;
    int col;
    double value;
};

// The entries of the Hessian of f(x) * x_mult (mult < 0: of f(x)) that can be non-zero at
// some point, appended to `out` (value 1; an entry may repeat). False when the second
// derivatives of f are not available: it calls a user function, or a pwl whose breakpoints
// read columns.
bool hessian_pattern(const Formula &f, int mult, std::vector<HessianEntry> &out);

// Appends weight times the Hessian of f(x) * x_mult (mult < 0: of f(x)) at x to `out` (an entry
// may repeat: their sum is the entry). A second derivative that is not finite at x (sqrt at 0)
// counts as 0. False as for hessian_pattern (nothing appended).
bool add_hessian(const Formula &f, int mult, double weight, const std::vector<double> &x,
                 std::vector<HessianEntry> &out);

}  // namespace nl
}  // namespace krvn
