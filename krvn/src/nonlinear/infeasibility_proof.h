// Proofs that a model with quadratic rows and formulas has no point, where a local solve only
// finds none: the checks of IIS searches over non-convex models (api/iis_models.h).
//
// Two arguments, each over a relaxation of the model (rows left out, piecewise-linear and
// general constraints, sets and indicator rows ignored), so that a relaxation without a point
// proves the model has none:
// - bound propagation: column intervals from the bounds, tightened by the linear terms of
//   every row against the enclosure of the rest of the row (intervals.h) and rounded for
//   integer columns, until a column's interval is empty or a row's enclosure misses its
//   limits;
// - enumeration: the rows whose columns are all integer with finite (propagated) ranges and
//   that call no user function are evaluated at every integer assignment of those columns,
//   when there are at most kMaxAssignments; no assignment meeting them all proves the model
//   infeasible.
// When the enumerated rows are the whole model (no row left out, nothing ignored), an
// assignment that meets them all is a point of the model. A row counts as met within `tol`
// times (1 + |limit|), so a proof leaves no point even within the solver's feasibility
// tolerance.
#pragma once

#include "store/model.h"

namespace krvn {

constexpr double kMaxAssignments = 100000;

enum class Proof { Infeasible, Point, None };

Proof infeasibility_proof(const Model &m, double tol);

}  // namespace krvn
