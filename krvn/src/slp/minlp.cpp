// Nonlinear branch-and-bound: the entities of a nonlinear model (integer, binary, semi-integer
// and partially integer values, semi-continuous columns, sets and indicator rows) are branched
// on, every node being a continuous SLP solve within the node's bounds, started from its
// parent's solution. Branching acts on bounds only, as in the linear search:
//   integral values: x <= floor / x >= ceil;
//   semi-continuous 0 < x < limit: x = 0 / x >= limit;
//   SOS1 with non-zeros at positions f < l: members after f are 0 / members up to f are 0;
//   SOS2 with non-zeros spread over f < l - 1: members after r are 0 / members before r are
//     0, r = (f + l) / 2;
//   indicator row violated while its binary sits at the enforcing value: binary fixed to the
//     other value / fixed to the enforcing value (the node then imposes the row).
// The entity branched on is the unsatisfied one of lowest directive priority (entities without
// a directive last; then integrality before semi-continuity, sets and indicators, the most
// fractional value first); its directive's direction, else the nearer child, is explored
// first. Depth first; a node whose solution is no better than the incumbent is cut off. When the
// continuous relaxation is convex every node is solved globally and a complete search proves
// its incumbent optimal; with non-convex content a node's value is a local one and bounds
// nothing: the search finds good solutions without proving them, its best bound stays at the
// infinity of the sense. The caller's cutoff (SolveOptions::mip_cutoff) holds from the start:
// only solutions below it are taken, nodes whose value reaches it are cut off (a non-convex
// node's local value as the value of an incumbent would be), and a search that takes none has
// no solution (a complete convex one proves the problem infeasible).
// A convex model with quadratic content only and integer columns has its nodes solved as
// linear programs over an outer approximation kept for the whole search (outer_approx.h),
// and once an incumbent exists the search takes the open node of least bound, plunging into
// a child where its bound is close to that one.
// Where the nodes' values are bounds, a node whose bound lies within the gap the caller allows
// (miprelstop, mipabsstop; MipGap) of the incumbent is cut off too, and the search reports the
// least bound it cut off so; gapnotify is raised as the incumbent and the bound reach the
// gap-notification targets.
//
// The search raises the node events of a MIP search through the problem's node hooks (prenode,
// nodelpsolved, cutround, cutlog, optnode, infnode, nodecutoff, preintsol, intsol, newnode,
// chgbranchobject), miplog every 100 nodes and at the end, and the companion's node events
// (prenode, slpnode, optnode, slpintsol). The node functions of prenode, nodelpsolved,
// cutround and optnode tighten the node's bounds, add cuts (linear rows of the node's subtree;
// the pool's managed cuts join a node in a cut round, or when its point would be a candidate,
// whenever it violates them) and hand over branching objects that split the node by bounds
// (one whose branches hold rows is not taken: warning).
#include "base/index.h"
#include "core/callbacks.h"
#include "cuts/pool.h"
#include "interfaces/highs_c_api.h"
#include "krvn.h"
#include "slp/events.h"
#include "slp/loop.h"
#include "slp/outer_approx.h"
#include "solve/columns.h"
#include "solve/mip_gap.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

namespace krvn {
namespace slp {

namespace {

constexpr int kMsgNode = 403;
// A node whose bounds the optnode callbacks keep changing is solved again this often at most.
constexpr int kMaxRounds = 50;
// Branching rank of an entity without a directive: after every priority a directive gives.
constexpr int kUndirected = std::numeric_limits<int>::max();

struct Node {
    std::vector<double> lb, ub, start;
    int depth = 0;
    int64_t id = 1, parent = 0;
    double bound = -std::numeric_limits<double>::infinity();  // parent's value, minimisation
    std::vector<LocalCut> cuts;  // linear rows of the node and its subtree
};

// Whether column j must take an integral value at x (value v).
bool needs_integral(const SolveInput &b, int j, double v, double tol)
{
    switch (col_type(b, j)) {
    case 'B':
    case 'I': return true;
    case 'R': return v > tol;  // semi-integer: integral once on
    case 'P': return v <= col_limit(b, j) + tol;
    default: return false;
    }
}

// The branching of a node (the child explored first preferred), or none when x satisfies
// every entity.
struct Branch {
    Branching split;
    const char *what = "";
};

BranchChild child_of(std::vector<BranchBound> bounds)
{
    BranchChild c;
    c.bounds = std::move(bounds);
    return c;
}

// Whether the search can take a branching: bounds on valid columns only (a branch's rows or
// cuts would be linear rows of the nonlinear nodes, which they do not hold).
bool bounds_only(const Branching &b, int ncols)
{
    if (b.branches.empty())
        return false;
    for (const BranchChild &c : b.branches) {
        if (!c.rows.empty() || !c.cuts.empty())
            return false;
        for (const BranchBound &d : c.bounds)
            if (d.col < 0 || d.col >= ncols || std::isnan(d.value) ||
                (d.type != 'L' && d.type != 'U' && d.type != 'B'))
                return false;
    }
    return true;
}

class Search {
public:
    Search(Problem &p, const NlProblem &nlp, const Settings &s, const SolveOptions &opt,
           const BranchHooks &hooks, std::vector<cuts::UserSolution> user)
        : p_(p),
          nlp_(nlp),
          b_(nlp.base()),
          s_(s),
          hooks_(hooks),
          n_(b_.ncols),
          tol_(std::max(s.miptol, 1e-9)),
          gap_(opt),
          user_cutoff_(opt.mip_cutoff),
          tally_(opt.tally),
          user_(std::move(user))
    {
        if (tally_)
            tally_->begin();
        node_opt_ = opt;
        node_opt_.tally = nullptr;  // the node solves are the search's own
        node_opt_.kind = SolveKind::Relaxation;
        node_opt_.mip_cutoff = std::numeric_limits<double>::infinity();  // the search's own
        started_ = std::chrono::steady_clock::now();
        for (const BranchDirective &d : b_.directives)
            directives_[d.entity] = {d.priority, d.dir};
        if (OuterApprox::applies(nlp_))
            oa_ = std::make_unique<OuterApprox>(nlp_, s_, opt.stop);
    }

    Outcome run();

private:
    Node root() const;
    // The node's relaxation: by the outer approximation where the model allows it (a node
    // without rows of its own), else (or when that gives no answer) by the SLP.
    Outcome solve_node(const Node &node);
    Node take_node();  // the next open node to solve, taken from open_
    int64_t last_taken_ = 0;  // the id of the node take_node() gave last
    std::unique_ptr<OuterApprox> oa_;
    // The branching x calls for at a node with bounds lb/ub (no children: x satisfies all).
    Branch branching(const std::vector<double> &x, const std::vector<double> &activity,
                     const std::vector<double> &lb, const std::vector<double> &ub) const;
    // x with integral values made exact and semi-continuous / set members near 0 at 0.
    std::vector<double> cleaned(std::vector<double> x) const;
    NodeState state_of(const Node &node)
    {
        NodeState st;
        st.node = node.id;
        st.parent = node.parent;
        st.depth = node.depth;
        st.x = &x_;
        st.slack = &slack_;
        st.dual = &dual_;
        st.redcost = &redcost_;
        st.lb = &node.lb;
        st.ub = &node.ub;
        st.node_cuts = &node.cuts;
        st.base_row = b_.nrows;
        return st;
    }
    bool valid_cut(const LocalCut &c) const
    {
        bool ok = (c.type == 'L' || c.type == 'G' || c.type == 'E') &&
                  c.cols.size() == c.vals.size() && std::isfinite(c.rhs);
        for (size_t k = 0; k < c.cols.size() && ok; ++k)
            ok = c.cols[k] >= 0 && c.cols[k] < n_ && std::isfinite(c.vals[k]);
        return ok;
    }
    // Takes over the bound changes, cuts and branchings a node hook asked for; true when the
    // node's bounds or rows changed.
    bool apply_requests(Node &node, NodeState &st);
    // A cut round at a node whose relaxation was just solved (point x); true when the node
    // changed. A cutlog answer asking to stop sets cut_stop_.
    bool cut_round(Node &node, NodeState &st, const std::vector<double> &x);
    bool cut_stop_ = false;
    // miplog: every 100 nodes (checked before each node and after the last) and at the end;
    // true when its answer stops the search.
    int64_t next_miplog_ = 100;
    bool periodic_miplog();
    int miplog();
    SolveProgress progress() const;  // the search's state as a MIP report
    // gapnotify with the search's state between two nodes, which the attributes read by its
    // callbacks report as well.
    void notify_gap()
    {
        if (!hooks_.gapnotify || p_.stop_requested())
            return;
        const SolveProgress s = progress();
        if (tally_)
            tally_->report(s);
        hooks_.gapnotify(s);
    }
    double open_bound() const;       // least bound of the incumbent and the open nodes
    void load_vectors(const Outcome &o);
    void clear_vectors() { x_.clear(), slack_.clear(), dual_.clear(), redcost_.clear(); }
    void infnode(Node &node)
    {
        if (!hooks_.infnode || p_.stop_requested())
            return;
        NodeState st = state_of(node);
        hooks_.infnode(st);
    }
    // A node cut off by the cutoff; `bound` its value or its parent's where that bounds its
    // subtree (the least one cut off within the gap bounds the search).
    void cutoff_node(const Node &node, double bound = NAN)
    {
        if (found_ && bound < user_cutoff_)
            gap_bound_ = std::min(gap_bound_, bound);
        if (hooks_.nodecutoff && !p_.stop_requested())
            hooks_.nodecutoff(node.id);
    }
    // Offers an integer-feasible node solution: preintsol may reject it; else it becomes the
    // incumbent and the intsol events are raised with it.
    // soltype 0 a node's solution, 2 a user solution, either below the cutoff; true when it
    // became the incumbent.
    bool offer(Node &node, const Outcome &o, double value, int soltype = 0);
    bool excludes(const Node &node, const std::vector<double> &x) const;
    // User solutions: each completed by an SLP solve with its values fixed, offered when it
    // satisfies every entity, and reported to usersolnotify.
    void offer_user_solutions(std::vector<cuts::UserSolution> list);
    int complete_and_offer(const cuts::UserSolution &u);
    void count(const Outcome &o)
    {
        iterations_ += o.iterations;
        simplex_ += o.simplex_iterations;
        barrier_ += o.barrier_iterations;
    }
    int64_t iterations_ = 0, simplex_ = 0, barrier_ = 0;
    double cutoff() const { return std::min(incumbent_cutoff(), user_cutoff_); }
    // The incumbent, less the gap allowed where the nodes' values are bounds.
    double incumbent_cutoff() const
    {
        return found_ && nlp_.convex_relaxation() ? gap_.cutoff(incumbent_) : incumbent_;
    }
    bool better(double v) const { return v < cutoff_threshold(cutoff()); }
    bool stop(int reason)
    {
        best_.solve_status = kSolveStopped;
        best_.stop_reason = reason;
        complete_ = false;
        return true;
    }

    Problem &p_;
    const NlProblem &nlp_;
    const SolveInput &b_;
    const Settings &s_;
    const BranchHooks &hooks_;
    const int n_;
    const double tol_;
    const MipGap gap_;
    SolveOptions node_opt_;
    std::chrono::steady_clock::time_point started_;

    Outcome best_;
    double incumbent_ = std::numeric_limits<double>::infinity();  // minimisation form
    // The least bound of the nodes cut off within the gap (minimisation form).
    double gap_bound_ = std::numeric_limits<double>::infinity();
    // The caller's cutoff (the options' at first, then preintsol's), minimisation form: only
    // solutions below it are wanted.
    double user_cutoff_ = std::numeric_limits<double>::infinity();
    bool found_ = false, complete_ = true, decided_ = true;
    int64_t nodes_ = 0, next_id_ = 1, solutions_ = 0;
    SearchTally *tally_ = nullptr;  // the caller's view of the running search
    // The search's state in the caller's tally at `node` (its relaxation's objective `value`,
    // the problem's sense, once solved).
    void publish(const Node &node, double value = NAN)
    {
        if (!tally_ || quiet_)
            return;
        tally_->nodes = nodes_;
        tally_->simplex_iterations = simplex_;
        tally_->active_nodes = static_cast<int64_t>(open_.size()) + 1;  // with the node at hand
        const double bound = std::min(open_bound(), node.bound);  // its parent's value
        if (std::isfinite(bound))
            tally_->bound = b_.sense * bound;
        if (!std::isnan(value))
            tally_->relaxation = value;
    }
    std::vector<Node> open_;
    std::vector<double> x_, slack_, dual_, redcost_;
    std::vector<cuts::UserSolution> user_;  // the solve's user solutions, offered first
    // A search completing a user solution: it raises no events of its own.
    bool quiet_ = false;
    // Branching directives by entity (column j >= 0, set k as -1 - k): rank and direction.
    std::map<int, std::pair<int, char>> directives_;
    int rank_of(int entity) const
    {
        auto it = directives_.find(entity);
        return it == directives_.end() ? kUndirected : it->second.first;
    }
    char dir_of(int entity) const
    {
        auto it = directives_.find(entity);
        return it == directives_.end() ? 'N' : it->second.second;
    }
    // Branchings the node's callbacks handed over (used instead of the search's own choice).
    std::vector<Branching> handed_;
    // The split of a node whose solution x needs one: a branching handed over, else the
    // search's own choice as chgbranchobject may replace it. Empty: x satisfies everything.
    Branch split_of(Node &node, const Outcome &o);
};

Node Search::take_node()
{
    // Depth first until an incumbent exists. Then, where the nodes' values are bounds, a
    // plunge goes on into a child of the last node while that child's bound lies within the
    // best quarter of the gap; otherwise the open node of least bound (the latest among
    // equals) is next, so that the search closes the gap and still improves its incumbent.
    auto pick = open_.end() - 1;
    if (oa_ && found_) {
        auto least = pick;
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->bound < least->bound)
                least = it;
        const bool plunge = pick->parent == last_taken_ &&
                            pick->bound <= least->bound + 0.25 * (incumbent_ - least->bound);
        if (!plunge)
            pick = least;
    }
    last_taken_ = pick->id;
    Node node = std::move(*pick);
    open_.erase(pick);
    return node;
}

Outcome Search::solve_node(const Node &node)
{
    if (oa_ && node.cuts.empty()) {
        Outcome o;
        if (oa_->solve(node.lb, node.ub, tol_, o))
            return o;
        count(o);  // the LP rounds made before the node went to the SLP
    }
    NlProblem relaxed = nlp_;
    relaxed.restrict_to(node.lb, node.ub, node.start);
    relaxed.add_rows(node.cuts);
    return run_loop(p_, relaxed, s_, node_opt_);
}

Node Search::root() const
{
    Node r;
    r.lb = b_.lb;
    r.ub = b_.ub;
    r.start = nlp_.start();
    for (int j = 0; j < n_; ++j) {
        double &lo = r.lb[z(j)], &up = r.ub[z(j)];
        const char t = col_type(b_, j);
        if (t == 'B')
            lo = std::max(lo, 0.0), up = std::min(up, 1.0);
        if (t == 'S' || t == 'R') {
            // {0} u [limit, ub] within [lb, ub]; relaxed to [0, ub].
            const double lim = col_limit(b_, j);
            if (lo > 0.0 || lim <= 0.0)
                lo = std::max(lo, lim);
            else if (lim > up)
                lo = up = 0.0;
            else
                lo = 0.0;
        }
        // Integer columns get integral bounds.
        if (t == 'B' || t == 'I' || (t == 'R' && lo > 0.0)) {
            if (lo > -KRVN_INFINITY)
                lo = std::ceil(lo - s_.miptol);
            if (up < KRVN_INFINITY)
                up = std::floor(up + s_.miptol);
        }
        if (t == 'P' && lo > -KRVN_INFINITY)
            lo = std::ceil(lo - s_.miptol);
    }
    return r;
}

Branch Search::branching(const std::vector<double> &x, const std::vector<double> &activity,
                         const std::vector<double> &lb, const std::vector<double> &ub) const
{
    // The unsatisfied entity of lowest directive rank is branched on; among equal ranks
    // integrality before semi-continuity, sets and indicators, the most fractional integer
    // value first, else the first entity.
    Branch best;
    int best_rank = kUndirected, best_kind = 4;
    double best_score = 0.0;
    auto consider = [&](int entity, int kind, double score, Branch br, int up_child) {
        const int rank = rank_of(entity);
        if (!best.split.branches.empty() && std::make_tuple(rank, kind, -score) >=
                                                std::make_tuple(best_rank, best_kind, -best_score))
            return;
        best = std::move(br);
        best_rank = rank, best_kind = kind, best_score = score;
        const char dir = dir_of(entity);
        if (dir == 'U')
            best.split.preferred = up_child;
        if (dir == 'D')
            best.split.preferred = 1 - up_child;
    };
    // Integrality.
    for (int j = 0; j < n_; ++j) {
        const double v = x[z(j)];
        if (!needs_integral(b_, j, v, tol_))
            continue;
        const double f = std::fabs(v - std::round(v));
        if (f <= tol_)
            continue;
        const double lo = std::floor(v), hi = std::ceil(v);
        Branch br;
        br.split.branches = {child_of({{'U', j, lo}}), child_of({{'L', j, hi}})};
        br.split.preferred = v - lo < 0.5 ? 0 : 1;
        br.what = "integrality";
        consider(j, 0, f, std::move(br), 1);
    }
    // Semi-continuity: a value strictly between 0 and the limit.
    for (int j = 0; j < n_; ++j) {
        const char t = col_type(b_, j);
        if (t != 'S' && t != 'R')
            continue;
        const double v = x[z(j)], lim = col_limit(b_, j);
        if (!(v > tol_ && v < lim - tol_))
            continue;
        Branch br;
        br.split.branches = {child_of({{'U', j, 0.0}}), child_of({{'L', j, lim}})};
        br.split.preferred = v < 0.5 * lim ? 0 : 1;
        br.what = "semi-continuity";
        consider(j, 1, 0.0, std::move(br), 1);
    }
    // Sets whose non-zeros spread further than the set allows.
    for (size_t s = 0; s < b_.sos.size(); ++s) {
        const Sos &set = b_.sos[s];
        const int m = static_cast<int>(set.cols.size());
        int f = -1, l = -1;
        for (int k = 0; k < m; ++k)
            if (std::fabs(x[z(set.cols[z(k)])]) > tol_) {
                if (f < 0)
                    f = k;
                l = k;
            }
        if (f < 0 || l - f < (set.type == '2' ? 2 : 1))
            continue;
        // SOS1 splits after f; SOS2 at r = (f + l) / 2, shared by both sides.
        const int r = set.type == '2' ? (f + l) / 2 : f;
        BranchChild left, right;
        for (int k = 0; k < m; ++k) {
            const BranchBound zero{'B', set.cols[z(k)], 0.0};
            if (k > r)
                left.bounds.push_back(zero);
            if (set.type == '2' ? k < r : k <= r)
                right.bounds.push_back(zero);
        }
        Branch br;
        br.split.branches = {left, right};
        br.split.preferred = 0;
        br.what = "a set";
        consider(-1 - static_cast<int>(s), 2, 0.0, std::move(br), 1);  // up: later members
    }
    // Indicator rows violated while their binary enforces them.
    for (const Indicator &ind : b_.indicators) {
        const int c = ind.col;
        const double on_value = ind.complement > 0 ? 1.0 : 0.0;
        const bool enforced = ind.complement > 0 ? lb[z(c)] >= 1.0 : ub[z(c)] <= 0.0;
        if (enforced || std::fabs(x[z(c)] - on_value) > tol_)
            continue;
        const double a = activity[z(ind.row)];
        if (nlp_.violation(ind.row, a) <= s_.feastol * std::max(1.0, std::fabs(b_.rhs[z(ind.row)])))
            continue;
        Branch br;
        br.split.branches = {child_of({{'B', c, 1.0 - on_value}}), child_of({{'B', c, on_value}})};
        br.split.preferred = 0;
        br.what = "an indicator";
        consider(c, 3, 0.0, std::move(br), on_value > 0 ? 1 : 0);  // up: the binary at 1
    }
    return best;
}

std::vector<double> Search::cleaned(std::vector<double> x) const
{
    for (int j = 0; j < n_; ++j) {
        double &v = x[z(j)];
        const char t = col_type(b_, j);
        if ((t == 'S' || t == 'R') && std::fabs(v) <= tol_)
            v = 0.0;
        if (needs_integral(b_, j, v, tol_))
            v = std::round(v);
    }
    for (const Sos &set : b_.sos)
        for (int c : set.cols)
            if (std::fabs(x[z(c)]) <= tol_)
                x[z(c)] = 0.0;
    return x;
}

bool Search::apply_requests(Node &node, NodeState &st)
{
    bool any = false;
    for (const NodeState::BoundChange &bc : st.bounds) {
        if (bc.col < 0 || bc.col >= n_ || std::isnan(bc.value))
            continue;
        if (bc.type == 'L' || bc.type == 'B')
            node.lb[z(bc.col)] = std::max(node.lb[z(bc.col)], bc.value);
        if (bc.type == 'U' || bc.type == 'B')
            node.ub[z(bc.col)] = std::min(node.ub[z(bc.col)], bc.value);
        any = true;
    }
    st.bounds.clear();
    for (Branching &b : st.branchings)
        handed_.push_back(std::move(b));
    st.branchings.clear();
    // Cuts: linear rows of the node's subtree (those the callbacks edited as a whole replace
    // the node's rows).
    if (st.cuts_replaced) {
        node.cuts.clear();
        for (LocalCut &c : st.replaced_cuts)
            if (valid_cut(c))
                node.cuts.push_back(std::move(c));
        any = true;
    }
    for (std::vector<LocalCut> *list : {&st.cuts, &st.managed_local})
        for (LocalCut &c : *list)
            if (valid_cut(c)) {
                node.cuts.push_back(std::move(c));
                any = true;
            }
    st.cuts.clear();
    st.cuts_replaced = false;
    st.replaced_cuts.clear();
    st.managed_local.clear();
    return any;
}

void Search::load_vectors(const Outcome &o)
{
    const int nr = b_.nrows;
    x_ = o.point.x;
    slack_.assign(z(nr), 0.0);
    for (int r = 0; r < nr; ++r)
        if (b_.rowtype[z(r)] != 'N')
            slack_[z(r)] = b_.rhs[z(r)] - o.point.activity[z(r)];
    dual_.assign(z(nr), 0.0);
    redcost_.assign(z(n_), 0.0);
    if (o.have_lp && o.lp.has_duals && o.lp.dual.size() >= z(nr) && o.lp.redcost.size() >= z(n_)) {
        std::copy(o.lp.dual.begin(), o.lp.dual.begin() + nr, dual_.begin());
        std::copy(o.lp.redcost.begin(), o.lp.redcost.begin() + n_, redcost_.begin());
    }
}

bool Search::offer(Node &node, const Outcome &o, double value, int soltype)
{
    const std::vector<double> x = cleaned(o.point.x);
    x_ = x;
    NodeState st = state_of(node);
    st.objval = o.point.objective;
    if (hooks_.preintsol && !p_.stop_requested()) {
        PreintsolCutoff co(b_.sense, cutoff());
        if (hooks_.preintsol(st, soltype, co.value)) {
            p_.log(1, kMsgNode, "SLP node %lld: integer solution rejected",
                   static_cast<long long>(node.id));
            return false;
        }
        user_cutoff_ = co.after(user_cutoff_);
        // A cutoff the callback set holds for this candidate as well.
        if (!better(value)) {
            p_.log(1, kMsgNode, "SLP node %lld: integer solution not better than the cutoff",
                   static_cast<long long>(node.id));
            return false;
        }
    }
    found_ = true;
    ++solutions_;
    incumbent_ = value;
    if (tally_ && !quiet_) {
        tally_->solutions = solutions_;
        tally_->incumbent = o.point.objective;
    }
    best_.point = o.point;
    best_.point.x = x;
    best_.point.activity.resize(z(b_.nrows));  // without the node's cuts
    best_.have_point = true;
    best_.lp = o.lp;
    best_.have_lp = o.have_lp;
    best_.history = o.history;
    best_.converged = o.converged;
    p_.log(1, kMsgNode, "new incumbent at SLP node %lld: objective %.10g",
           static_cast<long long>(node.id), o.point.objective);
    if (!quiet_)
        with_callback_solution(p_, x.data(), n_, kSolFeasible, [&] {
            fire_plain(p_, kEvIntsol, kNlIntsol);
            fire_plain_kind(p_, kCbIntsol);
        });
    if (hooks_.intsol && !p_.stop_requested())
        hooks_.intsol(st);
    return true;
}

// Whether the node's bounds or its rows exclude x.
bool Search::excludes(const Node &node, const std::vector<double> &x) const
{
    const double tol = s_.feastol;
    for (int j = 0; j < n_; ++j)
        if (x[z(j)] < node.lb[z(j)] - tol || x[z(j)] > node.ub[z(j)] + tol)
            return true;
    for (const LocalCut &c : node.cuts) {
        double a = 0.0;
        for (size_t k = 0; k < c.cols.size(); ++k)
            a += c.vals[k] * x[z(c.cols[k])];
        const double scale = tol * std::max(1.0, std::fabs(c.rhs));
        if (((c.type == 'L' || c.type == 'E') && a > c.rhs + scale) ||
            ((c.type == 'G' || c.type == 'E') && a < c.rhs - scale))
            return true;
    }
    return false;
}

int Search::complete_and_offer(const cuts::UserSolution &u)
{
    Node node = root();
    node.id = 0;  // not a node of the tree
    std::vector<char> given(z(n_), 0);
    for (size_t k = 0; k < u.cols.size() && k < u.vals.size(); ++k) {
        const int j = u.cols[k];
        const double v = u.vals[k];
        if (j < 0 || j >= n_ || !std::isfinite(v))
            return cuts::kUserSolInfeasible;
        if (v < node.lb[z(j)] - s_.feastol || v > node.ub[z(j)] + s_.feastol)
            return cuts::kUserSolInfeasible;
        node.lb[z(j)] = node.ub[z(j)] = std::min(std::max(v, node.lb[z(j)]), node.ub[z(j)]);
        given[z(j)] = 1;
    }
    const bool whole = std::find(given.begin(), given.end(), 0) == given.end();
    const int failed = whole ? cuts::kUserSolInfeasible : cuts::kUserSolPartial;
    // The columns not given are found by a search of their own (no events, no user
    // solutions) within the given values.
    NlProblem fixed = nlp_;
    fixed.set_bounds(node.lb, node.ub);
    const BranchHooks no_hooks;  // outlives the completion, which keeps a reference
    Search completion(p_, fixed, s_, node_opt_, no_hooks, {});
    completion.quiet_ = true;
    Outcome o = completion.run();
    count(o);
    if (o.error != 0 || !o.have_point || !completion.found_)
        return failed;
    const double value = b_.sense * o.point.objective;
    if (!better(value))
        return cuts::kUserSolRejected;
    x_ = o.point.x;
    return offer(node, o, value, 2) ? cuts::kUserSolAccepted : cuts::kUserSolRejected;
}

void Search::offer_user_solutions(std::vector<cuts::UserSolution> list)
{
    for (const cuts::UserSolution &u : list) {
        if (p_.stop_requested())
            return;
        const int status = complete_and_offer(u);
        p_.log(1, kMsgNode, "user solution %s: %s", u.name.c_str(),
               status == cuts::kUserSolAccepted   ? "accepted as the incumbent"
               : status == cuts::kUserSolRejected ? "rejected"
               : status == cuts::kUserSolPartial  ? "partial and not completable"
                                                  : "infeasible");
        if (u.notify && !p_.stop_requested())
            cuts::notify_user_solution(p_, u.name, status);
    }
    clear_vectors();
}

Branch Search::split_of(Node &node, const Outcome &o)
{
    auto unusable = [&](const char *what) {
        p_.log(3, kMsgNode,
               "node %lld: the %s holds rows or invalid bounds, which a nonlinear search cannot "
               "branch with; the search's own branching is used",
               static_cast<long long>(node.id), what);
    };
    if (!handed_.empty()) {
        auto first = std::min_element(
            handed_.begin(), handed_.end(),
            [](const Branching &a, const Branching &b) { return a.priority < b.priority; });
        if (bounds_only(*first, n_)) {
            Branch br;
            br.split = std::move(*first);
            br.what = "a branching object";
            handed_.clear();
            return br;
        }
        unusable("branching object handed over");
        handed_.clear();
    }
    Branch br = branching(o.point.x, o.point.activity, node.lb, node.ub);
    if (br.split.branches.empty() || !hooks_.chgbranchobject || p_.stop_requested())
        return br;
    NodeState st = state_of(node);
    st.objval = o.point.objective;
    Branching cand = br.split;
    hooks_.chgbranchobject(st, cand);
    if (cand.id != br.split.id || cand.branches.size() != br.split.branches.size()) {
        if (bounds_only(cand, n_)) {
            br.split = std::move(cand);
            br.what = "a branching object";
        }
        else {
            unusable("branching object returned by chgbranchobject");
        }
    }
    return br;
}

// As in the linear search: cutround (0 default, 1 skip, 2 force; ifcuts 1 when the pool has
// managed cuts), then the managed cuts the node's point violates (in a round) and the
// callbacks' cuts and bounds join the node, then cutlog after a round (non-zero stops).
bool Search::cut_round(Node &node, NodeState &st, const std::vector<double> &x)
{
    if (!hooks_.cutround && !hooks_.cutlog && !hooks_.violated_cuts)
        return false;
    const int ifcuts = hooks_.managed_any && hooks_.managed_any() ? 1 : 0;
    int action = 0;
    if (hooks_.cutround && !p_.stop_requested())
        action = hooks_.cutround(st, ifcuts);
    const bool round = action == 2 || (action != 1 && ifcuts);
    if (round && hooks_.violated_cuts)
        for (LocalCut &c : hooks_.violated_cuts(x))
            st.cuts.push_back(std::move(c));
    const bool changed = apply_requests(node, st);
    if (round && hooks_.cutlog && !p_.stop_requested() && hooks_.cutlog(st) != 0)
        cut_stop_ = true;
    return changed;
}

double Search::open_bound() const
{
    // A node's value bounds its subtree only when the node is solved globally: with
    // non-convex content no finite bound is known.
    if (!nlp_.convex_relaxation())
        return -std::numeric_limits<double>::infinity();
    double bound = std::min(found_ ? incumbent_ : INFINITY, gap_bound_);
    for (const Node &nd : open_)
        bound = std::min(bound, nd.bound);
    return bound;
}

SolveProgress Search::progress() const
{
    SolveProgress s;
    s.origin = kHighsCallbackMipInterrupt;
    s.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    s.iterations = simplex_ + barrier_;
    s.nodes = nodes_;
    const double bound = open_bound();
    s.primal_bound = b_.sense * incumbent_;
    s.dual_bound = b_.sense * bound;
    s.gap = found_ ? relative_gap(incumbent_, bound)
                   : std::numeric_limits<double>::infinity();
    return s;
}

int Search::miplog()
{
    if (!hooks_.miplog || p_.stop_requested())
        return 0;
    return hooks_.miplog(progress());
}

bool Search::periodic_miplog()
{
    if (nodes_ < next_miplog_)
        return false;
    next_miplog_ = (nodes_ / 100 + 1) * 100;
    return miplog() != 0;
}

Outcome Search::run()
{
    best_.solve_status = kSolveCompleted;
    best_.sol_status = kSolNotFound;
    best_.nlp_status = 3;
    best_.mip_status = kMipNoSolFound;
    open_.push_back(root());
    offer_user_solutions(std::move(user_));

    while (!open_.empty()) {
        if (periodic_miplog() && stop(kStopUser))
            break;
        notify_gap();
        if (p_.stop_requested() && stop(p_.stop_request.load()))
            break;
        if (nodes_ >= s_.maxnode && stop(kStopNodeLimit))
            break;
        if (node_opt_.solution_limit >= 0 && solutions_ >= node_opt_.solution_limit &&
            stop(kStopSolLimit))
            break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (s_.time_limit > 0 && elapsed >= s_.time_limit && stop(kStopTimeLimit))
            break;
        // A restart asked for by a callback: the search starts again from the root (the
        // incumbent and the cutoff stay).
        if (hooks_.restart_requested && hooks_.restart_requested()) {
            if (hooks_.computerestart && !p_.stop_requested())
                hooks_.computerestart();
            open_.clear();
            Node again = root();
            again.id = ++next_id_;
            open_.push_back(std::move(again));
            p_.log(1, kMsgNode, "SLP search restarted from the root");
        }
        if (!quiet_)
            offer_user_solutions(cuts::take_queued_user_solutions(p_));  // by callbacks
        if (open_.empty())
            break;
        Node node = take_node();
        // The parent's value bounds the node's only when the nodes are solved globally.
        if (nlp_.convex_relaxation() && !better(node.bound)) {
            cutoff_node(node, node.bound);
            continue;
        }
        ++nodes_;
        publish(node);
        clear_vectors();
        handed_.clear();
        auto empty_box = [&] {
            for (int j = 0; j < n_; ++j)
                if (node.lb[z(j)] > node.ub[z(j)])
                    return true;
            return false;
        };
        if (empty_box()) {
            infnode(node);
            continue;
        }
        // prenode: the node may be pruned or its bounds tightened before it is solved.
        if (!quiet_ && fire_node(p_, kNlPreNode)) {
            infnode(node);
            continue;
        }
        if (hooks_.prenode && !p_.stop_requested()) {
            NodeState st = state_of(node);
            const bool prune = hooks_.prenode(st);
            if (prune || (apply_requests(node, st) && empty_box())) {
                infnode(node);
                continue;
            }
        }

        Outcome o;
        // stopped: a stop request interrupted the node, which stays open (its bound counts).
        bool solved = false, pruned = false, failed = false, stopped = false;
        // The rounds ran out on changes the node's point was not solved with.
        bool spent = false;
        for (int round = 0;; ++round) {
            o = solve_node(node);
            count(o);
            publish(node, o.have_point ? o.point.objective : NAN);
            if (round == 0 && !quiet_)
                fire_plain(p_, -1, kNlSlpNode);
            if (o.error != 0) {  // a failed node (user function, numerical) ends the search
                best_.error = o.error;
                best_.error_text = o.error_text;
                best_.solve_status = kSolveFailed;
                complete_ = false;
                failed = true;
                break;
            }
            if (o.solve_status == kSolveStopped && p_.stop_requested()) {
                stop(p_.stop_request.load());
                stopped = true;
                break;
            }
            // A feasible point the local solve could not show stationary (or that a limit
            // stopped at) is a solution of the node all the same; its value bounds nothing, so
            // the search proves nothing after it.
            solved = o.have_point && (o.nlp_status == 1 || o.nlp_status == 2 ||
                                      o.sol_status == kSolFeasible);
            if (solved && o.nlp_status != 1 && o.nlp_status != 2)
                decided_ = false;
            if (node.depth == 0 && round == 0) {  // the root relaxation
                best_.lp_status = solved                           ? kLpOptimal
                                  : o.sol_status == kSolInfeasible ? kLpInfeas
                                                                   : kLpUnfinished;
                best_.root_value = solved ? o.point.objective : 0.0;
            }
            if (!solved) {
                // Proven infeasible only when the node is convex.
                if (o.sol_status != kSolInfeasible)
                    decided_ = false;
                break;
            }
            // Bounds or rows changed at the node: it is solved again with them.
            bool changed = false;
            if (round == 0 && hooks_.nodelpsolved && !p_.stop_requested()) {
                load_vectors(o);
                NodeState st = state_of(node);
                st.objval = o.point.objective;
                hooks_.nodelpsolved(st);
                changed = apply_requests(node, st);
            }
            if (!quiet_ && fire_node(p_, kNlOptNode)) {  // companion optnode: infeasible
                pruned = true;
                break;
            }
            if (round + 1 < kMaxRounds && !p_.stop_requested()) {
                load_vectors(o);
                NodeState st = state_of(node);
                st.objval = o.point.objective;
                changed = cut_round(node, st, o.point.x) || changed;
            }
            if (cut_stop_) {
                stop(kStopUser);
                stopped = true;
                break;
            }
            // A point that would be a candidate must also meet the managed cuts (a round
            // skipped by cutround left them out): those it violates join the node.
            if (!changed && hooks_.violated_cuts && round + 1 < kMaxRounds && handed_.empty() &&
                branching(o.point.x, o.point.activity, node.lb, node.ub).split.branches.empty())
                for (LocalCut &c : hooks_.violated_cuts(o.point.x))
                    if (valid_cut(c)) {
                        node.cuts.push_back(std::move(c));
                        changed = true;
                    }
            if (!changed) {
                if (!hooks_.optnode || p_.stop_requested())
                    break;
                load_vectors(o);
                NodeState st = state_of(node);
                st.objval = o.point.objective;
                if (hooks_.optnode(st)) {
                    apply_requests(node, st);
                    pruned = true;
                    break;
                }
                changed = apply_requests(node, st);
            }
            // Bounds or rows changed: the node is solved again with them.
            spent = changed && round + 1 >= kMaxRounds;
            if (!changed || spent)
                break;
            if (empty_box()) {
                solved = false;
                break;
            }
            node.start = o.point.x;
        }
        if (stopped) {
            --nodes_;
            open_.push_back(std::move(node));  // unfinished: its bound still counts
            break;
        }
        if (failed)
            break;
        if (!solved || pruned) {
            if (!solved)
                p_.log(1, kMsgNode, "SLP node %lld (depth %d): no solution",
                       static_cast<long long>(node.id), node.depth);
            clear_vectors();
            infnode(node);
            continue;
        }
        const double value = b_.sense * o.point.objective;
        // A node solved globally bounds its subtree: it goes when it cannot beat the cutoff.
        // A local value bounds nothing: it is weighed against the cutoff only once an
        // incumbent exists or the caller set a cutoff, which prunes as an incumbent of its
        // value would (a candidate must beat the cutoff in any case).
        const bool weighed = nlp_.convex_relaxation() || found_ || user_cutoff_ < INFINITY;
        if (weighed && !better(value)) {
            cutoff_node(node, value);
            continue;
        }
        load_vectors(o);
        Branch br = split_of(node, o);
        const std::vector<BranchChild> &children = br.split.branches;
        p_.log(1, kMsgNode, "SLP node %lld (depth %d): objective %.10g%s%s",
               static_cast<long long>(node.id), node.depth, o.point.objective,
               children.empty() ? ", integer solution" : ", branching on ", br.what);
        // A point the last round's changes exclude is no solution: the node goes back among
        // the open nodes, to be solved with them (each time without that point).
        if (children.empty() && spent && excludes(node, o.point.x)) {
            open_.push_back(std::move(node));
            continue;
        }
        if (children.empty()) {
            if (better(value))
                offer(node, o, value);
            else
                cutoff_node(node);  // a local value no better than the cutoff
            continue;
        }
        // The preferred child first, then the others in their order; the child explored
        // first is pushed last.
        const int nb = static_cast<int>(children.size());
        std::vector<int> order;
        if (br.split.preferred >= 0 && br.split.preferred < nb)
            order.push_back(br.split.preferred);
        for (int k = 0; k < nb; ++k)
            if (k != br.split.preferred)
                order.push_back(k);
        std::vector<int64_t> ids(z(nb), 0);
        for (int k : order)
            ids[z(k)] = ++next_id_;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Node child;
            child.lb = node.lb;
            child.ub = node.ub;
            for (const BranchBound &d : children[z(*it)].bounds) {
                if (d.type == 'L' || d.type == 'B')
                    child.lb[z(d.col)] = std::max(child.lb[z(d.col)], d.value);
                if (d.type == 'U' || d.type == 'B')
                    child.ub[z(d.col)] = std::min(child.ub[z(d.col)], d.value);
            }
            child.start = o.point.x;
            child.cuts = node.cuts;
            child.depth = node.depth + 1;
            child.id = ids[z(*it)];
            child.parent = node.id;
            child.bound = value;
            open_.push_back(std::move(child));
        }
        for (int k : order)
            if (hooks_.newnode && !p_.stop_requested())
                hooks_.newnode(node.id, ids[z(k)], k);
    }
    // The search's state at its end, the last nodes since the previous report, then the end
    // of the search.
    if (best_.error == 0 && best_.solve_status != kSolveStopped)
        notify_gap();
    if (best_.error == 0 && best_.solve_status != kSolveStopped &&
        (periodic_miplog() || miplog() != 0))
        stop(kStopUser);
    clear_vectors();
    best_.iterations = iterations_;
    best_.simplex_iterations = simplex_;
    best_.barrier_iterations = barrier_;
    best_.nodes = nodes_;
    best_.mip_solutions = solutions_;
    best_.active_nodes = best_.solve_status == kSolveStopped ? static_cast<int64_t>(open_.size()) : 0;
    if (best_.error != 0)
        return best_;
    // The best bound: the incumbent after a complete search (or the least bound it cut off
    // within the gap), else the least bound among the nodes left open (their parents'
    // values); none (the infinity of the sense) when the nodes' values are local ones.
    const double none = std::numeric_limits<double>::infinity();
    const double bound = !nlp_.convex_relaxation() ? open_bound()
                         : complete_                ? (found_ ? open_bound() : none)
                                                    : open_bound();
    // An open node without a bound (stopped at the root) leaves none: the infinite value.
    best_.best_bound = b_.sense * std::max(-KRVN_INFINITY, std::min(KRVN_INFINITY, bound));
    const bool proven = complete_ && decided_ && nlp_.convex_relaxation();
    if (found_) {
        best_.sol_status = proven ? kSolOptimal : kSolFeasible;
        best_.nlp_status = best_.solve_status == kSolveStopped ? 6 : proven ? 2 : 1;
        best_.mip_status = proven ? kMipOptimal : kMipSolution;
    }
    else if (best_.solve_status == kSolveStopped) {
        best_.nlp_status = 6;
    }
    else if (proven) {
        best_.sol_status = kSolInfeasible;
        best_.nlp_status = 4;
        best_.mip_status = kMipInfeas;
    }
    return best_;
}

}  // namespace

Outcome branch_and_bound(Problem &p, const NlProblem &nlp, const Settings &s,
                         const SolveOptions &opt, const BranchHooks &hooks,
                         std::vector<cuts::UserSolution> user_solutions)
{
    return Search(p, nlp, s, opt, hooks, std::move(user_solutions)).run();
}

}  // namespace slp
}  // namespace krvn
