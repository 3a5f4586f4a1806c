// Knapsack cover cuts: for a row over binary columns only, a set C of its columns whose
// coefficients (columns with negative ones complemented) exceed the row's limit cannot all be
// at their row-filling value, so sum over C of x (complemented where needed) <= |C| - 1;
// extended by the columns whose coefficient is at least the largest in C. Covers are chosen
// greedily by the relaxation's point, and only cuts it violates are returned.
#pragma once

#include "solve/backend.h"
#include "solve/branching.h"
#include "solve/mip/model_view.h"

#include <vector>

namespace krvn {
namespace mip {

// Cuts violated by x by more than min_violation, one per row side at most.
std::vector<LocalCut> cover_cuts(const SolveInput &in, const ModelView &view,
                                 const std::vector<double> &x, double min_violation = 1e-4);

}  // namespace mip
}  // namespace krvn
