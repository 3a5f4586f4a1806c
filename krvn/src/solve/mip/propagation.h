// Activity-based bound tightening over the rows of the problem (node-local: it starts from the
// node's bounds, so what it derives holds in the node's subtree).
#pragma once

#include "solve/backend.h"

#include <cstdint>
#include <vector>

namespace krvn::mip {

class Propagator {
public:
    // Rows that are part of every node's relaxation take part: not the indicator rows (imposed
    // only where their binary enforces them) and not the delayed rows.
    void setup(const SolveInput &in);
    // Tightens lb/ub (bounds as the search keeps them) of continuous, integer and binary
    // columns from the rows' activity limits; false when a row cannot be satisfied within the
    // bounds (the node is infeasible).
    bool run(std::vector<double> &lb, std::vector<double> &ub, double feastol);

private:
    const SolveInput *in_ = nullptr;
    std::vector<int> rows_;       // the rows taking part
    std::vector<int64_t> start_;  // by row: start_[r] .. start_[r+1] of col_, val_
    std::vector<int> col_;
    std::vector<double> val_, rlo_, rup_;  // rlo_/rup_ per row taking part
    std::vector<int> row_of_;              // input row -> position in rows_, -1 if not taking part
    std::vector<char> kind_;               // per column: 'C' continuous, 'I' integral, '-' kept
    // Scratch.
    std::vector<double> lo_, up_;
    std::vector<char> queued_;
    std::vector<int> queue_;
};

}  // namespace krvn::mip
