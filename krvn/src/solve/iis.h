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
    bool has_multipliers = false;   // found with LP checks: the multipliers certify it
    std::vector<int> rows;
    std::vector<char> rowside;      // 'L' upper limit, 'G' lower limit, 'E' equality
    std::vector<double> rowmult;    // Farkas multipliers (0 when found by MIP checks)
    std::vector<int> cols;
    std::vector<char> bndtype;      // 'L' lower bound, 'U' upper bound
    // Multipliers of the bounds: the reduced costs -A'y of the zero objective, so that
    // A'y + d = 0 over the columns and y'b + d'l > 0 (b, l the limits named by the sides).
    std::vector<double> colmult;
};

// Which rows and bounds are items of a search (the others are always in force).
struct IisScope {
    bool use_bounds = true;
    bool use_rows = true;
    bool mip_checks = false;  // feasibility decided with the entities: integer bounds kept
    bool row_item(char rowtype) const { return use_rows && rowtype != 'N'; }
    bool bound_item(char coltype, double bound) const {
        const bool plain = coltype == 'C' || (coltype == 'I' && !mip_checks);
        return use_bounds && plain && bound > -1e20 && bound < 1e20;
    }
};

// Items as numbers: row i is i, the lower bound of column j is nrows + 2j, its upper bound
// nrows + 2j + 1.
std::vector<int> iis_items(const Iis &iis, int nrows);

// The subsystem of a set: its items in force, the scope's other items lifted, the
// non-items kept, zero objective.
SolveInput iis_subsystem(const SolveInput &in, const IisScope &scope, const Iis &iis);

struct IisSearch {
    int status = 2;                 // 0 found, 1 the problem is feasible, 2 failed or stopped
    Iis iis;
    std::string error;              // why status is 2
    int64_t solves = 0;             // feasibility solves made
    bool mip_checks = false;        // decided with MIP feasibility checks
};

// mode 0: IIS 0 only; mode 1: an irreducible set. `use_bounds`/`use_rows` choose which kinds
// of item are considered at all: the other kind is always in force and never reported.
// `opt` supplies limits, the stop request and tolerances; output is off in the feasibility
// solves.
IisSearch find_iis(const SolveInput &in, int mode, bool use_bounds, bool use_rows,
                   const SolveOptions &opt);

// The same within a given scope, with the items `lifted` (item numbers) lifted for good. With
// scope.mip_checks every check is a MIP feasibility check.
IisSearch find_iis(const SolveInput &in, int mode, const IisScope &scope,
                   const std::vector<int> &lifted, const SolveOptions &opt);

// Another irreducible set, different from each of `known` (item lists, sorted): depth first
// over which item of each known set is lifted, a deletion filter once every known set has
// one lifted (subtrees whose lifted problem is feasible are cut). status 1: there is none.
// opt.time_limit holds for the whole search; the work can grow exponentially with the number
// of known sets.
IisSearch next_iis(const SolveInput &in, const IisScope &scope,
                   const std::vector<std::vector<int>> &known, const SolveOptions &opt);

}  // namespace krvn
