// Branch-and-bound over continuous relaxations solved by the backend.
//
// Used for MIP content without an exact MILP rewriting here (sets and indicator rows whose
// columns lack finite bounds, partially integer columns without a finite lower bound), for
// convex quadratic objectives with entities, for MIPs with branching directives, and whenever
// node events are wanted (hooks).
// Every node is the root relaxation with tightened column bounds and the node's local cuts;
// branching acts on bounds only:
//   integer, binary, semi-integer and partially integer values: x <= floor / x >= ceil;
//   semi-continuous 0 < x < limit: x = 0 / x >= limit;
//   SOS1 with non-zeros at positions f < l: members after f are 0 / members up to f are 0;
//   SOS2 with non-zeros spread over f < l - 1: members after r are 0 / members before r are 0,
//     r = (f + l) / 2;
//   indicator row violated while its binary sits at the enforcing value: binary fixed to the
//     other value / fixed to the enforcing value, which imposes the row.
// The entity branched on is the unsatisfied one of lowest directive priority (entities
// without a directive last; then integrality before semi-continuity, sets and indicators, the
// integer value chosen by the variable selection rule); its preferred direction chooses the
// child explored first (SolveInput::directives).
// An indicator row is imposed exactly in the nodes whose bounds fix its binary to the
// enforcing value. A node whose relaxation is unbounded (which dropping an indicator row or a
// set can cause) is split on its first undecided indicator binary or set; once all are
// decided, the problem is unbounded exactly when that node has a feasible point.
// Below the root, a node's bounds are tightened over its rows (activity limits) and by the
// root's reduced costs against the cutoff; its own reduced costs tighten its subtree. Integer
// columns are chosen by reliability branching (varselection 3: pseudo costs, started by
// strong branching). Nodes are explored depth first until an incumbent exists, then by
// plunging into the children of the node just branched while their bound stays near the best,
// else by best estimate (every fourth choice best bound). Its code lives in solve/mip/.
#pragma once

#include "krvn.h"
#include "solve/backend.h"
#include "solve/branching.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace krvn {

// The node a hook is called for. Vectors are over the input's columns and rows; they are
// empty before the node's relaxation is solved. Valid during the hook only.
struct NodeState {
    int64_t node = 0;    // node number, root 1
    int64_t parent = 0;  // 0 for the root
    int depth = 0;
    double objval = 0.0;  // relaxation objective (problem's own sense)
    const std::vector<double> *x = nullptr;
    const std::vector<double> *slack = nullptr;
    const std::vector<double> *dual = nullptr;
    const std::vector<double> *redcost = nullptr;
    const std::vector<double> *lb = nullptr;  // the node's current column bounds
    const std::vector<double> *ub = nullptr;

    // Node-local changes, valid for the node and its subtree: a bound ('L' lower, 'U' upper,
    // 'B' both) tightened to `value`, or a cut. From prenode they apply before the node is
    // solved; from optnode they make the node be solved again.
    void change_bound(int col, char type, double value) { bounds.push_back({col, type, value}); }
    void add_cut(LocalCut cut) { cuts.push_back(std::move(cut)); }

    // The node's cut rows (rows base_row, base_row + 1, ... of the node problem).
    const std::vector<LocalCut> *node_cuts = nullptr;
    int base_row = 0;
    // Set by a hook that edited the node's cut rows as a whole (they replace node_cuts).
    bool cuts_replaced = false;
    std::vector<LocalCut> replaced_cuts;
    // Managed cuts valid in the node's subtree, applied there whenever violated.
    std::vector<LocalCut> managed_local;

    struct BoundChange {
        int col;
        char type;
        double value;
    };
    std::vector<BoundChange> bounds;  // requested by the hook
    std::vector<LocalCut> cuts;
    // Branchings handed over for this node (used instead of the library's own choice).
    std::vector<Branching> branchings;
};

// A cutoff given in the problem's own sense (the control mipabscutoff, or one preintsol set) in
// minimisation form: at or beyond KRVN_INFINITY on the side of worse objectives it is none
// (INFINITY); on the side of better ones no point beats it (-INFINITY).
inline double min_form_cutoff(int sense, double value)
{
    const double c = sense * value;
    return c >= KRVN_INFINITY ? INFINITY : c <= -KRVN_INFINITY ? -INFINITY : c;
}

// The cutoff preintsol sees and may change: the cutoff in force in the problem's own sense
// (KRVN_INFINITY when there is none). One the hook sets holds from then on; the incumbent
// tightens it as usual.
struct PreintsolCutoff {
    // `in_force` in minimisation form.
    PreintsolCutoff(int sense, double in_force)
        : sense(sense), entry(sense * std::min(in_force, double(KRVN_INFINITY))), value(entry)
    {
    }
    // The caller's cutoff in minimisation form after the hook: `kept` unless it set another
    // (min_form_cutoff()).
    double after(double kept) const
    {
        if (value == entry || std::isnan(value))
            return kept;
        return min_form_cutoff(sense, value);
    }

    int sense;
    double entry;  // what the hook was given
    double value;  // what it may change
};

// Node events. Every hook is optional.
struct BranchHooks {
    std::function<bool(NodeState &)> prenode;       // before solving; true: prune the node
    std::function<void(NodeState &)> nodelpsolved;  // relaxation solved
    std::function<bool(NodeState &)> optnode;       // relaxation final; true: prune the node
    std::function<void(NodeState &)> infnode;       // infeasible or pruned
    std::function<void(int64_t node)> nodecutoff;   // cut off by the bound
    // A candidate solution (soltype 0 node relaxation, 2 user start) with the cutoff in force
    // (PreintsolCutoff); true rejects it, otherwise a cutoff the hook set holds from then on. Cuts it adds to the node (add_cut, the node's rows
    // replaced, managed_local) that exclude a rejected node candidate make the node be solved
    // again; a node candidate rejected without them makes the node be split on a free integer
    // column (see split_rejected). With no node (a user start) its cuts hold for the search.
    std::function<bool(NodeState &, int soltype, double &cutoff)> preintsol;
    std::function<void(NodeState &)> intsol;  // a solution accepted as incumbent
    std::function<void(int64_t parent, int64_t child, int branch)> newnode;
    // Before a possible cut round at a node (ifcuts 1 when the library will apply one): 0
    // default, 1 skip the round, 2 force it. Then the round's cuts (violated managed cuts and
    // cuts the hooks added) and cutlog after it (non-zero stops the search).
    std::function<int(NodeState &, int ifcuts)> cutround;
    std::function<int(NodeState &)> cutlog;
    // Cuts of the global managed set violated by the node's point (x over the input's
    // columns), and whether that set has any cut.
    std::function<std::vector<LocalCut>(const std::vector<double> &x)> violated_cuts;
    std::function<bool()> managed_any;
    // The library's branching candidate is offered: the hook may replace `candidate`.
    std::function<void(NodeState &, Branching &candidate)> chgbranchobject;
    // Whether a callback is there to see the library's candidate now (chgbranchobject fires
    // for nothing otherwise).
    std::function<bool()> candidate_watched;
    // Whether a callback is there to judge candidates now (preintsol may reject them).
    std::function<bool()> preintsol_watched;
    // Whether a callback is there that may give a node rows of its own at its relaxation
    // (optnode, cutround).
    std::function<bool()> rows_watched;
    // Polled before each node: true asks for a restart of the search from the root (the
    // incumbent stays); computerestart is then called before the restart.
    std::function<bool()> restart_requested;
    std::function<void()> computerestart;
    // User solutions waiting to be offered (polled before the search and before each node):
    // complete feasible solutions over the input's columns with their names; the outcome of
    // each (0 accepted, 2 rejected) goes to usersolnotify.
    struct UserCandidate {
        std::vector<double> x;  // empty: not completable, reported with `status`
        std::string name;
        bool notify = true;  // report the outcome
        int status = 0;      // outcome of one that could not be completed (1 or 3)
    };
    std::function<std::vector<UserCandidate>()> user_solutions;
    std::function<void(const std::string &name, int status)> usersolnotify;
    // Every 100 nodes and at the end of the search; non-zero stops it.
    std::function<int(const SolveProgress &)> miplog;
    // The nonlinear search's progress before each node: gap-notification targets reached
    // (our own search reports its progress through SolveOptions::on_progress instead).
    std::function<void(const SolveProgress &)> gapnotify;
};

// Worker mode: `workers` threads run the node loop, each with the hooks make_hooks(k) made on
// the calling thread before they start, begin(k) and end(k) called on worker k's thread
// around its loop, and its own stop request stop_of(k) (a stop of one stops them all).
struct ParallelSetup {
    int workers = 1;
    std::function<BranchHooks(int k)> make_hooks;
    std::function<void(int k)> begin, end;
    std::function<const std::atomic<int> *(int k)> stop_of;
};

SolveOutput branch_and_bound(const SolveInput &in, const SolveOptions &opt,
                             const BranchHooks &hooks = {});

// The first branch of `b` whose child would be the node of `st` again, or -1: no bound of the
// branch is tighter than the node's (counting the bound changes the node's callbacks asked
// for) and each of its rows and cuts is one the node has already. A branching with such a
// branch does not split the node: the search would meet the same node, and the same
// branching, in that child again, without end (branching.cpp).
int idle_branch(const NodeState &st, const Branching &b);

}  // namespace krvn
