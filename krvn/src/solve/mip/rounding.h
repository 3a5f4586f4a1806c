// Rounding of a relaxation's point to an integral one (a primal heuristic).
//
// Each fractional integer column is rounded in a direction none of its rows can object to
// (no row it appears in limits that direction: its locks); a column locked both ways is
// rounded to its nearest integer instead. Continuous columns keep their values. The point is
// taken only when it satisfies the column bounds and every row of the model.
#pragma once

#include "solve/backend.h"
#include "solve/mip/model_view.h"

#include <vector>

namespace krvn {
namespace mip {

// Rounds x within [lb, ub]; true with the feasible integral point in `out`.
bool round_point(const SolveInput &in, const ModelView &view, const std::vector<double> &x,
                 const std::vector<double> &lb, const std::vector<double> &ub, double int_tol,
                 double feas_tol, std::vector<double> &out);

// Points of the column bounds alone, for a first incumbent before any relaxation (each costs a
// pass over the rows): every column at the value of its bounds nearest to 0, at its lower
// bound, at its upper bound, and at the bound its locks allow (up when no row limits its
// increase, else down). Integer columns take their bounds rounded inwards. Points that would
// need an infinite bound, and repeats, are left out; the caller checks the rest.
std::vector<std::vector<double>> bound_points(const SolveInput &in, const ModelView &view);

}  // namespace mip
}  // namespace krvn
