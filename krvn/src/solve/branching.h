// Node-local rows and branchings of the branch-and-bound: what a node callback, a branching
// object or the library's own branching choice hands to the search.
#pragma once

#include <cstdint>
#include <vector>

namespace krvn {

// A row added to a node and its subtree.
struct LocalCut {
    char type = 'L';  // 'L', 'G' or 'E'
    double rhs = 0.0;
    std::vector<int> cols;
    std::vector<double> vals;
    uint64_t id = 0;  // cut-pool id (pool cuts, cuts added by the node functions), 0 if none
    int cuttype = 0;  // the user's cut type
};

// A column bound set in a child: 'L' lower, 'U' upper, 'B' both.
struct BranchBound {
    char type = 'B';
    int col = 0;
    double value = 0.0;
};

// One child of a branching: its bound changes and rows (local to its subtree).
struct BranchChild {
    std::vector<BranchBound> bounds;
    std::vector<LocalCut> rows;
    std::vector<LocalCut> cuts;  // pool cuts applied in the child
};

// How a node is split: one child per branch, the preferred branch explored first (-1: the
// library's order). Lower priority values are taken first among stored branchings.
struct Branching {
    std::vector<BranchChild> branches;
    int priority = 0;
    int preferred = -1;
    int id = 0;
};

}  // namespace krvn
