// Crossover: from a given point (and optional row duals) of the continuous relaxation of a
// problem to a basic solution, with the backend's crossover started at that point.
#pragma once

#include "solve/backend.h"

#include <vector>

namespace krvn {

// The basic solution found (x, duals, basis, statuses of an LP solve); `error` set when the
// backend could not cross over.
SolveOutput crossover(const SolveInput &in, const std::vector<double> &x,
                      const std::vector<double> &row_duals);

}  // namespace krvn
