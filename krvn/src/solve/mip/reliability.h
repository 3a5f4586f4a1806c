// How many strong-branching observations per direction make a column's pseudo costs trusted
// (reliability branching strong-branches the columns below it), by the model's shape:
// `general` unless the shape asks for fewer.
#pragma once

#include "solve/backend.h"

namespace krvn {
namespace mip {

int reliable_observations(const SolveInput &in, int general);

}  // namespace mip
}  // namespace krvn
