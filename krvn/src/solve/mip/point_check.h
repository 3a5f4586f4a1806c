// Row activities and feasibility of a point over a SolveInput of continuous, binary and
// integer columns (what the heuristics and the root harvest work on).
#pragma once

#include "solve/backend.h"

#include <vector>

namespace krvn {
namespace mip {

// Whether x lies within the column bounds, is integral on 'B'/'I' columns (within inttol) and
// satisfies every row (delayed ones included) within feastol relative to max(1, |limit|).
bool point_feasible(const SolveInput &in, const std::vector<double> &x, double feastol,
                    double inttol);

}  // namespace mip
}  // namespace krvn
