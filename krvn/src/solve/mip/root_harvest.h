// HiGHS's MIP solver run on the root model, for what it finds there: the cuts of its root LP
// (valid inequalities over our columns) and the feasible solutions its heuristics produce.
//
// A run with HiGHS's presolve (presolve set) is the cheapest way to its solutions and its
// bound: its root often closes the gap where one without presolve does not. Its cut pool is
// over the presolved model's columns, so it yields no cuts. For cuts the presolve is off, so
// that HiGHS's model is ours column for column and the cut pool it hands over after root
// separation is over our columns. A node limit (default 1) keeps the run to the root; a caller
// may let it go on into HiGHS's tree (its bound then the tree's). Only linear models of
// continuous, binary and integer columns without sets or indicators are run; anything
// else returns an empty harvest (ran = false).
//
// HiGHS's dual bound becomes an objective cut: it may close the root's gap at once when
// HiGHS's root has closed its own.
//
// Validity of the cuts. HiGHS tightens its root domain with its incumbent (reduced-cost
// fixing, objective propagation, conflicts), so a cut found after it had a solution holds only
// for points better than that solution (pool_incumbent). Such cuts may be used once the caller
// has accepted an incumbent at least as good (cuts_usable): a solution the caller's callbacks
// or lazy constraints reject must not have shaped them. Every cut is also checked against the
// solutions found and the caller's known feasible points: one that cuts any of them off is
// dropped.
#pragma once

#include "solve/backend.h"
#include "solve/branching.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

namespace krvn {
namespace mip {

struct RootHarvestSettings {
    int64_t node_limit = 1;
    // The run with presolve, when its tree has closed at least half the gap its root left
    // (HiGHS's incumbent against its bound) by node_limit nodes, goes on up to
    // closing_node_limit nodes as long as it stays so: such a tree tends to end soon, and the
    // nodes of a run stopped short are lost. Not above node_limit: no such run.
    int64_t closing_node_limit = 0;
    double time_limit = 1e20;  // seconds
    double feas_tol = 1e-6;    // rows and bounds
    double int_tol = 1e-6;     // integrality
    // HiGHS's gap tolerances: it may stop with its bound up to these short of the truth, so
    // the bound it reports is loosened by them.
    double rel_gap = 1e-4, abs_gap = 1e-6;
    bool want_cuts = true;
    // One run with HiGHS's presolve: solutions and a bound, no cuts. restart: HiGHS may
    // presolve again after its root and solve the new root (dearer, often a better bound).
    bool presolve = false, restart = true;
    // HiGHS's RINS heuristic in the run with presolve.
    bool hi_rins = true;
    // Without presolve: a first run with HiGHS's heuristics (for solutions) before the run
    // without them (for cuts); false: the run without them alone.
    bool heuristics = true;
    // Feasible points the cuts must not cut off (each over the model's columns).
    std::vector<std::vector<double>> known_points;
    const std::atomic<int> *stop = nullptr;  // non-zero ends the run
    // Called with each solution better than those before it as HiGHS reports it, once it
    // holds on our data (over the model's columns), so that the caller has it before the run
    // ends. HiGHS reports its
    // solutions outside its parallel sections, on the thread that runs it: the caller's. An
    // exception it throws ends the run, and harvest_root throws it again once HiGHS returned.
    std::function<void(const std::vector<double> &)> on_solution;
    int threads = 0;            // as HighsInstance::run
    size_t max_solutions = 16;  // best ones kept
};

struct RootHarvest {
    bool ran = false;            // HiGHS was run
    std::vector<LocalCut> cuts;  // over the model's columns, type 'L', 'G' or 'E'
    int cuts_offered = 0;        // in HiGHS's pool, before the checks
    // The best objective (problem's own sense) of the solutions HiGHS had found when it
    // handed over the cut pool; infinite (the sense's worst) when it had none.
    double pool_incumbent = 0.0;
    // Feasible solutions (model's columns), best first.
    std::vector<std::vector<double>> solutions;
    // HiGHS's bound on the model's optimum and its incumbent's value when it stopped, per
    // run (problem's own sense; primal infinite without an incumbent). The bound holds for
    // every point better than the incumbent by more than the gap tolerances (HiGHS drops
    // nodes within them): for every point a search needs once it holds an incumbent at least
    // as good. Rejections by the caller only shrink the feasible set. Without such an
    // incumbent (the caller rejected HiGHS's) `unconditional` holds: the bound or, where
    // lower, the incumbent less twice the gap tolerances (HiGHS's pruning limit, rounded to
    // its objective's steps, lies above that).
    struct Bound {
        double dual, primal, unconditional;
    };
    std::vector<Bound> bounds;
};

// Whether the model is one the harvest runs on (see the header comment).
bool harvest_applies(const SolveInput &in);

RootHarvest harvest_root(const SolveInput &in, const RootHarvestSettings &set);

// Whether the cuts of `h` may be used by a search whose accepted incumbent has objective
// `incumbent` (problem's own sense; has_incumbent false: none yet).
bool cuts_usable(const RootHarvest &h, int sense, bool has_incumbent, double incumbent);

// The objective cut c.x >= bound (<= for a maximisation) of the best of HiGHS's bounds that a
// search with accepted incumbent `incumbent` (has_incumbent false: none) may use (a bound whose
// incumbent it does not hold as good at its unconditional level), loosened by
// `slack` relative to max(1, |bound|); false when there is none. `bound` is its value
// (problem's own sense, constant included).
bool objective_cut(const SolveInput &in, const RootHarvest &h, bool has_incumbent, double incumbent,
                   double slack, LocalCut &cut, double &bound);

// A bound of HiGHS's run (problem's sense) as it holds without its incumbent `primal`: the
// bound itself, or lower where HiGHS's gap tolerances in `set` may have dropped points between.
double unconditional_bound(const SolveInput &in, const RootHarvestSettings &set, double bound,
                           double primal);

// Violation of cut c at x (0 when satisfied).
double cut_violation(const LocalCut &c, const std::vector<double> &x);

}  // namespace mip
}  // namespace krvn
