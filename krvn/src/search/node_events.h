// The node events of our own branch-and-bound raised as the problem's callbacks, and the state
// the node functions of those callbacks act on (node-local bounds, branching objects, restart
// requests).
#pragma once

#include "core/problem.h"
#include "solve/branch_bound.h"

namespace krvn {

// One running search of a problem (Problem::search while it runs).
struct SearchContext {
    NodeState *node = nullptr;  // the node whose callbacks run; null between node events
    int event = -1;             // the kind whose callbacks run at that node
    bool restart = false;       // a restart was asked for and not yet made
    int restarts = 0;           // restarts granted so far
};

// Restarts one search grants at most (later requests are denied).
constexpr int kMaxRestarts = 20;

// Whether a MIP solve of p needs our own search: a node-level kind is registered, or the cut
// pool holds managed cuts.
bool node_events_wanted(Problem &p);

// Hooks raising the node events as p's callbacks; ctx must outlive the search.
BranchHooks node_event_hooks(Problem &p, SearchContext &ctx);

// The running search's node whose callbacks may change it (prenode, nodelpsolved, cutround,
// optnode), or null.
NodeState *changeable_node(const Problem &p);

namespace cuts {
struct CutRow;
}
// A pool cut as a row of the search.
LocalCut pool_cut_row(const cuts::CutRow &r);

// A fresh positive id of a branching object.
int next_branch_object_id();

}  // namespace krvn
