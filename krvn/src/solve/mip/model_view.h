// The matrix of a SolveInput by column and by row, with each row's activity limits, built once
// for the heuristics (which walk both ways) whatever form the input holds its matrix in.
#pragma once

#include "solve/backend.h"

#include <vector>

namespace krvn {
namespace mip {

struct ModelView {
    int ncols = 0, nrows = 0;
    std::vector<int> cstart, crow;  // by column: rows crow[cstart[j] .. cstart[j+1])
    std::vector<double> cval;
    std::vector<int> rstart, rcol;  // by row
    std::vector<double> rval;
    std::vector<double> rlo, rup;  // row activity limits, +-1e20 for a missing side
    std::vector<char> integral;    // per column: 'B' or 'I'
    // Every row counts, delayed ones included: a heuristic's point must satisfy them all.
    explicit ModelView(const SolveInput &in);

    // Column j's locks: rows whose activity limit its decrease (down) or increase (up) may
    // break.
    std::vector<int> down_locks, up_locks;
};

}  // namespace mip
}  // namespace krvn
