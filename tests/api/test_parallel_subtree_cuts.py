"""Four workers with cuts valid for a node's subtree (addCuts): the search ends at the shortest
tour, every node below the root carries the root's cuts in its relaxation whichever worker
solves it, and a search its root ends starts no worker beyond the first.

The shortest tours come from an independent loop over the plain MIP route (the subtour rows of
each solution's components added as ordinary constraints until the solution is one tour)."""
import threading

import pytest

import korvex as kx
from tests.api.mip_cases import read_case
from tests.api.test_lazy_constraints import (assert_shortest, cities, degree_model, distances,
                                             lazy_tsp, subtour_rejection, subtour_rows)

COMPLETED, OPTIMAL = kx.enums.SolveStatus.COMPLETED, kx.enums.SolStatus.OPTIMAL
ROOT_CUT = 7  # the cut type that marks the root's cuts


# 45 cities: one thread needs dozens to a hundred nodes on these seeds, four threads more.
@pytest.mark.parametrize("route", ["preintsol", "optnode"])
@pytest.mark.parametrize("seed", [2, 7, 10])
def test_four_workers_end_at_the_shortest_tour(seed, route):
    p, keys, x, dist, status, seen = lazy_tsp("uniform", 45, seed, route, "addCuts", 4)
    assert not seen["failures"]
    assert status == (COMPLETED, OPTIMAL)
    assert_shortest(p, keys, x, dist, "uniform", 45, seed)


def test_the_roots_cuts_are_in_every_nodes_relaxation_on_every_worker():
    """optnode adds the subtour rows of the root's relaxation for the root's subtree (the whole
    tree); preintsol rejects subtours with their rows at every node. Every node after the root,
    on any worker, lists the root's cuts and its relaxation satisfies them."""
    n, seed = 45, 10
    dist = distances(cities("uniform", n, seed))
    p, keys, x = degree_model(n, dist, threads=4)
    p.controls.miprelstop = 0
    root_cuts, seen, branched = [], [], threading.Event()

    def optnode(prob, data):
        values = prob.getCallbackSolution(x)
        if not branched.is_set():  # still the root: no node has been made yet
            rows = subtour_rows(n, keys, values, 1e-6)
            if rows:
                rhs, start, cols = rows
                prob.addCuts([ROOT_CUT] * len(rhs), ["L"] * len(rhs), rhs, start, cols,
                             [1.0] * len(cols))
                root_cuts.extend((cols[a:b], r) for a, b, r in zip(start, start[1:], rhs))
            return
        seen.append((threading.get_ident(), len(prob.getCutList(ROOT_CUT, 1)), values))

    p.addOptnodeCallback(optnode)
    p.addPreIntsolCallback(subtour_rejection(n, keys, x, "addCuts"))
    p.addNewnodeCallback(lambda prob, data, parent, node, branch: branched.set())
    assert p.optimize() == (COMPLETED, OPTIMAL)
    assert root_cuts and seen
    assert len({t for t, _, _ in seen}) >= 2, "the tree was not shared out"
    for _, listed, values in seen:
        assert listed == len(root_cuts)
        for cols, rhs in root_cuts:
            assert sum(values[k] for k in cols) <= rhs + 1e-6


def test_a_search_its_root_ends_starts_one_worker(tmp_path):
    """p01 is closed at the root: one worker problem is made and ends on its own thread, and
    the answer is the published optimum."""
    p = read_case(tmp_path, "p01")
    p.controls.threads = 4
    made, ended, solving = [], [], threading.get_ident()
    p.addOptnodeCallback(lambda prob, data: None)
    p.addMipThreadCallback(lambda prob, data, worker: made.append(threading.get_ident()))
    p.addMipThreadDestroyCallback(lambda prob, data: ended.append(threading.get_ident()))
    assert p.optimize() == (COMPLETED, OPTIMAL)
    assert p.attributes.objval == pytest.approx(263.0, rel=1e-9)
    assert p.attributes.nodes == 1
    assert made == [solving]
    assert len(ended) == 1 and ended[0] != solving
