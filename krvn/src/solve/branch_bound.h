// Branch-and-bound over continuous relaxations solved by the backend.
//
// Used for MIP content without an exact MILP rewriting here (sets and indicator rows whose
// columns lack finite bounds, partially integer columns without a finite lower bound) and for
// convex quadratic objectives with entities. Every node is the root relaxation with tightened
// column bounds; branching acts on bounds only:
//   integer, binary, semi-integer and partially integer values: x <= floor / x >= ceil;
//   semi-continuous 0 < x < limit: x = 0 / x >= limit;
//   SOS1 with non-zeros at positions f < l: members after f are 0 / members up to f are 0;
//   SOS2 with non-zeros spread over f < l - 1: members after r are 0 / members before r are 0,
//     r = (f + l) / 2;
//   indicator row violated while its binary sits at the enforcing value: binary fixed to the
//     other value / fixed to the enforcing value, which imposes the row.
// An indicator row is imposed exactly in the nodes whose bounds fix its binary to the
// enforcing value. Nodes are explored depth first until an incumbent exists, then best bound
// first.
#pragma once

#include "solve/backend.h"

namespace krvn {

SolveOutput branch_and_bound(const SolveInput &in, const SolveOptions &opt);

}  // namespace krvn
