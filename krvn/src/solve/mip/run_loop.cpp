// The node loop of one search (or one worker of a parallel search).

#include "solve/mip/search.h"
#include "solve/mip_gap.h"

#include <cstdarg>
#include <cstdio>

namespace krvn::mip {

void Search::log(const char *fmt, ...)
{
    if (!opt_.output || !opt_.log)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    opt_.log(1, buf);
}

void Search::fire_infnode(const Node &node, const std::vector<double> &lb,
                          const std::vector<double> &ub)
{
    if (!hooks_.infnode || stop_requested())
        return;
    NodeState st = state_of(node, lb, ub);
    hooks_.infnode(st);
}

SolveProgress Search::progress(double elapsed) const
{
    SolveProgress p;
    p.origin = kHighsCallbackMipInterrupt;
    p.time = elapsed;
    p.iterations = lp_iters_;
    p.nodes = nodes_;
    p.primal_bound = in_.sense * best_v_;
    p.dual_bound = in_.sense * best_bound();
    p.gap = std::isfinite(best_v_)
                ? relative_gap(best_v_, best_bound())
                : INFINITY;
    return p;
}

int Search::report_progress(double elapsed)
{
    const SolveProgress s = progress(elapsed);
    if (opt_.tally)
        opt_.tally->report(s);
    return opt_.on_progress(s);
}

int64_t Search::open_count() const
{
    int64_t n = static_cast<int64_t>(open_.size());
    if (!shared_)
        return n;
    std::lock_guard<std::mutex> g(shared_->m);
    shared_->worker_open[worker_] = n;
    n = static_cast<int64_t>(shared_->pool.size());
    for (int64_t k : shared_->worker_open)
        n += k;
    return n;
}

void Search::publish(const Node &node, double value)
{
    SearchTally *t = opt_.tally;
    if (!t)
        return;
    t->nodes = shared_ ? shared_->nodes.load() : nodes_;
    t->simplex_iterations += lp_iters_ - published_iters_;
    published_iters_ = lp_iters_;
    t->active_nodes = open_count() + 1;  // the node at hand is open until it ends
    // The node's bound: its relaxation's value once solved, else its parent's.
    const double own = std::isnan(value) ? node.bound : std::max(node.bound, value);
    const double bound = std::min(best_bound(), own);
    if (std::isfinite(bound))
        t->bound = in_.sense * bound;
    if (!std::isnan(value))
        t->relaxation = in_.sense * value;
}

int Search::miplog()
{
    if (!hooks_.miplog || stop_requested())
        return 0;
    return hooks_.miplog(
        progress(std::chrono::duration<double>(Clock::now() - guard_.start).count()));
}

bool Search::limits_reached()
{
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
        const int r = report_progress(elapsed);
        if (r > 0)
            stop_reason_ = r;
    }
    guard_.reason = stop_reason_;
    return stop_reason_ != kStopNone;
}

SolveOutput Search::run()
{
    load_directives();
    prop_.setup(in_);
    pc_.setup(in_.ncols);
    guard_.opt = &opt_;
    guard_.start = Clock::now();
    quadratic_ = !in_.qval.empty();
    if (opt_.mip_feas_tol > 0)
        int_tol_ = opt_.mip_feas_tol;
    if (opt_.feas_tol > 0)
        feas_tol_ = opt_.feas_tol;

    SolveOutput out;
    out.optimize_type = kOptimizeMip;
    void *h = inst_.get();
    Highs_setBoolOptionValue(h, "output_flag", false);
    Highs_setStringOptionValue(h, "presolve", "off");
    if (opt_.feas_tol > 0)
        Highs_setDoubleOptionValue(h, "primal_feasibility_tolerance", opt_.feas_tol);
    if (opt_.opt_tol > 0)
        Highs_setDoubleOptionValue(h, "dual_feasibility_tolerance", opt_.opt_tol);
    set_edge_weights(h, opt_.edge_weights);
    if (!opt_.scaling)
        Highs_setIntOptionValue(h, "simplex_scale_strategy", 0);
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

    log("Branch-and-bound over %d columns, %d rows, %zu sets, %zu indicators", in_.ncols, in_.nrows,
        in_.sos.size(), in_.indicators.size());
    delayed_on_.assign(in_.nrows, 1);
    for (int r : in_.delayed_rows)
        delayed_on_[r] = 0;
    delayed_dirty_ = !in_.delayed_rows.empty();
    if (worker_ == 0) {
        if (accept_start())
            log("starting solution accepted, objective %.10g", in_.sense * best_v_);
        offer_user_solutions();
        bound_point_heuristic();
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
    // A node left unfinished by a stop goes back among the open nodes, where its bound still
    // counts; a probe is dropped (other nodes cover it).
    const auto unfinished = [&](Node &node) {
        --nodes_;
        if (!node.probe)
            open_.push_back(std::move(node));
    };
    while (!probes_.empty() || !open_.empty() || (shared_ && fetch_shared())) {
        if (limits_reached())
            break;
        if (shared_)
            best_v_ = std::min(best_v_, shared_->best.load());
        if (!pending_.empty())
            release_pending();
        if (hooks_.restart_requested && hooks_.restart_requested())
            restart();
        if (worker_ == 0)
            offer_user_solutions();  // solutions added by callbacks meanwhile
        Node node = probes_.empty() ? take_next() : take_probe();
        stored_.clear();
        if (node.probe && !(node.estimate < cutoff()))
            continue;  // its point is no better than the incumbent
        if (node.bound >= cutoff()) {
            pruned_ = std::min(pruned_, lattice_bound(node.bound));
            if (hooks_.nodecutoff && !stop_requested())
                hooks_.nodecutoff(node.id);
            continue;
        }
        ++nodes_;
        if (shared_) {
            ++shared_->nodes;
            if (nodes_ % 16 == 1) {
                take_shared_pseudo_costs();
                take_shared_root();
            }
        }
        publish(node);
        x_.clear();
        slack_.clear();
        dual_.clear();
        redcost_.clear();
        if (!node_bounds(node, lb, ub, false)) {
            if (node.depth == 0)
                root_status_ = kLpInfeas;
            fire_infnode(node, lb, ub);
            continue;
        }
        if (hooks_.prenode && !stop_requested()) {
            NodeState st = state_of(node, lb, ub);
            const bool prune = hooks_.prenode(st);
            if (apply_requests(node, st, lb, ub) && !node_bounds(node, lb, ub, false)) {
                fire_infnode(node, lb, ub);
                continue;
            }
            if (prune) {
                fire_infnode(node, lb, ub);
                continue;
            }
        }
        if (!tighten(node, lb, ub)) {
            fire_infnode(node, lb, ub);
            continue;
        }
        double value = 0.0;
        LpResult r = LpResult::Failed;
        bool pruned = false;
        NodeEnd end = NodeEnd::Branch;
        int cut_rounds = 0, hook_rounds = 0, lazy_rounds = 0;
        // After kMaxRounds rounds changed by the hooks, their last changes are still taken into
        // the node and its relaxation solved again, without further rounds (the hooks see only
        // a point that could become a candidate then).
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
            if (node.depth == 0 && round == 0) {
                const SiteScope site(*this, node, lb, ub);
                r = after_root_lp(node, lb, ub, value, x, colstat, rowstat);
                if (r != LpResult::Optimal)
                    break;
                root_value_ = in_.sense * value;
            }
            node_vectors(x);
            publish(node, value);
            NodeState st = state_of(node, lb, ub);
            st.objval = in_.sense * value;
            if (round == 0 && hooks_.nodelpsolved && !stop_requested())
                hooks_.nodelpsolved(st);
            // Once the rounds are spent, a point that could become a candidate is still shown
            // to the hooks (cut round, then optnode), once: no point is taken as a solution
            // unseen. What they add then stays with the node, which is not solved again; a
            // point their changes exclude is no solution, and the node is split around it.
            const bool last_look = hooks_done && stored_.empty() && is_candidate(node, x, lb, ub);
            const auto look_excludes = [&] {
                if (!node_bounds(node, lb, ub))
                    r = LpResult::Infeasible;
                else if (excludes(node, x, lb, ub))
                    end = NodeEnd::Rejected;
                else
                    return false;
                return true;
            };
            bool changed = false;
            if ((last_look || (!hooks_done && cut_rounds < kMaxRounds)) && !stop_requested()) {
                changed = cut_round(node, st, lb, ub);
                if (changed)
                    ++cut_rounds;
            }
            if (stop_reason_ != kStopNone)
                break;
            if (last_look && changed && look_excludes())
                break;
            if ((last_look || (!hooks_done && !changed)) && hooks_.optnode && !stop_requested()) {
                if (hooks_.optnode(st)) {
                    apply_requests(node, st, lb, ub);  // branchings handed over are dropped
                    pruned = true;
                    break;
                }
                // Managed cuts optnode added that cut the point off are applied at once, as
                // its node cuts are: the node is solved again, with another cut round.
                if (!cuts_skipped_) {
                    for (LocalCut &c : st.managed_local)
                        node.managed.push_back(std::move(c));
                    st.managed_local.clear();
                    for (LocalCut &c : violated_managed(node, x_))
                        st.cuts.push_back(std::move(c));
                }
            }
            if (last_look) {
                if (apply_requests(node, st, lb, ub) && look_excludes())
                    break;
            }
            else if (apply_requests(node, st, lb, ub) || changed) {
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
            if (!stored_.empty() || !is_candidate(node, x, lb, ub)) {
                // The root about to be branched on: Gomory cuts from its final basis first.
                if (stored_.empty() && root_gomory(node, x, lb, ub, value, rowstat))
                    continue;
                // Where preintsol judges candidates: the cuts of the root heuristics' rejected
                // points, then rounds over them.
                if (stored_.empty() && root_rejections(node, x, lb, ub, value))
                    continue;
                break;
            }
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
            const Offer o = offer(cand, x, value, node.probe ? 1 : 0);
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
        // A probe that ends without its candidate taken is dropped: other nodes cover it.
        const bool drop_probe = node.probe && end != NodeEnd::Accepted && end != NodeEnd::Inferior;
        if (end == NodeEnd::Stopped) {
            unfinished(node);  // the loop's stop check ends the search
            continue;
        }
        if (stop_reason_ != kStopNone && r == LpResult::Optimal) {
            unfinished(node);
            break;
        }
        if (r == LpResult::Stopped) {
            stop_reason_ = guard_.reason != kStopNone ? guard_.reason : kStopUser;
            unfinished(node);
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
                unfinished(node);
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
        if (drop_probe)
            continue;
        if (end == NodeEnd::Branch) {
            reduced_cost_fixing(node, lb, ub, x, value);
            const SiteScope site(*this, node, lb, ub);
            early_rounding(x, lb, ub);
            node_heuristics(node, x, lb, ub, value);
        }
        // An accepted candidate is the best point of its node; one no better than another
        // worker's incumbent leaves nothing better there either.
        // (The harvest's bound holds for the node as well.)
        const double bound = std::max(value, floor());
        if (node.probe)
            continue;  // its candidate taken (or no better than the incumbent)
        if (end != NodeEnd::Accepted && end != NodeEnd::Inferior && bound >= cutoff()) {
            pruned_ = std::min(pruned_, lattice_bound(bound));
            if (hooks_.nodecutoff && !stop_requested())
                hooks_.nodecutoff(node.id);
            continue;
        }
        if (end == NodeEnd::Rejected)
            split_rejected(node, x, lb, ub, value, colstat, rowstat);
        else if (end == NodeEnd::Unresolved)
            drop_unresolved(node, lb, ub, value);
        else if (end == NodeEnd::Branch && !branch(node, x, lb, ub, value, colstat, rowstat))
            solve_again(node, bound, colstat, rowstat);
        last_branched_ = node.id;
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
    // The loop also ends when no node is left to take: a worker whose own nodes are gone finds
    // none in the pool once a stop was asked (its root dropped as a probe was), and a probe
    // dropped by a stop may be the last node. A stop asked during the search ends it as
    // stopped, never as completed, whatever node the loop ended on.
    if (stop_reason_ == kStopNone) {
        const int own = opt_.stop ? opt_.stop->load() : 0;
        stop_reason_ = own != 0 ? own : shared_ ? shared_->stop.load() : kStopNone;
    }
    // The last nodes since the previous report (the caller's every-100-nodes events); the
    // search is over, so an answer asking to stop changes nothing.
    if (stop_reason_ == kStopNone && opt_.on_progress)
        report_progress(std::chrono::duration<double>(Clock::now() - guard_.start).count());
    if (stop_reason_ == kStopNone && miplog() != 0)
        stop_reason_ = kStopUser;
    if (shared_) {
        end_worker();
        return out;
    }
    return finish(std::move(out));
}

}  // namespace krvn::mip
