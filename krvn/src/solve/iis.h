// Irreducible infeasible subsystems.
//
// Items are the rows (other than free rows) and the finite bounds of continuous and integer
// columns. The initial infeasible subsystem (IIS 0) is the support of a Farkas certificate of
// the continuous relaxation: the rows and bounds with non-zero multipliers. When the
// relaxation is feasible but the problem with its entities is not, IIS 0 is every item.
// An irreducible set comes from a deletion filter over IIS 0: each item in turn is lifted and
// stays lifted when the rest is still infeasible (checked by a feasibility solve; MIP
// feasibility when the relaxation could not show infeasibility). Sets, indicators and the
// bounds of binary and semi-continuous columns are always kept in force, and so are integer
// bounds when MIP feasibility decides (lifting them could leave searches without an end).
#pragma once

#include <string>
#include <vector>

#include "solve/backend.h"

namespace krvn {

struct Iis {
    std::vector<int> rows;
    std::vector<char> rowside;      // 'L' upper limit, 'G' lower limit, 'E' equality
    std::vector<double> rowmult;    // Farkas multipliers (0 when found by MIP checks)
    std::vector<int> cols;
    std::vector<char> bndtype;      // 'L' lower bound, 'U' upper bound
    std::vector<double> colmult;
};

struct IisSearch {
    int status = 2;                 // 0 found, 1 the problem is feasible, 2 failed or stopped
    Iis iis;
    std::string error;              // why status is 2
    int64_t solves = 0;             // feasibility solves made
};

// mode 0: IIS 0 only; mode 1: an irreducible set. `use_bounds`/`use_rows` choose which kinds
// of item are considered at all: the other kind is always in force and never reported.
// `opt` supplies limits, the stop request and tolerances; output is off in the feasibility
// solves.
IisSearch find_iis(const SolveInput &in, int mode, bool use_bounds, bool use_rows,
                   const SolveOptions &opt);

}  // namespace krvn
