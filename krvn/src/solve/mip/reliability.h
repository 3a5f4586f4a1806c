// How many strong-branching observations per direction make a column's pseudo costs trusted
// (reliability branching strong-branches the columns below it), by the model's shape.
#pragma once

#include "solve/backend.h"

namespace krvn {
namespace mip {

int reliable_observations(const SolveInput &in);

}  // namespace mip
}  // namespace krvn
