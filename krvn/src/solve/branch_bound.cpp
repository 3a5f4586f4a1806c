#include "solve/branch_bound.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/highs_c_api.h"
#include "solve/backend_model.h"
#include "solve/format_text.h"
#include "solve/highs_instance.h"

namespace krvn {

namespace {

constexpr double kInf = 1e20;
// Branching rank of an entity without a directive: after every priority a directive can give.
constexpr int64_t kUndirected = int64_t(INT_MAX) + 1;
constexpr int64_t kNoCandidate = INT64_MAX;

using Clock = std::chrono::steady_clock;

char col_type(const SolveInput &in, int j) { return in.coltype.empty() ? 'C' : in.coltype[j]; }
double col_limit(const SolveInput &in, int j) { return in.limit.empty() ? 0.0 : in.limit[j]; }

double backend_value(double v) { return v >= kInf ? INFINITY : (v <= -kInf ? -INFINITY : v); }

// A bound change of a node relative to the root; later changes of a column win.
struct Change {
    int col;
    double lb, ub;
};

struct Node {
    std::vector<Change> changes;
    std::vector<LocalCut> cuts;  // rows of this node and its subtree
    std::vector<LocalCut> managed;  // managed cuts of this subtree (applied when violated)
    double bound = -INFINITY;    // relaxation value of the parent, minimisation form
    int depth = 0;
    int64_t id = 1, parent = 0;
    std::vector<HighsInt> colstat, rowstat;  // parent's final basis (warm start), may be empty
    // The integer branching that made the node (pseudo costs): column, direction, distance.
    int pc_col = -1;
    bool pc_up = false;
    double pc_frac = 0.0;
};

// The integer branching being made (pseudo costs of its children).
struct PcTag {
    int col = -1;
    bool first_down = true;
    double frac = 0.0;  // x - floor(x)
};

// Stop checks inside node solves: the stop request, the time limit and the caller's plain
// progress checks (kProgressCheck: the caller's clock, not a MIP event).
struct LpGuard {
    const SolveOptions *opt = nullptr;
    Clock::time_point start;
    int reason = kStopNone;
    std::exception_ptr hook_error;  // thrown by the progress hook, rethrown after the solve
};

void on_lp_event(int type, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in,
                 void *user) {
    LpGuard &g = *static_cast<LpGuard *>(user);
    if (type != kHighsCallbackSimplexInterrupt && type != kHighsCallbackIpmInterrupt)
        return;
    if (g.reason == kStopNone && g.opt->stop)
        g.reason = g.opt->stop->load(std::memory_order_relaxed);
    const double elapsed = std::chrono::duration<double>(Clock::now() - g.start).count();
    if (g.reason == kStopNone && g.opt->time_limit > 0 && elapsed > g.opt->time_limit)
        g.reason = kStopTimeLimit;
    if (g.reason == kStopNone && g.opt->on_progress && !g.hook_error) {
        SolveProgress p;
        p.time = elapsed;
        try {
            const int r = g.opt->on_progress(p);
            if (r > 0)
                g.reason = r;
        } catch (...) {
            g.hook_error = std::current_exception();
            g.reason = kStopCallbackFailure;
        }
    }
    if (g.reason != kStopNone && in)
        in->user_interrupt = 1;
}

enum class LpResult { Optimal, Infeasible, Unbounded, Stopped, Failed };

// What became of a candidate solution offered: the incumbent now; rejected by a preintsol
// callback; no better than an incumbent another worker found meanwhile; or not taken because
// a stop was asked for before the callbacks could judge it.
enum class Offer { Accepted, Rejected, Inferior, Unjudged };

// How a node whose relaxation was solved ends: branched on (or cut off by the bound); its
// candidate accepted, or no better than another worker's incumbent; its candidate rejected
// without a cut that excludes it; given up with lazy rows still coming after
// kMaxLazyRounds rounds; interrupted by a stop request while its candidate was offered.
enum class NodeEnd { Branch, Accepted, Inferior, Rejected, Unresolved, Stopped };

// What the workers of a parallel search share: the nodes waiting for a worker, the
// incumbent, the counters, and the outcome pieces each worker adds when it ends.
struct Shared {
    std::mutex m;
    std::condition_variable cv;
    int workers = 0;
    int idle = 0;                  // workers waiting for a node
    bool done = false;             // no node left anywhere
    bool started = false;          // worker 0 has offered the starting solutions
    std::vector<Node> queue;       // nodes waiting for a worker
    std::atomic<int> stop{0};      // stop reason of the whole search
    std::atomic<int64_t> next_id{1};
    std::atomic<int64_t> nodes{0};
    std::atomic<double> best{INFINITY};  // incumbent value, minimisation form
    std::vector<double> best_x;          // under m
    int64_t solutions = 0;               // under m
    // Merged when the workers end (under m).
    int64_t lp_iters = 0, failures = 0;
    double pruned = INFINITY, open_bound = INFINITY;
    double unresolved = INFINITY;
    int64_t unresolved_nodes = 0;
    std::vector<LocalCut> search_cuts;   // Search::search_cuts_ of the whole search (under m)
    int root_status = kLpUnstarted;
    double root_value = 0.0;
    bool unbounded = false;
    std::vector<double> worker_bound;    // each worker's lowest open bound (progress)
};

class Search {
public:
    Search(const SolveInput &in, const SolveOptions &opt, const BranchHooks &hooks,
           Shared *shared = nullptr, int worker = 0)
        : in_(in), opt_(opt), hooks_(hooks), shared_(shared), worker_(worker) {}
    SolveOutput run();
    // The summary of a parallel search (its workers have ended).
    SolveOutput summary(Shared &sh, Clock::time_point start);

private:
    bool stop_requested() const {
        return (opt_.stop && opt_.stop->load() != 0) || (shared_ && shared_->stop.load() != 0);
    }
    int64_t new_id() { return shared_ ? ++shared_->next_id : ++next_id_; }
    bool fetch_shared();
    void donate();
    void end_worker();
    NodeState state_of(const Node &node, const std::vector<double> &lb,
                       const std::vector<double> &ub) const;
    bool apply_requests(Node &node, NodeState &st, const std::vector<double> &lb,
                        const std::vector<double> &ub);
    bool cut_round(Node &node, NodeState &st, const std::vector<double> &lb,
                   const std::vector<double> &ub);
    void restart();
    void node_vectors(const std::vector<double> &x);
    void sync_cuts(const Node &node);
    Offer offer(NodeState &st, const std::vector<double> &x, double value, int soltype);
    void fire_infnode(const Node &node, const std::vector<double> &lb,
                      const std::vector<double> &ub);
    int miplog();
    SolveProgress progress(double elapsed) const;  // the search's state as a MIP report
    bool node_bounds(const Node &node, std::vector<double> &lb, std::vector<double> &ub) const;
    bool indicator_active(size_t k, const std::vector<double> &lb,
                          const std::vector<double> &ub) const;
    LpResult solve_node(const Node &node, const std::vector<double> &lb,
                        const std::vector<double> &ub, double &value, std::vector<double> &x,
                        std::vector<HighsInt> &colstat, std::vector<HighsInt> &rowstat);
    static Branching as_branching(const std::vector<Change> &first,
                                  const std::vector<Change> &second, bool first_feasible,
                                  bool second_feasible, const std::vector<double> *lb = nullptr,
                                  const std::vector<double> *ub = nullptr);
    void current_bounds(const Node &node, int j, double &l, double &u) const;
    bool valid_branching(const Branching &b) const;
    void take_branching(const Node &node, double value, const std::vector<HighsInt> &colstat,
                        const std::vector<HighsInt> &rowstat, const Branching &b);
    void push_children(const Node &node, double value, const std::vector<HighsInt> &colstat,
                       const std::vector<HighsInt> &rowstat, const std::vector<Change> &first,
                       const std::vector<Change> &second, bool first_feasible,
                       bool second_feasible);
    bool split_set(const std::function<bool(int)> &nonzero, const std::vector<double> &lb,
                   const std::vector<double> &ub, std::vector<Change> &left,
                   std::vector<Change> &right, bool &left_ok, bool &right_ok,
                   int *chosen = nullptr) const;
    void load_directives();
    void split_at(const Sos &s, int r, const std::vector<double> &lb,
                  const std::vector<double> &ub, std::vector<Change> &left,
                  std::vector<Change> &right, bool &left_ok, bool &right_ok) const;
    bool split_unbounded(const Node &node, const std::vector<double> &lb,
                         const std::vector<double> &ub);
    int node_feasible(const std::vector<double> &lb, const std::vector<double> &ub);
    bool branch(const Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                const std::vector<double> &ub, double value, std::vector<HighsInt> &colstat,
                std::vector<HighsInt> &rowstat);
    bool accept_start();
    bool limits_reached();
    Node take_next();
    double cutoff() const;
    double best_bound() const;
    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    SolveOutput finish(SolveOutput out);

    const SolveInput &in_;
    const SolveOptions &opt_;
    const BranchHooks &hooks_;
    Shared *shared_;
    int worker_;
    HighsInstance inst_;
    LpGuard guard_;
    bool quadratic_ = false;
    double int_tol_ = 1e-6, feas_tol_ = 1e-6;
    double rel_gap_ = 1e-4, abs_gap_ = 1e-6;
    // Branching directives: rank (the priority, kUndirected without a directive) and
    // preferred direction of every column and set.
    std::vector<int64_t> col_rank_, set_rank_;
    std::vector<char> col_dir_, set_dir_;
    std::vector<Node> open_;
    std::vector<double> best_x_;
    double best_v_ = INFINITY;  // incumbent, minimisation form
    double pruned_ = INFINITY;  // lowest bound of a node cut off within the gap tolerance
    // Lowest bound of the nodes dropped unresolved (drop_unresolved), and their number.
    double unresolved_ = INFINITY;
    int64_t unresolved_nodes_ = 0;
    double user_cutoff_ = INFINITY;  // cutoff set through preintsol, minimisation form
    int64_t next_id_ = 1;
    int loaded_cuts_ = 0;           // cut rows currently in the backend model
    bool probing_ = false;          // branch() only tells whether x is a solution
    std::vector<double> x_, slack_, dual_, redcost_;  // the current node's vectors
    std::vector<Branching> stored_;  // branchings handed over for the current node
    int restarts_ = 0;
    std::vector<char> delayed_on_;  // per row: a delayed row that has joined the relaxation
    bool delayed_dirty_ = true;      // delayed rows' bounds to be set in the backend
    std::vector<LocalCut> violated_managed(const Node &node, const std::vector<double> &x);
    void keep_search_cuts(NodeState &st);
    bool any_search_cuts();
    // Cuts the callbacks added at a candidate of no node (a user solution): managed cuts of
    // every node explored after (in Shared::search_cuts in worker mode).
    std::vector<LocalCut> search_cuts_;
    double row_violation(const LocalCut &c, const std::vector<double> &x) const;
    std::vector<int> violated_delayed(const std::vector<double> &x) const;
    bool add_lazy_rows(Node &node, const std::vector<double> &x);
    bool is_candidate(const Node &node, const std::vector<double> &x,
                      const std::vector<double> &lb, const std::vector<double> &ub);
    bool cuts_off(const Node &node, const std::vector<double> &x) const;
    void split_rejected(const Node &node, const std::vector<double> &x,
                        const std::vector<double> &lb, const std::vector<double> &ub,
                        double value, const std::vector<HighsInt> &colstat,
                        const std::vector<HighsInt> &rowstat);
    void drop_unresolved(const Node &node, const std::vector<double> &lb,
                         const std::vector<double> &ub, double value);
    void offer_user_solutions();
    // Pseudo costs: objective gain per unit of change, summed, and the number of observations.
    std::vector<double> pc_sum_[2];
    std::vector<int> pc_count_[2];
    PcTag pc_tag_;
    double pseudo_score(int j, double frac) const;
    void record_pseudo_cost(const Node &node, double value);
    std::vector<double> row_dual_, col_dual_;         // backend duals of the last node solve
    int64_t nodes_ = 0, lp_iters_ = 0, solutions_ = 0;
    int stop_reason_ = kStopNone;
    int root_status_ = kLpUnstarted;
    double root_value_ = 0.0;
    bool root_unbounded_ = false;
    int64_t failures_ = 0;
};

void Search::log(const char *fmt, ...) {
    if (!opt_.output || !opt_.log)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    opt_.log(1, buf);
}

bool Search::node_bounds(const Node &node, std::vector<double> &lb,
                         std::vector<double> &ub) const {
    lb = in_.lb;
    ub = in_.ub;
    for (const Change &c : node.changes) {
        lb[c.col] = c.lb;
        ub[c.col] = c.ub;
    }
    for (int j = 0; j < in_.ncols; ++j) {
        double lo, up;
        int kind;
        column_domain(in_, j, lb[j], ub[j], true, lo, up, kind);
        if (lo > up + 1e-9)
            return false;
    }
    return true;
}

bool Search::indicator_active(size_t k, const std::vector<double> &lb,
                              const std::vector<double> &ub) const {
    const Indicator &ind = in_.indicators[k];
    return ind.complement == 1 ? lb[ind.col] >= 0.5 : ub[ind.col] <= 0.5;
}

LpResult Search::solve_node(const Node &node, const std::vector<double> &lb,
                            const std::vector<double> &ub, double &value,
                            std::vector<double> &x, std::vector<HighsInt> &colstat,
                            std::vector<HighsInt> &rowstat) {
    void *h = inst_.get();
    const int n = in_.ncols, m = in_.nrows;
    std::vector<double> lo(n), up(n);
    for (int j = 0; j < n; ++j) {
        int kind;
        column_domain(in_, j, lb[j], ub[j], true, lo[j], up[j], kind);
        lo[j] = backend_value(lo[j]);
        up[j] = backend_value(std::max(up[j], lo[j]));
    }
    if (n > 0)
        Highs_changeColsBoundsByRange(h, 0, n - 1, lo.data(), up.data());
    for (size_t k = 0; k < in_.indicators.size(); ++k) {
        double rlo = -kInf, rup = kInf;
        if (indicator_active(k, lb, ub))
            row_limits(in_, in_.indicators[k].row, rlo, rup);
        Highs_changeRowBounds(h, in_.indicators[k].row, backend_value(rlo), backend_value(rup));
    }
    // Delayed rows stay out of the relaxation (free) until a candidate violates them.
    if (delayed_dirty_) {
        for (int r : in_.delayed_rows) {
            double rlo = -kInf, rup = kInf;
            if (delayed_on_[r])
                row_limits(in_, r, rlo, rup);
            Highs_changeRowBounds(h, r, backend_value(rlo), backend_value(rup));
        }
        delayed_dirty_ = false;
    }
    sync_cuts(node);
    if (!quadratic_ && int(node.colstat.size()) == n &&
        int(node.rowstat.size()) == m + loaded_cuts_)
        Highs_setBasis(h, node.colstat.data(), node.rowstat.data());

    const int run_status = inst_.run(opt_.threads);
    HighsInt iters = 0;
    Highs_getIntInfoValue(h, "simplex_iteration_count", &iters);
    lp_iters_ += std::max<HighsInt>(iters, 0);
    const HighsInt ms = Highs_getModelStatus(h);
    if (guard_.hook_error)
        std::rethrow_exception(guard_.hook_error);
    if (guard_.reason != kStopNone)
        return LpResult::Stopped;
    if (run_failed(run_status, ms))
        return LpResult::Failed;  // a verdict of a failed run would prune for no reason
    switch (ms) {
    case kHighsModelStatusOptimal: break;
    case kHighsModelStatusInfeasible: return LpResult::Infeasible;
    // (Below a bounded root only infeasibility can hide behind these; the children of an
    // unbounded node are told apart by the search.)
    case kHighsModelStatusUnbounded:
    case kHighsModelStatusUnboundedOrInfeasible: return LpResult::Unbounded;
    case kHighsModelStatusTimeLimit:
    case kHighsModelStatusInterrupt: return LpResult::Stopped;
    default: return LpResult::Failed;
    }
    const int rows = m + loaded_cuts_;
    x.assign(n, 0.0);
    col_dual_.assign(n, 0.0);
    row_dual_.assign(rows, 0.0);
    std::vector<double> rv(rows);
    Highs_getSolution(h, x.data(), col_dual_.data(), rv.data(), row_dual_.data());
    value = in_.sense * Highs_getObjectiveValue(h);
    colstat.clear();
    rowstat.clear();
    HighsInt valid = 0;
    Highs_getIntInfoValue(h, "basis_validity", &valid);
    if (!quadratic_ && valid == kHighsBasisValidityValid) {
        colstat.resize(n);
        rowstat.resize(rows);
        Highs_getBasis(h, colstat.data(), rowstat.data());
    }
    return LpResult::Optimal;
}

// Two children: `first` explored before `second` while diving (a child that cannot be
// feasible is left out).
void Search::push_children(const Node &node, double value, const std::vector<HighsInt> &colstat,
                           const std::vector<HighsInt> &rowstat, const std::vector<Change> &first,
                           const std::vector<Change> &second, bool first_feasible,
                           bool second_feasible) {
    take_branching(node, value, colstat, rowstat,
                   as_branching(first, second, first_feasible, second_feasible));
}

// The children as bound changes: a fixing as 'B', otherwise the bounds that differ from the
// node's (lb, ub when given).
Branching Search::as_branching(const std::vector<Change> &first, const std::vector<Change> &second,
                               bool first_feasible, bool second_feasible,
                               const std::vector<double> *lb, const std::vector<double> *ub) {
    Branching b;
    for (int k = 0; k < 2; ++k) {
        if (!(k == 0 ? first_feasible : second_feasible))
            continue;
        BranchChild child;
        for (const Change &c : k == 0 ? first : second) {
            if (c.lb == c.ub) {
                child.bounds.push_back({'B', c.col, c.lb});
                continue;
            }
            if (!lb || c.lb != (*lb)[c.col])
                child.bounds.push_back({'L', c.col, c.lb});
            if (!ub || c.ub != (*ub)[c.col])
                child.bounds.push_back({'U', c.col, c.ub});
        }
        b.branches.push_back(std::move(child));
    }
    b.preferred = b.branches.empty() ? -1 : 0;
    b.id = -1;  // set when offered
    return b;
}

// The latest bounds of column j at the node (its changes over the root's).
void Search::current_bounds(const Node &node, int j, double &l, double &u) const {
    l = in_.lb[j];
    u = in_.ub[j];
    for (const Change &c : node.changes)
        if (c.col == j) {
            l = c.lb;
            u = c.ub;
        }
}

// Whether every reference of the branching is one of this problem's columns, with
// well-formed rows, and it has a branch.
bool Search::valid_branching(const Branching &b) const {
    if (b.branches.empty())
        return false;
    for (const BranchChild &c : b.branches) {
        for (const BranchBound &d : c.bounds)
            if (d.col < 0 || d.col >= in_.ncols || std::isnan(d.value) ||
                (d.type != 'L' && d.type != 'U' && d.type != 'B'))
                return false;
        for (const LocalCut &r : c.cuts)
            for (int col : r.cols)
                if (col < 0 || col >= in_.ncols)
                    return false;
        for (const LocalCut &r : c.rows) {
            if ((r.type != 'L' && r.type != 'G' && r.type != 'E') || std::isnan(r.rhs) ||
                r.cols.size() != r.vals.size())
                return false;
            for (int col : r.cols)
                if (col < 0 || col >= in_.ncols)
                    return false;
        }
    }
    return true;
}

// One child per branch: the node's changes with the branch's bounds (never loosening one)
// and its rows. The preferred branch is explored first, then the others in their order.
void Search::take_branching(const Node &node, double value, const std::vector<HighsInt> &colstat,
                            const std::vector<HighsInt> &rowstat, const Branching &b) {
    if (probing_)
        return;
    const int n = int(b.branches.size());
    std::vector<int> order;
    if (b.preferred >= 0 && b.preferred < n)
        order.push_back(b.preferred);
    for (int k = 0; k < n; ++k)
        if (k != b.preferred)
            order.push_back(k);
    std::vector<int64_t> ids(n, 0);
    // The open list is taken from the back while diving: the child explored first goes last.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const BranchChild &spec = b.branches[*it];
        Node child;
        child.changes = node.changes;
        for (const BranchBound &d : spec.bounds) {
            double l, u;
            current_bounds(child, d.col, l, u);
            if (d.type == 'L' || d.type == 'B')
                l = std::max(l, d.value);
            if (d.type == 'U' || d.type == 'B')
                u = std::min(u, d.value);
            child.changes.push_back(Change{d.col, l, u});
        }
        child.cuts = node.cuts;
        child.managed = node.managed;
        for (const LocalCut &r : spec.rows)
            child.cuts.push_back(r);
        for (const LocalCut &r : spec.cuts)
            child.cuts.push_back(r);
        child.bound = value;
        child.depth = node.depth + 1;
        child.id = new_id();
        child.parent = node.id;
        if (b.id == -1 && pc_tag_.col >= 0 && n == 2) {
            child.pc_col = pc_tag_.col;
            child.pc_up = (*it == 0) != pc_tag_.first_down;
            child.pc_frac = child.pc_up ? 1.0 - pc_tag_.frac : pc_tag_.frac;
        }
        // The parent's basis fits a child only with the same rows.
        if (spec.rows.empty() && spec.cuts.empty()) {
            child.colstat = colstat;
            child.rowstat = rowstat;
        }
        ids[*it] = child.id;
        open_.push_back(std::move(child));
    }
    for (int k : order)
        if (hooks_.newnode && !stop_requested())
            hooks_.newnode(node.id, ids[k], k);
}

// The set whose members that are (or may be) non-zero, nonzero(col), spread further than the
// set allows (of those, the one of lowest directive rank, the first on a tie), split at a
// position r between the first and the last of them: left child members after r are zero;
// right child members up to r (SOS1) or before r (SOS2) are zero. *chosen: the set's index.
bool Search::split_set(const std::function<bool(int)> &nonzero, const std::vector<double> &lb,
                       const std::vector<double> &ub, std::vector<Change> &left,
                       std::vector<Change> &right, bool &left_ok, bool &right_ok,
                       int *chosen) const {
    int best = -1, best_r = 0;
    for (size_t k = 0; k < in_.sos.size(); ++k) {
        const Sos &s = in_.sos[k];
        const int n = int(s.cols.size());
        int f = -1, l = -1;
        for (int i = 0; i < n; ++i)
            if (nonzero(s.cols[i])) {
                if (f < 0)
                    f = i;
                l = i;
            }
        if (f < 0 || l == f || (s.type == '2' && l == f + 1))
            continue;
        if (best < 0 || set_rank_[k] < set_rank_[best]) {
            best = int(k);
            best_r = s.type == '1' ? f : (f + l) / 2;
        }
    }
    if (best < 0)
        return false;
    split_at(in_.sos[best], best_r, lb, ub, left, right, left_ok, right_ok);
    if (chosen)
        *chosen = best;
    return true;
}

// Ranks and directions of the entities from the input's directives.
void Search::load_directives() {
    col_rank_.assign(in_.ncols, kUndirected);
    col_dir_.assign(in_.ncols, 'N');
    set_rank_.assign(in_.sos.size(), kUndirected);
    set_dir_.assign(in_.sos.size(), 'N');
    for (const BranchDirective &d : in_.directives) {
        if (d.entity >= 0) {
            col_rank_[d.entity] = d.priority;
            col_dir_[d.entity] = d.dir;
        } else {
            set_rank_[-1 - int64_t(d.entity)] = d.priority;
            set_dir_[-1 - int64_t(d.entity)] = d.dir;
        }
    }
}

void Search::split_at(const Sos &s, int r, const std::vector<double> &lb,
                      const std::vector<double> &ub, std::vector<Change> &left,
                      std::vector<Change> &right, bool &left_ok, bool &right_ok) const {
    left_ok = right_ok = true;
    for (int i = 0; i < int(s.cols.size()); ++i) {
        const int c = s.cols[i];
        const bool zero_ok = lb[c] <= 0 && ub[c] >= 0;
        const bool in_left = i > r;
        const bool in_right = s.type == '1' ? i <= r : i < r;
        if (in_left) {
            left.push_back(Change{c, 0.0, 0.0});
            left_ok = left_ok && zero_ok;
        }
        if (in_right) {
            right.push_back(Change{c, 0.0, 0.0});
            right_ok = right_ok && zero_ok;
        }
    }
}

// A node whose relaxation is unbounded: the relaxation of an indicator row or a set may be
// what is unbounded, so the first undecided one is branched on (children without a bound).
bool Search::split_unbounded(const Node &node, const std::vector<double> &lb,
                             const std::vector<double> &ub) {
    const std::vector<HighsInt> none;
    for (size_t k = 0; k < in_.indicators.size(); ++k) {
        const Indicator &ind = in_.indicators[k];
        if (indicator_active(k, lb, ub) || lb[ind.col] >= ub[ind.col])
            continue;
        const double on = ind.complement == 1 ? 1.0 : 0.0;
        push_children(node, -INFINITY, none, none, {Change{ind.col, on, on}},
                      {Change{ind.col, 1.0 - on, 1.0 - on}}, true, true);
        return true;
    }
    std::vector<Change> left, right;
    bool left_ok, right_ok;
    const auto undecided = [&](int c) { return lb[c] < 0 || ub[c] > 0; };
    if (!split_set(undecided, lb, ub, left, right, left_ok, right_ok))
        return false;
    push_children(node, -INFINITY, none, none, left, right, left_ok, right_ok);
    return true;
}

// Whether the node's problem has a feasible point: 1 yes, 0 no, -1 not decided (stopped).
int Search::node_feasible(const std::vector<double> &lb, const std::vector<double> &ub) {
    SolveInput feas = in_;
    feas.lb = lb;
    feas.ub = ub;
    feas.obj.assign(in_.ncols, 0.0);
    feas.qcol1.clear();
    feas.qcol2.clear();
    feas.qval.clear();
    SolveOptions quiet = opt_;
    quiet.output = false;
    quiet.on_incumbent = nullptr;
    // The nested search's nodes are not this search's: it reports plain checks only.
    if (opt_.on_progress)
        quiet.on_progress = [this](const SolveProgress &s) {
            SolveProgress check;
            check.time = s.time;
            return opt_.on_progress(check);
        };
    const BranchHooks none;
    SolveOutput f = Search(feas, quiet, none).run();
    nodes_ += f.nodes;
    lp_iters_ += f.simplex_iterations;
    if (f.sol_status == kSolOptimal || f.sol_status == kSolFeasible)
        return 1;
    if (f.sol_status == kSolInfeasible)
        return 0;
    if (f.solve_status == kSolveStopped)
        stop_reason_ = f.stop_reason != kStopNone ? f.stop_reason : kStopUser;
    return -1;
}

// Finds the unsatisfied entity of x to branch on and pushes the two children that exclude
// its value: of the entities of lowest directive rank, a fractional integer value (the most
// fractional), else a semi-continuous value inside its gap, else a set, else an indicator row.
// The child explored first follows the entity's preferred direction, if it has one. Returns
// false when x satisfies every entity.
bool Search::branch(const Node &node, const std::vector<double> &x,
                    const std::vector<double> &lb, const std::vector<double> &ub, double value,
                    std::vector<HighsInt> &colstat, std::vector<HighsInt> &rowstat) {
    // `down` is the child that lowers the entity (a column's down branch, a set's earlier
    // members kept, an indicator binary at 0); the direction decides which comes first.
    // Branchings handed over at this node replace the library's choice: the valid one of
    // lowest priority value (the first on a tie).
    if (!probing_ && !stored_.empty()) {
        const Branching *use = nullptr;
        const NodeState here = state_of(node, lb, ub);
        for (const Branching &b : stored_)
            if (valid_branching(b) && idle_branch(here, b) < 0 &&
                (!use || b.priority < use->priority))
                use = &b;
        if (use) {
            const Branching chosen = *use;
            stored_.clear();
            take_branching(node, value, colstat, rowstat, chosen);
            return true;
        }
        stored_.clear();
        if (opt_.log && opt_.output)
            opt_.log(3, "no stored branching object is valid at this node: default branching used");
    }
    // The library's candidate, offered to the chgbranchobject hook first.
    auto push = [&](std::vector<Change> down, std::vector<Change> up, bool down_first,
                    bool down_feasible = true, bool up_feasible = true) {
        if (probing_)
            return;
        const Branching own =
            down_first ? as_branching(down, up, down_feasible, up_feasible, &lb, &ub)
                       : as_branching(up, down, up_feasible, down_feasible, &lb, &ub);
        Branching cand = own;
        if (hooks_.chgbranchobject && !stop_requested()) {
            NodeState st = state_of(node, lb, ub);
            st.objval = in_.sense * value;
            hooks_.chgbranchobject(st, cand);
            if (!valid_branching(cand) || idle_branch(st, cand) >= 0) {
                if (opt_.log && opt_.output)
                    opt_.log(3, "the branching object returned is not valid: default branching used");
                cand = own;
            }
        }
        take_branching(node, value, colstat, rowstat, cand);
    };
    auto set = [&](int j, double l, double u) { return Change{j, l, u}; };
    // The direction's choice, or `fallback` without one.
    auto down_first = [](char dir, bool fallback) {
        return dir == 'D' ? true : dir == 'U' ? false : fallback;
    };

    // Integrality: the most fractional value; semi-continuity: the first value in a gap.
    int pick = -1;
    double pick_frac = 0.0;
    int semi = -1;
    for (int j = 0; j < in_.ncols; ++j) {
        const char t = col_type(in_, j);
        const double v = x[j], lim = col_limit(in_, j);
        const double frac = std::fabs(v - std::round(v));
        bool integral_needed = false;
        if (t == 'I' || t == 'B')
            integral_needed = true;
        else if (t == 'S' || t == 'R') {
            if (lb[j] <= 0 && lim > 0 && v > int_tol_ && v < lim - int_tol_) {
                if (semi < 0 || col_rank_[j] < col_rank_[semi])
                    semi = j;
                continue;
            }
            integral_needed = t == 'R';
        } else if (t == 'P') {
            integral_needed = v < lim - int_tol_;
        }
        if (!integral_needed || frac <= int_tol_)
            continue;
        // varselection 1: the most fractional; 2: the first; 3: the best pseudo-cost score
        const double score = opt_.var_selection == 3 ? pseudo_score(j, v - std::floor(v))
                             : opt_.var_selection == 2 ? 0.0
                                                       : frac;
        if (pick < 0 || col_rank_[j] < col_rank_[pick] ||
            (col_rank_[j] == col_rank_[pick] && score > pick_frac)) {
            pick = j;
            pick_frac = score;
        }
    }

    // Sets: members fixed at zero on either side of a split position.
    std::vector<Change> left, right;
    bool left_ok = true, right_ok = true;
    int sos = -1;
    const auto nonzero = [&](int c) { return std::fabs(x[c]) > int_tol_; };
    split_set(nonzero, lb, ub, left, right, left_ok, right_ok, &sos);

    // Indicator rows whose binary sits at the enforcing value without being fixed there.
    int ind = -1;
    if (!in_.indicators.empty()) {
        std::vector<double> act(in_.nrows, 0.0);
        for (int j = 0; j < in_.ncols; ++j)
            for (int64_t p = in_.colstart[j]; p < in_.colstart[j + 1]; ++p)
                act[in_.rowind[p]] += in_.val[p] * x[j];
        for (size_t k = 0; k < in_.indicators.size(); ++k) {
            const Indicator &indicator = in_.indicators[k];
            const double on = indicator.complement == 1 ? 1.0 : 0.0;
            if (indicator_active(k, lb, ub) || std::fabs(x[indicator.col] - on) > int_tol_)
                continue;
            if (!row_violated(in_, indicator.row, act[indicator.row], feas_tol_))
                continue;
            if (ind < 0 || col_rank_[indicator.col] < col_rank_[in_.indicators[ind].col])
                ind = int(k);
        }
    }

    const int64_t rank_int = pick >= 0 ? col_rank_[pick] : kNoCandidate;
    const int64_t rank_semi = semi >= 0 ? col_rank_[semi] : kNoCandidate;
    const int64_t rank_set = sos >= 0 ? set_rank_[sos] : kNoCandidate;
    const int64_t rank_ind = ind >= 0 ? col_rank_[in_.indicators[ind].col] : kNoCandidate;
    const int64_t best = std::min({rank_int, rank_semi, rank_set, rank_ind});
    if (best == kNoCandidate)
        return false;

    if (rank_int == best) {
        // A partially integer column is continuous from its limit on: the up branch starts
        // there at the latest.
        const double v = x[pick], down = std::floor(v);
        const double up = col_type(in_, pick) == 'P' ? std::min(std::ceil(v), col_limit(in_, pick))
                                                      : std::ceil(v);
        const bool nearer_down = opt_.branch_choice == 0   ? true
                                 : opt_.branch_choice == 1 ? false
                                                           : v - down <= 0.5;
        const bool first_down = down_first(col_dir_[pick], nearer_down);
        pc_tag_ = {pick, first_down, v - down};
        push({set(pick, lb[pick], down)}, {set(pick, up, ub[pick])}, first_down);
        pc_tag_ = PcTag();
    } else if (rank_semi == best) {
        const double v = x[semi], lim = col_limit(in_, semi);
        push({set(semi, lb[semi], 0.0)}, {set(semi, lim, ub[semi])},
             down_first(col_dir_[semi], v < 0.5 * lim));
    } else if (rank_set == best) {
        push(left, right, down_first(set_dir_[sos], true), left_ok, right_ok);
    } else {
        const Indicator &indicator = in_.indicators[ind];
        const double on = indicator.complement == 1 ? 1.0 : 0.0;
        // Without a direction the child that enforces the row comes first.
        push({set(indicator.col, 0.0, 0.0)}, {set(indicator.col, 1.0, 1.0)},
             down_first(col_dir_[indicator.col], on == 0.0));
    }
    return true;
}

// A complete starting solution that satisfies everything becomes the first incumbent.
bool Search::accept_start() {
    if (in_.start_cols.size() != size_t(in_.ncols))
        return false;
    std::vector<double> x(in_.ncols);
    for (size_t k = 0; k < in_.start_cols.size(); ++k)
        x[in_.start_cols[k]] = in_.start_vals[k];
    for (int j = 0; j < in_.ncols; ++j)
        if (x[j] < in_.lb[j] - feas_tol_ || x[j] > in_.ub[j] + feas_tol_)
            return false;
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in_, tmp);
    std::vector<char> conditional(in_.nrows, 0);
    for (const Indicator &ind : in_.indicators)
        conditional[ind.row] = 1;
    for (int i = 0; i < in_.nrows; ++i) {
        if (!conditional[i] && row_violated(in_, i, tmp.activity[i], feas_tol_))
            return false;
    }
    Node probe;
    std::vector<HighsInt> none;
    probing_ = true;
    const bool violated = branch(probe, x, in_.lb, in_.ub, 0.0, none, none);
    probing_ = false;
    if (violated)
        return false;
    x_ = x;  // hooks see the start as the current solution
    slack_ = tmp.slack;
    dual_.clear();
    redcost_.clear();
    NodeState st = state_of(probe, in_.lb, in_.ub);
    st.node = 0;
    st.objval = objective_at(in_, x);
    const bool accepted = offer(st, x, in_.sense * st.objval, 2) == Offer::Accepted;
    keep_search_cuts(st);
    return accepted;
}

NodeState Search::state_of(const Node &node, const std::vector<double> &lb,
                           const std::vector<double> &ub) const {
    NodeState st;
    st.node = node.id;
    st.parent = node.parent;
    st.depth = node.depth;
    st.x = &x_;
    st.slack = &slack_;
    st.dual = &dual_;
    st.redcost = &redcost_;
    st.lb = &lb;
    st.ub = &ub;
    st.node_cuts = &node.cuts;
    st.base_row = in_.nrows;
    return st;
}

// Takes over the bound changes and cuts a hook asked for; true when there were any.
bool Search::apply_requests(Node &node, NodeState &st, const std::vector<double> &lb,
                            const std::vector<double> &ub) {
    for (Branching &b : st.branchings)
        stored_.push_back(std::move(b));
    st.branchings.clear();
    for (LocalCut &c : st.managed_local)
        node.managed.push_back(std::move(c));
    st.managed_local.clear();
    bool any = false;
    if (st.cuts_replaced) {
        node.cuts = std::move(st.replaced_cuts);
        st.replaced_cuts.clear();
        st.cuts_replaced = false;
        any = true;
    }
    for (const NodeState::BoundChange &b : st.bounds) {
        if (b.col < 0 || b.col >= in_.ncols || std::isnan(b.value))
            continue;
        double l = lb[b.col], u = ub[b.col];
        for (const Change &c : node.changes)  // the latest state of that column
            if (c.col == b.col) {
                l = c.lb;
                u = c.ub;
            }
        if (b.type == 'L' || b.type == 'B')
            l = std::max(l, b.value);
        if (b.type == 'U' || b.type == 'B')
            u = std::min(u, b.value);
        node.changes.push_back({b.col, l, u});
        any = true;
    }
    for (const LocalCut &c : st.cuts) {
        bool ok = (c.type == 'L' || c.type == 'G' || c.type == 'E') &&
                  c.cols.size() == c.vals.size() && !std::isnan(c.rhs);
        for (int col : c.cols)
            ok = ok && col >= 0 && col < in_.ncols;
        if (!ok)
            continue;
        node.cuts.push_back(c);
        any = true;
    }
    st.bounds.clear();
    st.cuts.clear();
    return any;
}

// A cut round at a node whose relaxation was just solved: cutround (0 default, 1 skip, 2 force),
// then the violated managed cuts and the hooks' cuts and bounds go into the node, then cutlog.
// True when the node changed (it is solved again).
bool Search::cut_round(Node &node, NodeState &st, const std::vector<double> &lb,
                       const std::vector<double> &ub) {
    if (!hooks_.cutround && !hooks_.cutlog && !hooks_.violated_cuts)
        return false;
    const int ifcuts = (hooks_.managed_any && hooks_.managed_any()) || !node.managed.empty() ||
                               any_search_cuts()
                           ? 1
                           : 0;
    int action = 0;
    if (hooks_.cutround && !stop_requested())
        action = hooks_.cutround(st, ifcuts);
    const bool round = action == 2 || (action != 1 && ifcuts);
    if (round)
        for (LocalCut &c : violated_managed(node, x_))
            st.cuts.push_back(std::move(c));
    const bool changed = apply_requests(node, st, lb, ub);
    if (round && hooks_.cutlog && !stop_requested() && hooks_.cutlog(st) != 0)
        stop_reason_ = kStopUser;
    return changed;
}

// Product score of the estimated gains of both children of column j at distance frac.
double Search::pseudo_score(int j, double frac) const {
    double avg[2];
    for (int d = 0; d < 2; ++d) {
        double sum = 0.0;
        int cnt = 0;
        for (size_t k = 0; k < pc_sum_[d].size(); ++k) {
            sum += pc_sum_[d][k];
            cnt += pc_count_[d][k];
        }
        const double all = cnt > 0 ? sum / cnt : 1.0;
        avg[d] = pc_count_[d].empty() || pc_count_[d][j] == 0 ? all
                                                             : pc_sum_[d][j] / pc_count_[d][j];
    }
    return std::max(avg[0] * frac, 1e-6) * std::max(avg[1] * (1.0 - frac), 1e-6);
}

void Search::record_pseudo_cost(const Node &node, double value) {
    if (node.pc_col < 0 || node.pc_frac <= 0 || !std::isfinite(node.bound))
        return;
    const int d = node.pc_up ? 1 : 0;
    if (pc_sum_[d].empty()) {
        pc_sum_[d].assign(in_.ncols, 0.0);
        pc_count_[d].assign(in_.ncols, 0);
    }
    pc_sum_[d][node.pc_col] += std::max(0.0, value - node.bound) / node.pc_frac;
    ++pc_count_[d][node.pc_col];
}

// The managed cuts (global and the node's subtree's) that x violates.
std::vector<LocalCut> Search::violated_managed(const Node &node, const std::vector<double> &x) {
    std::vector<LocalCut> out;
    if (hooks_.violated_cuts)
        out = hooks_.violated_cuts(x);
    for (const LocalCut &c : node.managed)
        if (row_violation(c, x) > feas_tol_)
            out.push_back(c);
    std::unique_lock<std::mutex> lk;
    if (shared_)
        lk = std::unique_lock<std::mutex>(shared_->m);
    for (const LocalCut &c : shared_ ? shared_->search_cuts : search_cuts_)
        if (row_violation(c, x) > feas_tol_)
            out.push_back(c);
    return out;
}

// The cuts the callbacks added at a candidate of no node: there is no subtree to give them
// to, so they hold for the rest of the search, applied wherever violated.
void Search::keep_search_cuts(NodeState &st) {
    std::vector<LocalCut> kept;
    if (st.cuts_replaced)
        kept = std::move(st.replaced_cuts);
    for (LocalCut &c : st.cuts)
        kept.push_back(std::move(c));
    for (LocalCut &c : st.managed_local)
        kept.push_back(std::move(c));
    st.replaced_cuts.clear();
    st.cuts.clear();
    st.managed_local.clear();
    st.cuts_replaced = false;
    if (kept.empty())
        return;
    std::unique_lock<std::mutex> lk;
    if (shared_)
        lk = std::unique_lock<std::mutex>(shared_->m);
    std::vector<LocalCut> &to = shared_ ? shared_->search_cuts : search_cuts_;
    for (LocalCut &c : kept)
        to.push_back(std::move(c));
}

bool Search::any_search_cuts() {
    if (!shared_)
        return !search_cuts_.empty();
    std::lock_guard<std::mutex> g(shared_->m);
    return !shared_->search_cuts.empty();
}

// By how much x violates the row (<= 0 when satisfied).
double Search::row_violation(const LocalCut &c, const std::vector<double> &x) const {
    double a = 0.0;
    for (size_t k = 0; k < c.cols.size(); ++k)
        a += c.vals[k] * x[c.cols[k]];
    const double scale = std::max(1.0, std::fabs(c.rhs));
    double v = 0.0;
    if (c.type == 'L' || c.type == 'E')
        v = std::max(v, a - c.rhs);
    if (c.type == 'G' || c.type == 'E')
        v = std::max(v, c.rhs - a);
    return v / scale;
}

// Delayed rows that x violates, among those not yet in the relaxation.
std::vector<int> Search::violated_delayed(const std::vector<double> &x) const {
    std::vector<int> out;
    if (in_.delayed_rows.empty())
        return out;
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in_, tmp);
    for (int r : in_.delayed_rows) {
        if (!delayed_on_[r] && row_violated(in_, r, tmp.activity[r], feas_tol_))
            out.push_back(r);
    }
    return out;
}

// A candidate x of the node must satisfy the delayed rows and the managed cuts: those it
// violates join the relaxation (delayed rows everywhere, managed cuts in the node's subtree).
// True when any did (the node is solved again).
bool Search::add_lazy_rows(Node &node, const std::vector<double> &x) {
    bool any = false;
    for (int r : violated_delayed(x)) {
        delayed_on_[r] = 1;
        delayed_dirty_ = true;
        any = true;
    }
    for (LocalCut &c : violated_managed(node, x)) {
        node.cuts.push_back(std::move(c));
        any = true;
    }
    return any;
}

// Whether x satisfies every entity of the node (nothing to branch on).
bool Search::is_candidate(const Node &node, const std::vector<double> &x,
                          const std::vector<double> &lb, const std::vector<double> &ub) {
    std::vector<HighsInt> none;
    probing_ = true;
    const bool violated = branch(node, x, lb, ub, 0.0, none, none);
    probing_ = false;
    return !violated;
}

// Whether one of the node's cut rows excludes x.
bool Search::cuts_off(const Node &node, const std::vector<double> &x) const {
    for (const LocalCut &c : node.cuts)
        if (row_violation(c, x) > feas_tol_)
            return true;
    return false;
}

// A candidate of the node rejected by preintsol without a cut that excludes it. The rejection
// says that this point is not a solution, nothing about the rest of the node's region, so the
// node is not pruned as infeasible: it is split on an integer column j its bounds leave free, at
// the candidate's value v, into x_j <= v - 1 and x_j >= v + 1 (explored first) and x_j = v
// (children with an empty range left out). Every child fixes more than the node, so the
// splitting ends; a node whose integer columns are all fixed goes to drop_unresolved.
void Search::split_rejected(const Node &node, const std::vector<double> &x,
                            const std::vector<double> &lb, const std::vector<double> &ub,
                            double value, const std::vector<HighsInt> &colstat,
                            const std::vector<HighsInt> &rowstat) {
    int pick = -1;
    for (int j = 0; j < in_.ncols; ++j) {
        const char t = col_type(in_, j);
        if ((t != 'I' && t != 'B') || std::ceil(lb[j] - int_tol_) >= std::floor(ub[j] + int_tol_))
            continue;
        if (pick < 0 || col_rank_[j] < col_rank_[pick])
            pick = j;
    }
    if (pick < 0) {
        drop_unresolved(node, lb, ub, value);
        return;
    }
    const double v = std::round(x[pick]);
    Branching b;
    if (v - 1 >= std::ceil(lb[pick] - int_tol_))
        b.branches.push_back(BranchChild{{BranchBound{'U', pick, v - 1}}, {}, {}});
    if (v + 1 <= std::floor(ub[pick] + int_tol_))
        b.branches.push_back(BranchChild{{BranchBound{'L', pick, v + 1}}, {}, {}});
    b.branches.push_back(BranchChild{{BranchBound{'B', pick, v}}, {}, {}});
    b.preferred = 0;
    b.id = -1;
    take_branching(node, value, colstat, rowstat, b);
}

// A node that cannot be explored further although its candidate was not accepted: every
// integer column is fixed (or lazy rows kept coming). When every column is fixed, the
// candidate was the node's only point and the node is infeasible. Otherwise other points of
// the node may satisfy the callbacks, but the search has no way to reach them: the node is
// dropped and its bound stays in the search's bound, so that the search claims neither an
// optimum below it nor infeasibility.
void Search::drop_unresolved(const Node &node, const std::vector<double> &lb,
                             const std::vector<double> &ub, double value) {
    bool point = true;
    for (int j = 0; j < in_.ncols && point; ++j)
        point = ub[j] - lb[j] <= feas_tol_;
    if (!point) {
        unresolved_ = std::min(unresolved_, value);
        ++unresolved_nodes_;
    }
    fire_infnode(node, lb, ub);
}

// The user solutions waiting (complete and feasible) are offered as candidates of soltype 2;
// each outcome is reported (0 accepted, 2 rejected or not better than the incumbent).
void Search::offer_user_solutions() {
    if (!hooks_.user_solutions)
        return;
    for (BranchHooks::UserCandidate &u : hooks_.user_solutions()) {
        const std::vector<double> &x = u.x;
        if (int(x.size()) != in_.ncols) {
            if (u.notify && hooks_.usersolnotify && !stop_requested())
                hooks_.usersolnotify(u.name, u.status);
            continue;
        }
        const double value = in_.sense * objective_at(in_, x);
        Node none;
        bool ok = value < best_v_ && violated_delayed(x).empty() &&
                  violated_managed(none, x).empty();
        if (ok) {
            x_ = x;
            SolveOutput tmp;
            tmp.x = x;
            fill_rows(in_, tmp);
            slack_ = tmp.slack;
            dual_.clear();
            redcost_.clear();
            NodeState st = state_of(none, in_.lb, in_.ub);
            st.node = 0;
            st.objval = in_.sense * value;
            ok = offer(st, x, value, 2) == Offer::Accepted;
            keep_search_cuts(st);
        }
        if (u.notify && hooks_.usersolnotify && !stop_requested())
            hooks_.usersolnotify(u.name, ok ? 0 : 2);
    }
}

// The search starts again from the root; the incumbent, the cutoff and the managed cuts stay.
void Search::restart() {
    if (hooks_.computerestart && !stop_requested())
        hooks_.computerestart();
    open_.clear();
    pruned_ = INFINITY;
    unresolved_ = INFINITY;
    unresolved_nodes_ = 0;
    Node root;
    root.id = new_id();
    open_.push_back(std::move(root));
    ++restarts_;
    log("search restarted from the root (restart %d)", restarts_);
}

// The node's vectors over the input's rows from the last node solve.
void Search::node_vectors(const std::vector<double> &x) {
    x_ = x;
    SolveOutput tmp;
    tmp.x = x;
    fill_rows(in_, tmp);
    slack_ = std::move(tmp.slack);
    dual_.assign(row_dual_.begin(), row_dual_.begin() + std::min<size_t>(row_dual_.size(),
                                                                          size_t(in_.nrows)));
    redcost_ = col_dual_;
}

// Loads the node's cuts as the rows after the input's rows.
void Search::sync_cuts(const Node &node) {
    void *h = inst_.get();
    if (loaded_cuts_ == 0 && node.cuts.empty())
        return;
    if (loaded_cuts_ > 0)
        Highs_deleteRowsByRange(h, in_.nrows, in_.nrows + loaded_cuts_ - 1);
    loaded_cuts_ = 0;
    for (const LocalCut &c : node.cuts) {
        double lo = -INFINITY, up = INFINITY;
        if (c.type == 'L' || c.type == 'E')
            up = c.rhs;
        if (c.type == 'G' || c.type == 'E')
            lo = c.rhs;
        Highs_addRow(h, lo, up, HighsInt(c.cols.size()), c.cols.data(), c.vals.data());
        ++loaded_cuts_;
    }
}

// Offers a candidate solution (minimisation value `value`) to preintsol and takes it as the
// incumbent unless rejected.
Offer Search::offer(NodeState &st, const std::vector<double> &x, double value, int soltype) {
    if (hooks_.preintsol) {
        // Only the callbacks know whether it satisfies the lazy constraints they enforce.
        if (stop_requested())
            return Offer::Unjudged;
        double cutoff = in_.sense * value;
        if (hooks_.preintsol(st, soltype, cutoff))
            return Offer::Rejected;
        if (!std::isnan(cutoff))
            user_cutoff_ = in_.sense * cutoff;
    }
    if (shared_) {
        // Another worker may have found a better one meanwhile.
        std::lock_guard<std::mutex> g(shared_->m);
        if (!(value < shared_->best.load()))
            return Offer::Inferior;
        shared_->best = value;
        shared_->best_x = x;
        ++shared_->solutions;
    }
    best_v_ = value;
    best_x_ = x;
    ++solutions_;
    log("new incumbent at node %lld: objective %.10g", static_cast<long long>(nodes_),
        in_.sense * value);
    if (opt_.on_incumbent)
        opt_.on_incumbent(best_x_.data(), in_.sense * value);
    if (hooks_.intsol && !stop_requested())
        hooks_.intsol(st);
    return Offer::Accepted;
}

void Search::fire_infnode(const Node &node, const std::vector<double> &lb,
                          const std::vector<double> &ub) {
    if (!hooks_.infnode || stop_requested())
        return;
    NodeState st = state_of(node, lb, ub);
    hooks_.infnode(st);
}

SolveProgress Search::progress(double elapsed) const {
    SolveProgress p;
    p.origin = kHighsCallbackMipInterrupt;
    p.time = elapsed;
    p.iterations = lp_iters_;
    p.nodes = nodes_;
    p.primal_bound = in_.sense * best_v_;
    p.dual_bound = in_.sense * best_bound();
    p.gap = std::isfinite(best_v_)
                ? std::fabs(best_v_ - best_bound()) / std::max(1e-10, std::fabs(best_v_))
                : INFINITY;
    return p;
}

int Search::miplog() {
    if (!hooks_.miplog || stop_requested())
        return 0;
    return hooks_.miplog(
        progress(std::chrono::duration<double>(Clock::now() - guard_.start).count()));
}

double Search::cutoff() const {
    double c = user_cutoff_;
    if (std::isfinite(best_v_))
        c = std::min(c, best_v_ - std::max(abs_gap_, rel_gap_ * std::fabs(best_v_)));
    return c;
}

double Search::best_bound() const {
    double b = std::min({best_v_, pruned_, unresolved_});
    for (const Node &n : open_)
        b = std::min(b, n.bound);
    return b;
}

Node Search::take_next() {
    // nodeselection 1: depth first until an incumbent exists, then best bound; 2: best bound
    // throughout; 3: depth first throughout.
    size_t k = open_.size() - 1;
    const int rule = opt_.node_selection;
    if (rule != 3 && (rule == 2 || std::isfinite(best_v_)))
        for (size_t i = 0; i < open_.size(); ++i)
            if (open_[i].bound < open_[k].bound ||
                (open_[i].bound == open_[k].bound && open_[i].depth > open_[k].depth))
                k = i;
    Node n = std::move(open_[k]);
    open_[k] = std::move(open_.back());
    open_.pop_back();
    return n;
}

bool Search::limits_reached() {
    if (opt_.stop) {
        const int r = opt_.stop->load(std::memory_order_relaxed);
        if (r != 0)
            stop_reason_ = r;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - guard_.start).count();
    if (!stop_reason_ && opt_.time_limit > 0 && elapsed > opt_.time_limit)
        stop_reason_ = kStopTimeLimit;
    if (!stop_reason_ && shared_ && shared_->stop.load() != 0)
        stop_reason_ = shared_->stop.load();
    const int64_t nodes = shared_ ? shared_->nodes.load() : nodes_;
    if (!stop_reason_ && opt_.node_limit >= 0 && nodes >= opt_.node_limit)
        stop_reason_ = kStopNodeLimit;
    int64_t solutions = solutions_;
    if (shared_) {
        std::lock_guard<std::mutex> g(shared_->m);
        solutions = shared_->solutions;
    }
    if (!stop_reason_ && opt_.solution_limit >= 0 && solutions >= opt_.solution_limit)
        stop_reason_ = kStopSolLimit;
    if (stop_reason_ && shared_) {
        int none = 0;
        shared_->stop.compare_exchange_strong(none, stop_reason_);
        shared_->cv.notify_all();
    }
    if (!stop_reason_ && opt_.on_progress) {
        const int r = opt_.on_progress(progress(elapsed));
        if (r > 0)
            stop_reason_ = r;
    }
    guard_.reason = stop_reason_;
    return stop_reason_ != kStopNone;
}

SolveOutput Search::run() {
    load_directives();
    guard_.opt = &opt_;
    guard_.start = Clock::now();
    quadratic_ = !in_.qval.empty();
    if (opt_.mip_feas_tol > 0)
        int_tol_ = opt_.mip_feas_tol;
    if (opt_.feas_tol > 0)
        feas_tol_ = opt_.feas_tol;
    if (opt_.mip_rel_gap >= 0)
        rel_gap_ = opt_.mip_rel_gap;
    if (opt_.mip_abs_gap >= 0)
        abs_gap_ = opt_.mip_abs_gap;

    SolveOutput out;
    out.optimize_type = kOptimizeMip;
    void *h = inst_.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setStringOptionValue(h, "presolve", "off");
    if (opt_.feas_tol > 0)
        Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", opt_.feas_tol);
    if (opt_.opt_tol > 0)
        Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", opt_.opt_tol);
    BackendModel bm = translate(in_, true);
    if (impossible_bounds(bm)) {
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolInfeasible;
        out.lp_status = kLpInfeas;
        out.mip_status = kMipInfeas;
        return out;
    }
    if (pass(h, in_, bm, false) == kHighsStatusError) {
        out.error = 6;
        out.error_text = "the backend refused the problem data";
        out.solve_status = kSolveFailed;
        out.lp_status = kLpUnsolved;
        return out;
    }
    Highs_setCallback(h, on_lp_event, &guard_);
    Highs_startCallback(h, kHighsCallbackSimplexInterrupt);
    Highs_startCallback(h, kHighsCallbackIpmInterrupt);

    log("Branch-and-bound over %d columns, %d rows, %zu sets, %zu indicators", in_.ncols,
        in_.nrows, in_.sos.size(), in_.indicators.size());
    delayed_on_.assign(in_.nrows, 1);
    for (int r : in_.delayed_rows)
        delayed_on_[r] = 0;
    delayed_dirty_ = !in_.delayed_rows.empty();
    if (worker_ == 0) {
        if (accept_start())
            log("starting solution accepted, objective %.10g", in_.sense * best_v_);
        offer_user_solutions();
        if (shared_) {
            // The other workers start on nodes once the starting solutions are settled.
            std::lock_guard<std::mutex> g(shared_->m);
            shared_->started = true;
            shared_->cv.notify_all();
        }
    }
    if (!shared_)
        open_.push_back(Node());
    std::vector<double> lb, ub, x;
    std::vector<HighsInt> colstat, rowstat;
    // Rounds of a node changed by its hooks (each solves it again), and rounds adding lazy
    // rows (delayed rows, managed cuts, cuts of a rejected candidate) to it.
    constexpr int kMaxRounds = 50;
    constexpr int kMaxLazyRounds = 5000;
    while (!open_.empty() || (shared_ && fetch_shared())) {
        if (limits_reached())
            break;
        if (shared_)
            best_v_ = std::min(best_v_, shared_->best.load());
        if (hooks_.restart_requested && hooks_.restart_requested())
            restart();
        if (worker_ == 0)
            offer_user_solutions();  // solutions added by callbacks meanwhile
        Node node = take_next();
        stored_.clear();
        if (node.bound >= cutoff()) {
            pruned_ = std::min(pruned_, node.bound);
            if (hooks_.nodecutoff && !stop_requested())
                hooks_.nodecutoff(node.id);
            continue;
        }
        ++nodes_;
        if (shared_)
            ++shared_->nodes;
        x_.clear();
        slack_.clear();
        dual_.clear();
        redcost_.clear();
        if (!node_bounds(node, lb, ub)) {
            if (node.depth == 0)
                root_status_ = kLpInfeas;
            fire_infnode(node, lb, ub);
            continue;
        }
        if (hooks_.prenode && !stop_requested()) {
            NodeState st = state_of(node, lb, ub);
            const bool prune = hooks_.prenode(st);
            if (apply_requests(node, st, lb, ub) && !node_bounds(node, lb, ub)) {
                fire_infnode(node, lb, ub);
                continue;
            }
            if (prune) {
                fire_infnode(node, lb, ub);
                continue;
            }
        }
        double value = 0.0;
        LpResult r = LpResult::Failed;
        bool pruned = false;
        NodeEnd end = NodeEnd::Branch;
        int cut_rounds = 0, hook_rounds = 0, lazy_rounds = 0;
        // After kMaxRounds rounds changed by the hooks, their last changes are still taken into
        // the node and its relaxation solved again, without further cut rounds or optnode.
        bool hooks_done = false;
        for (int round = 0;; ++round) {
            r = solve_node(node, lb, ub, value, x, colstat, rowstat);
            if (node.depth == 0 && round == 0) {
                root_status_ = r == LpResult::Optimal      ? kLpOptimal
                               : r == LpResult::Infeasible ? kLpInfeas
                               : r == LpResult::Unbounded  ? kLpUnbounded
                                                           : kLpUnfinished;
                root_value_ = in_.sense * value;
            }
            if (r != LpResult::Optimal)
                break;
            if (round == 0)
                record_pseudo_cost(node, value);
            node_vectors(x);
            NodeState st = state_of(node, lb, ub);
            st.objval = in_.sense * value;
            if (round == 0 && hooks_.nodelpsolved && !stop_requested())
                hooks_.nodelpsolved(st);
            bool changed = false;
            if (!hooks_done && cut_rounds < kMaxRounds && !stop_requested()) {
                changed = cut_round(node, st, lb, ub);
                if (changed)
                    ++cut_rounds;
            }
            if (stop_reason_ != kStopNone)
                break;
            if (!hooks_done && !changed && hooks_.optnode && !stop_requested()) {
                if (hooks_.optnode(st)) {
                    apply_requests(node, st, lb, ub);  // branchings handed over are dropped
                    pruned = true;
                    break;
                }
            }
            changed = apply_requests(node, st, lb, ub) || changed;
            if (changed) {
                if (!node_bounds(node, lb, ub)) {
                    r = LpResult::Infeasible;
                    break;
                }
                if (++hook_rounds >= kMaxRounds)
                    hooks_done = true;
                continue;
            }
            // x is the relaxation's final point. Unless it leaves an entity to branch on (or a
            // branching was handed over), it is a candidate: it must satisfy the delayed rows
            // and managed cuts (those it violates join the relaxation: delayed rows
            // everywhere, managed cuts in the node's subtree), then it goes to preintsol.
            if (!stored_.empty() || !is_candidate(node, x, lb, ub))
                break;
            if (add_lazy_rows(node, x)) {
                if (++lazy_rounds < kMaxLazyRounds)
                    continue;
                end = NodeEnd::Unresolved;
                break;
            }
            if (value >= cutoff())
                break;  // cut off below
            NodeState cand = state_of(node, lb, ub);
            cand.objval = in_.sense * value;
            const Offer o = offer(cand, x, value, 0);
            if (o != Offer::Rejected) {
                end = o == Offer::Accepted   ? NodeEnd::Accepted
                      : o == Offer::Inferior ? NodeEnd::Inferior
                                             : NodeEnd::Stopped;
                break;
            }
            // Rejected. The cuts its callbacks added (node cuts for the subtree, managed cuts
            // for the subtree or everywhere) take effect at once: when they cut x off, the
            // node is solved again with them, the cut rounds and optnode included.
            apply_requests(node, cand, lb, ub);
            if (stop_requested()) {
                end = NodeEnd::Stopped;
                break;
            }
            if (cuts_off(node, x) || add_lazy_rows(node, x)) {
                if (++lazy_rounds < kMaxLazyRounds)
                    continue;
                end = NodeEnd::Unresolved;
                break;
            }
            end = NodeEnd::Rejected;
            break;
        }
        if (end == NodeEnd::Stopped) {
            --nodes_;
            open_.push_back(std::move(node));  // unfinished: the loop's stop check ends it
            continue;
        }
        if (stop_reason_ != kStopNone && r == LpResult::Optimal) {
            --nodes_;
            open_.push_back(std::move(node));  // unfinished: its bound still counts
            break;
        }
        if (r == LpResult::Stopped) {
            stop_reason_ = guard_.reason != kStopNone ? guard_.reason : kStopUser;
            --nodes_;
            open_.push_back(std::move(node));  // unfinished: its bound still counts
            break;
        }
        if (r == LpResult::Unbounded) {
            if (split_unbounded(node, lb, ub))
                continue;
            // Every indicator row and set is decided: the node is unbounded exactly when it
            // has a feasible point.
            const int feasible = node_feasible(lb, ub);
            if (feasible > 0) {
                root_unbounded_ = true;
                break;
            }
            if (feasible < 0) {
                --nodes_;
                open_.push_back(std::move(node));
                break;
            }
            fire_infnode(node, lb, ub);
            continue;
        }
        if (r == LpResult::Failed)
            ++failures_;
        if (r != LpResult::Optimal || pruned) {
            fire_infnode(node, lb, ub);
            continue;
        }
        // An accepted candidate is the best point of its node; one no better than another
        // worker's incumbent leaves nothing better there either.
        if (end != NodeEnd::Accepted && end != NodeEnd::Inferior && value >= cutoff()) {
            pruned_ = std::min(pruned_, value);
            if (hooks_.nodecutoff && !stop_requested())
                hooks_.nodecutoff(node.id);
            continue;
        }
        if (end == NodeEnd::Rejected)
            split_rejected(node, x, lb, ub, value, colstat, rowstat);
        else if (end == NodeEnd::Unresolved)
            drop_unresolved(node, lb, ub, value);
        else if (end == NodeEnd::Branch && !branch(node, x, lb, ub, value, colstat, rowstat))
            drop_unresolved(node, lb, ub, value);  // (not reached: a candidate ends otherwise)
        if (shared_)
            donate();
        if (nodes_ % 100 == 0) {
            log("nodes %lld, open %zu, incumbent %.10g, bound %.10g",
                static_cast<long long>(nodes_), open_.size(), in_.sense * best_v_,
                in_.sense * best_bound());
            if (miplog() != 0) {
                stop_reason_ = kStopUser;
                break;
            }
        }
    }
    // The last nodes since the previous report (the caller's every-100-nodes events); the
    // search is over, so an answer asking to stop changes nothing.
    if (stop_reason_ == kStopNone && opt_.on_progress)
        opt_.on_progress(progress(std::chrono::duration<double>(Clock::now() - guard_.start)
                                      .count()));
    if (stop_reason_ == kStopNone && miplog() != 0)
        stop_reason_ = kStopUser;
    if (shared_) {
        end_worker();
        return out;
    }
    return finish(std::move(out));
}

// A worker without open nodes waits for one from the others; false when none is left
// anywhere (every worker waits) or the search stops.
bool Search::fetch_shared() {
    Shared &sh = *shared_;
    std::unique_lock<std::mutex> lk(sh.m);
    sh.worker_bound[worker_] = INFINITY;
    ++sh.idle;
    for (;;) {
        if (sh.stop.load() != 0 || sh.done || (opt_.stop && opt_.stop->load() != 0))
            break;
        if (!sh.queue.empty() && (sh.started || worker_ == 0)) {
            open_.push_back(std::move(sh.queue.back()));
            sh.queue.pop_back();
            sh.worker_bound[worker_] = open_.back().bound;
            --sh.idle;
            return true;
        }
        if (sh.idle >= sh.workers) {
            sh.done = true;
            sh.cv.notify_all();
            break;
        }
        sh.cv.wait_for(lk, std::chrono::milliseconds(20));
    }
    --sh.idle;
    return false;
}

// Hands an open node to a waiting worker (the shallowest: the largest subtree).
void Search::donate() {
    Shared &sh = *shared_;
    std::lock_guard<std::mutex> g(sh.m);
    double low = INFINITY;
    for (const Node &n : open_)
        low = std::min(low, n.bound);
    sh.worker_bound[worker_] = low;
    if (sh.idle == 0 || open_.size() < 2 || !sh.queue.empty())
        return;
    size_t k = 0;
    for (size_t i = 1; i < open_.size(); ++i)
        if (open_[i].depth < open_[k].depth)
            k = i;
    sh.queue.push_back(std::move(open_[k]));
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(k));
    sh.cv.notify_one();
}

// A worker's share of the outcome.
void Search::end_worker() {
    Shared &sh = *shared_;
    std::lock_guard<std::mutex> g(sh.m);
    sh.lp_iters += lp_iters_;
    sh.failures += failures_;
    sh.pruned = std::min(sh.pruned, pruned_);
    sh.unresolved = std::min(sh.unresolved, unresolved_);
    sh.unresolved_nodes += unresolved_nodes_;
    for (const Node &n : open_)
        sh.open_bound = std::min(sh.open_bound, n.bound);
    if (root_status_ != kLpUnstarted) {
        sh.root_status = root_status_;
        sh.root_value = root_value_;
    }
    if (root_unbounded_) {
        sh.unbounded = true;
        int none = 0;
        sh.stop.compare_exchange_strong(none, kStopUser);
    }
    if (stop_reason_ != kStopNone) {
        int none = 0;
        sh.stop.compare_exchange_strong(none, stop_reason_);
    }
    sh.worker_bound[worker_] = INFINITY;
    sh.cv.notify_all();
}

SolveOutput Search::summary(Shared &sh, Clock::time_point start) {
    guard_.start = start;
    nodes_ = sh.nodes.load();
    lp_iters_ = sh.lp_iters;
    failures_ = sh.failures;
    solutions_ = sh.solutions;
    best_v_ = sh.best.load();
    best_x_ = sh.best_x;
    pruned_ = sh.pruned;
    unresolved_ = sh.unresolved;
    unresolved_nodes_ = sh.unresolved_nodes;
    root_status_ = sh.root_status;
    root_value_ = sh.root_value;
    root_unbounded_ = sh.unbounded;
    double open = sh.open_bound;
    for (const Node &n : sh.queue)
        open = std::min(open, n.bound);
    if (std::isfinite(open) || open == -INFINITY) {
        Node rest;
        rest.bound = open;
        open_.push_back(std::move(rest));  // counts for the bound only
    }
    if (root_unbounded_)
        stop_reason_ = kStopNone;
    else if (sh.stop.load() != 0)
        stop_reason_ = sh.stop.load();
    SolveOutput out;
    out.optimize_type = kOptimizeMip;
    return finish(std::move(out));
}

SolveOutput Search::finish(SolveOutput out) {
    out.nodes = nodes_;
    out.simplex_iterations = lp_iters_;
    out.mip_solutions = solutions_;
    out.lp_status = root_status_ == kLpUnstarted ? kLpUnfinished : root_status_;
    out.lp_objval = root_status_ == kLpOptimal ? root_value_ : 0.0;
    out.solve_time = std::chrono::duration<double>(Clock::now() - guard_.start).count();

    if (root_unbounded_) {
        // A node with every indicator row and set decided has a feasible point and an
        // unbounded relaxation.
        out.solve_status = kSolveCompleted;
        out.sol_status = kSolUnbounded;
        out.mip_status = kMipUnbounded;
        out.lp_status = kLpUnbounded;
        log("branch-and-bound: the problem is unbounded");
        return out;
    }

    const bool have = std::isfinite(best_v_);
    if (have) {
        out.has_x = true;
        out.x = best_x_;
        fill_rows(in_, out);
        out.objval = objective_at(in_, out.x);
    }
    const double bound = best_bound();
    out.best_bound = std::isfinite(bound) ? in_.sense * bound : -in_.sense * kInf;
    out.mip_gap = have ? std::fabs(best_v_ - bound) / std::max(1e-10, std::fabs(best_v_)) : kInf;
    if (stop_reason_ != kStopNone) {
        out.solve_status = kSolveStopped;
        out.stop_reason = stop_reason_;
        out.sol_status = have ? kSolFeasible : kSolNotFound;
        out.mip_status = have                            ? kMipSolution
                         : root_status_ != kLpOptimal    ? kMipLpNotOptimal
                         : nodes_ <= 1                   ? kMipLpOptimal
                                                         : kMipNoSolFound;
        out.presolved = opt_.presolve;
    } else if (unresolved_nodes_ > 0 &&
               (!have || unresolved_ < best_v_ - std::max(abs_gap_, rel_gap_ * std::fabs(best_v_)))) {
        // Nodes dropped unresolved (drop_unresolved) below the incumbent, or without one: the
        // search is over, but neither optimality nor infeasibility is shown.
        out.solve_status = kSolveCompleted;
        out.sol_status = have ? kSolFeasible : kSolNotFound;
        out.mip_status = have ? kMipSolution : kMipNoSolFound;
    } else {
        out.solve_status = kSolveCompleted;
        out.sol_status = have ? kSolOptimal : kSolInfeasible;
        out.mip_status = have ? kMipOptimal : kMipInfeas;
    }
    if (failures_ > 0 && opt_.log && opt_.output)
        opt_.log(3, "branch-and-bound: some node relaxations could not be solved");
    if (unresolved_nodes_ > 0 && opt_.log && opt_.output)
        opt_.log(3, fmt("branch-and-bound: %lld nodes were given up: their candidates were "
                        "rejected without a cut that excludes them and no integer column is "
                        "left to branch on",
                        static_cast<long long>(unresolved_nodes_))
                        .c_str());
    log("branch-and-bound finished: %lld nodes, objective %.10g, bound %.10g",
        static_cast<long long>(nodes_), have ? out.objval : 0.0, out.best_bound);
    return out;
}

}  // namespace

SolveOutput branch_and_bound(const SolveInput &in, const SolveOptions &opt,
                             const BranchHooks &hooks) {
    if (!opt.parallel || opt.parallel->workers < 2)
        return Search(in, opt, hooks).run();

    // Worker mode: each worker runs the node loop on its own thread with its own backend
    // instance, hooks and stop request; nodes move between workers through the shared queue;
    // this thread keeps the operation's periodic checks (progress, stop requests).
    const ParallelSetup &par = *opt.parallel;
    const int n = par.workers;
    const Clock::time_point start = Clock::now();
    Shared sh;
    sh.workers = n;
    sh.worker_bound.assign(n, INFINITY);
    sh.queue.push_back(Node());  // the root
    std::vector<BranchHooks> hooks_of(n);
    std::vector<SolveOptions> opts(n, opt);
    for (int k = 0; k < n; ++k) {
        hooks_of[k] = par.make_hooks(k);
        SolveOptions &w = opts[k];
        w.parallel = nullptr;
        w.on_progress = nullptr;
        w.on_incumbent = nullptr;
        w.output = false;
        w.threads = 1;
        w.stop = par.stop_of(k);
    }
    std::vector<SolveOutput> outs(n);
    std::vector<std::exception_ptr> errors(n);
    std::atomic<int> running{n};
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k)
        threads.emplace_back([&, k] {
            try {
                par.begin(k);
                outs[k] = Search(in, opts[k], hooks_of[k], &sh, k).run();
            } catch (...) {
                errors[k] = std::current_exception();
                int none = 0;
                sh.stop.compare_exchange_strong(none, kStopCallbackFailure);
            }
            try {
                par.end(k);
            } catch (...) {
            }
            {
                std::lock_guard<std::mutex> g(sh.m);
                --running;
                // A worker that ends (also early, by a failure) no longer takes nodes: the
                // others must not wait for it.
                --sh.workers;
                sh.started = true;
                sh.cv.notify_all();
            }
        });
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(sh.m);
            sh.cv.wait_for(lk, std::chrono::milliseconds(20));
            if (running.load() == 0)
                break;
        }
        if (opt.stop && opt.stop->load() != 0) {
            int none = 0;
            sh.stop.compare_exchange_strong(none, opt.stop->load());
        }
        for (int k = 0; k < n; ++k)
            if (const std::atomic<int> *s = par.stop_of(k); s && s->load() != 0) {
                int none = 0;
                sh.stop.compare_exchange_strong(none, s->load());
            }
        if (opt.on_progress && sh.stop.load() == 0) {
            SolveProgress p;
            p.origin = kHighsCallbackMipInterrupt;
            p.time = std::chrono::duration<double>(Clock::now() - start).count();
            p.nodes = sh.nodes.load();
            double bound = sh.best.load();
            {
                std::lock_guard<std::mutex> g(sh.m);
                p.iterations = sh.lp_iters;
                for (double b : sh.worker_bound)
                    bound = std::min(bound, b);
                for (const Node &q : sh.queue)
                    bound = std::min(bound, q.bound);
            }
            const double best = sh.best.load();
            p.primal_bound = in.sense * best;
            p.dual_bound = in.sense * bound;
            p.gap = std::isfinite(best)
                        ? std::fabs(best - bound) / std::max(1e-10, std::fabs(best))
                        : INFINITY;
            if (const int r = opt.on_progress(p); r > 0) {
                int none = 0;
                sh.stop.compare_exchange_strong(none, r);
            }
        }
    }
    for (std::thread &t : threads)
        t.join();
    for (const std::exception_ptr &e : errors)
        if (e)
            std::rethrow_exception(e);
    for (const SolveOutput &o : outs)
        if (o.error != 0 || o.solve_status != kSolveUnstarted)
            return o;  // a worker could not set up its backend, or the bounds are impossible
    BranchHooks none;
    return Search(in, opt, none).summary(sh, start);
}

}  // namespace krvn
