// The branch-and-cut search over continuous relaxations solved by the backend (see
// solve/branch_bound.h for what it does). One Search runs the node loop of one thread; its
// parts live in the files of this folder, one idea per file:
//   node_lp.cpp        the node relaxation in the backend (bounds, solve, vectors)
//   cut_rows.cpp       the node's cut rows in the backend and its starting basis
//   propagation.cpp    bound tightening over the rows at every node
//   branch_choice.cpp  the entity branched on (integrality, semi-continuity, sets, indicators)
//   children.cpp       the children of a branching
//   pseudo_costs.cpp   pseudo costs of integer branchings
//   strong_branching.cpp  reliability branching
//   reduced_cost.cpp   reduced-cost fixing against the cutoff
//   node_queue.cpp     the open nodes, the bound, the cutoff, restarts
//   open_nodes.cpp     the open nodes' orders by bound and estimate
//   node_requests.cpp  bound changes, cuts and branchings the node callbacks ask for, cut rounds
//   lazy_rows.cpp      delayed rows and managed cuts a candidate must satisfy
//   candidates.cpp     candidate solutions: starts, user solutions, offers to preintsol
//   run_loop.cpp       the node loop, limits and progress reports
//   worker_share.cpp   a worker's part in a parallel search
//   outcome.cpp        the search's result
//   extras.cpp         root work, node heuristics, heuristic candidates, global cuts
//   relaxation_dive.cpp  dives in the search's own relaxation (lazy constraints)
//   root_rejections.cpp  the root's rejected points' cuts (lazy constraints)
//   early_points.cpp   a first incumbent before the root and the heuristics
//   probes.cpp         heuristic points judged at nodes of their own (rows of the callbacks)
//   parallel.cpp       the entry: one search, or workers on threads
#pragma once

#include "solve/backend_model.h"
#include "solve/highs_instance.h"
#include "solve/mip/basics.h"
#include "solve/mip/diving.h"
#include "solve/mip/heuristic_plan.h"
#include "solve/mip/open_nodes.h"
#include "solve/mip/propagation.h"
#include "solve/mip/pseudo_costs.h"
#include "solve/mip/shared.h"
#include "solve/mip_gap.h"

namespace krvn::mip {

// Stop checks inside node solves: the stop request, the time limit and the caller's plain
// progress checks (kProgressCheck: the caller's clock, not a MIP event).
struct LpGuard {
    const SolveOptions *opt = nullptr;
    Clock::time_point start;
    int reason = kStopNone;
    std::exception_ptr hook_error;  // thrown by the progress hook, rethrown after the solve
};

void on_lp_event(int type, const char *, const HighsCallbackDataOut *, HighsCallbackDataIn *in,
                 void *user);

class Search {
public:
    Search(const SolveInput &in, const SolveOptions &opt, const BranchHooks &hooks,
           Shared *shared = nullptr, int worker = 0)
        : in_(in),
          opt_(opt),
          hooks_(hooks),
          shared_(shared),
          worker_(worker),
          integral_objective_(objective_takes_integer_steps(in)),
          user_cutoff_(opt.mip_cutoff)
    {
    }
    SolveOutput run();
    // The summary of a parallel search (its workers have ended).
    SolveOutput summary(Shared &sh, Clock::time_point start);

private:
    bool stop_requested() const
    {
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
    bool cuts_skipped_ = false;  // cutround asked to skip the node's last cut round
    void restart();
    void node_vectors(const std::vector<double> &x);
    // Loads the node's cut rows and its starting basis (cut_rows.cpp).
    void load_node_rows(const Node &node);
    bool recorded_basis(const Node &node, std::vector<HighsInt> &cs,
                        std::vector<HighsInt> &rs) const;
    // The node whose final basis the backend holds (0: none, or changed since). Work that
    // solves other relaxations in inst_ sets it to 0 (strong branching restores the node's).
    int64_t loaded_basis_ = 0;
    // any_better: taken when better than the incumbent at all (starts, user solutions,
    // HiGHS's solutions), else only below the cutoff (candidates of nodes and heuristics); in
    // worker mode checked again against the whole search's incumbent as it is taken.
    Offer offer(NodeState &st, const std::vector<double> &x, double value, int soltype,
                bool any_better = false);
    void fire_infnode(const Node &node, const std::vector<double> &lb,
                      const std::vector<double> &ub);
    int miplog();
    SolveProgress progress(double elapsed) const;  // the search's state as a MIP report
    // The report to the caller's progress hook (its answer), whose bound the tally takes first:
    // the events the hook raises (gapnotify) show their callbacks the state they report.
    int report_progress(double elapsed);
    // The search's state in the caller's tally (SolveOptions::tally) at `node` (its bound, and
    // its relaxation's objective `value`, minimisation form, once solved).
    void publish(const Node &node, double value = NAN);
    int64_t published_iters_ = 0;  // lp_iters_ already added to the tally
    int64_t open_count() const;    // open nodes (in worker mode: the whole search's)
    bool node_bounds(const Node &node, std::vector<double> &lb, std::vector<double> &ub,
                     bool tightened = true);
    bool tighten(const Node &node, std::vector<double> &lb, std::vector<double> &ub);
    bool indicator_active(size_t k, const std::vector<double> &lb,
                          const std::vector<double> &ub) const;
    // The column bounds [lb, ub] (one column's, or all) loaded into the backend as the
    // relaxation sees them (node_lp.cpp).
    void load_column_bound(int j, double lb, double ub);
    void load_column_bounds(const std::vector<double> &lb, const std::vector<double> &ub);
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
    // The node once more, from the basis of its last solve: its bounds have changed since
    // (children.cpp).
    void solve_again(const Node &node, double bound, const std::vector<HighsInt> &colstat,
                     const std::vector<HighsInt> &rowstat);
    void push_children(const Node &node, double value, const std::vector<HighsInt> &colstat,
                       const std::vector<HighsInt> &rowstat, const std::vector<Change> &first,
                       const std::vector<Change> &second, bool first_feasible,
                       bool second_feasible);
    bool split_set(const std::function<bool(int)> &nonzero, const std::vector<double> &lb,
                   const std::vector<double> &ub, std::vector<Change> &left,
                   std::vector<Change> &right, bool &left_ok, bool &right_ok,
                   int *chosen = nullptr) const;
    void load_directives();
    void split_at(const Sos &s, int r, const std::vector<double> &lb, const std::vector<double> &ub,
                  std::vector<Change> &left, std::vector<Change> &right, bool &left_ok,
                  bool &right_ok) const;
    bool split_unbounded(const Node &node, const std::vector<double> &lb,
                         const std::vector<double> &ub);
    int node_feasible(const std::vector<double> &lb, const std::vector<double> &ub);
    bool branch(const Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                const std::vector<double> &ub, double value, std::vector<HighsInt> &colstat,
                std::vector<HighsInt> &rowstat);
    bool accept_start();
    bool satisfies_model(const std::vector<double> &x, std::vector<double> &slack);
    bool limits_reached();
    Node take_next();
    Node take_next_shared();
    bool plunges(const Node &last, double low) const;  // whether to go on into `last`
    // Worker mode: Shared::solutions when this worker last took the incumbent's point.
    int64_t solutions_seen_ = 0;
    void take_shared_incumbent();
    // The value a node or candidate must lie below: the caller's cutoff (at its threshold) or
    // the incumbent's (less the gaps), the lower.
    double cutoff() const;
    // Below which a point improves on the incumbent: by the gap tolerances, and by a whole
    // step where the objective takes integer steps (the cutoff without the caller's).
    double improving_limit() const;
    // A bound b of a node as the least objective value its integer points can take: with an
    // objective of integer steps, the next value of the incumbent's lattice at or above b.
    double lattice_bound(double b) const;
    double best_bound() const;
    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    SolveOutput finish(SolveOutput out);

    const SolveInput &in_;
    const SolveOptions &opt_;
    const BranchHooks &hooks_;
    Shared *shared_;
    int worker_;
    HighsInstance inst_;
    Propagator prop_;
    LpGuard guard_;
    bool quadratic_ = false;
    double int_tol_ = 1e-6, feas_tol_ = 1e-6;
    const MipGap gap_{opt_};  // miprelstop, mipabsstop
    // Branching directives: rank (the priority, kUndirected without a directive) and
    // preferred direction of every column and set.
    std::vector<int64_t> col_rank_, set_rank_;
    std::vector<char> col_dir_, set_dir_;
    OpenNodes open_;
    std::vector<double> best_x_;
    double best_v_ = INFINITY;  // incumbent, minimisation form
    double pruned_ = INFINITY;  // lowest bound of a node cut off within the gap tolerance
    // A bound on every point better than the incumbent (minimisation form), from the root
    // harvest's bound: a node whose relaxation lies below it still ends once it reaches the
    // cutoff.
    double floor_ = -INFINITY;
    // floor_, or the whole search's when a worker's harvest found a higher one.
    double floor() const;
    // Every feasible objective value differs from another by an integer (integer columns with
    // integer costs only, no quadratic part): a node must promise a whole step to be kept.
    bool integral_objective_ = false;
    // Lowest bound of the nodes dropped unresolved (drop_unresolved), and their number.
    double unresolved_ = INFINITY;
    int64_t unresolved_nodes_ = 0;
    // The caller's cutoff (the options' at first, then preintsol's), minimisation form; in
    // worker mode the whole search's (Shared::user_cutoff).
    double user_cutoff_ = INFINITY;
    double user_cutoff() const { return shared_ ? shared_->user_cutoff.load() : user_cutoff_; }
    int64_t next_id_ = 1;
    std::vector<LocalCut> loaded_local_;  // node cut rows currently in the backend model
    int loaded_global_ = 0;              // global cut rows in the backend model (before the node's)
    std::vector<LocalCut> global_cuts_;  // global cuts (in Shared::global_cuts in worker mode)
    std::vector<LocalCut> new_global_cuts();          // those not yet loaded
    bool probing_ = false;                            // branch() only tells whether x is a solution
    std::vector<double> x_, slack_, dual_, redcost_;  // the current node's vectors
    std::vector<Branching> stored_;                   // branchings handed over for the current node
    int restarts_ = 0;
    std::vector<char> delayed_on_;  // per row: a delayed row that has joined the relaxation
    bool delayed_dirty_ = true;     // delayed rows' bounds to be set in the backend
    std::vector<LocalCut> violated_managed(const Node &node, const std::vector<double> &x);
    void keep_search_cuts(NodeState &st);
    bool any_search_cuts();
    // Cuts the callbacks added at a candidate of no node (a user solution): managed cuts of
    // every node explored after (in Shared::search_cuts in worker mode).
    std::vector<LocalCut> search_cuts_;
    double row_violation(const LocalCut &c, const std::vector<double> &x) const;
    std::vector<int> violated_delayed(const std::vector<double> &x) const;
    bool add_lazy_rows(Node &node, const std::vector<double> &x);
    bool is_candidate(const Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                      const std::vector<double> &ub);
    bool cuts_off(const Node &node, const std::vector<double> &x) const;
    bool excludes(const Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                  const std::vector<double> &ub) const;
    void split_rejected(const Node &node, const std::vector<double> &x,
                        const std::vector<double> &lb, const std::vector<double> &ub, double value,
                        const std::vector<HighsInt> &colstat, const std::vector<HighsInt> &rowstat);
    void drop_unresolved(const Node &node, const std::vector<double> &lb,
                         const std::vector<double> &ub, double value);
    void offer_user_solutions();
    // Pseudo costs: objective gain per unit of change, summed, and the number of observations.
    PseudoCosts pc_;
    PcTag pc_tag_;
    int reliable_ =
        0;  // observations per direction that make pseudo costs trusted (0: not yet set)
    double pseudo_score(int j, double frac) const;
    // held: the backend holds the node's final basis (colstat, rowstat) as its solve left it.
    StrongChoice reliable_pick(const std::vector<Candidate> &cands, const std::vector<double> &lb,
                               const std::vector<double> &ub, double value,
                               const std::vector<HighsInt> &colstat,
                               const std::vector<HighsInt> &rowstat, bool held,
                               std::vector<Change> &fixed);
    double estimate_ = 0.0;  // estimated gain to a solution below the node being branched
    // Reduced-cost fixing (reduced_cost.cpp): the node's bounds from its relaxation's reduced
    // costs against the cutoff; and the root's reduced costs for every node.
    void reduced_cost_fixing(Node &node, std::vector<double> &lb, std::vector<double> &ub,
                             const std::vector<double> &x, double value);
    void root_fixing(std::vector<double> &lb, std::vector<double> &ub);
    double root_lp_ = INFINITY;
    std::vector<double> root_rc_, root_lb_, root_ub_;
    // Node selection (node_queue.cpp): the node branched last, for plunging.
    int64_t last_branched_ = 0;
    int64_t picks_ = 0;
    void record_pseudo_cost(const Node &node, double value);
    void observe(int j, int up, double gain_per_unit);
    void take_shared_pseudo_costs();
    void take_shared_root();
    std::vector<double> row_dual_, col_dual_;  // backend duals of the last node solve
    int64_t nodes_ = 0, lp_iters_ = 0, solutions_ = 0;
    int stop_reason_ = kStopNone;
    int root_status_ = kLpUnstarted;
    double root_value_ = 0.0;
    bool root_unbounded_ = false;
    int64_t failures_ = 0;

public:
    // Where further root and node work plugs in (extras.cpp). after_root_lp runs once the
    // root's relaxation is solved (before its callbacks); it may add global cuts and solve the
    // relaxation again (the result is the root's relaxation from then on). node_heuristics
    // runs at a node whose final relaxation leaves an entity to branch on, before the bound
    // check, and may offer candidates.
    LpResult after_root_lp(Node &node, const std::vector<double> &lb, const std::vector<double> &ub,
                           double &value, std::vector<double> &x, std::vector<HighsInt> &colstat,
                           std::vector<HighsInt> &rowstat);
    void node_heuristics(const Node &node, const std::vector<double> &x,
                         const std::vector<double> &lb, const std::vector<double> &ub,
                         double value);
    // A heuristic's candidate over the input's columns (soltype 1): it must satisfy the
    // columns' bounds, the rows, the entities, the delayed rows and the managed cuts, be
    // better than the incumbent, and pass preintsol (the user's lazy constraints). Better means
    // below the cutoff; with any_better below the incumbent at all (HiGHS's solutions: the
    // bound HiGHS leaves holds once the search holds its best one).
    Offer offer_candidate(const std::vector<double> &x, bool any_better = false);
    // Cuts valid for the whole problem: rows of every node's relaxation from the next solve on.
    void add_global_cuts(std::vector<LocalCut> cuts);
    // The node whose heuristics run now (offer_candidate's probes lie inside it when they
    // can); empty outside the node loop.
    struct HeuristicSite {
        const Node *node = nullptr;
        const std::vector<double> *lb = nullptr, *ub = nullptr;
    };
    struct SiteScope {
        Search &s;
        SiteScope(Search &search, const Node &node, const std::vector<double> &lb,
                  const std::vector<double> &ub)
            : s(search)
        {
            s.site_ = HeuristicSite{&node, &lb, &ub};
        }
        ~SiteScope() { s.site_ = HeuristicSite(); }
    };

private:
    // Heuristic points judged at nodes of their own (probes.cpp): whether they must be, the
    // probes waiting (explored before the open nodes), and taking the next.
    bool probes_judge_candidates() const;
    void queue_probe(const std::vector<double> &x, double value);
    Node take_probe();
    std::vector<Node> probes_;
    HeuristicSite site_;
    HeuristicPlan plan_;  // root harvest and primal heuristics (extras.cpp)
    bool heuristics_apply();
    double heuristic_budget() const;
    int harvest(double value);
    int take_harvest_cuts(std::vector<LocalCut> cuts);
    void take_harvest_bound(double bound, const LocalCut &obj);
    // Harvest cuts and bounds that hold only for points better than a solution HiGHS had found
    // (needed, minimisation form): kept until the search holds an incumbent at least as good
    // (where the callbacks may add rows, HiGHS's solutions wait for them at probes).
    struct PendingHarvest {
        double needed = INFINITY;
        std::vector<LocalCut> cuts;
        bool has_bound = false;
        LocalCut objective;
        double bound = 0.0;  // problem's sense
    };
    std::vector<PendingHarvest> pending_;
    void release_pending();
    // Whether preintsol judges candidates (lazy constraints the callbacks enforce).
    bool candidates_judged() const;
    // A dive in the search's own relaxation from the node's point x0 within [lb, ub]
    // (relaxation_dive.cpp); its candidate, when accepted, is the incumbent. With `near`, in
    // its neighbourhood: the integer columns where near and x0 agree stay at their values.
    DiveResult relaxation_dive(const std::vector<double> &x0, const std::vector<double> &lb,
                               const std::vector<double> &ub, int64_t iteration_limit,
                               const std::vector<double> *near = nullptr);
    bool root_gomory(const Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                     const std::vector<double> &ub, double value, std::vector<HighsInt> &rowstat);
    // A root about to be branched on whose candidates preintsol judges: its heuristics first,
    // then the cuts of the points they had rejected (root_rejections.cpp). True when the root
    // took cuts and is to be solved again.
    bool root_rejections(Node &node, const std::vector<double> &x, const std::vector<double> &lb,
                         const std::vector<double> &ub, double value);
    int root_passes_ = 0;
    // final: the rounds are over (else the cuts that stay remain the rounds').
    void retire_slack_gomory(std::vector<HighsInt> &rowstat, bool final);
    // A root round's cuts join the global cuts as the rounds' own.
    void add_round_cuts(std::vector<LocalCut> cuts, std::vector<HighsInt> &rowstat);
    int gomory_rounds_ = 0;
    bool gomory_dry_ = false;  // a round gave no Gomory cut: the rounds after look for none
    bool gomory_done_ = false;
    std::vector<int> gomory_rows_;       // global cuts of the root's Gomory rounds (their indices)
    std::vector<double> gomory_values_;  // the root's value at each round
    // Another point of the root's optimal face (root_face_point.cpp): the backend keeps the
    // basis of the root's point. False when the backend did not solve it (it is then solved at
    // the root's point again).
    bool root_face_point(unsigned salt, std::vector<double> &x2);
    // The backend's run of the relaxation it holds, its iterations counted (node_lp.cpp).
    int run_counted();
    int face_points_ = 0;  // the root's stalls met with cuts at another point of its face
    // The first incumbent early (early_points.cpp): points of the column bounds before the
    // root; a small model's rounded node points while it waits for its heuristics.
    void bound_point_heuristic();
    void early_rounding(const std::vector<double> &x, const std::vector<double> &lb,
                        const std::vector<double> &ub);
};

}  // namespace krvn::mip
