// Where further root and node work plugs in: the root after its first relaxation, heuristics
// at the nodes, candidates found by them, cuts valid for the whole problem.

#include "solve/columns.h"
#include "solve/mip/cover_cuts.h"
#include "solve/mip/diving.h"
#include "solve/mip/gomory_cuts.h"
#include "solve/mip/rins.h"
#include "solve/mip/root_harvest.h"
#include "solve/mip/rounding.h"
#include "solve/mip/search.h"
#include "solve/mip/zero_half_cuts.h"

#include <algorithm>
#include <chrono>

namespace krvn::mip {

namespace {

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A worker's harvest or heuristic run (Shared::side_stop): its stop request, and, for side
// work, the mark that lets the other workers end it once they run out of nodes.
struct SideRun {
    Shared *sh;
    SideRun(Shared *shared, bool side_work) : sh(shared)
    {
        if (!sh)
            return;
        sh->side_stop = sh->stop.load() != 0;
        sh->side_work = side_work;
    }
    ~SideRun()
    {
        if (sh)
            sh->side_work = false;
    }
    const std::atomic<int> *stop(const std::atomic<int> *own) const
    {
        return sh ? &sh->side_stop : own;
    }
};

}  // namespace

bool Search::heuristics_apply()
{
    if (!plan_.checked) {
        plan_.checked = true;
        plan_.configure();
        // One dive and RINS schedule per search: in worker mode worker 0's, while the others
        // explore nodes.
        if (shared_ && worker_ != 0)
            plan_.dive = plan_.rins = false;
        plan_.applies = harvest_applies(in_);
        if (plan_.applies) {
            plan_.view = std::make_unique<ModelView>(in_);
            const int integers =
                int(std::count(plan_.view->integral.begin(), plan_.view->integral.end(), 1));
            plan_.integers = integers;
            plan_.start_node = integers >= plan_.large_integers ? 0 : plan_.start_small;
        }
    }
    return plan_.applies;
}

// The share of the search's time the heuristics have left (seconds, may be negative).
double Search::heuristic_budget() const
{
    double left = plan_.share * since(guard_.start) + 0.5 - plan_.seconds;
    if (opt_.time_limit > 0)
        left = std::min(left, opt_.time_limit - since(guard_.start));
    return left;
}

LpResult Search::after_root_lp(Node &node, const std::vector<double> &lb,
                               const std::vector<double> &ub, double &value, std::vector<double> &x,
                               std::vector<HighsInt> &colstat, std::vector<HighsInt> &rowstat)
{
    if (!heuristics_apply() || plan_.start_node > 0)
        return LpResult::Optimal;
    // A rounded root point first: an incumbent before HiGHS's run, which takes longer. Not
    // the root's point itself (an integral one): that is the root's own candidate, which its
    // cut rounds and callbacks see first.
    std::vector<double> rounded;
    if (plan_.round && x.size() == size_t(in_.ncols) && !is_candidate(node, x, lb, ub) &&
        round_point(in_, *plan_.view, x, lb, ub, int_tol_, feas_tol_, rounded) &&
        offer_candidate(rounded) == Offer::Accepted)
        ++plan_.found_round;
    LpResult r = LpResult::Optimal;
    // Callbacks that may give the root rows of their own (optnode, cutround), or preintsol
    // judging the candidates (the cuts of rejected points): HiGHS's root, run on the model
    // without those rows, comes once the root's rounds are over, and only when the root is
    // then to be branched on (node_heuristics).
    plan_.late = (hooks_.rows_watched && hooks_.rows_watched()) || candidates_judged();
    if (!plan_.late && harvest(value) > 0)
        r = solve_node(node, lb, ub, value, x, colstat, rowstat);
    // Rounds of knapsack covers where the root's point (after HiGHS's cuts) leaves room.
    int covers = 0;
    for (int round = 0; plan_.covers && round < 5 && r == LpResult::Optimal; ++round) {
        std::vector<LocalCut> cuts = cover_cuts(in_, *plan_.view, x);
        if (cuts.empty() || stop_requested())
            break;
        covers += int(cuts.size());
        add_global_cuts(std::move(cuts));
        r = solve_node(node, lb, ub, value, x, colstat, rowstat);
    }
    if (covers > 0)
        log("root: %d knapsack cover cuts, relaxation %.10g", covers, in_.sense * value);
    return r;
}

// HiGHS's root runs (once): first with its presolve, for solutions and a bound; then, when
// the plan asks for cuts and the gap is open, without presolve for its cuts over our columns. Their
// solutions offered, the usable cuts made global cuts and the best bound (where it lies above
// `value`, minimisation form) the search's floor. Returns the number of cuts added.
int Search::harvest(double value)
{
    if (plan_.harvested)
        return 0;
    plan_.harvested = true;
    // One harvest per search: in worker mode worker 0's (its cuts and solutions are shared).
    if (!plan_.harvest || stop_requested() || (shared_ && worker_ != 0))
        return 0;
    const Clock::time_point t0 = Clock::now();
    RootHarvestSettings set;
    set.feas_tol = feas_tol_;
    set.int_tol = int_tol_;
    set.rel_gap = gap_.rel;
    set.abs_gap = gap_.abs;
    set.want_cuts = plan_.cuts;
    const SideRun run(shared_, plan_.start_node > 0);
    set.stop = run.stop(opt_.stop);
    set.threads = opt_.threads;
    // A share of the time limit; without one, enough for HiGHS's root on most models.
    const double limit = opt_.time_limit > 0 ? 0.3 * (opt_.time_limit - since(guard_.start)) : 60.0;
    int accepted = 0, found = 0;
    // Each solution is offered once: during the run (below) or after it.
    std::vector<std::vector<double>> seen;
    auto take = [&](const std::vector<double> &p) {
        if (std::find(seen.begin(), seen.end(), p) != seen.end())
            return;
        seen.push_back(p);
        ++found;
        if (offer_candidate(p, true) == Offer::Accepted)
            ++accepted;
    };
    // Without a preintsol to judge them, the solutions HiGHS reports (each better than those
    // before it) are offered at once (a first incumbent early: gt2 0.006 s against 0.05 s);
    // the others best first once the run ends. A preintsol that rejects them with its lazy rows
    // sees them all after the run, best first: offered as they came, HiGHS's worse ones first,
    // the lazy tours took up to twice the nodes.
    const bool judged = candidates_judged();
    if (!judged)
        set.on_solution = take;
    auto take_solutions = [&](const RootHarvest &h) {
        for (const std::vector<double> &p : h.solutions)
            take(p);
    };
    // The best bound the bounds so far allow (with its objective row), and whether it leaves
    // the root no better than the cutoff.
    std::vector<RootHarvest::Bound> bounds;
    LocalCut obj;
    double bound = 0.0;
    auto objective_bound = [&] {
        RootHarvest b;
        b.bounds = bounds;
        return objective_cut(in_, b, best_v_ < INFINITY, in_.sense * best_v_, 1e-9, obj, bound);
    };
    bool closed = false;
    if (plan_.presolved) {
        set.presolve = true;
        set.restart = plan_.restart;
        set.hi_rins = false;
        set.time_limit = limit;
        // A small model's HiGHS run goes on past its root (its nodes are cheap): the bound it
        // leaves, often the optimum's, closes the search at once. Not where the caller gave
        // branching directives: the tree is then to be the search's own, in their order.
        if (plan_.integers < plan_.large_integers && in_.directives.empty()) {
            set.node_limit = plan_.small_nodes;
            set.closing_node_limit = plan_.closing_nodes;
        }
        const RootHarvest h = harvest_root(in_, set);
        take_solutions(h);
        bounds = h.bounds;
        closed = objective_bound() && in_.sense * bound >= cutoff();
        // HiGHS proved its own solution optimal: once its probe makes it the incumbent (where
        // the callbacks may give nodes rows of their own) the held bound closes the gap; the
        // run for cuts would cost more than the search left (setcover-s under an empty optnode:
        // 0.18 s of the 0.20 s solve, where HiGHS's whole solve takes 0.03 s).
        for (const RootHarvest::Bound &b : bounds)
            closed = closed ||
                     (std::isfinite(b.primal) &&
                      in_.sense * (b.primal - b.dual) <= gap_.width(b.primal) + 1e-9);
    }
    int used = 0, offered = 0;
    // Not with a preintsol that judges candidates (lazy constraints): the run's cuts come from
    // the relaxation without the lazy rows, and the search could seldom use them (on the lazy
    // tours none of the up to 41 offered) while the run took half the harvest's time, up to a
    // third of the whole solve.
    const bool cut_run = plan_.cuts && !judged && !closed && !stop_requested();
    if (cut_run) {
        set.presolve = false;
        set.heuristics = !plan_.presolved;  // solutions came from the run with presolve
        set.time_limit = limit - since(t0);
        // The incumbent and HiGHS's solutions so far (those may still wait for the callbacks
        // at probes): a cut that cuts one off is dropped.
        if (!best_x_.empty())
            set.known_points.push_back(best_x_);
        set.known_points.insert(set.known_points.end(), seen.begin(), seen.end());
        RootHarvest h = harvest_root(in_, set);
        take_solutions(h);
        bounds.insert(bounds.end(), h.bounds.begin(), h.bounds.end());
        offered = h.cuts_offered;
        if (!h.cuts.empty() && cuts_usable(h, in_.sense, best_v_ < INFINITY, in_.sense * best_v_))
            used = take_harvest_cuts(std::move(h.cuts));
        else if (!h.cuts.empty())
            pending_.push_back({in_.sense * h.pool_incumbent, std::move(h.cuts), false, {}, 0.0});
    }
    // The best bound, where it lies above the relaxation: also its row where HiGHS's cuts
    // were left out.
    plan_.bound_row = !cut_run;
    bool bound_used = false;
    const bool any_bound = (plan_.cuts || plan_.presolved) && objective_bound();
    if (any_bound && in_.sense * bound > value + 1e-9 * std::max(1.0, std::fabs(value))) {
        bound_used = true;
        take_harvest_bound(bound, obj);
        used += plan_.bound_row;
    }
    // A higher bound that holds once the search has an incumbent as good as HiGHS's (its
    // solutions may wait for the callbacks at probes): kept until then.
    if (plan_.cuts || plan_.presolved)
        for (const RootHarvest::Bound &b : bounds) {
            RootHarvest one;
            one.bounds.assign(1, b);
            LocalCut later;
            double at = 0.0;
            if (std::isfinite(b.primal) && objective_cut(in_, one, true, b.primal, 1e-9, later, at) &&
                (!any_bound || in_.sense * at > in_.sense * bound) &&
                in_.sense * at > value + 1e-9 * std::max(1.0, std::fabs(value)))
                pending_.push_back({in_.sense * b.primal, {}, true, std::move(later), at});
        }
    plan_.seconds += since(t0);
    log("root harvest at node %lld: %.2fs, %d solutions (%d accepted), %d of %d cuts used%s%s",
        (long long)nodes_, since(t0), found, accepted, used, offered,
        !bound_used       ? ""
        : plan_.bound_row ? ", HiGHS's bound taken as an objective row"
                          : ", HiGHS's bound taken",
        closed ? " (HiGHS's root with presolve closed the gap)" : "");
    return used;
}

// HiGHS's cuts as global cuts, each checked once more against the incumbent now held (one it
// cuts off can only come from rounding error). Returns the number taken.
int Search::take_harvest_cuts(std::vector<LocalCut> cuts)
{
    std::vector<LocalCut> keep;
    for (LocalCut &c : cuts)
        if (best_x_.empty() || cut_violation(c, best_x_) <= feas_tol_ * 10)
            keep.push_back(std::move(c));
    const int n = int(keep.size());
    add_global_cuts(std::move(keep));
    return n;
}

// HiGHS's bound `bound` (problem's sense) as the search's floor, a bound of every node, and
// where the search left HiGHS's cuts out (plan_.bound_row) as its objective row `obj` (c.x >=
// bound) in every relaxation.
//
// The row holds every node's relaxation at the bound wherever its own value lies below: the
// reduced costs vanish into the row's dual and the children's values stay at the bound, so
// pseudo costs, strong branching and reduced-cost fixing see nothing. Where the relaxations
// hold HiGHS's cuts, what the bound knows beyond them (HiGHS's branching, its objective
// rounded up to a whole step) belongs to the floor alone (a 100-row unicost set cover whose
// harvest came at the root, its 28 cuts taken: 5,402 nodes with the row, 259 without). Where
// the run for cuts was left out (preintsol judges the candidates, whose lazy rows HiGHS's
// relaxation lacks; HiGHS's root closed its own gap) the row is all of HiGHS's root that
// reaches the relaxations (a lazy tour whose heuristic points are rejected without rows, its
// 2-matching bound 528.34 over a relaxation of 525.03: 304 nodes with the row, 31,915 without).
void Search::take_harvest_bound(double bound, const LocalCut &obj)
{
    if (plan_.bound_row)
        add_global_cuts({obj});
    // A harvest after the root: when the bound leaves nothing better than the cutoff, the
    // open nodes end without a relaxation (their bounds are otherwise kept: pseudo costs
    // read them as their parents' values).
    const double floor = in_.sense * bound - 1e-9 * std::max(1.0, std::fabs(bound));
    floor_ = std::max(floor_, floor);
    if (shared_) {
        double seen = shared_->floor.load();
        while (seen < floor && !shared_->floor.compare_exchange_weak(seen, floor)) {
        }
    }
    if (floor >= cutoff()) {
        open_.raise_bounds(floor);
        if (shared_) {  // and the nodes waiting for a worker
            std::lock_guard<std::mutex> g(shared_->m);
            shared_->pool.raise_bounds(floor);
        }
    }
}

// The harvest's cuts and bounds that waited for an incumbent at least as good as the
// solution HiGHS held when it found them.
void Search::release_pending()
{
    for (size_t k = 0; k < pending_.size();) {
        PendingHarvest &p = pending_[k];
        if (!(best_v_ <= p.needed + 1e-9 * std::max(1.0, std::fabs(p.needed)))) {
            ++k;
            continue;
        }
        const int n = take_harvest_cuts(std::move(p.cuts));
        if (p.has_bound)
            take_harvest_bound(p.bound, p.objective);
        log("at node %lld: %d of HiGHS's root cuts%s, held for an incumbent as good as its own",
            (long long)nodes_, n, p.has_bound ? " and its bound" : "");
        pending_.erase(pending_.begin() + std::ptrdiff_t(k));
    }
}

// Rounds of zero-half and Gomory cuts at the root once its cut rounds are over, where the
// callbacks have given it rows of their own (lazy constraints, their cuts): HiGHS's root cuts
// (the harvest) came from a relaxation without them. The rounds end when they tail off; then
// the cuts slack at the root's point leave the relaxation (they would only slow every node
// after). True when cuts were added (the root is solved again with them).
bool Search::root_gomory(const Node &node, const std::vector<double> &x,
                         const std::vector<double> &lb, const std::vector<double> &ub, double value,
                         std::vector<HighsInt> &rowstat)
{
    constexpr int kMaxRounds = 40;
    // The rounds tail off when the last kTailRounds of them moved the root's value by less than
    // kTailShare of what the rounds have gained so far (or by nothing: the value can sit on the
    // harvest's objective row for a few rounds while the cuts reshape the face below).
    constexpr int kTailRounds = 3;
    constexpr double kTailShare = 0.02;
    // Stalls met with another point of the optimal face at most.
    constexpr int kFacePoints = 4;
    // Small models are left to the search alone: their nodes are cheap.
    constexpr int kLargeIntegers = 1000;
    if (node.depth != 0 || gomory_done_)
        return false;
    if (gomory_rounds_ == 0) {
        int integers = 0;
        for (int j = 0; j < in_.ncols; ++j)
            integers += col_type(in_, j) == 'B' || col_type(in_, j) == 'I';
        if (integers < kLargeIntegers)
            gomory_done_ = true;
    }
    // Over when the root has no rows of the callbacks, when the rounds tail off, or after
    // kMaxRounds rounds.
    bool tailed = false;
    if (int(gomory_values_.size()) >= kTailRounds) {
        const double moved = value - gomory_values_[gomory_values_.size() - kTailRounds];
        tailed = moved <= std::max(1e-5 * std::max(1.0, std::fabs(value)),
                                   kTailShare * (value - gomory_values_.front()));
    }
    const bool over = gomory_done_ || node.cuts.empty() || quadratic_ || loaded_basis_ != node.id ||
                      stop_requested() || gomory_rounds_ >= kMaxRounds;
    std::vector<char> integral(in_.ncols);
    for (int j = 0; j < in_.ncols; ++j)
        integral[j] = col_type(in_, j) == 'B' || col_type(in_, j) == 'I';
    // A cut the incumbent violates can only come from rounding error: left out.
    auto drop_rounding = [&](std::vector<LocalCut> &cuts) {
        if (!best_x_.empty())
            cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                                      [&](const LocalCut &c) {
                                          return cut_violation(c, best_x_) > feas_tol_;
                                      }),
                       cuts.end());
    };
    // Stalled at this vertex: the zero-half cuts of another point of the optimal face (the
    // tail is judged again over the rounds after).
    if (!over && tailed && face_points_ < kFacePoints) {
        std::vector<double> x2;
        if (root_face_point(unsigned(face_points_) + 1, x2)) {
            std::vector<LocalCut> cuts =
                zero_half_cuts(backend_rows(inst_.get()), integral, lb, ub, x2, ZeroHalfSettings());
            drop_rounding(cuts);
            if (!cuts.empty()) {
                ++face_points_;
                ++gomory_rounds_;
                gomory_values_.assign(1, value);
                log("root: cut round %d, %zu zero-half cuts at another point of the face",
                    gomory_rounds_, cuts.size());
                add_round_cuts(std::move(cuts), rowstat);
                return true;
            }
            run_counted();  // back at the root's point
        }
        face_points_ = kFacePoints;
    }
    if (over || tailed) {
        gomory_done_ = true;
        retire_slack_gomory(rowstat, true);
        return false;
    }
    GomorySettings set;
    set.int_tol = int_tol_;
    // Cuts of the first rank only: a tableau row over earlier Gomory cuts gives none (such
    // cuts come out dense and less exact).
    std::vector<char> derived(in_.nrows + loaded_global_, 0);
    for (int k : gomory_rows_)
        if (k < loaded_global_)
            derived[in_.nrows + k] = 1;
    // Zero-half cuts over every row the root holds (the callbacks' among them) first: on
    // rows of 0/1 structure they are the stronger ones.
    const RowList rows = backend_rows(inst_.get());
    std::vector<LocalCut> cuts = zero_half_cuts(rows, integral, lb, ub, x, ZeroHalfSettings());
    const size_t zero_half = cuts.size();
    // Gomory cuts until a round gives none (the tableau rows then lean on earlier cuts).
    if (!gomory_dry_) {
        std::vector<LocalCut> g = gomory_cuts(inst_.get(), in_, x, lb, ub, derived, set, &rows);
        gomory_dry_ = g.empty();
        for (LocalCut &c : g)
            cuts.push_back(std::move(c));
    }
    drop_rounding(cuts);
    ++gomory_rounds_;
    gomory_values_.push_back(value);
    if (cuts.empty()) {
        gomory_done_ = true;
        retire_slack_gomory(rowstat, true);
        return false;
    }
    log("root: cut round %d, %zu zero-half and %zu Gomory cuts at relaxation %.10g", gomory_rounds_,
        zero_half, cuts.size() - zero_half, in_.sense * value);
    add_round_cuts(std::move(cuts), rowstat);
    return true;
}

void Search::add_round_cuts(std::vector<LocalCut> cuts, std::vector<HighsInt> &rowstat)
{
    // The last rounds' cuts slack at this point leave (they would only slow the rounds after).
    retire_slack_gomory(rowstat, false);
    // Their places among the global cuts (in worker mode the shared ones, which only the
    // root's worker adds to while the root is the only node).
    const int first = shared_ ? shared_->global_count.load() : int(global_cuts_.size());
    for (size_t k = 0; k < cuts.size(); ++k)
        gomory_rows_.push_back(first + int(k));
    add_global_cuts(std::move(cuts));
}

// The cuts of the root's rounds whose rows are basic at the root's point leave the global cuts
// and the backend's model (between rounds, and once they are over); rowstat, the root's basis,
// loses their entries. The basis stays optimal without them. In worker mode only while the root is
// the only node explored: no other worker has loaded the shared cuts yet.
void Search::retire_slack_gomory(std::vector<HighsInt> &rowstat, bool final)
{
    const int m = in_.nrows;
    const int loaded_rows = m + loaded_global_ + int(loaded_local_.size());
    std::vector<int> mine = std::move(gomory_rows_);
    gomory_rows_.clear();
    // Between rounds the cuts that stay remain the rounds' (at their new places).
    if (!final)
        gomory_rows_ = mine;
    if (mine.empty() || int(rowstat.size()) != loaded_rows)
        return;
    std::unique_lock<std::mutex> lk;
    if (shared_) {
        lk = std::unique_lock<std::mutex>(shared_->m);
        if (shared_->nodes.load() != 1)
            return;
    }
    std::vector<LocalCut> &cuts = shared_ ? shared_->global_cuts : global_cuts_;
    if (int(cuts.size()) != loaded_global_)
        return;
    std::vector<char> drop(cuts.size(), 0);
    std::vector<HighsInt> rows;
    // Between rounds a basic row the point sits on stays (degenerate, but a row other cuts
    // may be combined from).
    auto on_row = [&](const LocalCut &c) {
        return !final && x_.size() == size_t(in_.ncols) && row_violation(c, x_) > -1e-6;
    };
    for (int k : mine)
        if (k < loaded_global_ && rowstat[m + k] == kHighsBasisStatusBasic && !on_row(cuts[k])) {
            drop[k] = 1;
            rows.push_back(m + k);
        }
    if (rows.empty())
        return;
    if (!final) {
        gomory_rows_.clear();
        int dropped = 0;
        for (int k = 0, next = 0; k < int(drop.size()); ++k) {
            while (next < int(mine.size()) && mine[next] < k)
                ++next;
            if (drop[k])
                ++dropped;
            else if (next < int(mine.size()) && mine[next] == k)
                gomory_rows_.push_back(k - dropped);
        }
    }
    Highs_deleteRowsBySet(inst_.get(), HighsInt(rows.size()), rows.data());
    size_t w = 0;
    for (size_t k = 0; k < cuts.size(); ++k)
        if (!drop[k]) {
            if (w != k)
                cuts[w] = std::move(cuts[k]);
            ++w;
        }
    cuts.resize(w);
    if (shared_)
        shared_->global_count = int(w);
    w = 0;
    for (int r = 0; r < loaded_rows; ++r)
        if (r < m || r >= m + loaded_global_ || !drop[r - m])
            rowstat[w++] = rowstat[r];
    rowstat.resize(w);
    loaded_global_ -= int(rows.size());
    if (final)
        log("root: %zu slack cuts of the root's rounds removed (of %d rows)", rows.size(),
            loaded_rows);
}

void Search::node_heuristics(const Node &node, const std::vector<double> &x,
                             const std::vector<double> &lb, const std::vector<double> &ub,
                             double value)
{
    // The start counts the nodes of the whole search (all workers').
    if (!heuristics_apply() || stop_requested() || x.size() != size_t(in_.ncols))
        return;
    const int64_t explored = shared_ ? shared_->nodes.load() : nodes_;
    // One harvest per search: in worker mode worker 0's (it took the root), whose bound the
    // others then read (floor()).
    if (shared_ && worker_ != 0)
        plan_.harvested = true;
    if (explored < plan_.start_node) {
        // A small model whose gap is still wide after its first nodes is far from its end:
        // HiGHS's root (its cuts, solutions and bound) pays off now rather than later.
        const double inc = best_v_;
        const bool wide = explored >= plan_.start_wide && inc < plan_.bound_point_value &&
                          inc - best_bound() > plan_.wide_gap * std::max(1.0, std::fabs(inc));
        if (!wide)
            return;
        plan_.start_node = explored;
    }
    // A harvest put off at the root, where preintsol judges candidates and the callbacks
    // have given the node rows of their own: HiGHS's root, without those rows, finds points
    // the callbacks reject and a bound below the node's. Left out (the lazy tours with cuts at
    // optnode: the same nodes on 23 of 24 instances, 0.1-0.4 s saved on those of 100 cities,
    // a seventh of the CPU summed).
    if (plan_.late && !plan_.harvested && candidates_judged() && !node.cuts.empty()) {
        plan_.harvested = true;
        log("root harvest left out: the callbacks' rows and preintsol decide the candidates");
    }
    // (A harvest put off at the root: not for a root the cutoff ends.)
    if (!plan_.harvested && !plan_.held && !(plan_.late && std::max(value, floor()) >= cutoff())) {
        // A small model that did not end early: the harvest now, its cuts from the next node
        // on (the bound of the open nodes and this one: the best of them).
        harvest(std::min(value, best_bound()));
        plan_.next_dive = plan_.next_rins = nodes_;
        // Its bound may have closed the gap: nothing is left for the heuristics to find.
        if (floor() >= cutoff())
            return;
    }
    const ModelView &view = *plan_.view;
    const Clock::time_point t0 = Clock::now();
    struct Spent {
        HeuristicPlan &plan;
        Clock::time_point t0;
        ~Spent() { plan.seconds += since(t0); }
    } spent{plan_, t0};
    if (plan_.round) {
        std::vector<double> r;
        if (round_point(in_, view, x, lb, ub, int_tol_, feas_tol_, r) &&
            offer_candidate(r) == Offer::Accepted)
            ++plan_.found_round;
    }
    if (std::max(value, floor()) >= cutoff() || heuristic_budget() <= 0)
        return;
    if (plan_.dive && nodes_ >= plan_.next_dive) {
        DiveSettings set;
        set.int_tol = int_tol_;
        set.feas_tol = feas_tol_;
        set.cutoff = cutoff();
        const SideRun run(shared_, node.depth > 0);  // the root's is no side work
        set.stop = run.stop(opt_.stop);
        set.iteration_limit = std::max<int64_t>(1000, lp_iters_ / 10);
        set.threads = opt_.threads;
        std::vector<double> guide = best_x_;
        if (!guide.empty())
            set.guide = &guide;
        // Candidates the callbacks judge: the dive keeps the node's rows and takes the cuts
        // its points violate (a dive over the model's rows alone ends on rejected points).
        const bool judged = candidates_judged();
        const DiveResult d = judged ? relaxation_dive(x, lb, ub, set.iteration_limit)
                                    : dive(in_, view, lb, ub, x, set);
        ++plan_.dives;
        const bool found = d.found && (judged || offer_candidate(d.x) == Offer::Accepted);
        if (found) {
            ++plan_.found_dive;
            plan_.dive_gap = std::max<int64_t>(10, plan_.dive_gap / 2);
        }
        else {
            plan_.dive_gap = std::min<int64_t>(plan_.dive_gap * 2, 2000);
        }
        plan_.next_dive = nodes_ + plan_.dive_gap;
        log("dive at node %lld: %d relaxations, %lld iterations, %s", (long long)node.id, d.lps,
            (long long)d.iterations, found ? "new incumbent" : "nothing better");
    }
    if (plan_.rins && !best_x_.empty() && nodes_ >= plan_.next_rins &&
        best_v_ < plan_.rins_incumbent && heuristic_budget() > 0) {
        plan_.rins_incumbent = best_v_;
        const std::vector<double> inc = best_x_;
        if (candidates_judged()) {
            // HiGHS's MIP over the neighbourhood would find points the callbacks reject (it
            // sees none of their rows): a dive in the search's relaxation instead, with the
            // columns on which the incumbent and the node agree fixed (the lazy tours: the
            // CPU summed over 18 instances a seventh below).
            const DiveResult d =
                relaxation_dive(x, lb, ub, std::max<int64_t>(1000, lp_iters_ / 10), &inc);
            ++plan_.rins_runs;
            plan_.next_rins = nodes_ + plan_.rins_gap;
            if (d.found)
                ++plan_.found_rins;
            log("RINS dive at node %lld: %d relaxations, %lld iterations, %s", (long long)node.id,
                d.lps, (long long)d.iterations, d.found ? "new incumbent" : "nothing better");
            return;
        }
        RinsSettings set;
        set.int_tol = int_tol_;
        set.feas_tol = feas_tol_;
        const SideRun run(shared_, node.depth > 0);  // the root's is no side work
        set.stop = run.stop(opt_.stop);
        set.threads = opt_.threads;
        set.time_limit = std::max(0.2, heuristic_budget());
        const RinsResult r = rins(in_, view, x, inc, in_.sense * best_v_, set);
        if (r.ran) {
            ++plan_.rins_runs;
            plan_.next_rins = nodes_ + plan_.rins_gap;
        }
        const bool found = r.found && offer_candidate(r.x) == Offer::Accepted;
        if (found)
            ++plan_.found_rins;
        if (r.ran)
            log("RINS at node %lld: %d columns fixed, %lld nodes, %s", (long long)node.id, r.fixed,
                (long long)r.nodes, found ? "new incumbent" : "nothing better");
    }
}

Offer Search::offer_candidate(const std::vector<double> &x, bool any_better)
{
    std::vector<double> slack;
    if (!satisfies_model(x, slack))
        return Offer::Rejected;
    const double value = in_.sense * objective_at(in_, x);
    Node none;
    const double limit =
        any_better ? std::min(best_v_, cutoff_threshold(user_cutoff())) : cutoff();
    if (!(value < limit) || !violated_delayed(x).empty() || !violated_managed(none, x).empty())
        return Offer::Inferior;
    if (probes_judge_candidates()) {
        queue_probe(x, value);
        return Offer::Deferred;
    }
    // The callbacks see the candidate as the current solution; the node's vectors come back
    // after.
    std::vector<double> keep_x = std::move(x_), keep_slack = std::move(slack_),
                        keep_dual = std::move(dual_), keep_redcost = std::move(redcost_);
    x_ = x;
    slack_ = std::move(slack);
    dual_.clear();
    redcost_.clear();
    NodeState st = state_of(none, in_.lb, in_.ub);
    st.node = 0;
    st.objval = in_.sense * value;
    const Offer o = offer(st, x, value, 1, any_better);
    keep_search_cuts(st);
    x_ = std::move(keep_x);
    slack_ = std::move(keep_slack);
    dual_ = std::move(keep_dual);
    redcost_ = std::move(keep_redcost);
    return o;
}

void Search::add_global_cuts(std::vector<LocalCut> cuts)
{
    if (cuts.empty())
        return;
    if (!shared_) {
        for (LocalCut &c : cuts)
            global_cuts_.push_back(std::move(c));
        return;
    }
    std::lock_guard<std::mutex> g(shared_->m);
    for (LocalCut &c : cuts)
        shared_->global_cuts.push_back(std::move(c));
    shared_->global_count = int(shared_->global_cuts.size());
}

// The global cuts added since this search last loaded them.
std::vector<LocalCut> Search::new_global_cuts()
{
    if (!shared_)
        return {global_cuts_.begin() + loaded_global_, global_cuts_.end()};
    if (shared_->global_count.load() == loaded_global_)
        return {};
    std::lock_guard<std::mutex> g(shared_->m);
    return {shared_->global_cuts.begin() + loaded_global_, shared_->global_cuts.end()};
}

}  // namespace krvn::mip
