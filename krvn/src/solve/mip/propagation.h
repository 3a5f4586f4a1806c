// Activity-based bound tightening over the rows of the problem (node-local: it starts from the
// node's bounds, so what it derives holds in the node's subtree).
#pragma once

#include "solve/backend.h"

#include <cmath>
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
    // limit (finite): the objective row sense * (c.x + constant) < limit joins the rows (a
    // linear objective only), limiting the columns to where a point may still beat the
    // cutoff `limit`; false then also when no such point is left. The run starts from that
    // row alone (the rows of the columns it tightens follow): a cheap test at every node.
    bool run(std::vector<double> &lb, std::vector<double> &ub, double feastol,
             double limit = INFINITY);

private:
    const SolveInput *in_ = nullptr;
    std::vector<int> rows_;       // the rows taking part
    std::vector<int64_t> start_;  // by row: start_[r] .. start_[r+1] of col_, val_
    std::vector<int> col_;
    std::vector<double> val_, rlo_, rup_;  // rlo_/rup_ per row taking part
    std::vector<int> row_of_;              // input row -> position in rows_, -1 if not taking part
    std::vector<char> kind_;               // per column: 'C' continuous, 'I' integral, '-' kept
    // The objective row (sense * c over the columns), the last of the rows when there is one
    // (-1: none, the objective quadratic or empty); on_obj_ marks its columns.
    int obj_row_ = -1;
    double obj_shift_ = 0.0;  // sense * constant
    std::vector<char> on_obj_;
    // Scratch.
    std::vector<double> lo_, up_;
    std::vector<char> queued_;
    std::vector<int> queue_;
};

}  // namespace krvn::mip
