// Unboundedness of a convex quadratic objective, decided by a linear program over the
// recession cone of the feasible set.
//
// A feasible convex QP  min c'x + 1/2 x'Qx  is unbounded exactly when some direction d of the
// recession cone has Qd = 0 and c'd < 0 (for a maximisation, Q negative semidefinite and
// c'd > 0): along such a ray the quadratic part stays constant and the linear part improves
// without end.
#pragma once

#include "solve/backend_model.h"

#include <vector>

namespace krvn {

enum class RaySearch { Found, None, Failed };

// Searches such a direction for the model `bm` (column bounds, row limits, matrix and Hessian;
// infinite sides as +-1e20 or +-inf) under objective sense `sense` (1 min, -1 max). On Found,
// `ray` holds it with max |d_j| = 1, checked against the model's own data.
RaySearch improving_ray(const BackendModel &bm, int sense, std::vector<double> &ray);

}  // namespace krvn
