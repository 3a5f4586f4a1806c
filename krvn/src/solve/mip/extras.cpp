// Where further root and node work plugs in: the root after its first relaxation, heuristics
// at the nodes, candidates found by them, cuts valid for the whole problem.

#include "solve/mip/cover_cuts.h"
#include "solve/mip/diving.h"
#include "solve/mip/rins.h"
#include "solve/mip/root_harvest.h"
#include "solve/mip/rounding.h"
#include "solve/mip/search.h"

#include <algorithm>
#include <chrono>

namespace krvn::mip {

namespace {

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

bool Search::heuristics_apply()
{
    if (!plan_.checked) {
        plan_.checked = true;
        plan_.configure();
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
    // A rounded root point first: an incumbent before HiGHS's run, which takes longer.
    std::vector<double> rounded;
    if (plan_.round && x.size() == size_t(in_.ncols) &&
        round_point(in_, *plan_.view, x, lb, ub, int_tol_, feas_tol_, rounded) &&
        offer_candidate(rounded) == Offer::Accepted)
        ++plan_.found_round;
    LpResult r = LpResult::Optimal;
    if (harvest(value) > 0)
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

// HiGHS's root runs (once): first with its presolve, for solutions and a bound; then, while
// the gap is open, without presolve for its cuts over our columns. Their solutions offered,
// the usable cuts and the best bound (as an objective cut, where it lies above `value`,
// minimisation form) made global cuts. Returns the number of cuts added.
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
    set.rel_gap = rel_gap_;
    set.abs_gap = abs_gap_;
    set.want_cuts = plan_.cuts;
    set.stop = opt_.stop;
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
        if (offer_candidate(p) == Offer::Accepted)
            ++accepted;
    };
    // Without a preintsol to judge them, the solutions HiGHS reports (each better than those
    // before it) are offered at once (a first incumbent early: gt2 0.006 s against 0.05 s);
    // the others best first once the run ends. A preintsol that rejects them with its lazy rows
    // sees them all after the run, best first: offered as they came, HiGHS's worse ones first,
    // the lazy tours took up to twice the nodes.
    const bool judged =
        hooks_.preintsol && (!hooks_.preintsol_watched || hooks_.preintsol_watched());
    if (!judged)
        set.on_solution = take;
    auto take_solutions = [&](const RootHarvest &h) {
        for (const std::vector<double> &p : h.solutions)
            take(p);
    };
    // The best objective cut the bounds so far allow, and whether it leaves the root no
    // better than the cutoff.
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
        set.time_limit = limit;
        const RootHarvest h = harvest_root(in_, set);
        take_solutions(h);
        bounds = h.bounds;
        closed = objective_bound() && in_.sense * bound >= cutoff();
    }
    int used = 0, offered = 0;
    if (plan_.cuts && !closed && !stop_requested()) {
        set.presolve = false;
        set.heuristics = !plan_.presolved;  // solutions came from the run with presolve
        set.time_limit = limit - since(t0);
        if (!best_x_.empty())
            set.known_points.push_back(best_x_);
        RootHarvest h = harvest_root(in_, set);
        take_solutions(h);
        bounds.insert(bounds.end(), h.bounds.begin(), h.bounds.end());
        offered = h.cuts_offered;
        if (!h.cuts.empty() && cuts_usable(h, in_.sense, best_v_ < INFINITY, in_.sense * best_v_)) {
            // Checked once more against the incumbent now held.
            std::vector<LocalCut> keep;
            for (LocalCut &c : h.cuts)
                if (best_x_.empty() || cut_violation(c, best_x_) <= feas_tol_ * 10)
                    keep.push_back(std::move(c));
            used = int(keep.size());
            add_global_cuts(std::move(keep));
        }
    }
    // The best bound as an objective cut, where it lies above the relaxation.
    bool bound_used = false;
    if ((plan_.cuts || plan_.presolved) && objective_bound() &&
        in_.sense * bound > value + 1e-9 * std::max(1.0, std::fabs(value))) {
        ++used;
        bound_used = true;
        add_global_cuts({obj});
        // A harvest after the root: when the bound leaves nothing better than the cutoff, the
        // open nodes end without a relaxation (their bounds are otherwise kept: pseudo costs
        // read them as their parents' values).
        const double floor = in_.sense * bound - 1e-9 * std::max(1.0, std::fabs(bound));
        if (floor >= cutoff())
            for (Node &n : open_)
                n.bound = std::max(n.bound, floor);
    }
    plan_.seconds += since(t0);
    log("root harvest at node %lld: %.2fs, %d solutions (%d accepted), %d of %d cuts used%s%s",
        (long long)nodes_, since(t0), found, accepted, used, offered,
        bound_used ? ", objective cut from HiGHS's bound" : "",
        closed ? " (HiGHS's root with presolve closed the gap)" : "");
    return used;
}

void Search::node_heuristics(const Node &node, const std::vector<double> &x,
                             const std::vector<double> &lb, const std::vector<double> &ub,
                             double value)
{
    if (!heuristics_apply() || stop_requested() || x.size() != size_t(in_.ncols) ||
        nodes_ < plan_.start_node)
        return;
    if (!plan_.harvested) {
        // A small model that did not end early: the harvest now, its cuts from the next node
        // on (the bound of the open nodes and this one: the best of them).
        harvest(std::min(value, best_bound()));
        plan_.next_dive = plan_.next_rins = nodes_;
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
    if (value >= cutoff() || heuristic_budget() <= 0)
        return;
    if (plan_.dive && nodes_ >= plan_.next_dive) {
        DiveSettings set;
        set.int_tol = int_tol_;
        set.feas_tol = feas_tol_;
        set.cutoff = cutoff();
        set.stop = opt_.stop;
        set.iteration_limit = std::max<int64_t>(1000, lp_iters_ / 10);
        set.threads = opt_.threads;
        std::vector<double> guide = best_x_;
        if (!guide.empty())
            set.guide = &guide;
        const DiveResult d = dive(in_, view, lb, ub, x, set);
        ++plan_.dives;
        const bool found = d.found && offer_candidate(d.x) == Offer::Accepted;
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
        RinsSettings set;
        set.int_tol = int_tol_;
        set.feas_tol = feas_tol_;
        set.stop = opt_.stop;
        set.threads = opt_.threads;
        set.time_limit = std::max(0.2, heuristic_budget());
        plan_.rins_incumbent = best_v_;
        const std::vector<double> inc = best_x_;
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

Offer Search::offer_candidate(const std::vector<double> &x)
{
    std::vector<double> slack;
    if (!satisfies_model(x, slack))
        return Offer::Rejected;
    const double value = in_.sense * objective_at(in_, x);
    Node none;
    if (!(value < cutoff()) || !violated_delayed(x).empty() || !violated_managed(none, x).empty())
        return Offer::Inferior;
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
    const Offer o = offer(st, x, value, 1);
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
