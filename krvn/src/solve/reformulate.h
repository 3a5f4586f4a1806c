// Exact rewriting of MIP content the backend has no native support for (special ordered
// sets, indicator rows, partially integer columns) into plain MILP content.
//
// The rewritten problem keeps every input column and row at its index; auxiliary columns
// and rows are appended after them, so a solution of the rewritten problem restricted to
// the first ncols columns is a solution of the input.
//
// Partially integer column x (integer in [lb, L], continuous in [L, ub]), lb finite:
//   x = n + f with n integer in [lb, ub], f continuous in [0, 1], a binary d and
//   f <= d,  n >= lb + (floor(L) - lb) d,  x >= lb + (L - lb) d.
//   d = 0 makes x = n an integer; d = 1 allows every real x >= L. No bound on ub is needed.
//
// SOS1 set over x_1..x_k: one binary s_i per member, sum s_i <= 1, and
//   x_i <= u_i s_i, plus x_i >= l_i s_i when l_i < 0.
// SOS2 set over x_1..x_k: one binary t_i per adjacent pair (x_i, x_i+1), sum t_i <= 1, and
//   x_i <= u_i (t_i-1 + t_i), plus x_i >= l_i (t_i-1 + t_i) when l_i < 0.
// Both need finite bounds on every member.
//
// Indicator row (binary z, enforced when z = 1, or z = 0 for complement -1), with the row's
// activity range [amin, amax] computed from the column bounds (must be finite):
//   upper limit u: a.x <= u + (amax - u)(1 - w);  lower limit l: a.x >= l - (l - amin)(1 - w)
//   where w = z (complement 1) or 1 - z (complement -1). The row is rewritten in place; an
//   'E' or 'R' row gets its lower side as an appended row.
#pragma once

#include "solve/backend.h"

#include <string>

namespace krvn {

// Bounds [lo, up] enclosing every value a column of bounds [lb, ub] and type letter `type`
// can take (a binary within [0, 1], a semi-continuous column also at 0).
void value_range(double lb, double ub, char type, double &lo, double &up);

// True when `in` holds sets, indicators or partially integer columns.
bool needs_reformulation(const SolveInput &in);

// Writes the rewritten problem to `out`. Returns "" on success, else the reason and sets
// `code` (5 for content that needs finite bounds it does not have, 1 for invalid input).
std::string reformulate(const SolveInput &in, SolveInput &out, int &code);

}  // namespace krvn
