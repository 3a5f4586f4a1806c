// Pieces every part of the branch-and-cut search shares: constants, column helpers, the
// node record and the outcome kinds of node solves and candidates.
#pragma once

#include "interfaces/highs_c_api.h"
#include "krvn.h"
#include "solve/branch_bound.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace krvn::mip {

// Branching rank of an entity without a directive: after every priority a directive can give.
inline constexpr int64_t kUndirected = int64_t(INT_MAX) + 1;
inline constexpr int64_t kNoCandidate = INT64_MAX;

using Clock = std::chrono::steady_clock;

// A bound change of a node relative to the root; later changes of a column win.
struct Change {
    int col;
    double lb, ub;
};

struct Node {
    std::vector<Change> changes;
    std::vector<LocalCut> cuts;     // rows of this node and its subtree
    std::vector<LocalCut> managed;  // managed cuts of this subtree (applied when violated)
    double bound = -INFINITY;       // relaxation value of the parent, minimisation form
    double estimate = -INFINITY;    // estimated value of the node's best solution
    int depth = 0;
    int64_t id = 1, parent = 0;
    std::vector<HighsInt> colstat, rowstat;  // parent's final basis (warm start), may be empty
    int basis_global = 0;  // global cut rows in that basis (its node rows lead node.cuts)
    // The integer branching that made the node (pseudo costs): column, direction, distance.
    int pc_col = -1;
    bool pc_up = false;
    double pc_frac = 0.0;
    // A node made to judge a heuristic's point (Search::queue_probe): a part of the search's
    // region that its other nodes cover, explored only for its candidate.
    bool probe = false;
};

// A fractional integer column that may be branched on: its value and fractional part.
struct Candidate {
    int col;
    double x, f;
};

// The column chosen by reliability branching, and which of its children may be feasible.
struct StrongChoice {
    int col = -1;
    bool down_ok = true, up_ok = true;
};

// The integer branching being made (pseudo costs of its children).
struct PcTag {
    int col = -1;
    bool first_down = true;
    double frac = 0.0;  // x - floor(x)
};

enum class LpResult { Optimal, Infeasible, Unbounded, Stopped, Failed };

// What became of a candidate solution offered: the incumbent now; rejected by a preintsol
// callback; no better than an incumbent another worker found meanwhile; not taken because
// a stop was asked for before the callbacks could judge it; or put off to a node of its own,
// whose relaxation and callbacks judge it (Search::queue_probe).
enum class Offer { Accepted, Rejected, Inferior, Unjudged, Deferred };

// How a node whose relaxation was solved ends: branched on (or cut off by the bound); its
// candidate accepted, or no better than another worker's incumbent; its candidate rejected
// without a cut that excludes it; given up with lazy rows still coming after
// kMaxLazyRounds rounds; interrupted by a stop request while its candidate was offered.
enum class NodeEnd { Branch, Accepted, Inferior, Rejected, Unresolved, Stopped };

// Whether every feasible objective value lies on one lattice of integer steps: costs only on
// integer and binary columns, all of them integers, and no quadratic part.
bool objective_takes_integer_steps(const SolveInput &in);

}  // namespace krvn::mip
