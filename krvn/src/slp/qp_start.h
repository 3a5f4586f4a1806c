// A warm start for the active-set QP method on the SLP subproblems: the origin of the step
// (the current point), made feasible by the error columns of the rows it violates.
#pragma once

#include "solve/backend.h"

namespace krvn {
namespace slp {

// Sets in.qp_start, in.colstat and in.rowstat to the point x = 0 with each row that 0 violates
// met by one of its error columns (a column of that row alone, bounded below by 0 and above
// by nothing) and the working set of that point: columns at a bound and the rows that their
// error columns meet are active, the other columns are free directions, and each of those
// error columns stands in for its row. False (nothing set) when 0 is outside a column's
// bounds, or violates a row that has no error column.
bool set_origin_start(SolveInput &in);

}  // namespace slp
}  // namespace krvn
