// Infeasibility repair of problems that only the full solve handles (piecewise-linear and
// general constraints, quadratic rows, formulas): the penalty problem of solve/repair.h built
// on the model itself and solved by the route of KRVNoptimize, so that such content keeps its
// exact MILP model or goes to the SLP as in a solve. A penalty problem with SLP content is
// solved locally: its least penalty is then a local one.
#pragma once

#include "api/copy_solve.h"
#include "solve/repair.h"

namespace krvn {

// The repair of `m` by `spec` (its vectors sized by the model), each phase solved by `solver`
// within opt.time_limit (> 0) and stopped by opt.stop. The result is over the model's own
// columns and rows; the activities of its rows include their nonlinear parts.
RepairResult repair_model(const Model &m, const RepairSpec &spec, const CopySolver &solver,
                          const SolveOptions &opt);

}  // namespace krvn
