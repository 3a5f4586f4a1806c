// Nonlinear branch-and-bound: the integer and binary columns of a nonlinear model are branched
// on, every node being a continuous SLP solve within the node's bounds, started from its
// parent's solution. Depth first, the nearer child first; a node whose local solution is no
// better than the incumbent is pruned (with non-convex rows this is a heuristic bound: the
// search finds good integer solutions, it does not prove them optimal).
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/callbacks.h"
#include "slp/events.h"
#include "slp/loop.h"

namespace krvn {
namespace slp {

namespace {

template <class T> size_t z(T i) { return static_cast<size_t>(i); }

constexpr int kMsgNode = 403;

struct Node {
    std::vector<double> lb, ub, start;
    int depth = 0;
};

bool integral_type(char t) { return t == 'B' || t == 'I'; }

}  // namespace

bool integer_columns_only(const NlProblem &nlp) {
    const SolveInput &b = nlp.base();
    if (!b.sos.empty() || !b.indicators.empty()) return false;
    for (char t : b.coltype)
        if (t != 'C' && !integral_type(t)) return false;
    return true;
}

Outcome branch_and_bound(Problem &p, const NlProblem &nlp, const Settings &s,
                         const SolveOptions &opt) {
    const SolveInput &b = nlp.base();
    const int n = b.ncols, sense = b.sense;
    SolveOptions node_opt = opt;
    node_opt.kind = SolveKind::Relaxation;

    Outcome best;
    best.solve_status = kSolveCompleted;
    best.sol_status = kSolNotFound;
    best.nlp_status = 3;
    best.mip_status = kMipNoSolFound;
    double incumbent = std::numeric_limits<double>::infinity();  // minimisation form
    bool found = false, complete = true;
    int64_t nodes = 0, iterations = 0, simplex = 0, barrier = 0;

    std::vector<Node> open;
    Node root;
    root.lb = b.lb;
    root.ub = b.ub;
    root.start = nlp.start();
    // Integer columns get integral bounds.
    for (int j = 0; j < n; ++j)
        if (!b.coltype.empty() && integral_type(b.coltype[z(j)])) {
            if (root.lb[z(j)] > -1e20) root.lb[z(j)] = std::ceil(root.lb[z(j)] - s.miptol);
            if (root.ub[z(j)] < 1e20) root.ub[z(j)] = std::floor(root.ub[z(j)] + s.miptol);
        }
    open.push_back(std::move(root));

    while (!open.empty()) {
        if (p.stop_requested()) {
            best.solve_status = kSolveStopped;
            best.stop_reason = p.stop_request.load();
            complete = false;
            break;
        }
        if (nodes >= s.maxnode) {
            best.solve_status = kSolveStopped;
            best.stop_reason = kStopNodeLimit;
            complete = false;
            break;
        }
        Node node = std::move(open.back());
        open.pop_back();
        ++nodes;
        bool infeasible = false;
        for (int j = 0; j < n && !infeasible; ++j) infeasible = node.lb[z(j)] > node.ub[z(j)];
        if (infeasible) continue;
        // prenode: the node may be pruned before it is solved.
        if (fire_node(p, kNlPreNode)) continue;

        NlProblem relaxed = nlp;
        relaxed.restrict_to(node.lb, node.ub, node.start);
        Outcome o = run_loop(p, relaxed, s, node_opt);
        iterations += o.iterations;
        simplex += o.simplex_iterations;
        barrier += o.barrier_iterations;
        fire_plain(p, -1, kNlSlpNode);
        if (o.error != 0) {  // a failed node (user function, numerical) ends the search
            best.error = o.error;
            best.error_text = o.error_text;
            best.solve_status = kSolveFailed;
            complete = false;
            break;
        }
        if (o.solve_status == kSolveStopped && p.stop_requested()) {
            best.solve_status = kSolveStopped;
            best.stop_reason = p.stop_request.load();
            complete = false;
            break;
        }
        const bool solved = o.have_point && (o.nlp_status == 1 || o.nlp_status == 2 ||
                                             (o.solve_status == kSolveStopped &&
                                              o.sol_status == kSolFeasible));
        if (!solved) {
            p.log(1, kMsgNode, "SLP node %lld (depth %d): no solution", (long long)nodes,
                  node.depth);
            continue;
        }
        if (fire_node(p, kNlOptNode)) continue;  // optnode: declared infeasible
        const double obj = sense * o.point.objective;
        if (found && obj >= incumbent - 1e-9 * std::max(1.0, std::fabs(incumbent))) continue;
        // Most fractional integer column.
        int branch = -1;
        double most = s.miptol;
        for (int j = 0; j < n; ++j) {
            if (b.coltype.empty() || !integral_type(b.coltype[z(j)])) continue;
            const double v = o.point.x[z(j)], f = std::fabs(v - std::round(v));
            if (f > most) {
                most = f;
                branch = j;
            }
        }
        p.log(1, kMsgNode, "SLP node %lld (depth %d): objective %.10g%s", (long long)nodes,
              node.depth, o.point.objective, branch < 0 ? ", integer solution" : "");
        if (branch < 0) {
            found = true;
            incumbent = obj;
            best.point = o.point;
            best.have_point = true;
            best.lp = o.lp;
            best.have_lp = o.have_lp;
            best.lp_status = o.lp_status;
            // Integral values exactly.
            for (int j = 0; j < n; ++j)
                if (!b.coltype.empty() && integral_type(b.coltype[z(j)]))
                    best.point.x[z(j)] = std::round(best.point.x[z(j)]);
            with_callback_solution(p, best.point.x.data(), n, kSolFeasible, [&] {
                fire_plain(p, kEvIntsol, kNlIntsol);
            });
            continue;
        }
        const double v = o.point.x[z(branch)];
        Node down = node, up = node;
        down.ub[z(branch)] = std::floor(v);
        up.lb[z(branch)] = std::ceil(v);
        down.start = up.start = o.point.x;
        down.depth = up.depth = node.depth + 1;
        // The nearer child is explored first (pushed last).
        if (v - std::floor(v) < 0.5) {
            open.push_back(std::move(up));
            open.push_back(std::move(down));
        } else {
            open.push_back(std::move(down));
            open.push_back(std::move(up));
        }
    }
    best.iterations = iterations;
    best.simplex_iterations = simplex;
    best.barrier_iterations = barrier;
    best.nodes = nodes;
    if (best.error != 0) return best;
    if (found) {
        best.sol_status = kSolFeasible;
        best.nlp_status = best.solve_status == kSolveStopped ? 6 : 1;
        best.mip_status = kMipSolution;  // local solutions: optimality is not proven
        (void)complete;
    } else if (best.solve_status == kSolveStopped) {
        best.nlp_status = 6;
    }
    return best;
}

}  // namespace slp
}  // namespace krvn
