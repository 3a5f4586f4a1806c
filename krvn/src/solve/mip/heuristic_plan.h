// When the search runs its root harvest and primal heuristics, and what they have cost: the
// state one search keeps for them.
//
// The harvest (HiGHS's root run; on a small model up to small_nodes nodes of HiGHS's tree, or
// closing_nodes while that tree closes its gap)
// once, at the first root relaxation; rounding at every node whose relaxation is fractional;
// a dive (guided by the incumbent once there is one) at the
// root and then at nodes spaced further apart each time one finds nothing; RINS at the root
// and after each new incumbent, at most every rins_gap nodes. All of it within a share of the
// search's time. Knapsack cover cuts (on request) in up to five rounds at the root, after the
// harvest.
//
// Where callbacks may give the root rows of their own (optnode, cutround), the harvest waits
// until the root's cut rounds (theirs, then the zero-half and Gomory rounds) are over and the
// root is to be branched on: HiGHS's root runs on the model without those rows, so its bound
// then lies below the root's and its solutions are the callbacks' to reject; a root the rounds
// close takes none (the lazy tours with cuts at optnode: on the instances their root closes,
// up to 0.2 s and three quarters of the solve saved).
//
// Where preintsol judges the candidates (lazy constraints), the dives and RINS run in the
// search's own relaxation (relaxation_dive.cpp): the callbacks' rows stay and the cuts of
// rejected points join. Such a root that holds rows of the callbacks takes no late harvest.
// With preintsol alone the harvest waits as well: the root's heuristics run first and the
// cuts of the points they had rejected join the root (root_rejections.cpp); when those cut the
// root's point the harvest is left out, else it comes after them.
//
// Small models (fewer than large_integers integer columns) start with the search alone: their
// nodes are cheap, and HiGHS's root and the heuristics often cost more than the whole search
// (cfl-m: 0.4 s at the root against 0.1 s; flugpl, issue-2173 likewise). Once the search has
// explored start_small nodes without ending, the harvest and the heuristics join in (the
// harvest's bound then holds for the open nodes; when it leaves nothing better than the
// cutoff, they end at once). Measured: egout
// ends at node 52 in 0.06 s (394 nodes, 0.16 s when the harvest waited 200 nodes). One whose
// relative gap is still above wide_gap after start_wide nodes is far from its end and takes
// them then (egout: 0.026 s against 0.037 s at node 50; HiGHS's root alone 0.013 s). A small
// model still without an incumbent after start_unsolved nodes takes them at once, for their
// solutions (issue-2173: first incumbent 0.04 s against 0.1 s, the whole search no dearer).
// Before all that, models of early_integers integer columns or more try the points of their
// column bounds and round their nodes' relaxations while they have no incumbent
// (early_points.cpp): mknap, setcover, egout and cfl-m then have one before the root's
// relaxation is solved.
//
// KRVN_SEARCH_PARTS (a development switch for benches) names the parts to run, separated by
// commas: harvest, cuts (the harvest's cuts), presolved (the harvest's run with presolve),
// restart (HiGHS's restart in that run), round, dive, rins, covers (knapsack covers at the
// root); "none" runs none; unset runs all but the covers.
#pragma once

#include "solve/mip/model_view.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace krvn::mip {

struct HeuristicPlan {
    bool harvest = true, round = true, dive = true, rins = true;
    bool covers = false;  // measured no gain after HiGHS's pool: on request only
    // The harvest's first run with HiGHS's presolve; then, while the gap is open and HiGHS has
    // not proved its own solution optimal, its run without presolve (cuts): its cut pool over
    // our columns becomes global cuts, every node's rows. Cuts and bounds that hold only for
    // points better than HiGHS's solution wait for an incumbent as good (pending_ in search.h);
    // dropped instead, as they were where the callbacks may add rows (HiGHS's solutions then
    // reach the search later, at probes), the run had measured dearer than the nodes it saves.
    // With them: lseu under an empty optnode 8,193 -> 58 nodes (3.2x -> 0.8x the plain route's
    // CPU), bell5 20,957 -> 6,094 (10x -> 5x); over the branch-and-cut bench and seven MIPLIB
    // models the CPU over the plain route's went from 0.99 to 0.89 in geometric mean.
    // HiGHS's restart after its root (restart: its presolve again over what the root fixed,
    // and the new root solved) is what closes the generalised assignment models at HiGHS's
    // root: without it the search took 54,000 nodes and 15 s on gap-m where the plain route
    // takes 0.44 s (with it 4 nodes, 0.45 s; gap-l 6.6 s against 0.46 s). It costs the models
    // the search closes quickly itself (setcover-m 1.7 s against 0.25 s and setcover-l 3.0 s
    // against 0.94 s, the plain route's own times; mknap-m 1.4 s against 0.7 s); over the
    // branch-and-cut bench the CPU over the plain route's went from 0.90 to 0.72 in geometric
    // mean, the worst from 33x to 2.5x (egout, 0.03 s).
    bool cuts = true;
    bool presolved = true, restart = true;
    int large_integers = 100;
    // Nodes of the harvest's run with presolve on a small model (fewer than large_integers
    // integer columns; a large one's run stays at its root). Measured under an empty optnode:
    // bell5 6,600 nodes and 3.1 s after a run of one node, 21 nodes and 0.4 s after one of
    // 100 to 1,000 (HiGHS proves it in 170); lseu 58 nodes after one node, 64 after 100, 21
    // after 300; mknap-m, which HiGHS needs 1,800 nodes for, 1.1 s after 1 or 300 nodes and
    // 1.4 s after 1,000 (the nodes of a run that does not close are lost).
    int64_t small_nodes = 300;
    // Up to which that run goes on while its tree has closed at least half the gap its root
    // left (RootHarvestSettings::closing_node_limit). HiGHS's node counts swing with its
    // tolerances: bell5 takes 50 nodes at an integrality tolerance of 5e-6 and 456 at 1e-6
    // (at node 300 its tree had closed 89 % of the root's gap), and the search after a run
    // stopped at node 300 took 45,000 nodes; the knapsacks HiGHS needs 400 to 60,000 nodes
    // for had closed 0 to 35 % by node 300 and stop there as before.
    int64_t closing_nodes = 1200;
    int64_t start_small = 50;
    // Models of at least early_integers integer columns look for a first incumbent before the
    // root (points of the column bounds) and, while small and without one, by rounding every
    // node's relaxation (early_points.cpp). Fewer find one by branching within a few nodes.
    int early_integers = 20;
    int integers = 0;  // integer columns of the model (set with applies)
    // A small model still without an incumbent after this many nodes takes its harvest and
    // heuristics at once, for their solutions (early_points.cpp).
    int64_t start_unsolved = 20;
    int64_t start_node = 0;  // first node of the harvest and the heuristics
    // A small model whose relative gap is still above wide_gap after start_wide nodes takes
    // them at once, once it has an incumbent better than the points of its column bounds (a
    // gap to such a point says little of how far the search is from its end).
    int64_t start_wide = 10;
    double wide_gap = 0.2;
    double bound_point_value = INFINITY;  // the incumbent after those points, minimisation form
    bool checked = false;                 // applies set
    bool applies = false;                 // a model the heuristics work on (harvest_applies)
    bool harvested = false;
    // HiGHS's bound from the harvest is also an objective row of the relaxations: where the
    // harvest left HiGHS's cuts out (Search::take_harvest_bound).
    bool bound_row = false;
    // The harvest put off at the root until its cut rounds are over (callbacks that may add
    // rows there).
    bool late = false;
    // The harvest held back while the root's heuristics look for points the callbacks reject
    // (root_rejections.cpp).
    bool held = false;
    std::unique_ptr<ModelView> view;
    double seconds = 0.0;   // spent in the harvest and the heuristics
    double share = 0.1;     // of the search's time the heuristics may take (after the harvest)
    int64_t next_dive = 0;  // node count of the next dive
    int64_t dive_gap = 10;  // grows while dives find nothing
    int64_t next_rins = 0;
    int64_t rins_gap = 200;
    double rins_incumbent = INFINITY;  // incumbent RINS last ran from, minimisation form
    // Counts for the log.
    int64_t found_round = 0, found_dive = 0, found_rins = 0, dives = 0, rins_runs = 0;

    // Reads the switch.
    void configure();
};

}  // namespace krvn::mip
